// Converged-adapter dumps and the node-tree report: arguments refused before any library call,
// the library's codes turned into the utility's, dump files never written through a link, and the
// report's layout.
#include "KalDumps.h"
#include "kal_fixture.h"
#include "kal_test_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tag is looked up after the base SetUp has started the client. The two helpers let the tests
// inspect what a dump leaves on disk and what a report prints.
class KalDumpTest : public KalTest {
protected:
    void SetUp() override {
        KalTest::SetUp();
        controller_ = Path({"Strandcore0"});
    }
    // A link is measured itself and not followed. The result is -1 when nothing exists at the
    // path, which keeps a removed file apart from an empty one, whose size is 0.
    static long SizeOf(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    // Tag 0 at depth 0 stands for the whole server and goes through Dmp_KovaReport, which takes no
    // path; other calls report from the given node, with path as its printed name.
    static std::string Report(KovaTag tag, const char* path, unsigned depth, unsigned limit, int* count = nullptr) {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        int n = tag == 0 && depth == 0 ? Dmp_KovaReport(limit, out) : _LocalDmp_ReportKovaNode(tag, path, depth, limit, out);
        // The buffer and its size are valid only once the stream is flushed or closed, so this
        // comes before the string is built. The buffer is malloc memory that the caller has to
        // free.
        std::fclose(out);
        std::string s(text, size);
        std::free(text);
        if (count != nullptr) *count = n;
        return s;
    }
    KovaTag controller_ = 0;
};

TEST_F(KalDumpTest, SnapshotModeAndPathAreCheckedFirst) {
    char mode[8];
    EXPECT_EQ(Dmp_CopyToKal_SnapshotMode(mode, sizeof mode, 2), 0);
    EXPECT_STREQ(mode, "DDR");
    // The text for mode 0 needs 6 bytes with its terminator: a buffer of 5 is refused rather than
    // filled with a cut name, and 6 is just enough.
    EXPECT_EQ(Dmp_CopyToKal_SnapshotMode(mode, 5, 0), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Dmp_CopyToKal_SnapshotMode(mode, 6, 0), 0);

    // Modes run from 0 to 2, so 3 and -1 are the nearest values outside. The empty trace
    // afterwards shows that these refusals, and those for a null or empty path, come before any
    // library call.
    StartTrace();
    const std::string path = dir_ + "/arm.vdx";
    EXPECT_EQ(GenerateVdxDump(controller_, 3, path.c_str(), 0), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateVdxDump(controller_, -1, path.c_str(), 0), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateVdxDump(controller_, 1, nullptr, 0), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCoreDump(controller_, "", nullptr), KAL_STATUS_CORE_DUMP_NO_PATH);
    EXPECT_EQ(GenerateCoreDump(controller_, "", ""), KAL_STATUS_CORE_DUMP_NO_PATH);
    EXPECT_EQ(TraceLog(), "");
    // A path longer than a parameter would be cut into another file's name.
    const std::string longPath = dir_ + "/" + std::string(300, 'x');
    EXPECT_EQ(GenerateVdxDump(controller_, 1, longPath.c_str(), 0), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(GenerateCoreDump(controller_, "", longPath.c_str()), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_RetrievePCIDump(controller_, longPath.c_str()), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalDumpTest, ArmLogIsWrittenByTheLibrary) {
    const std::string path = dir_ + "/arm.vdx";
    ASSERT_EQ(GenerateVdxDump(controller_, 1, path.c_str(), 0), 0);
    EXPECT_EQ(SizeOf(path), 2000);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the text.
    EXPECT_EQ(FileText(path).rfind("KOVA ARM log of Strandcore0 from RAM\n", 0), 0u);

    // An empty log; the file made for it goes again.
    const std::string empty = dir_ + "/empty.vdx";
    EXPECT_EQ(GenerateVdxDump(Path({"Strandcore1"}), 0, empty.c_str(), 0), KAL_STATUS_ARM_LOG_EMPTY);
    EXPECT_EQ(SizeOf(empty), -1);
    // Any other failure.
    InjectKovaFault(dir_, "Strandcore0/ExtFATData/RetrieveARMLog 1 5 backend");
    EXPECT_EQ(GenerateVdxDump(controller_, 0, path.c_str(), 0), KAL_STATUS_DUMP_FAILED);
    // Diagnostics is a group without the log action, so this fails in the library and not as a
    // failed dump.
    EXPECT_EQ(GenerateVdxDump(Path({"Strandcore0", "Diagnostics"}), 0, path.c_str(), 0), KAL_STATUS_LIBRARY);
}

TEST_F(KalDumpTest, DumpsAreNeverWrittenThroughALink) {
    const std::string target = dir_ + "/precious";
    std::ofstream(target) << "keep me";
    const std::string link = dir_ + "/dump.vdx";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(GenerateVdxDump(controller_, 1, link.c_str(), 0), KAL_STATUS_DUMP_FAILED);
    EXPECT_EQ(GenerateCoreDump(controller_, "", link.c_str()), KAL_STATUS_DUMP_FAILED);
    // The PCI dump passes on the library's own code, 319, where the core dump turns the same code
    // into KAL_STATUS_DUMP_FAILED.
    EXPECT_EQ(KAL_RetrievePCIDump(controller_, link.c_str()), 319);
    // The return codes alone would not show a write through the link; the unchanged target does.
    EXPECT_EQ(FileText(target), "keep me");

    // A file of ours that is there already is written over; a directory that does not exist fails.
    const std::string old = dir_ + "/old.vdx";
    std::ofstream(old) << "old";
    ASSERT_EQ(GenerateVdxDump(controller_, 2, old.c_str(), 0), 0);
    // The size grows from 3 bytes to 2000, so the old content was replaced.
    EXPECT_EQ(SizeOf(old), 2000);
    EXPECT_EQ(GenerateCoreDump(controller_, "", (dir_ + "/none/core.vdx").c_str()), KAL_STATUS_DUMP_FAILED);
}

TEST_F(KalDumpTest, CoreDumpCodesMapToTheUtilitysStatuses) {
    const std::string path = dir_ + "/core.vdx";
    ASSERT_EQ(GenerateCoreDump(controller_, "", path.c_str()), 0);
    EXPECT_EQ(SizeOf(path), 1000);
    EXPECT_NE(FileText(path).find("(none)"), std::string::npos);  // an empty second text is no value
    ASSERT_EQ(GenerateCoreDump(controller_, "full", path.c_str()), 0);
    EXPECT_NE(FileText(path).find(", full\n"), std::string::npos);

    // The first number is the status of the action and the second the code fetched afterwards. In
    // "0 239" the action succeeds, yet its code still matters, because it reports that a reboot is
    // needed. In "1 0" the action fails, and the 0 must not be returned as success.
    struct Case {
        const char* name;
        const char* fault;
        int want;
    } cases[] = {
        {"done, reboot needed", "0 239", KAL_STATUS_DUMP_REBOOT_NEEDED},
        {"invalid value", "1 6", KAL_STATUS_BAD_ARGUMENT},
        {"invalid value in the backend", "1 17", KAL_STATUS_BAD_ARGUMENT},
        {"cannot be created there", "1 319", KAL_STATUS_DUMP_FAILED},
        {"other code", "1 70", KAL_STATUS_LIBRARY},
        {"failed with code 0", "1 0", KAL_STATUS_LIBRARY},
        {"code cannot be fetched", "1 none", KAL_STATUS_LIBRARY},
    };
    for (const Case& c : cases) {
        InjectKovaFault(dir_, std::string("Strandcore0/RetrieveCorvaneCoreDump ") + c.fault);
        EXPECT_EQ(GenerateCoreDump(controller_, "", path.c_str()), c.want) << c.name;
    }
    EXPECT_EQ(KAL_RetrieveCoreDump(Path({"Strandcore1"}), path.c_str(), ""), KAL_STATUS_LIBRARY);  // no action
    EXPECT_EQ(GenerateCoreDump(Path({"Strandcore1"}), "", path.c_str()), KAL_STATUS_LIBRARY);
}

TEST_F(KalDumpTest, PciDumpFailureIsNeverSuccess) {
    const std::string path = dir_ + "/pci.vdx";
    ASSERT_EQ(KAL_RetrievePCIDump(controller_, path.c_str()), 0);
    EXPECT_EQ(SizeOf(path), 300);
    InjectKovaFault(dir_, "Strandcore0/RetrieveCorvanePCIDump 1 61 bus error");
    // A code other than 0 is returned as it is; the next rule shows that a failure with code 0
    // becomes the library status instead.
    EXPECT_EQ(KAL_RetrievePCIDump(controller_, path.c_str()), 61);
    InjectKovaFault(dir_, "Strandcore0/RetrieveCorvanePCIDump 1 0 lost");
    EXPECT_EQ(KAL_RetrievePCIDump(controller_, path.c_str()), KAL_STATUS_LIBRARY);
    // The action fails and its code cannot be fetched: the library's failure, never a code of its own.
    InjectKovaFault(dir_, "Strandcore0/RetrieveCorvanePCIDump 1 none");
    EXPECT_EQ(KAL_RetrievePCIDump(controller_, path.c_str()), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_RetrievePCIDump(controller_, nullptr), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalDumpTest, ReportDepthLimit) {
    int count = 0;
    // With a limit of 1, the groups below the root are named but their properties are not listed.
    // The count covers headings and properties: three headings and two properties make 5.
    EXPECT_EQ(Report(0, "/", 0, 1, &count),
              "\n/ :\n"
              "  KOVAServiceVersion=11.4.204.0\n"
              "  KOVAHierarchyVersion=2.6\n"
              "\n/Strandcore0 :\n"
              "\n/Strandcore1 :\n");
    EXPECT_EQ(count, 5);

    // Without a limit every group comes, its path built from the root.
    std::string all = Report(0, "/", 0, 0, &count);
    EXPECT_NE(all.find("\n/Strandcore0/Port0/DCBX/PFC/AdministratorPFCSetting :\n  Willing=yes\n"), std::string::npos);
    // Every heading ends in " :" and every property line starts with two spaces. Continuation
    // lines of wrapped values start with more than two, so they are subtracted again and a long
    // value counts once.
    EXPECT_EQ(static_cast<size_t>(count), CountOf(all, " :\n") + CountOf(all, "\n  ") - CountOf(all, "\n   "));
    // Absent application TLVs are not part of the tree.
    EXPECT_EQ(all.find("AdministratorTLVSetting/ApplicationTLV"), std::string::npos);
}

TEST_F(KalDumpTest, ReportWrapsLongValuesAndHidesSecrets) {
    const std::string value(150, 'v');
    const std::string longName(63, 'n');
    UseServer(WriteServer("[kova]\nKOVAServiceVersion = 1\nKOVAHierarchyVersion = 1\n[kova G]\nName = " + value +
                          "\n" + longName + " = " + std::string(30, 'w') +
                          "\nTargetSecret = hunter2\n"
                          "fail:W = 1 42 no\nW = x\n"
                          "fail:NoText = 3 none\nNoText = x\n"
                          "fail:Strange = 20 none\nStrange = x\n"));
    // Lines are 79 characters wide and continue under the start of the value. "  Name=" takes 7,
    // which leaves 72, so 150 characters split into 72, 72 and 6. The 63-character name takes 66
    // with its indent and equals sign, which leaves 13, so 30 characters split into 13, 13 and 4.
    const std::string indent7(7, ' ');
    const std::string indent66(66, ' ');
    // A secret is shown as eight asterisks whatever its length; here it has seven characters. An
    // error shows the fetched code and message when there is one. Without one the status is
    // printed, with its name if it has a known one, as 3 does and 20 does not.
    EXPECT_EQ(Report(Path({"G"}), "/G", 1, 0),
              "\n/G :\n"
              "  Name=" + value.substr(0, 72) + "\n" + indent7 + value.substr(72, 72) + "\n" + indent7 + value.substr(144) +
                  "\n"
                  "  " + longName + "=" + std::string(13, 'w') + "\n" + indent66 + std::string(13, 'w') + "\n" + indent66 +
                  std::string(4, 'w') + "\n"
                  "  TargetSecret=********\n"
                  "  W=ERROR: KOVA_get_property_val - get_last_status code=42, Error msg='no'\n"
                  "  NoText=ERROR: KOVA_get_property_val - kova_status=3 (Not Implemented)\n"
                  "  Strange=ERROR: KOVA_get_property_val - kova_status=20\n");
}

}  // namespace

// Component classes and the main flow pieces that need no kit: switches, usage, summaries, look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Component.h"
#include "KitCodes.h"
#include "OsRelease.h"
#include "TestFiles.h"
#include "VantryComp.h"

namespace {

// Checks the parts of selkran that run without a kit by comparing their results with expected
// values, mostly rows of tables walked in a loop. Components log into a TempDir that disappears
// with its scope, so no run leaves files behind. Text printed for the user is caught by capturing
// stdout around the call, and the parsed switches are then read from the component's public
// fields.
const char* const kUsage =
    "selkran.kpex [options]\n"
    "    options\n"
    "    --------------------------\n"
    "    /f = Force the installation\n"
    "    /s = Execute silently\n"
    "    /d [path] = Perform self-discovery and output to [path]\n";

// One command line and the state it must leave behind. The result is 1 when the run may go on, 0
// when /d has no word after it and 2 when help was asked for; the usage text is expected with 0
// and 2. For {"/d", "/d"} the second word becomes the path and is then examined as a switch
// itself, with nothing following it, so the row expects path "/d" and result 0.
struct ParseCase {
    std::vector<const char*> args;  // after the program name
    int result;
    bool silent, force, discovery;
    std::string path;
    bool usage;
};

TEST(ParseCommandLine, SwitchTable) {
    const std::vector<ParseCase> cases = {
        {{}, 1, false, false, false, "", false},
        {{"/s"}, 1, true, false, false, "", false},
        {{"-s", "/F", "/S", "/D"}, 1, true, false, false, "", false},  // case-sensitive
        {{"/f"}, 1, false, true, false, "", false},
        {{"-e"}, 1, false, true, false, "", false},
        {{"/g"}, 1, false, true, false, "", false},
        {{"/d"}, 0, false, false, true, "", true},
        {{"/s", "/d"}, 0, true, false, true, "", true},
        {{"/d", "out.xml", "/s"}, 1, true, false, true, "out.xml", false},
        {{"-d", "a.xml", "/d", "b.xml"}, 1, false, false, true, "b.xml", false},
        {{"/d", "/h"}, 2, false, false, true, "/h", true},  // the path word is examined too
        {{"/d", "/d"}, 0, false, false, true, "/d", true},
        {{"/f", "/h", "/s"}, 2, false, true, false, "", true},  // nothing after /h is looked at
        {{"-h"}, 2, false, false, false, "", true},
        {{"junk", "/x"}, 1, false, false, false, "", false},
    };
    for (const ParseCase& c : cases) {
        std::vector<const char*> argv = {"selkran"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const char* a : argv) {
            trace += std::string(a) + " ";
        }
        SCOPED_TRACE(trace);
        // A fresh directory and component for every row keep switches set by one row from leaking
        // into the next.
        TempDir tmp;
        CBaseCmp component(tmp / "Component.log");
        testing::internal::CaptureStdout();
        EXPECT_EQ(ParseCommandLine(component, static_cast<int>(argv.size()), argv.data()), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.usage ? kUsage : "");
        EXPECT_EQ(component.silent, c.silent);
        // /s has to reach the log as well as the component's own flag.
        EXPECT_EQ(component.log.Silent(), c.silent);
        EXPECT_EQ(component.force, c.force);
        EXPECT_EQ(component.discoveryMode, c.discovery);
        EXPECT_EQ(component.discoveryPath, c.path);
    }
}

TEST(SelkranMain, UsageAndParseErrorExitCodesLogNothing) {
    TempDir tmp;
    {
        // The inner scope destroys this component, and so closes its log, before the second one
        // opens the same path and before the file is read at the end.
        CBaseCmp component(tmp / "Component.log");
        const char* argv[] = {"selkran", "/h"};
        testing::internal::CaptureStdout();
        // The parser's 2 for help becomes exit code 3, while its 0 for a parse error becomes 7
        // below.
        EXPECT_EQ(SelkranMain(component, 2, argv), 3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
    }
    {
        CBaseCmp component(tmp / "Component.log");
        const char* argv[] = {"selkran", "/s", "/d"};
        testing::internal::CaptureStdout();
        EXPECT_EQ(SelkranMain(component, 3, argv), 7);
        // Usage and error text are expected on stdout even though /s came first.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(kUsage) + "ERROR! : Failed to parse command line\n");
    }
    EXPECT_EQ(ReadFile(tmp / "Component.log"), "");  // created, never written
}

FwItem Item(const wchar_t* action) {
    FwItem item;
    item.action = action;
    return item;
}

TEST(SummarizeActions, UpgradeWinsThenDowngradeThenRewrite) {
    // Each row nests devices, then the actions of each device. The codes are no ranking by size:
    // upgrade is 1, rewrite 2 and downgrade 4, yet a downgrade and a rewrite on one device with an
    // upgrade on another give 1. Unknown words count as nothing, and so does "Upgrade", since case
    // matters here.
    const std::vector<std::pair<std::vector<std::vector<const wchar_t*>>, int>> cases = {
        {{}, 0},
        {{{}}, 0},
        {{{L"unknown", L"other"}}, 0},
        {{{L"rewrite"}}, 2},
        {{{L"rewrite"}, {L"downgrade"}}, 4},
        {{{L"downgrade", L"rewrite"}, {L"upgrade"}}, 1},
        {{{L"Upgrade"}}, 0},
    };
    for (const auto& [devices, expected] : cases) {
        TempDir tmp;
        CBaseCmp component(tmp / "Component.log");
        for (const auto& actions : devices) {
            Device d;
            for (const wchar_t* a : actions) {
                d.items.push_back(Item(a));
            }
            component.discovery.devices.push_back(d);
        }
        EXPECT_EQ(SummarizeActions(component), expected);
        // A device without items still counts as a device, although its summary is 0.
        EXPECT_EQ(HasDevices(component), !devices.empty());
    }
}

TEST(CBaseCmp, FindReferenceIgnoresCaseAndTakesTheFirst) {
    TempDir tmp;
    CBaseCmp component(tmp / "Component.log");
    // The first and third ids differ only in case. The look-up below is spelled exactly like the
    // third and must still return 0, so order wins over an exact spelling.
    for (const wchar_t* id : {L"19a2.0720.10df.e810", L"19A2.0714.10DF.E714", L"19A2.0720.10DF.E810"}) {
        RefDevice ref;
        ref.device_id = id;
        component.references.devices.push_back(ref);
    }
    EXPECT_EQ(component.FindReference(L"19A2.0720.10DF.E810"), 0);
    EXPECT_EQ(component.FindReference(L"19a2.0714.10df.e714"), 1);
    // An id one character short finds nothing: the whole id has to match, not a prefix.
    EXPECT_EQ(component.FindReference(L"19A2.0720.10DF.E81"), -1);
    EXPECT_EQ(component.FindReference(L""), -1);
}

TEST(CBaseCmp, FormatAdapterKeyAndModelNames) {
    TempDir tmp;
    CBaseCmp base(tmp / "Component.log");
    auto ids = [](const char* pci, const char* subsys) {
        HbaAdapterRecord r;
        r.pciId = pci;
        r.subsysId = subsys;
        return r;
    };
    const std::vector<HbaAdapterRecord> list = {ids("19A20720", "10DFE810"), ids("19A20720", "n/a"),
                                                ids("N/A", "N/A"), ids("1", "2")};
    // Each eight-digit id is split into two groups of four, and the groups are joined with dots.
    EXPECT_EQ(base.FormatAdapterKey(list, 0), L"19A2.0720.10DF.E810");
    // The word for an unknown id is dropped in either case, leaving the PCI half alone, or an
    // empty key when both halves are unknown.
    EXPECT_EQ(base.FormatAdapterKey(list, 1), L"19A2.0720");
    EXPECT_EQ(base.FormatAdapterKey(list, 2), L"");
    // Ids too short to split are joined without a dot, so "1" and "2" give "12".
    EXPECT_EQ(base.FormatAdapterKey(list, 3), L"12");
    // Index 4 is one past the last record and yields an empty key.
    EXPECT_EQ(base.FormatAdapterKey(list, 4), L"");

    VantryComp::CComponent derived(tmp / "Component.log");
    EXPECT_EQ(base.TrimModelName(L"CVe8100 2-port"), L"CVe8100 2-port");
    // The derived class cuts the name at its first blank, where the base returns it whole; a
    // leading blank therefore leaves nothing.
    EXPECT_EQ(derived.TrimModelName(L"CVe8100 2-port"), L"CVe8100");
    EXPECT_EQ(derived.TrimModelName(L"CVe8100"), L"CVe8100");
    EXPECT_EQ(derived.TrimModelName(L" lead"), L"");
}

TEST(OsRelease, ReleaseTexts) {
    struct Case {
        ReleaseFile file;
        const char* text;
        const wchar_t* id;
    };
    // Only the major version reaches the id: 5.11 gives rhel5, and PATCHLEVEL is left out of
    // sles10. An unsupported major or another distribution gives an empty id, as CentOS 6.4 does
    // despite its supported number.
    const std::vector<Case> cases = {
        {ReleaseFile::RedHat, "Red Hat Enterprise Linux AS release 4 (Nahant Update 9)\n", L"rhel4"},
        {ReleaseFile::RedHat, "Red Hat Enterprise Linux Server release 5.11 (Tikanga)\n", L"rhel5"},
        {ReleaseFile::RedHat, "Red Hat Enterprise Linux Server release 6.10 (Santiago)\n", L"rhel6"},
        {ReleaseFile::RedHat, "Red Hat Enterprise Linux release 8.6 (Ootpa)\n", L""},
        {ReleaseFile::RedHat, "CentOS release 6.4 (Final)\n", L""},
        {ReleaseFile::Suse, "SUSE Linux Enterprise Server 10 (x86_64)\nVERSION = 10\nPATCHLEVEL = 4\n", L"sles10"},
        {ReleaseFile::Suse, "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\n", L"sles11"},
        {ReleaseFile::Suse, "openSUSE 13.1\n", L""},
        {ReleaseFile::Suse, "", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsIdFromRelease(c.file, c.text), c.id) << c.text;
    }
}

TEST(KitCodes, EveryCodeMapsAsTheTableSays) {
    // Running past 255, the highest status a process can normally exit with, also covers values
    // outside the table.
    for (int code = 0; code <= 300; ++code) {
        SCOPED_TRACE(code);
        const KitOutcome o = MapKitExitCode(code);
        if (code == 0) {
            EXPECT_EQ(o.result, 1);
            EXPECT_STREQ(o.message, "All updates were successful.  Reboot needed.\n");
        } else if (code == 1) {
            EXPECT_EQ(o.result, 3);
            EXPECT_STREQ(o.message, "No operation performed.  No updates needed or discovery command executed.\n");
        } else if (code >= 2 && code <= 6) {
            EXPECT_EQ(o.result, 7);
            EXPECT_STREQ(o.message, "All updates failed.\n");
            EXPECT_FALSE(o.advice);
        } else if (code >= 11 && code <= 16) {
            EXPECT_EQ(o.result, 7);
            // ASSERT stops the test here, because building a std::string from a null message below
            // would be undefined.
            ASSERT_NE(o.message, nullptr);
            EXPECT_NE(std::string(o.message).find(".  Skipped any XR481QT or MK300V CNAs.\n"), std::string::npos);
            EXPECT_TRUE(o.advice);
        } else {
            // Codes outside the table, such as 7 to 10, pass through unchanged and carry no
            // message.
            EXPECT_EQ(o.result, code);
            EXPECT_EQ(o.message, nullptr);
            EXPECT_FALSE(o.advice);
        }
        // Only the kit's own 0 gives the update manager's success code.
        EXPECT_EQ(o.result == 1, code == 0);
    }
}

}  // namespace

namespace {

TEST(RunCommandCapture, OutputStatusAndUnstartablePrograms) {
    // Starting at -1 shows that the 0 expected below was really stored by the call.
    int status = -1;
    // The doubled backslashes leave the escapes for printf to translate; the byte 0xFF it produces
    // must come back unaltered.
    EXPECT_EQ(RunCommandCapture({"printf", "a b\\n\\377c"}, &status), "a b\n\377c");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunCommandCapture({"false"}, &status), "");
    EXPECT_EQ(status, 1);
    testing::internal::CaptureStderr();
    // A program that cannot be started is told apart by the text "ERROR" and status 127, the
    // shell's code for a command not found.
    EXPECT_EQ(RunCommandCapture({"/nonexistent/program", "x"}, &status), "ERROR");
    EXPECT_EQ(status, 127);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // The status pointer may be left out.
    EXPECT_EQ(RunCommandCapture({"printf", "%s", "x; rm -rf /"}), "x; rm -rf /");  // argv, no shell
}

}  // namespace

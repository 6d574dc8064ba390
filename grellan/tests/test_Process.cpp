// grellan run as a process: a copy of the program beside a fake tolvane in a private directory.
#include "GrellanTestSupport.h"

#include "FamilyLetters.h"
#include "ImageGen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <string>
#include <vector>

using namespace grellantest;

namespace {

// Read once when the test program starts. The tests expect this text plus one line feed wherever
// grellan shows its help.
const std::string kHelp = readFile(std::string(GRELLAN_TEST_DATA) + "/help.golden");

// The query lines of listattr_demo.txt, reviewed by hand against the listing.
const std::string kDemoQueries =
    "\nHBA=ZQ1234, Port Type=FC, WWN=10:00:00:00:C9:12:34:56, PCI ID=F100, VID=10DF, SSID=F100, SVID=10DF, "
    "Firmware=PD282A4, Boot Code=PU502A1, Boot Enabled=1"
    "\nHBA=ZQe31002, Port Type=FC, WWN=10:00:00:10:9B:00:00:01, PCI ID=E200, VID=10DF, SSID=E200, SVID=10DF, "
    "Firmware=11.2.156.27, Boot Code=NONE, Boot Enabled=0"
    "\nHBA=CVe11100-FCoE, Port Type=NIC, MAC=00:90:FA:00:00:01, PCI ID=0710, VID=10DF, SSID=E70E, SVID=10DF, "
    "Firmware=10.2.370.15, Boot Code=10.2.370.15"
    "\nHBA=CVe11100-iSCSI, Port Type=iSCSI, MAC=00:90:FA:00:00:02, PCI ID=0712, VID=10DF, SSID=E70E, SVID=10DF, "
    "Firmware=10.2.370.15, Boot Code=10.2.370.15"
    "\nHBA=CVe11100-FCoE, Port Type=FCoE, WWN=10:00:00:90:FA:00:00:03, PCI ID=0714, VID=10DF, SSID=E70E, SVID=10DF, "
    "Firmware=10.2.370.15, Boot Code=10.2.370.15"
    "\nHBA=CVe14100-NIC, Port Type=NIC, MAC=00:90:FA:00:00:11, PCI ID=0720, VID=10DF, SSID=E72E, SVID=10DF, "
    "Firmware=11.1.38.62, Boot Code=11.1.38.62"
    "\nHBA=CVe10100-NIC, Port Type=NIC, MAC=00:90:FA:00:00:21, PCI ID=0700, VID=19A2, SSID=E70A, SVID=10DF, "
    "Firmware=2.102.517.7, Boot Code=2.702.517.7";

// The query lines begin with a line feed and do not end with one. The first '\n' here therefore
// ends the last query line and the second makes the blank line.
const std::string kQueriesSucceeded = "\n\ngrellan: All required queries succeeded - Return Code=0\n\n\n";

// A listing of one NIC function with the given address and firmware texts.
std::string oneNic(const std::string& mac, const std::string& fw, const std::string& sub = "E70E",
                   const std::string& subVendor = "10DF", const std::string& device = "0710",
                   const std::string& number = "1") {
    std::string r;
    // Pads the name to 20 characters before the colon, as in "HBA" followed by 17 blanks and " :
    // 1".
    auto line = [&r](const char* key, const std::string& value) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%-20s : %s\n", key, value.c_str());
        r += buf;
    };
    line("HBA", number);
    line("Serial Number", "SN1");
    line("Model", "CVe11100");
    // The same text serves as firmware and boot version, so a query of this listing shows one
    // value under both "Firmware" and "Boot Code".
    line("FW Version", fw);
    line("Boot Version", fw);
    line("Boot Enabled", "0");
    line("Permanent Mac", mac);
    line("Function Type", "NIC");
    line("Device ID", device);
    line("Vendor ID", "19A2");
    line("Sub Device ID", sub);
    line("Sub Vendor ID", subVendor);
    line("PCI Bus Number", "5");
    line("PCI Dev Number", "0");
    line("PCI Fun Number", "0");
    // Each call gives a whole listing with its own first and last line. Two results can be joined
    // to make two functions, provided they differ in `number`.
    return "Command: listattr /c\n" + r + "\nCommand completed, NO Error\n";
}

// A run without switches is a request for help and not an error, hence 0. The text goes out
// without the utility being started.
TEST(GrellanProcess, NoSwitchPrintsTheHelpAndExitsZero) {
    ProgramDir pd;
    Outcome o = runProgram(pd.program(), {}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kHelp + "\n");
    EXPECT_FALSE(pd.tolvaneRan());
}

// The last set contains /update and /rewrite, which end with 2 when used together. The help switch
// between them has to win before that conflict is looked at.
TEST(GrellanProcess, HelpSwitchWinsOverOtherSwitches) {
    ProgramDir pd;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"/?"}, {"/help"}, {"/H"}, {"/q", "/?"}, {"/update", "/h", "/rewrite"}}) {
        Outcome o = runProgram(pd.program(), args, pd.dir.path().string());
        EXPECT_EQ(o.status, 0) << args[0];
        EXPECT_EQ(o.out, kHelp + "\n") << args[0];
    }
}

// /xv is not an operation, so the run shows the help like a run without switches, but ends with 4.
// The file appears in the working directory, which is the third argument of runProgram.
TEST(GrellanProcess, DebugSwitchAloneShowsTheHelpWithFourAndWritesDbgLog) {
    ProgramDir pd;
    Outcome o = runProgram(pd.program(), {"/xv"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, kHelp + "\n");
    std::string dbg = readFile(pd.dir.path() / "dbg.log");
    EXPECT_NE(dbg.find("[Command line switches]\nauto      : 0\n"), std::string::npos) << dbg;
}

// The working directory is separate from the program's here, which shows that dbg.log belongs to
// the first. The link makes the open fail, and the run goes on without the file to its usual
// status of 4.
TEST(GrellanProcess, DebugFileIsNotWrittenThroughALink) {
    ProgramDir pd;
    TempDir cwd;
    std::filesystem::path victim = cwd.path() / "victim";
    writeFile(victim, "keep");
    std::filesystem::create_symlink(victim, cwd.path() / "dbg.log");
    Outcome o = runProgram(pd.program(), {"/xv"}, cwd.path().string());
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(readFile(victim), "keep");
    // rfind from position 0 asks whether the output begins with this message; what follows it is
    // not compared.
    EXPECT_EQ(o.out.rfind("\ngrellan: Error - unable to open dbg.log!\n", 0), 0u) << o.out;
}

TEST(GrellanProcess, SwitchErrorsGiveTheirMessageThenTheHelpAndFour) {
    ProgramDir pd;
    // The matrix is there so that its absence, which ends a run with 2, cannot be the cause of any
    // of these results.
    pd.writeMatrix();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A switch must match as a whole name: /autox and /ivx are unknown although they begin like
    // known ones, and so is /q with a value it does not take. /log without a value reports an
    // empty file name, which leaves two blanks in the message. /log and /l are one switch, so
    // giving both asks for two files.
    const std::vector<Case> cases = {
        {{"/bogus"}, "\ngrellan: Error - Unknown switch = /bogus - Return Code=4\n\n"},
        {{"q"}, "\ngrellan: Error - Unknown switch = q - Return Code=4\n\n"},
        {{"/q", "/autox"}, "\ngrellan: Error - Unknown switch = /autox - Return Code=4\n\n"},
        {{"/ivx=f.ufi"}, "\ngrellan: Error - Unknown switch = /ivx=f.ufi - Return Code=4\n\n"},
        {{"/q=1"}, "\ngrellan: Error - Unknown switch = /q=1 - Return Code=4\n\n"},
        {{"/iv"},
         "\ngrellan: Error - Invalid use of the image version switch. This switch requires an argument - "
         "Return Code=4\n\n"},
        {{"/iv="},
         "\ngrellan: Error - Invalid use of the image version switch. This switch requires an argument - "
         "Return Code=4\n\n"},
        {{"/id="},
         "\ngrellan: Error - Invalid use of the image directory switch. This switch requires an argument - "
         "Return Code=4\n\n"},
        {{"/fmd"},
         "\ngrellan: Error - Invalid use of the fwmatrix.txt directory switch. This switch requires an argument - "
         "Return Code=4\n\n"},
        {{"/log"}, "\ngrellan: Error - unable to open logfile  - Return Code=4\n\n"},
        {{"/log=" + pd.dir.slash() + "no/such/dir/x.log"},
         "\ngrellan: Error - unable to open logfile " + pd.dir.slash() + "no/such/dir/x.log - Return Code=4\n\n"},
        {{"/log=" + pd.dir.slash() + "a.log", "/l=" + pd.dir.slash() + "b.log"},
         "\ngrellan: Error - cannot open multiple log files - Return Code=4\n\n"},
        {{"/id=" + std::string(221, 'd')}, "\ngrellan: Error - the value of the /id switch is too long - Return Code=4\n\n"},
    };
    for (const Case& c : cases) {
        // The log file of a case with /log does not take the place of the standard output: the
        // message and the help are expected there in full.
        Outcome o = runProgram(pd.program(), c.args, pd.dir.path().string());
        EXPECT_EQ(o.status, 4) << c.args[0];
        EXPECT_EQ(o.out, c.message + kHelp + "\n") << c.args[0];
    }
    EXPECT_FALSE(pd.tolvaneRan());
}

// Each of these switches is valid by itself, so the message comes without the help and the status
// is 2 instead of 4.
TEST(GrellanProcess, ConflictingSwitchesGiveTheirMessageAndTwo) {
    ProgramDir pd;
    pd.writeMatrix();
    const std::string invalid = "\ngrellan: Error - invalid switch options - Return Code=2\n\n\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The short forms lead to the same messages as the long ones. A query does not count as an
    // operation, so /a with /q is refused just like /auto alone. The texts are compared byte for
    // byte, spelling included.
    const std::vector<Case> cases = {
        {{"/rewrite", "/update"}, "\nInvalid options: /rewrite cannot be used with /update or /downgrade"},
        {{"/e", "/g"}, "\nInvalid options: /rewrite cannot be used with /update or /downgrade"},
        {{"/downgrade", "/up"}, "\nInvalid options: /downgrade cannot be used with /update or /rewrite"},
        {{"/auto"}, "\nInvalid options: /auto requires an additional operational switch"},
        {{"/a", "/q"}, "\nInvalid options: /auto requires an additional operational switch"},
        {{"/vpd"}, "\nInvalid options: /vpd requires an additioanl operational switch"},
    };
    for (const Case& c : cases) {
        Outcome o = runProgram(pd.program(), c.args, pd.dir.path().string());
        EXPECT_EQ(o.status, 2) << c.args[0];
        EXPECT_EQ(o.out, c.message + invalid) << c.args[0];
    }
    EXPECT_FALSE(pd.tolvaneRan());
}

TEST(GrellanProcess, MissingMatrixEndsWithTwo) {
    ProgramDir pd;
    const std::string msg = "\ngrellan: Error - fwmatrix update table not found - Return Code=2\n\n\n";
    Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, msg);
    // /fmd= names the directory of the matrix; /id= alone does not move it.
    TempDir other;
    o = runProgram(pd.program(), {"/q", "/fmd=" + other.path().string()}, pd.dir.path().string());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, msg);
    // With the matrix beside the program the same query succeeds, although the directory named by
    // /id= holds none.
    pd.writeMatrix();
    o = runProgram(pd.program(), {"/q", "/id=" + other.path().string()}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0) << o.out;
}

// A matrix that is there but cannot be read says why, with the same code; before, it was "not found".
// A link to a sysctl that only takes writes refuses its reader even as root (EACCES); one to the
// process's own memory fails the read at address 0 (EIO).
TEST(GrellanProcess, UnreadableMatrixSaysWhy) {
    const std::vector<std::pair<const char*, int>> cases = {{"/proc/sys/vm/drop_caches", EACCES},
                                                           {"/proc/self/mem", EIO}};
    // The kernel resolves /proc/self for the process that opens it, so the second link leads to
    // the memory of grellan and not to that of this test.
    for (const auto& [target, err] : cases) {
        SCOPED_TRACE(target);
        ProgramDir pd;
        ASSERT_EQ(::symlink(target, (pd.dir.path() / "fwmatrix.txt").c_str()), 0);
        Outcome o = runProgram(pd.program(), {"/update"}, pd.dir.path().string());
        EXPECT_EQ(o.status, 2);
        // The reason is the system's text for the error number, so the expected message is built
        // with strerror and not written out.
        EXPECT_EQ(o.out, std::string("\ngrellan: Error - unable to read fwmatrix update table: ") + std::strerror(err) +
                             " - Return Code=2\n\n\n");
        // The matrix is read before the listing is asked for, so a run that cannot use it ends
        // without starting the utility.
        EXPECT_FALSE(pd.tolvaneRan());
    }
}

// The listing is the one ProgramDir provides. The fake utility records the number of its arguments
// and then each of them in angle brackets, so an argument that was split or joined would show.
TEST(GrellanProcess, QueryPrintsOneLinePerFunctionAndSucceeds) {
    ProgramDir pd;
    pd.writeMatrix();
    Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kDemoQueries + kQueriesSucceeded);
    EXPECT_EQ(pd.tolvaneArgs(), "2\n<listattr>\n</c>\n");
}

// The record holds one argument instead of two: with /vpd the utility is called without /c, and
// this changes the model names it lists.
TEST(GrellanProcess, VpdModelNamesDropTheListingSwitch) {
    ProgramDir pd;
    pd.writeMatrix();
    Outcome o = runProgram(pd.program(), {"/query", "/vpd"}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(pd.tolvaneArgs(), "1\n<listattr>\n");
    // The model keeps its suffix after '-' and gains the personality suffix.
    EXPECT_NE(o.out.find("\nHBA=CVe11100-M-FCoE, Port Type=NIC,"), std::string::npos) << o.out;
}

TEST(GrellanProcess, FaultyAddressesFailTheirQueries) {
    ProgramDir pd;
    pd.writeMatrix();
    struct Case {
        std::string listing;
        int status;
        std::string closing;
    };
    // The status depends on how many functions fail: one of one gives 2, one of two gives 3 and
    // none gives 0. The last case is different, since its query succeeds and only the return code,
    // 11, reports the old firmware.
    const std::vector<Case> cases = {
        // The listing prints colons; an all-zero address is unusable in either form.
        {oneNic("00:00:00:00:00:00", "10.2.370.15"), 2,
         "\n\ngrellan: Error - all required queries failed - Return Code=2\n\n\n"},
        {oneNic("00-00-00-00-00-00", "10.2.370.15"), 2,
         "\n\ngrellan: Error - all required queries failed - Return Code=2\n\n\n"},
        {oneNic("00:90:FA:00:00:01", "10.2.370.15") +
             oneNic("00:00:00:00:00:00", "10.2.370.15", "E70E", "10DF", "0710", "2"),
         3,
         "\n\ngrellan: Error - some required queries failed - Return Code=3\n\n\n"},
        {oneNic("00:90:FA:00:00:01", "10.2.370.15"), 0, kQueriesSucceeded},
        // An Orsolo function of the management-processor boards below the supported firmware.
        {oneNic("00:90:FA:00:00:01", "2.702.517.7", "1747", "103C", "0700"), 11,
         "\n\ngrellan: All required queries succeeded - Return Code=11\n\n\n"},
    };
    for (const Case& c : cases) {
        pd.setListing(c.listing);
        Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
        EXPECT_EQ(o.status, c.status) << c.listing;
        // Must come before the substr below: with an output shorter than the closing text the
        // subtraction would wrap round to a huge position and substr would throw.
        ASSERT_GE(o.out.size(), c.closing.size());
        EXPECT_EQ(o.out.substr(o.out.size() - c.closing.size()), c.closing) << o.out;
    }
}

// Only a utility that found no adapter, or no utility, is "no supported HBAs"; a listing the utility
// failed to give fails the run, in an inventory and in an update alike.
TEST(GrellanProcess, MissingListingFindsNoAdapterAndAFailedOneFails) {
    const std::string msg = "\ngrellan: Error - no supported Vantry HBAs found - Return Code=5\n\n\n";
    {
        ProgramDir pd;
        pd.writeMatrix();
        pd.setStatus(45);
        Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(o.out, msg);
        // Separates this case from the two below: here the utility did run and reported that it
        // found nothing, and the user sees the same message.
        EXPECT_TRUE(pd.tolvaneRan());
    }
    {
        // Not executable: the copy beside the program is the only one that counts.
        ProgramDir pd;
        pd.writeMatrix();
        ::chmod((pd.dir.path() / "tolvane").c_str(), 0644);
        Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(o.out, msg);
    }
    {
        // Built without the utility, so there is nothing to start. The result has to be the same
        // as for a copy that cannot be executed.
        ProgramDir pd(false);
        pd.writeMatrix();
        Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string());
        EXPECT_EQ(o.status, 5);
        EXPECT_EQ(o.out, msg);
    }
    // Status 2 and not 5: a script must be able to tell a machine without adapters from one whose
    // adapters could not be listed.
    const std::string failed = "\ngrellan: Error - the HBA listing could not be obtained - Return Code=2\n\n\n";
    struct Case {
        int status;
        const char* listing;
    };
    // The listing failed (63), another failure of the utility, and a run that printed nothing at all.
    for (const Case c : {Case{63, nullptr}, Case{1, nullptr}, Case{0, ""}}) {
        for (const char* operation : {"/q", "/u"}) {
            // A new directory for each run, so tolvaneRan speaks of this run and not of an earlier
            // one.
            ProgramDir pd;
            pd.writeMatrix();
            pd.setStatus(c.status);
            // A null pointer keeps the listing that ProgramDir starts with, and only the status
            // makes the run fail. The empty string is a listing with nothing in it, which fails in
            // spite of status 0.
            if (c.listing != nullptr) {
                pd.setListing(c.listing);
            }
            Outcome o = runProgram(pd.program(), {operation}, pd.dir.path().string());
            EXPECT_EQ(o.status, 2) << c.status << " " << operation;
            EXPECT_EQ(o.out, failed) << c.status << " " << operation;
            EXPECT_TRUE(pd.tolvaneRan());
        }
    }
}

TEST(GrellanProcess, ImageVersionOfAGeneratedUfi) {
    ProgramDir pd;
    TempDir images;
    simimages::UfiSpec spec;
    spec.generation = 3;
    // The text holds the generation and then the version. Only the part after the blank is
    // expected in the output.
    spec.buildString = "3 10.2.370.19";
    spec.asicRevision = 16;
    ASSERT_TRUE(simimages::WriteFile((images.path() / "oc11-10.2.370.19.ufi").string(), simimages::MakeUfi(spec)));
    // The rest of the specification stays as it was, so the damage is the only difference from the
    // image that decodes.
    spec.corruption = simimages::UfiCorruption::TinyFile;
    ASSERT_TRUE(simimages::WriteFile((images.path() / "tiny.ufi").string(), simimages::MakeUfi(spec)));
    writeFile(images.path() / "notes.txt", "not an image");

    // No matrix was written for this program directory: reading the version of an image needs
    // neither the matrix nor the utility.
    Outcome o = runProgram(pd.program(), {"/iv=" + (images.path() / "oc11-10.2.370.19.ufi").string()},
                           pd.dir.path().string());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "10.2.370.19\n");

    // The switch name ignores case. A file type that is not known and a known type that cannot be
    // decoded have their own messages but share status 19.
    o = runProgram(pd.program(), {"/IV=" + (images.path() / "notes.txt").string()}, pd.dir.path().string());
    EXPECT_EQ(o.status, 19);
    EXPECT_EQ(o.out, "\ngrellan: Error - Unknown image file type - Return Code=19\n\n");

    o = runProgram(pd.program(), {"/iv=" + (images.path() / "tiny.ufi").string()}, pd.dir.path().string());
    EXPECT_EQ(o.status, 19);
    EXPECT_EQ(o.out, "\ngrellan: Error - Unable to decode the image version - Return Code=19\n\n");

    o = runProgram(pd.program(), {"/iv=" + (images.path() / "missing.ufi").string()}, pd.dir.path().string());
    EXPECT_EQ(o.status, 19);
    EXPECT_FALSE(pd.tolvaneRan());
}

// One specification per format is changed step by step. A damage set for one image has to be taken
// back before the next, or the next would fail for the wrong reason.
TEST(GrellanProcess, ImageVersionOfGeneratedObjectAbsoluteAndRelativeImages) {
    ProgramDir pd;
    TempDir images;
    auto put = [&](const std::string& name, const simimages::Bytes& bytes) {
        EXPECT_TRUE(simimages::WriteFile((images.path() / name).string(), bytes));
    };
    simimages::GrpSpec grp;
    grp.version = "12.0.193.15";
    put("fw.grp", simimages::MakeGrp(grp));
    grp.corruption = simimages::GrpCorruption::BadMagic;
    put("bad.grp", simimages::MakeGrp(grp));
    // With the damage removed, the version text alone decides about the next file.
    grp.corruption = simimages::GrpCorruption::None;
    grp.version = "build";  // no leading digits: nothing to show
    put("noversion.grp", simimages::MakeGrp(grp));

    simimages::AllSpec all;
    simimages::AifSpec bwc;
    bwc.kind = simimages::kAifBwc;
    bwc.type = 3;
    all.images = {simimages::AifSpec{}, bwc};  // SLI-2 overlay id 41, version 2.8.0 A4, then boot code
    put("fw.all", simimages::MakeAll(all));
    all.corruption = simimages::AllCorruption::FileChecksum;
    put("sum.all", simimages::MakeAll(all));
    all.corruption = simimages::AllCorruption::None;
    // Boot code without a firmware image. The file is well formed but has no firmware version to
    // show, so it ends with 19 like a damaged one.
    all.images = {bwc};
    put("boot.all", simimages::MakeAll(all));

    simimages::PrgSpec prg;
    prg.type = 3;
    prg.id = 125;  // family 15, kind E
    prg.ver = 0x31;
    prg.rev = 0xA3;
    prg.rom = simimages::OptionRomSpec{};
    put("boot.prg", simimages::MakePrg(prg));
    // The same contents with a header that is cut short: the reader must give up instead of taking
    // fields from beyond the end.
    prg.corruption = simimages::PrgCorruption::TruncatedHeader;
    put("cut.prg", simimages::MakePrg(prg));

    const std::string decodeError = "\ngrellan: Error - Unable to decode the image version - Return Code=19\n\n";
    struct Case {
        const char* name;
        int status;
        std::string out;
    };
    // An .all file shows the version of its firmware image and not that of the boot code after it:
    // 2.8.0 A4 becomes "280A4" behind the letter of family 5 and the kind. For the .prg file, ver
    // 0x31 and rev 0xA3 are shown as "312B3".
    const Case cases[] = {
        {"fw.grp", 0, "12.0.193.15\n"},
        {"fw.all", 0, std::string{familyLetter(5), 'F'} + "280A4\n"},
        {"boot.prg", 0, std::string{familyLetter(15), 'E'} + "312B3\n"},
        {"bad.grp", 19, decodeError},
        {"noversion.grp", 19, decodeError},
        {"sum.all", 19, decodeError},
        {"boot.all", 19, decodeError},
        {"cut.prg", 19, decodeError},
    };
    for (const Case& c : cases) {
        Outcome o = runProgram(pd.program(), {"/iv=" + (images.path() / c.name).string()}, pd.dir.path().string());
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
    }
    // Covers all runs of the loop at once, because they share one program directory.
    EXPECT_FALSE(pd.tolvaneRan());
}

// /s silences the standard output only; the log gets the full text that a run with /q would print.
// An existing log is continued, so the earlier line stays in front.
TEST(GrellanProcess, SilentRunStillWritesTheLogFile) {
    ProgramDir pd;
    pd.writeMatrix();
    std::string log = pd.dir.slash() + "run.log";
    writeFile(log, "earlier\n");
    Outcome o = runProgram(pd.program(), {"/s", "/q", "/log=" + log}, pd.dir.path().string());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(readFile(log), "earlier\n" + kDemoQueries + kQueriesSucceeded);
}

TEST(GrellanProcess, NotRootEndsWithEightBeforeAnySwitch) {
    ProgramDir pd;
    const passwd* nobody = ::getpwnam("nobody");
    // Only root can start a process as another user, and the account may be absent. The skip
    // leaves the test, so `nobody` is not null where its uid is read below.
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    }
    // Even the help is refused, which shows that the privilege check comes before the switches are
    // read. The working directory is "/", which an ordinary user can enter.
    Outcome o = runProgram(pd.program(), {"/?"}, "/", nobody->pw_uid);
    EXPECT_EQ(o.status, 8);
    EXPECT_EQ(o.out, "\ngrellan: Error - insufficient privileges - Return Code=8\n\n");
}

// The program finds its matrix and its utility through its own directory. When that is unknown, it
// must stop rather than look for them somewhere else.
TEST(GrellanProcess, UnknownProgramDirectoryIsRefused) {
    ProgramDir pd;
    pd.writeMatrix();
    // An argv[0] longer than the directory buffer leaves the program directory unknown.
    Outcome o = runProgram(pd.program(), {"/q"}, pd.dir.path().string(), std::nullopt, std::string(230, 'g'));
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "\ngrellan: Error - the program directory could not be determined - Return Code=2\n\n\n");
    EXPECT_FALSE(pd.tolvaneRan());
}

// The automatic run looks for a directory named firmware below the one given by /id=, and this one
// is empty. No matrix was written either, yet the run ends with 6 and not with the 2 of a missing
// matrix.
TEST(GrellanProcess, AutomaticRunWithoutFirmwareDirectoryEndsWithSix) {
    ProgramDir pd;
    TempDir images;
    Outcome o = runProgram(pd.program(), {"/auto", "/update", "/id=" + images.path().string()}, pd.dir.path().string());
    EXPECT_EQ(o.status, 6);
    EXPECT_EQ(o.out, "\ngrellan: Error - the firmware subdirectory was not found - Return Code=6\n\n\n");
    EXPECT_FALSE(pd.tolvaneRan());
}

TEST(GrellanProcess, HostileDirectoryNamesRunNothing) {
    ProgramDir pd;
    pd.writeMatrix();
    TempDir work;
    // The directory values are paths only: no shell ever sees them.
    const std::string hostile = work.slash() + "x$(touch " + work.slash() + "P); touch " + work.slash() + "Q";
    std::filesystem::create_directories(hostile + "/firmware");
    Outcome o = runProgram(pd.program(), {"/q", "/id=" + hostile}, work.path().string());
    EXPECT_EQ(o.status, 0) << o.out;
    // The first run only carries the name along, whereas this one has to open the directory and
    // search it, so the name is used as a path here.
    o = runProgram(pd.program(), {"/auto", "/ff", "/id=" + hostile}, work.path().string());
    EXPECT_EQ(o.status, 7) << o.out;  // an empty firmware directory: no compatible firmware
    EXPECT_FALSE(std::filesystem::exists(work.path() / "P"));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "Q"));
}

TEST(GrellanProcess, TwoQueriesAtOnceBothSeeTheirOwnInventory) {
    ProgramDir a;
    ProgramDir b;
    a.writeMatrix();
    b.writeMatrix();
    // Address and firmware both differ, so a listing that reached the wrong run would show in its
    // output.
    a.setListing(oneNic("00:90:FA:00:00:0A", "10.2.370.15"));
    b.setListing(oneNic("00:90:FA:00:00:0B", "11.1.38.62"));
    // Both utilities meet at a FIFO, so the two listings are being written at the same time.
    TempDir meet;
    std::string fifo = meet.slash() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO waits until the other end is opened as well. The first utility therefore
    // cannot get past this point until the second has been started.
    writeFile(a.dir.path() / "meet", "send " + fifo + "\n");
    writeFile(b.dir.path() / "meet", "receive " + fifo + "\n");

    int fa[2];
    int fb[2];
    // Both pipes exist before the first program starts. Without O_CLOEXEC it would inherit the
    // write end of the other's pipe, and the reader of that pipe would see no end of file until
    // both programs had ended.
    ASSERT_EQ(::pipe2(fa, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fb, O_CLOEXEC), 0);
    // The program is given twice, as the file to run and as its argv[0]. The parent closes its own
    // write end right afterwards, because the pipe reaches its end only when no process holds that
    // end open.
    pid_t pa = startProgram(a.program(), a.program(), {"/q"}, a.dir.path().string(), fa[1]);
    ::close(fa[1]);
    pid_t pb = startProgram(b.program(), b.program(), {"/q"}, b.dir.path().string(), fb[1]);
    ::close(fb[1]);
    // Both programs must have been started before either is waited for: the first one stands at
    // the FIFO until the second arrives, so finishing it earlier would block the test.
    Outcome oa = finishProgram(pa, fa[0]);
    Outcome ob = finishProgram(pb, fb[0]);
    EXPECT_EQ(oa.status, 0);
    EXPECT_EQ(ob.status, 0);
    EXPECT_EQ(oa.out,
              "\nHBA=CVe11100-NIC, Port Type=NIC, MAC=00:90:FA:00:00:0A, PCI ID=0710, VID=19A2, SSID=E70E, SVID=10DF, "
              "Firmware=10.2.370.15, Boot Code=10.2.370.15" +
                  kQueriesSucceeded);
    EXPECT_EQ(ob.out,
              "\nHBA=CVe11100-NIC, Port Type=NIC, MAC=00:90:FA:00:00:0B, PCI ID=0710, VID=19A2, SSID=E70E, SVID=10DF, "
              "Firmware=11.1.38.62, Boot Code=11.1.38.62" +
                  kQueriesSucceeded);
}

}  // namespace

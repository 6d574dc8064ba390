// The component against a flash kit: query lines, versions, the flash run and its exit codes.
// The kit is the project's kit (scripts/make-kit) with a canned grellan that prints chosen query lines
// and exits with a chosen code; the component log goes to a test directory.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "ProcessRunner.h"
#include "TestFiles.h"
#include "VantryComp.h"

namespace {

// Four packaged adapters, each set up for a different rule. The second has a lower-case id and an
// empty bios, the third a firmware value of 1.0 that the device built from it does not show, and
// the last a pair of letter versions whose letters differ from those installed.
const char* const kReference =
    "<?xml version=\"1.0\"?>\n"
    "<zqmgr_fchba_reference>\n"
    "  <devices>\n"
    "    <device><type value=\"cna\"/><device_id value=\"19A2.0720.10DF.E810\"/><model value=\"CVe8100\"/>\n"
    "      <firmware value=\"11.4.204.20\"/><bios value=\"11.4.204.20\"/><duration value=\"300\"/></device>\n"
    "    <device><device_id value=\"19a2.0714.10df.e714\"/><model value=\"Mx\"/>\n"
    "      <firmware value=\"423\"/><bios value=\"\"/><duration value=\"60\"/></device>\n"
    "    <device><device_id value=\"10DF.0007.10DF.0001\"/><model value=\"K160\"/>\n"
    "      <firmware value=\"1.0\"/><bios value=\"5A2\"/></device>\n"
    "    <device><device_id value=\"10DF.F100.10DF.F101\"/><model value=\"K120\"/>\n"
    "      <firmware value=\"2A1\"/><bios value=\"3B1\"/></device>\n"
    "  </devices>\n"
    "</zqmgr_fchba_reference>\n";

// Each line starts with its line feed and has none at its end, so lines can be joined with plain +
// and the next line or kClosing ends the one before. The last line stays open if nothing follows.
std::string NicLine(const std::string& model, const std::string& pci, const std::string& vid,
                    const std::string& ssid, const std::string& svid, const std::string& fw, const std::string& bc) {
    // Port Type=NIC is fixed here; a line for another port type has to be spelled out by hand, as
    // the FC line in the first test is.
    return "\nHBA=" + model + ", Port Type=NIC, MAC=00-90-FA-00-00-01, PCI ID=" + pci + ", VID=" + vid +
           ", SSID=" + ssid + ", SVID=" + svid + ", Firmware=" + fw + ", Boot Code=" + bc;
}

// Installed 11.2.1153.23 against packaged 11.4.204.20: an upgrade of firmware and boot code.
const std::string kUpgradeLine = NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "11.2.1153.23", "11.2.1153.23");
// The same versions as packaged: rewrite only.
const std::string kRewriteLine = NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "11.4.204.20", "11.4.204.20");
// Newer than packaged: downgrade only.
const std::string kDowngradeLine = NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "12.0.1.1", "12.0.1.1");
// The first line feed ends the last query line and the second leaves an empty line, so the closing
// text never runs into a boot code.
const std::string kClosing = "\n\ngrellan: All required queries succeeded - Return Code=0\n\n";

// What a run leaves for its caller: the return value of SelkranMain and what it printed to stdout.
// The log is read separately through Log().
struct RunOutcome {
    int code;
    std::string out;
};

// Every test gets its own temporary tree: pkg holds the reference and the kit and is the working
// directory, stage holds the files packed into the kit, and the log lies outside both. The working
// directory matters because the component looks for reference.xml and the grellanStandalone
// archives by relative path.
class KitTest : public testing::Test {
protected:
    // An ASSERT that fails here keeps the test body from running, so no test starts with half a
    // tree.
    void SetUp() override {
        ASSERT_EQ(::mkdir(pkg_.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(stage_.c_str(), 0755), 0);
        // From here on relative names such as "reference.xml" or "grellanStandalone7.zip" in the
        // tests mean files in pkg_.
        cwd_ = std::make_unique<CwdGuard>(pkg_);
        WriteFile(pkg_ + "/reference.xml", kReference);
    }
    // The guard is dropped while tmp_ still exists; the members themselves are destroyed only
    // after TearDown.
    void TearDown() override { cwd_.reset(); }

    // A kit whose grellan prints `query` for /q (exiting queryExit) and exits flashExit otherwise.
    void BuildKit(const std::string& query, const std::string& flashExit, const std::string& queryExit = "0",
                  const std::string& tag = "7") {
        // These three files steer the canned grellan. The exit codes are passed as text because
        // "kill" is a choice too, next to numbers such as "0" or "14".
        WriteFile(stage_ + "/query.txt", query);
        WriteFile(stage_ + "/flash-exit", flashExit + "\n");
        WriteFile(stage_ + "/query-exit", queryExit + "\n");
        RunRequest req;
        // The script is packed with mode 0644, not executable, so the 0755 that
        // SuccessfulUpdateLogsTheFlow finds after unpacking must have been set by the run and not
        // by the archive.
        req.argv = {SELKRAN_MAKE_KIT, "--out", pkg_, "--grellan", SELKRAN_CANNED_GRELLAN, "--tag", tag,
                    "--script-mode", "0644", "--add", stage_ + "/query.txt", "--add", stage_ + "/flash-exit",
                    "--add", stage_ + "/query-exit"};
        const RunResult r = RunProgram(req);
        // A failed ASSERT in a helper ends only the helper. The calling test goes on without a kit
        // and will usually show further failures, so read the first one.
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out, pkg_ + "/grellanStandalone" + tag + ".zip\n");
    }

    // Takes only the switches: the program name is put in front, so Run({"/f"}) calls SelkranMain
    // with a count of 2. Each call has a new component but the same log, which grows from run to
    // run unless the test removes it.
    RunOutcome Run(std::vector<const char*> args) {
        args.insert(args.begin(), "selkran");
        VantryComp::CComponent component(log_);
        // Capture starts after the component is built and ends before it is destroyed, so only
        // output made during SelkranMain is returned.
        testing::internal::CaptureStdout();
        const int code = SelkranMain(component, static_cast<int>(args.size()), args.data());
        return {code, testing::internal::GetCapturedStdout()};
    }

    // Reads the file anew at each call. After Run has returned the component is gone, so whatever
    // it wrote while ending is included.
    std::string Log() const { return ReadFile(log_); }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }

    // The order of the members counts: the three paths below are built from tmp_, so it has to be
    // declared first, and cwd_ comes last so that it would also be destroyed before the tree.
    TempDir tmp_;
    std::string pkg_ = tmp_ / "pkg";
    std::string stage_ = tmp_ / "stage";
    std::string log_ = tmp_ / "qzt/Component.log";
    std::unique_ptr<CwdGuard> cwd_;
};

// Feeds query text straight to the component, with no kit and no flash run, to check how each line
// becomes a device or is dropped.
TEST_F(KitTest, QueryLinesBecomeDevicesByTheModelRules) {
    VantryComp::CComponent component(log_);
    // The references must be loaded before any query output is read, since a line whose id has no
    // reference gives no device.
    ASSERT_TRUE(LoadReferences(component.references));
    // Ten lines, five of which count. Of the skipped ones, "x" plus substr(1) removes the line
    // feed of kUpgradeLine, so HBA= is no longer at the start of its line; 0721 is a well-formed
    // id with no reference, and 07200 has five characters where four are the limit.
    const std::string output =
        kUpgradeLine + kUpgradeLine +  // two ports of one adapter: two devices
        NicLine("ZQe1402-NX", "714", "19A2", "E714", "10DF", "CD4.2.3", "AB5.0") +
        NicLine("KXe160 x", "7", "10DF", "1", "10DF", "11.1.183.21", "ZZ5A1") +
        NicLine("KXe120", "F100", "10DF", "F101", "10DF", "XY2B1", "XY3B1") +
        // skipped: no "NIC"; no boot code; text before HBA=; no reference; over-long id
        "\nHBA=CVe8100, Port Type=FC, WWN=10:00, PCI ID=0720, VID=19A2, SSID=E810, SVID=10DF, Firmware=1, "
        "Boot Code=1" +
        "\nHBA=CVe8100, Port Type=NIC, MAC=x, PCI ID=0720, VID=19A2, SSID=E810, SVID=10DF, Firmware=11" +
        "\nx" + kUpgradeLine.substr(1) + NicLine("CVe8100", "0721", "19A2", "E810", "10DF", "1", "1") +
        NicLine("CVe8100", "07200", "19A2", "E810", "10DF", "1", "1") + kClosing;
    component.ReadQueryOutput(output);

    const auto& devices = component.discovery.devices;
    // An ASSERT, because the checks below index into the list up to devices[4].
    ASSERT_EQ(devices.size(), 5u);
    // CVe: versions whole; both items compared.
    for (int i = 0; i < 2; ++i) {
        const Device& d = devices[i];
        // The id puts the fields in another order than the line does: the line has PCI 0720, VID
        // 19A2, SSID E810, SVID 10DF, and the id is VID.PCI.SVID.SSID.
        EXPECT_EQ(d.device_id, L"19A2.0720.10DF.E810");
        EXPECT_EQ(d.product_id, L"CVe8100");
        EXPECT_EQ(d.busnumber, L"");
        ASSERT_EQ(d.items.size(), 2u);
        // The tests rely on this order of items: firmware first, boot code second.
        const FwItem& fw = d.items[0];
        EXPECT_EQ(fw.type, L"Firmware");
        // version is what the reference packages, active_version what the query line reports as
        // installed. Swapping the two would turn every upgrade into a downgrade.
        EXPECT_EQ(fw.version, L"11.4.204.20");
        EXPECT_EQ(fw.active_version, L"11.2.1153.23");
        EXPECT_EQ(fw.action, L"upgrade");
        EXPECT_EQ(fw.duration, L"300");
        EXPECT_EQ(fw.shared, L"no");
        const FwItem& boot = d.items[1];
        EXPECT_EQ(boot.type, L"Boot BIOS ROM");
        EXPECT_EQ(boot.version, L"11.4.204.20");
        EXPECT_EQ(boot.active_version, L"11.2.1153.23");
        EXPECT_EQ(boot.action, L"upgrade");
        // Only the firmware item says "no" here; the boot item leaves the field empty.
        EXPECT_EQ(boot.shared, L"");
    }
    // Padded ids found a lower-case reference; type prefix dropped; dots dropped against "423"; no boot item.
    EXPECT_EQ(devices[2].device_id, L"19A2.0714.10DF.E714");
    // The name comes from the model in the reference, not from the ZQe1402-NX of the query line.
    EXPECT_EQ(devices[2].product_id, L"Mx");
    // The line does report a boot code, AB5.0, but the empty bios in the reference means there is
    // nothing to compare it with.
    ASSERT_EQ(devices[2].items.size(), 1u);
    // CD4.2.3 loses its two-character prefix and becomes 4.2.3, then loses its dots and becomes
    // 423, which equals the packaged 423 and so is a rewrite.
    EXPECT_EQ(devices[2].items[0].active_version, L"423");
    EXPECT_EQ(devices[2].items[0].action, L"rewrite");
    // KXe160: firmware whole and the fixed packaged version; boot code by the split comparison.
    EXPECT_EQ(devices[3].device_id, L"10DF.0007.10DF.0001");
    ASSERT_EQ(devices[3].items.size(), 2u);
    EXPECT_EQ(devices[3].items[0].version, L"11.1.183.21");
    EXPECT_EQ(devices[3].items[0].action, L"rewrite");
    // ZZ5A1 without its prefix is 5A1. Against the packaged 5A2 the numbers before the letter are
    // equal and 1 is below 2, so it is an upgrade.
    EXPECT_EQ(devices[3].items[1].active_version, L"5A1");
    EXPECT_EQ(devices[3].items[1].action, L"upgrade");
    // KXe120: split comparison never looks at the letters (a plain comparison would say downgrade).
    EXPECT_EQ(devices[4].items[0].active_version, L"2B1");
    // Installed 2B1 against packaged 2A1: 2 equals 2 and 1 equals 1, and the B against A is not
    // counted.
    EXPECT_EQ(devices[4].items[0].action, L"rewrite");
}

TEST_F(KitTest, ShortVersionsAndOddBytesAreKept) {
    VantryComp::CComponent component(log_);
    ASSERT_TRUE(LoadReferences(component.references));
    // The model holds two bytes above 0x7F, which must not cost the line its device. The firmware
    // "1" has fewer characters than the prefix that is cut off.
    component.ReadQueryOutput(NicLine("Caf\xC3\xA9 X", "714", "19A2", "E714", "10DF", "1", "A"));
    // The literal is split after \xFE because a hex escape takes in every hex digit that follows,
    // and the 4 would become part of it. The two odd bytes are the prefix here, so 4.2 remains and
    // turns into 42.
    component.ReadQueryOutput(NicLine("M", "714", "19A2", "E714", "10DF", "\xFF\xFE" "4.2", "A") + "\r");
    // Devices add up over calls of ReadQueryOutput; the second call does not replace what the
    // first one found.
    ASSERT_EQ(component.discovery.devices.size(), 2u);
    EXPECT_EQ(component.discovery.devices[0].items[0].active_version, L"");  // shorter than the prefix
    EXPECT_EQ(component.discovery.devices[1].items[0].active_version, L"42");
}

// A version with a control byte or a byte above 0x7F is not a version: the adapter is left out, and the
// discovery document still parses.
TEST_F(KitTest, VersionsThatAreNotPlainTextNeverReachTheDocument) {
    VantryComp::CComponent component(log_);
    ASSERT_TRUE(LoadReferences(component.references));
    // Three bad versions, one for each kind: a control byte inside, a byte above 0x7F at the end,
    // and a space followed by more text. The good line comes last, to show that reading goes on
    // after a skipped adapter.
    component.ReadQueryOutput(NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "10.2.3\x10" "7.15", "1.1") +
                              NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "10.2.370.1\xB3", "1.1") +
                              NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "10.2.370.1 x", "1.1") +
                              kUpgradeLine + kClosing);
    ASSERT_EQ(component.discovery.devices.size(), 1u);
    EXPECT_EQ(component.discovery.devices[0].items[0].active_version, L"11.2.1153.23");
    EXPECT_TRUE(LogHas("NOTICE : The flash kit reported a version that is not plain text for "
                       "19A2.0720.10DF.E810; the adapter is skipped.\n"));

    // The path is set by hand because this test does not go through SelkranMain, where /d would
    // supply it.
    component.discoveryPath = tmp_ / "out.xml";
    ASSERT_TRUE(component.WriteDiscoveryXml());
    xmlDoc* doc = xmlReadFile(component.discoveryPath.c_str(), nullptr, XML_PARSE_NONET);
    // An EXPECT, so that the test goes on to free the document; xmlFreeDoc accepts a null pointer.
    EXPECT_NE(doc, nullptr) << ReadFile(component.discoveryPath);
    xmlFreeDoc(doc);
}

// The whole run, kit code by kit code, against the update manager's codes and the log.
TEST_F(KitTest, FlashRunMapsEveryKindOfKitCode) {
    // kitExit is the text given to the canned grellan, kitCode the number the log must show for
    // it, and selkranCode what the run returns. The first two differ for "kill", where the code is
    // 128 plus signal 9, which makes 137.
    struct Case {
        const char* kitExit;
        int kitCode;
        int selkranCode;
        const char* message;  // nullptr: none
        bool advice;
    };
    // Known kit codes are mapped, so kit success 0 becomes 1 and kit code 1 becomes 3. Codes 9 and
    // 137 have no mapping and are passed on unchanged without a message. Code 11 has a message of
    // success but still returns 7, and adds the advice.
    const std::vector<Case> cases = {
        {"0", 0, 1, "All updates were successful.  Reboot needed.\n", false},
        {"1", 1, 3, "No operation performed.  No updates needed or discovery command executed.\n", false},
        {"2", 2, 7, "All updates failed.\n", false},
        {"6", 6, 7, "All updates failed.\n", false},
        {"11", 11, 7, "All updates were successful.  Skipped any XR481QT or MK300V CNAs.\n", true},
        {"16", 16, 7, "No updates available.  Skipped any XR481QT or MK300V CNAs.\n", true},
        {"9", 9, 9, nullptr, false},
        {"kill", 137, 137, nullptr, false},  // killed by SIGKILL: never the success code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kitExit);
        // The log is only ever appended to; without this the searches below would find the lines
        // of the case before.
        std::filesystem::remove(log_);
        BuildKit(kUpgradeLine + kClosing, c.kitExit);
        const RunOutcome run = Run({});
        EXPECT_EQ(run.code, c.selkranCode);
        const std::string log = Log();
        const std::string codeLine = "Flash Engine exit code: " + std::to_string(c.kitCode) + "\n";
        const auto codeAt = log.find(codeLine);
        ASSERT_NE(codeAt, std::string::npos) << log;
        // What follows the exit code line is looked at on its own, so that a message logged
        // earlier cannot satisfy the check.
        std::string after = log.substr(codeAt + codeLine.size());
        std::string expectedAfter = c.message != nullptr ? c.message : "";
        if (c.advice) {
            expectedAfter += "For XR481QT or MK300V CNAs, please use the \"Firmware image for offline update\" "
                             "(Corvane ISO) tool available on ";
        }
        // rfind with position 0 tests whether the text starts with expectedAfter. A prefix is
        // enough because the advice goes on after the part given here.
        EXPECT_EQ(after.rfind(expectedAfter, 0), 0u) << after;
        // Compares everything from the last "Flash complete [" to the end, so nothing may follow
        // that line. The sizes are unsigned: for a log below 20 bytes the subtraction wraps round,
        // the condition is false, and the whole log is compared.
        EXPECT_EQ(log.substr(log.size() - 20 < log.size() ? log.rfind("Flash complete [") : 0),
                  "Flash complete [" + std::to_string(c.selkranCode) + "]\n");
        // The kit's three descriptors all went to the log, before its exit code.
        for (const char* line : {"kit stdout: /update\n", "kit stderr: /update\n", "kit fd3: /update\n"}) {
            const auto at = log.find(line);
            EXPECT_NE(at, std::string::npos) << line;
            // Kit output after the exit code line would mean that the run was logged as finished
            // before all its output had arrived.
            EXPECT_LT(at, codeAt);
        }
    }
}

TEST_F(KitTest, SuccessfulUpdateLogsTheFlow) {
    BuildKit(kUpgradeLine + kClosing, "0");
    const RunOutcome run = Run({});
    EXPECT_EQ(run.code, 1);
    // The exact text up to the start of the kit, including the two spaces before /update. All
    // three descriptors are redirected to the same log with >>, so the kit adds to it and does not
    // cut off the lines above.
    const std::string flow =
        "---------------------------------------------------\n"
        "Loading references...done.\n"
        "Performing discovery...\n"
        "Preparing the Vantry CNA Kit...done\n"
        "Performing flash -- DO NOT INTERRUPT!\n"
        "Executing flash engine: ./grellanStandalone7/lx/grellan.sh  /update 1>> " + log_ + " 2>> " + log_ +
        " 3>> " + log_ + "\n";
    const std::string tail =
        "Flash Engine exit code: 0\n"
        "All updates were successful.  Reboot needed.\n"
        "Flash complete [1]\n";
    // Compares the log as a whole, so any extra, missing or reordered line fails, unlike the
    // LogHas checks elsewhere.
    EXPECT_EQ(Log(), flow + "kit stdout: /update\nkit stderr: /update\nkit fd3: /update\n" + tail);
    EXPECT_EQ(run.out, flow + tail);  // the kit's output goes to the log only

    // The unpacked kit script is executable for everyone, writable only by its owner.
    struct stat st {};
    ASSERT_EQ(::stat("grellanStandalone7/lx/grellan.sh", &st), 0);
    // The mask keeps the permission bits and the set-id and sticky bits and drops the file type,
    // so any of those extra bits would fail the test too.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(KitTest, NothingToUpgradeUnlessForced) {
    // One installed state with one set of switches. An empty line stands for a kit that finds no
    // adapter.
    struct Case {
        std::string line;
        std::vector<const char*> args;
        int code;
        const char* kitSwitch;  // nullptr: the kit is not run for flashing
        const char* notice;
    };
    // Without a switch, only an older installed version leads to a flash run. The switches /f, -g
    // and /e all reach the kit as /f, even where a plain upgrade was possible. Force does not help
    // when no adapter is found: the code stays 3 and only the last log line changes.
    const std::vector<Case> cases = {
        {kRewriteLine, {}, 3, nullptr, "NOTICE : No operation was done.\n"},
        {kDowngradeLine, {}, 3, nullptr, "NOTICE : No operation was done.\n"},
        {kRewriteLine, {"/f"}, 1, "/f", nullptr},
        {kDowngradeLine, {"-g"}, 1, "/f", nullptr},
        {kUpgradeLine, {"/e"}, 1, "/f", nullptr},
        {"", {}, 3, nullptr, "NOTICE : No operation was done.\n"},
        {"", {"/f"}, 3, nullptr, "ERROR! : No supported hardware was found.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + (c.args.empty() ? "" : c.args[0]));
        std::filesystem::remove(log_);
        BuildKit(c.line + kClosing, "0");
        const RunOutcome run = Run(c.args);
        EXPECT_EQ(run.code, c.code);
        if (c.kitSwitch != nullptr) {
            EXPECT_TRUE(LogHas(std::string("lx/grellan.sh  ") + c.kitSwitch + " 1>> "));
            EXPECT_TRUE(LogHas(std::string("kit stdout: ") + c.kitSwitch + "\n"));
        } else {
            // The kit has still been run for its query; that run leaves no "kit stdout:" line in
            // the log, so the text is a sign of a flash run alone.
            EXPECT_FALSE(LogHas("kit stdout:"));
            EXPECT_FALSE(LogHas("Executing flash engine"));
        }
        if (c.notice != nullptr) {
            const std::string log = Log();
            // Takes as many characters from the end as the notice has, so the notice must be the
            // last thing logged.
            EXPECT_EQ(log.substr(log.size() - std::string(c.notice).size()), c.notice);
        }
    }
}

TEST_F(KitTest, MissingOrBrokenReferenceFails) {
    // The kit is complete, so the failure can only come from the reference.
    BuildKit(kUpgradeLine, "0");
    // First no file at all, then a root element that is never closed. The cast is needed because
    // all elements of a braced list in a range-for must have one type.
    for (const char* content : {static_cast<const char*>(nullptr), "<zqmgr_fchba_reference>"}) {
        std::filesystem::remove(log_);
        std::filesystem::remove("reference.xml");
        if (content != nullptr) {
            WriteFile("reference.xml", content);
        }
        const RunOutcome run = Run({});
        EXPECT_EQ(run.code, 7);
        // The whole log is compared: the run has to stop at the reference and must not begin
        // discovery.
        EXPECT_EQ(Log(), "---------------------------------------------------\nLoading references...FAILED!\n");
    }
}

TEST_F(KitTest, KitArchiveMustBeExactlyOne) {
    // None: nothing found, as for a kit without query lines.
    RunOutcome run = Run({});
    // A missing archive gives 3, the code for nothing done, and not the 7 of a failed query.
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(LogHas("Preparing the Vantry CNA Kit...FAILED!\n"
                       "ERROR! : No flash kit archive matches grellanStandalone*.zip.\n"));
    EXPECT_TRUE(LogHas("NOTICE : No operation was done.\n"));

    // Two: neither is unpacked, nothing is run.
    BuildKit(kUpgradeLine, "0", "0", "7");
    BuildKit(kUpgradeLine, "0", "0", "8");
    // Clears the messages of the first run, so that the checks below can only be met by the
    // second.
    std::filesystem::remove(log_);
    run = Run({"/f"});
    EXPECT_EQ(run.code, 3);
    EXPECT_TRUE(LogHas("ERROR! : More than one flash kit archive matches grellanStandalone*.zip.\n"));
    EXPECT_TRUE(LogHas("ERROR! : No flash kit script matches ./grellanStandalone*/lx/grellan.sh.\n"));
    EXPECT_TRUE(LogHas("ERROR! : No supported hardware was found.\n"));
    EXPECT_FALSE(std::filesystem::exists("grellanStandalone7"));
}

TEST_F(KitTest, QueryKilledOrUnstartableIsAFailure) {
    // The upgrade line is printed in full before the query is killed. It must not be used, or the
    // run would go on to flash.
    BuildKit(kUpgradeLine + kClosing, "0", "kill");
    RunOutcome run = Run({});
    EXPECT_EQ(run.code, 7);
    EXPECT_TRUE(LogHas("ERROR! : The flash kit query did not complete [137]\n"));
    EXPECT_FALSE(LogHas("Executing flash engine"));

    // A kit whose grellan is missing: the script's exec fails with 127.
    std::filesystem::remove(log_);
    std::filesystem::remove("grellanStandalone7.zip");
    // Removes the copy unpacked by the first run; otherwise unzip would meet existing files and
    // ask whether to replace them.
    std::filesystem::remove_all("grellanStandalone7");
    BuildKit(kUpgradeLine + kClosing, "0");
    RunRequest req;
    req.argv = {"unzip", "-q", "grellanStandalone7.zip"};
    ASSERT_EQ(RunProgram(req).status, 0);
    std::filesystem::remove("grellanStandalone7/lx/grellan");
    // The old archive has to go before packing again: zip updates an existing archive and would
    // keep the entry of the deleted grellan.
    std::filesystem::remove("grellanStandalone7.zip");
    req.argv = {"zip", "-q", "-r", "grellanStandalone7.zip", "grellanStandalone7"};
    ASSERT_EQ(RunProgram(req).status, 0);
    run = Run({});
    EXPECT_EQ(run.code, 7);
    EXPECT_TRUE(LogHas("ERROR! : The flash kit query did not complete [127]\n"));
}

TEST_F(KitTest, DiscoveryModeWritesTheDocumentAndNeverFlashes) {
    BuildKit(kUpgradeLine + kClosing, "0");
    // Kept in a variable because the argument list holds only a pointer to its characters.
    const std::string out = tmp_ / "out.xml";
    const RunOutcome run = Run({"/d", out.c_str(), "/s"});
    // An upgrade is available and discovery succeeds, but as nothing is flashed the code is the
    // one for no operation.
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, "");  // silent
    EXPECT_FALSE(LogHas("Executing flash engine"));
    EXPECT_TRUE(LogHas("Performing discovery...\nPreparing the Vantry CNA Kit...done\n"
                       "Generating self-discovery XML...done.\n"));
    const std::string doc = ReadFile(out);
    EXPECT_NE(doc.find("<zq_rom_discovery version=\"2.0.0.0\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<device_id value=\"19A2.0720.10DF.E810\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<active_version value=\"11.2.1153.23\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<action value=\"upgrade\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<type value=\"Boot BIOS ROM\"/>"), std::string::npos);
}

// A version the kit could not read (its 0.0.0.0), or a query the kit answers as failed, is a failed
// discovery: no document, no flash, and the log names the device whose version was not read.
TEST_F(KitTest, UnreadVersionsAndFailedQueriesFailTheDiscovery) {
    // The query text, the exit code of the query and the line the log must hold. The flash exit is
    // 0 in all rows, so a run that went on to flash would not end with 7.
    struct Row {
        std::string query;
        const char* queryExit;
        const char* logged;
    };
    const std::string unreadFw = NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "0.0.0.0", "11.2.1153.23");
    const std::string unreadBc = NicLine("CVe8100", "0720", "19A2", "E810", "10DF", "11.2.1153.23", "0.0.0.0");
    // The second and third rows have a readable adapter before or after the unread one and a query
    // exit of 0, and still fail: one unread version spoils the whole discovery. The last three
    // have only good lines, so it is the exit code alone that fails them.
    const Row rows[] = {
        {unreadFw, "3", "ERROR! : The flash kit could not read the installed firmware version of "
                        "19A2.0720.10DF.E810; the adapter is left out.\n"},
        {kUpgradeLine + unreadFw, "0", "ERROR! : The flash kit could not read the installed firmware version of "
                                       "19A2.0720.10DF.E810; the adapter is left out.\n"},
        {unreadBc + kUpgradeLine, "0", "ERROR! : The flash kit could not read the installed boot code version of "
                                       "19A2.0720.10DF.E810; the adapter is left out.\n"},
        {kUpgradeLine, "3", "ERROR! : The flash kit query failed [3]\n"},
        {kUpgradeLine, "2", "ERROR! : The flash kit query failed [2]\n"},
        {kUpgradeLine, "14", "ERROR! : The flash kit query failed [14]\n"},
    };
    const std::string out = tmp_ / "out.xml";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query + " exit " + row.queryExit);
        // Both modes share the discovery step, so each row must end the same way whether a
        // document or a flash was asked for.
        for (const bool discoveryMode : {true, false}) {
            std::filesystem::remove(log_);
            std::filesystem::remove(out);
            std::filesystem::remove("grellanStandalone7.zip");
            // The archive and the unpacked folder are both removed, so that no run can pick up the
            // query text or exit code of the row before.
            std::filesystem::remove_all("grellanStandalone7");
            BuildKit(row.query + kClosing, "0", row.queryExit);
            const RunOutcome run = discoveryMode ? Run({"/d", out.c_str(), "/s"}) : Run({"/s"});
            EXPECT_EQ(run.code, 7);
            EXPECT_TRUE(LogHas(row.logged)) << Log();
            EXPECT_FALSE(LogHas("Executing flash engine"));
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

}  // namespace

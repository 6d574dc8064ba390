// Inside the simulated demo server: /sysfs discovery of the converged functions through libsysfs,
// NIC flashing through ethtool and through the interface's flash file, and the modprobe-file
// handling. lsmod, ethtool and ip are scripts of the test placed first on PATH; they log their
// arguments and answer as the case needs.
#include "GrellanTestSupport.h"

#include "ImageGen.h"
#include "grellan_common.h"
#include "grellan_driver.h"
#include "LogMessageCommon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace grellantest;

namespace {

// ethtool: -h lists the flash option unless "noflash" exists; -i gives the firmware version;
// -f logs its arguments (one "<arg>" each) and exits with flash-status (or is killed by a signal
// when that holds "kill").
constexpr const char* kEthtool = R"SH(#!/bin/sh
d=$(dirname "$0")
case "$1" in
-h) if [ -f "$d/noflash" ]; then echo "ethtool -i|--driver DEVNAME"; else echo "        ethtool -f|--flash DEVNAME FILENAME"; fi; exit 0;;
-i) echo "driver: kqnet"; echo "firmware-version: 10.2.370.15"; exit 0;;
-f) { for a in "$@"; do printf '<%s>' "$a"; done; printf '\n'; } >> "$d/ethtool.log"
    s=0; if [ -f "$d/flash-status" ]; then s=$(cat "$d/flash-status"); fi
    if [ "$s" = kill ]; then kill -9 $$; fi
    exit "$s";;
esac
exit 1
)SH";

constexpr const char* kIp = R"SH(#!/bin/sh
d=$(dirname "$0")
{ for a in "$@"; do printf '<%s>' "$a"; done; printf '\n'; } >> "$d/ip.log"
exit 0
)SH";

constexpr const char* kLsmod = R"SH(#!/bin/sh
echo "Module                  Size  Used by"
echo "kqnet                 100000  0"
echo "kqiscsi               100000  0"
)SH";

struct GrellanKernelFlash : ::testing::Test {
    ProgramDir pd;
    std::filesystem::path bin = pd.dir.path() / "fakebin";

    void SetUp() override {
        std::filesystem::create_directories(bin);
        for (auto [name, text] : {std::pair{"ethtool", kEthtool}, std::pair{"ip", kIp}, std::pair{"lsmod", kLsmod}}) {
            writeFile(bin / name, text);
            ::chmod((bin / name).c_str(), 0755);
        }
        std::string path = bin.string() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
        ::setenv("PATH", path.c_str(), 1);
        // The utility finds nothing: every function comes from sysfs.
        pd.setListing("Command: listattr /nokova\nCommand completed, NO Error\n");
        std::filesystem::create_directories(pd.dir.path() / "firmware");
    }
    // asic 0x10: the R revision that the demo adapters' PCI revision makes them.
    void putImage(const std::string& name, const std::string& build, uint8_t asic = 0) {
        simimages::UfiSpec spec;
        spec.generation = 3;
        spec.buildString = build;
        spec.asicRevision = asic;
        ASSERT_TRUE(simimages::WriteFile((pd.dir.path() / "firmware" / name).string(), simimages::MakeUfi(spec)));
    }
    std::vector<std::string> lines(const char* file) const {
        std::vector<std::string> out;
        std::istringstream in(readFile(bin / file));
        for (std::string l; std::getline(in, l);) {
            out.push_back(l);
        }
        return out;
    }
    Outcome run(const std::vector<std::string>& args) { return runProgram(pd.program(), args, pd.dir.path().string()); }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST_F(GrellanKernelFlash, SysfsDiscoveryListsTheNicFunctionsWithTheirEthtoolVersions) {
    pd.writeMatrix();
    Outcome o = run({"/sysfs", "/q"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("\nHBA=CVe11100-FCoE, Port Type=NIC, MAC=00:90:FA:5A:00:10, PCI ID=0710, VID=10DF, "
                         "SSID=E70E, SVID=10DF, Firmware=10.2.370.15, Boot Code=0.0.0.0"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(count(o.out, "\nHBA="), 4u) << o.out;  // FCoE and iSCSI records are dropped on this path
}

TEST_F(GrellanKernelFlash, EthtoolFlashCopiesTheImageAndFlashesEachAdapterOnce) {
    putImage("new.ufi", "3 10.2.400.1");
    pd.writeMatrix("CVe11100-FCoE new.ufi\n");
    writeFile("/lib/firmware/keep.bin", "keep");
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(readFile("/lib/firmware/new.ufi") == readFile(pd.dir.path() / "firmware" / "new.ufi")) << "copy differs";
    EXPECT_EQ(readFile("/lib/firmware/keep.bin"), "keep");
    EXPECT_EQ(lines("ethtool.log"), (std::vector<std::string>{"<-f><eth2><new.ufi>"})) << o.out;
    // The interface was down: up before the flash, down after.
    EXPECT_EQ(lines("ip.log"), (std::vector<std::string>{"<link><set><dev><eth2><up>", "<link><set><dev><eth2><down>"}));
    EXPECT_EQ(count(o.out, "Status=Success\n"), 2u) << o.out;
    EXPECT_NE(o.out.find("Please reboot system to activate new firmware.\n"), std::string::npos);
}

TEST_F(GrellanKernelFlash, InterfaceThatIsUpStaysUp) {
    putImage("new.ufi", "3 10.2.400.1");
    pd.writeMatrix("CVe11100-FCoE new.ufi\n");
    writeFile("/sys/class/net/eth2/flags", "0x1003\n");
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(lines("ip.log").empty());
    EXPECT_NE(o.out.find("\nSkipping bringUpNicInterface. eth2 is UP.\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nSkipping bringDownNicInterface. eth2 was originally UP.\n"), std::string::npos);
}

TEST_F(GrellanKernelFlash, EthtoolExitStatusesAndSignals) {
    struct Case {
        std::string flashStatus;
        int exitCode;
        const char* word;
    };
    for (const Case& c : std::vector<Case>{{"255", 0, "Success"}, {"1", 2, "Error"}, {"kill", 2, "Error"}}) {
        putImage("new.ufi", "3 10.2.400.1");
        pd.writeMatrix("CVe11100-FCoE new.ufi\n");
        writeFile(bin / "flash-status", c.flashStatus);
        Outcome o = run({"/sysfs", "/update", "/v"});
        EXPECT_EQ(o.status, c.exitCode) << c.flashStatus << o.out;
        EXPECT_NE(o.out.find(std::string("Status=") + c.word + "\n"), std::string::npos) << c.flashStatus << o.out;
        if (c.flashStatus == "255") {
            EXPECT_NE(o.out.find("performed twice. You must reboot the system"), std::string::npos);
        }
    }
}

TEST_F(GrellanKernelFlash, FlashFileIsUsedWhenEthtoolCannotFlash) {
    putImage("new.ufi", "3 10.2.400.1");
    pd.writeMatrix("CVe11100-FCoE new.ufi\n");
    writeFile(bin / "noflash", "");
    writeFile("/sys/class/net/eth2/flash_fw", "");
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(readFile("/sys/class/net/eth2/flash_fw"), "new.ufi\n");
    EXPECT_TRUE(lines("ethtool.log").empty());
    EXPECT_TRUE(readFile("/lib/firmware/new.ufi") == readFile(pd.dir.path() / "firmware" / "new.ufi")) << "copy differs";

    // Without the flash file the flash fails.
    std::filesystem::remove("/sys/class/net/eth2/flash_fw");
    o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 2) << o.out;
}

TEST_F(GrellanKernelFlash, AnImageNamedLikeAPatternRemovesNothingElse) {
    putImage("* .ufi", "3 10.2.400.1", 0x10);
    writeFile("/lib/firmware/keep.bin", "keep");
    writeFile("/lib/firmware/other.ufi", "other");
    Outcome o = run({"/sysfs", "/auto", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(readFile("/lib/firmware/keep.bin"), "keep");
    EXPECT_EQ(readFile("/lib/firmware/other.ufi"), "other");
    EXPECT_TRUE(readFile("/lib/firmware/* .ufi") == readFile(pd.dir.path() / "firmware" / "* .ufi")) << "copy differs";
    auto flashed = lines("ethtool.log");
    ASSERT_FALSE(flashed.empty()) << o.out;
    EXPECT_EQ(flashed[0], "<-f><eth2><* .ufi>");
}

TEST(GrellanModprobe, BackupDropsTheNicLinesAndRestoreBringsThemBack) {
    TempDir dir;
    std::snprintf(binDIR, sizeof binDIR, "%s", dir.slash().c_str());
    const std::string original = "alias eth0 e1000\nalias eth2 kqnet\noptions kqnet debug=1\nalias scsi_hostadapter zorvfcoe\n";
    writeFile("/etc/modprobe.conf", original);
    // A link planted where the saved copy goes is replaced, never written through.
    writeFile(dir.path() / "victim", "victim");
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "modprobe.conf");

    gDRIVER_STATE = 0;
    EXPECT_EQ(backup_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\nalias scsi_hostadapter zorvfcoe\n");
    EXPECT_EQ(readFile(dir.path() / "modprobe.conf"), original);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "modprobe.conf"));
    EXPECT_EQ(readFile(dir.path() / "victim"), "victim");

    // Only Red Hat 5.4 and later 5.x releases restore.
    std::filesystem::remove("/etc/redhat-release");
    EXPECT_EQ(restore_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\nalias scsi_hostadapter zorvfcoe\n");
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.3 (Tikanga)\n");
    EXPECT_EQ(restore_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), "alias eth0 e1000\nalias scsi_hostadapter zorvfcoe\n");
    writeFile("/etc/redhat-release", "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    EXPECT_EQ(restore_modprobe_file(), 0);
    EXPECT_EQ(readFile("/etc/modprobe.conf"), original);

    // A missing configuration file is a failed backup.
    std::filesystem::remove("/etc/modprobe.conf");
    EXPECT_EQ(backup_modprobe_file(), 2);
    EXPECT_EQ(gDRIVER_STATE, 2);
    binDIR[0] = '\0';
}

TEST(GrellanModprobe, NoStopScriptMeansNoModuleIsTouched) {
    TempDir bin;
    writeFile(bin.path() / "rmmod", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/rmmod.log\"\n");
    ::chmod((bin.path() / "rmmod").c_str(), 0755);
    std::string path = bin.slash() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);
    gDRIVER_STATE = 0;
    EXPECT_EQ(stop_daemons(), 1);
    EXPECT_EQ(unload_drivers(), 2);
    EXPECT_EQ(gDRIVER_STATE, 2);
    EXPECT_FALSE(std::filesystem::exists(bin.path() / "rmmod.log"));
}

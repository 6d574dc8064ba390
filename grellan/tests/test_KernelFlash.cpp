// Inside the simulated demo server: /sysfs discovery of the converged functions through libsysfs,
// NIC flashing through the server's ethtool and through the interface's flash file, and the
// interfaces' state. The utility is the fake one of GrellanTestSupport.h (it finds nothing, so
// every function comes from sysfs); lsmod, ethtool and ip are the server's, and its journal shows
// what they were asked.
#include "GrellanTestSupport.h"

#include "ImageGen.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace grellantest;

namespace {

// A wrapper placed before the server's ethtool: "-f" exits with the number in flash-status (or
// is killed when that holds "kill"), "-h" hides the flash option when "noflash" exists; all else
// goes to the server's ethtool.
constexpr const char* kEthtoolWrapper = R"SH(#!/bin/sh
d=$(dirname "$0")
case "$1" in
-h) if [ -f "$d/noflash" ]; then echo "        ethtool -i|--driver DEVNAME"; exit 0; fi;;
-f) if [ -f "$d/flash-status" ]; then
      { for a in "$@"; do printf '<%s>' "$a"; done; printf '\n'; } >> "$d/ethtool.log"
      s=$(cat "$d/flash-status"); if [ "$s" = kill ]; then kill -9 $$; fi; exit "$s"
    fi;;
esac
exec "$SIMHOST_STATE/bin/ethtool" "$@"
)SH";

struct GrellanKernelFlash : ::testing::Test {
    ProgramDir pd;
    std::filesystem::path bin = pd.dir.path() / "fakebin";

    void SetUp() override {
        ASSERT_FALSE(serverState().empty()) << "runs inside the simulated server";
        std::filesystem::create_directories(pd.dir.path() / "firmware");
        // The utility finds nothing: every function comes from sysfs.
        pd.setListing("Command: listattr /nokova\nCommand completed, NO Error\n");
    }
    void wrapEthtool() {
        std::filesystem::create_directories(bin);
        writeFile(bin / "ethtool", kEthtoolWrapper);
        ::chmod((bin / "ethtool").c_str(), 0755);
        std::string path = bin.string() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
        ::setenv("PATH", path.c_str(), 1);
    }
    // A generation-3 image for the first controller; asic 0x10 is the R revision that the demo
    // adapters' PCI revision makes them.
    void putImage(const std::string& name, const std::string& build, uint8_t asic = 0, int generation = 3) {
        simimages::UfiSpec spec;
        spec.generation = generation;
        spec.buildString = build;
        spec.asicRevision = asic;
        ASSERT_TRUE(simimages::WriteFile((pd.dir.path() / "firmware" / name).string(), simimages::MakeUfi(spec)));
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
    // FCoE and iSCSI records are dropped on this path; the first controller's NIC functions carry
    // the suffix of its iSCSI functions, which sysfs shows beside them.
    EXPECT_NE(o.out.find("\nHBA=CVe11100-iSCSI, Port Type=NIC, MAC=00:90:FA:5A:00:10, PCI ID=0710, VID=10DF, "
                         "SSID=E70E, SVID=10DF, Firmware=10.2.370.15, Boot Code=0.0.0.0\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\nHBA=CVe14100-FCoE, Port Type=NIC, MAC=00:90:FA:5B:00:21, PCI ID=0720, VID=10DF, "
                         "SSID=E72E, SVID=10DF, Firmware=10.0.803.9, Boot Code=0.0.0.0\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(count(o.out, "\nHBA="), 4u) << o.out;
    EXPECT_NE(pd.tolvaneArgs().find("</nokova>"), std::string::npos);
}

TEST_F(GrellanKernelFlash, WithoutTheNicDriverOnlyTheUtilitysListingCounts) {
    ASSERT_EQ(standIn("rmmod", {"kqnet"}).status, 0);
    pd.writeMatrix();
    Outcome o = run({"/sysfs", "/q"});
    EXPECT_EQ(count(o.out, "\nHBA="), 0u) << o.out;
    EXPECT_TRUE(journal("req=nic-flash").empty());
}

TEST_F(GrellanKernelFlash, EthtoolFlashBringsADownInterfaceUpAndDownAgain) {
    putImage("new.ufi", "3 10.2.400.1");
    pd.writeMatrix("CVe11100-iSCSI new.ufi\n");
    writeFile("/lib/firmware/keep.bin", "keep");
    ASSERT_EQ(standIn("ip", {"link", "set", "dev", "eth2", "down"}).status, 0);
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(readFile("/lib/firmware/new.ufi") == readFile(pd.dir.path() / "firmware" / "new.ufi")) << "copy differs";
    EXPECT_EQ(readFile("/lib/firmware/keep.bin"), "keep");
    // One flash for the adapter, between bringing its interface up and down again.
    EXPECT_EQ(journal("prog=ip req=link dev=eth2").size(), 3u);
    std::vector<std::string> seen;
    for (const std::string& l : journal("dev=eth2")) {
        seen.push_back(l.substr(0, l.find(" image=") == std::string::npos ? l.size() : l.find(" result=")));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"req=link dev=eth2 state=down", "req=link dev=eth2 state=up",
                                              "req=nic-flash dev=eth2 image=\"new.ufi\"",
                                              "req=link dev=eth2 state=down"}));
    EXPECT_NE(journal("req=nic-flash dev=eth2 image=\"new.ufi\" result=0 version=10.2.400.1").size(), 0u);
    EXPECT_EQ(count(o.out, "Status=Success\n"), 2u) << o.out;
    EXPECT_NE(o.out.find("Please reboot system to activate new firmware.\n"), std::string::npos);
    EXPECT_EQ(readFile("/sys/class/net/eth2/operstate"), "down\n");
    // The driver now reports the flashed version.
    Outcome after = run({"/sysfs", "/q"});
    EXPECT_NE(after.out.find("MAC=00:90:FA:5A:00:10, PCI ID=0710, VID=10DF, SSID=E70E, SVID=10DF, Firmware=10.2.400.1"),
              std::string::npos)
        << after.out;
}

TEST_F(GrellanKernelFlash, InterfaceThatIsUpStaysUp) {
    putImage("new.ufi", "3 10.2.400.1");
    pd.writeMatrix("CVe11100-iSCSI new.ufi\n");
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(journal("prog=ip").empty());
    EXPECT_NE(o.out.find("\nSkipping bringUpNicInterface. eth2 is UP.\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nSkipping bringDownNicInterface. eth2 was originally UP.\n"), std::string::npos);
}

TEST_F(GrellanKernelFlash, ImageTheControllerRefusesFailsTheDownload) {
    putImage("g4.ufi", "4 11.0.1.1", 0x10, 4);  // the first controller takes generation-3 images only
    pd.writeMatrix("CVe11100-iSCSI g4.ufi\n");
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_EQ(count(o.out, "Status=Error\n"), 2u) << o.out;
    EXPECT_EQ(journal("req=nic-flash dev=eth2 image=\"g4.ufi\" result=22").size(), 1u);
}

TEST_F(GrellanKernelFlash, EthtoolExitStatusesAndSignals) {
    wrapEthtool();
    struct Case {
        std::string flashStatus;
        int exitCode;
        const char* word;
    };
    for (const Case& c : std::vector<Case>{{"255", 0, "Success"}, {"1", 2, "Error"}, {"kill", 2, "Error"}}) {
        putImage("new.ufi", "3 10.2.400.1");
        pd.writeMatrix("CVe11100-iSCSI new.ufi\n");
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
    wrapEthtool();
    putImage("new.ufi", "3 10.2.400.1");
    pd.writeMatrix("CVe11100-iSCSI new.ufi\n");
    writeFile(bin / "noflash", "");
    Outcome o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(journal("prog=grellan req=nic-flash dev=eth2 image=\"new.ufi\" result=0 version=10.2.400.1").size(), 1u);
    EXPECT_TRUE(journal("prog=ethtool req=nic-flash").empty());
    EXPECT_TRUE(readFile("/lib/firmware/new.ufi") == readFile(pd.dir.path() / "firmware" / "new.ufi")) << "copy differs";

    // A link planted where the copy goes is replaced, never written through.
    std::filesystem::remove("/lib/firmware/new.ufi");
    std::filesystem::create_symlink("/nonexistent", "/lib/firmware/new.ufi");
    putImage("new.ufi", "3 10.2.400.2");
    o = run({"/sysfs", "/update"});
    EXPECT_EQ(o.status, 0) << o.out;  // the copy replaces the planted link
    EXPECT_FALSE(std::filesystem::is_symlink("/lib/firmware/new.ufi"));

    // Without the flash file the flash fails.
    std::filesystem::remove("/sys/class/net/eth2/flash_fw");
    putImage("new.ufi", "3 10.2.400.3");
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
    EXPECT_EQ(journal("req=nic-flash dev=eth2 image=\"* .ufi\" result=0").size(), 1u);
}

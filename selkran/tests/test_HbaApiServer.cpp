// Inside the simulated demo server: the base component's HBA API discovery over the HBA API
// stand-in library, which presents the server's four FCoE ports as adapters and, as the server
// maker's extension library, their PCI locations. Each case writes the server's private
// /etc/hba.conf naming copies of the library in a directory of the server's private /tmp (a path
// the configuration's cleaning rule keeps whole: no '-' or blank); knobs of one copy go to
// $SIMHOST_STATE/hbaapi/<its file name>.
#include "FcHba.h"
#include "HbaLibrary.h"
#include "PciLocation.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string State() {
    const char* s = std::getenv("SIMHOST_STATE");
    return s != nullptr ? s : "";
}

class HbaApiServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(State().empty()) << "runs inside the simulated server";
        std::filesystem::create_directories(State() + "/hbaapi");
        char tmpl[] = "/tmp/hbaapiXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::filesystem::remove("/etc/hba.conf");
        std::filesystem::remove_all(dir_);
    }
    void Conf(const std::string& text, mode_t mode = 0644) {
        WriteFile("/etc/hba.conf", text);
        ::chmod("/etc/hba.conf", mode);
    }
    // A copy of the stand-in under another name, with its own knobs.
    std::string Copy(const std::string& name, const std::string& knobs = "", mode_t mode = 0755) {
        const std::string path = dir_ + "/" + name;
        std::filesystem::copy_file(HBAAPI_STANDIN, path);
        ::chmod(path.c_str(), mode);
        WriteFile(State() + "/hbaapi/" + name, knobs);
        return path;
    }
    std::vector<HbaAdapterRecord> Discover() {
        std::vector<HbaAdapterRecord> list;
        EXPECT_TRUE(DiscoverAdapters(list));
        return list;
    }
    std::string dir_;
};

TEST_F(HbaApiServer, DiscoveryFindsTheAdaptersWithTheirPciLocations) {
    Conf("# the server maker's library\ncom.vantry\t" + Copy("libvtsdm.so") + "\n");
    const std::vector<HbaAdapterRecord> list = Discover();
    ASSERT_EQ(list.size(), 4u);
    const HbaAdapterRecord& first = list[0];
    EXPECT_EQ(first.nodeWwn, "20:00:00:90:FA:5A:00:14");
    EXPECT_EQ(first.portWwn, "10:00:00:90:FA:5A:00:14");
    EXPECT_EQ(first.pciId, "10df0714");
    EXPECT_EQ(first.subsysId, "10dfe70e");
    EXPECT_EQ(first.driverVersion, "12.0.193.14");
    EXPECT_EQ(first.firmwareVersion, "10.2.370.15");
    EXPECT_EQ(first.optionRomVersion, "10.2.370.15");
    EXPECT_EQ(first.model, "ZQE-7102");
    const HbaAdapterRecord& last = list[3];
    EXPECT_EQ(last.portWwn, "10:00:00:90:FA:5B:00:25");
    EXPECT_EQ(last.pciId, "10df0724");
    EXPECT_EQ(last.subsysId, "10dfe72e");
    EXPECT_EQ(last.firmwareVersion, "10.0.803.9");

    // The base component's discovery and its adapter key.
    TempDir logDir;
    CBaseCmp component(logDir / "Component.log");
    component.log.SetSilent(true);
    RefDevice ref;
    ref.type = L"fchba";
    component.references.devices.push_back(ref);
    EXPECT_TRUE(component.Discover());
    ASSERT_EQ(component.adapters.size(), 4u);
    EXPECT_EQ(component.discovery.type, L"fchba");
    EXPECT_EQ(component.FormatAdapterKey(component.adapters, 1), L"10df.0714.10df.e70e");
}

TEST_F(HbaApiServer, WithoutConfigurationThereIsNoAdapter) {
    EXPECT_TRUE(Discover().empty());
    TempDir logDir;
    CBaseCmp component(logDir / "Component.log");
    component.log.SetSilent(true);
    EXPECT_FALSE(component.Discover());
    EXPECT_EQ(ReadFile(logDir / "Component.log"), "WARNING! : No supported adapters found.\n");
}

TEST_F(HbaApiServer, OnlyTrustedFilesAreLoaded) {
    const std::string lib = Copy("libvtsdm.so");
    // A configuration others may write is not read at all.
    Conf("com.vantry\t" + lib + "\n", 0666);
    EXPECT_EQ(HbaLoadLibraries(), 1);
    EXPECT_TRUE(Discover().empty());
    Conf("com.vantry\t" + lib + "\n", 0644);
    EXPECT_EQ(Discover().size(), 4u);
    // Nor is a library others may write, or one named without its directory.
    const std::string open = Copy("libvtsdm_open.so", "", 0777);
    Conf("com.open\t" + open + "\ncom.bare\tlibvtsdm.so\n");
    EXPECT_TRUE(Discover().empty());
    // A '-' ends the path: here it names the copy without its suffix.
    Conf("com.cut\t" + lib + "-x86_64.so\n");
    EXPECT_EQ(Discover().size(), 4u);
}

// Runs fn in a child process: its result (0 to 255), or -1 when it has not ended within the seconds
// given, the child then killed. A call that blocks fails its case instead of hanging the suite.
int InChildWithin(int seconds, const std::function<int()>& fn) {
    int done[2];
    if (::pipe(done) != 0) {
        return -2;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(done[0]);
        ::_exit(fn());
    }
    ::close(done[1]);
    // The pipe's end of file comes when the child ends (a real wait: sleeps pass at once in the server).
    pollfd p{done[0], POLLIN, 0};
    const bool ended = ::poll(&p, 1, seconds * 1000) == 1;
    ::close(done[0]);
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return ended && WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// A FIFO is no configuration and no library, and opening one for reading waits for a writer that
// never comes: it is refused before anything waits on it, wherever the configuration names it.
TEST_F(HbaApiServer, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::string lib = Copy("libvtsdm.so");
    std::filesystem::remove("/etc/hba.conf");
    ASSERT_EQ(::mkfifo("/etc/hba.conf", 0644), 0);
    // The limit only tells a wait for ever from an answer: a child of the sanitizer tree starts slowly on
    // a busy machine.
    EXPECT_EQ(InChildWithin(30, [] { return HbaLoadLibraries(); }), 1) << "a FIFO as /etc/hba.conf";
    std::filesystem::remove("/etc/hba.conf");

    const std::string fifo = dir_ + "/libfifo.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);
    Conf("com.fifo\t" + fifo + "\ncom.vantry\t" + lib + "\n");
    // The whole discovery, which takes several seconds in the sanitizer tree on a busy machine.
    EXPECT_EQ(InChildWithin(60, [this] { return static_cast<int>(Discover().size()); }), 4)
        << "a FIFO named as a library";
}

TEST_F(HbaApiServer, LibrariesThatFailToStartAreSkipped) {
    const std::string zero = Copy("libvtsdm_v0.so", "version = 0\n");
    const std::string noload = Copy("libvtsdm_noload.so", "load = 1\n");
    const std::string noreg = Copy("libvtsdm_noreg.so", "register = 1\n");
    Conf("com.v0\t" + zero + "\ncom.noload\t" + noload + "\ncom.noreg\t" + noreg + "\n");
    EXPECT_TRUE(Discover().empty());
    uint32_t index = 0;
    HBA_HANDLE own = 0;
    EXPECT_EQ(HbaDecodeHandle(0x00000001, &index, &own), 1);  // library 0 is not loaded
}

TEST_F(HbaApiServer, AdaptersOfTwoLibrariesHaveTheirOwnHandles) {
    const std::string a = Copy("libvtsdm_a.so", "prefix = VantryA\n");
    const std::string b = Copy("libvtsdm_b.so", "prefix = VantryB\n");
    Conf("com.a " + a + "\ncom.b    " + b + "\n");
    ASSERT_EQ(HbaLoadLibraries(), 0);
    ASSERT_EQ(HbaEnumerateAdapters(), 8);
    char name[64];
    ASSERT_EQ(HbaGetAdapterName(0, name), 0);
    EXPECT_STREQ(name, "VantryA-ZQE-7102-0");
    ASSERT_EQ(HbaGetAdapterName(7, name), 0);
    EXPECT_STREQ(name, "VantryB-ZQE-7202-3");
    EXPECT_EQ(HbaGetAdapterName(8, name), 6);
    const uint32_t ha = HbaOpenAdapter("VantryA-ZQE-7102-0");
    const uint32_t hb = HbaOpenAdapter("VantryB-ZQE-7102-0");
    EXPECT_EQ(ha >> 16, 0u);
    EXPECT_EQ(hb >> 16, 1u);
    EXPECT_EQ(ha & 0xFFFF, hb & 0xFFFF);  // the same port behind both
    HBA_ADAPTERATTRIBUTES attributes{};
    EXPECT_EQ(HbaGetAdapterAttributes(hb, &attributes), 0u);
    EXPECT_STREQ(attributes.Model, "ZQE-7102");
    HbaFreeLibraries();
    EXPECT_EQ(HbaGetAdapterAttributes(hb, &attributes), 1u);  // its library is unloaded
}

TEST_F(HbaApiServer, PartialReadsAndAFailingExtensionKeepTheStandardValues) {
    // Statistics the library cannot give: the adapter is reported and still kept. The extension's
    // answer fails: the PCI location stays unknown and the subsystem slot shows the vendor word.
    const std::string lib = Copy("libvtsdm.so", "statistics = 1\nextension = 1\n");
    Conf("com.vantry\t" + lib + "\n");
    std::vector<HbaAdapterRecord> list;
    testing::internal::CaptureStdout();
    list = Discover();
    const std::string said = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t p = said.find("MRA get returned failed status!\n"); p != std::string::npos;
         p = said.find("MRA get returned failed status!\n", p + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 4u) << said;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].pciId, "N/A");
    EXPECT_EQ(list[0].subsysId, "10df0714");  // the VendorSpecificID: vendor, then device
    EXPECT_EQ(list[0].model, "ZQE-7102");
}

TEST_F(HbaApiServer, AnotherLibraryLooksUpTheMakersExtensionLibraryDirectly) {
    // Not named like the maker's library: every library is unloaded, the extension library is
    // looked for at its own places (none here), and the libraries come back for the next adapter.
    const std::string other = Copy("libother.so");
    Conf("com.other\t" + other + "\n");
    const std::vector<HbaAdapterRecord> list = Discover();
    ASSERT_EQ(list.size(), 4u);
    for (const HbaAdapterRecord& r : list) {
        EXPECT_EQ(r.pciId, "N/A");
        EXPECT_FALSE(r.firmwareVersion.empty());
        EXPECT_NE(r.model, "Undefined");
    }
    EXPECT_EQ(list[3].subsysId, "10df0724");
    HBA_WWN wwn{};
    uint32_t word = 7;
    uint8_t bus = 7, function = 7, segment = 7;
    EXPECT_EQ(ReadPciLocationViaVendorLibrary(wwn, "Vantry-ZQE-7102-0", &word, &bus, &function, &segment), -1);
    EXPECT_EQ(word, 7u);
    int status = 5;
    EXPECT_FALSE(SelectVendorExtension("Vantry-ZQE-7102-0", other, nullptr, &status));
    EXPECT_TRUE(SelectVendorExtension("Vantry-ZQE-7102-0", "/x/libvtsdm.so", nullptr, &status));
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(SelectVendorExtension("tarnex-1", "/lib/libtxsdm.so", nullptr, &status));
    EXPECT_FALSE(SelectVendorExtension("other-1", "/lib/libvtsdm.so", nullptr, &status));
}

TEST_F(HbaApiServer, SysfsLookUpOfVendorAndDeviceIds) {
    EXPECT_EQ(FindPciIdBySysfs(0, 5, 4, 0x10df, 0xe70e), "10df0714");
    EXPECT_EQ(FindPciIdBySysfs(0, 5, 4, 0xe70e, 0x10df), "10df0714");
    EXPECT_EQ(FindPciIdBySysfs(0, 8, 0, 0x10df, 0xe72e), "10df0720");
    EXPECT_EQ(FindPciIdBySysfs(0, 5, 4, 0x10df, 0xe72e), "N/A");
    EXPECT_EQ(FindPciIdBySysfs(0, 6, 4, 0x10df, 0xe70e), "N/A");
    // Both subsystem files holding the one id still count as a match.
    const std::string dev = "/sys/bus/pci/devices/0000:08:00.1/";
    WriteFile(dev + "subsystem_device", "0x10df\n");
    EXPECT_EQ(FindPciIdBySysfs(0, 8, 1, 0x10df, 0x9999), "10df0720");
    // A location of all zeros (a failed look-up) searches function 0 of bus 0 segment 0, whose
    // text lies on the path of every device below the bridge 0000:00:03.0.
    EXPECT_EQ(FindPciIdBySysfs(0, 0, 0, 0x10df, 0xe72e), "10df0720");
}

}  // namespace

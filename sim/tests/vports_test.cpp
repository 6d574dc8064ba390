// The server's virtual ports across runs: the state's list in description syntax, how it replaces
// the description's, and the sysfs tree a later run builds from it.
#include "desc.h"
#include "ini.h"
#include "sysfs_tree.h"
#include "vports.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A description with one FC function, p0, and one port, v0, feeds the tests. The fixture parses it
// into srv_ and makes a fresh directory, which serves both as the home of the saved list and as
// the root of the built tree. The list tests write the file, then let applyVportState read it back
// into a server; the tree test needs no file and pushes its second port straight into srv_ before
// buildSysfs.
const char kServer[] =
    "[server]\nfc_driver = tfcd\n"
    "[adapter a]\npci = 0000:05:00\n"
    "[function p0]\nadapter = a\npersonality = fc\ndevice = 0x0704\nhost = 0\nwwpn = 0x2000001122334455\n"
    "wwnn = 0x2800001122334455\nfc_host.max_npiv_vports = 4\nstat.tx_frames = 16\nstat.lip_count = none\n"
    "[vport v0]\nparent = p0\nnumber = 0\nhost = 3\nwwpn = 0x2100001122334455\nwwnn = 0x2900001122334455\n";

// A virtual port created next to the description's v0.
sim::Vport created(const sim::Vport& v0) {
    // Copying v0 keeps parent p0 and the WWNN; name, number, host and WWPN are then changed so
    // that the two ports do not clash under one parent.
    sim::Vport v = v0;
    v.name = "created-4";
    v.number = 1;
    v.fc.host = 4;
    v.fc.wwpn = 0x2100001122330001ull;
    return v;
}

class VportState : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(sim::parseServer(kServer, srv_, err)) << err;
        char tmpl[] = "vports_test.XXXXXX";  // in the build directory, not the shared /tmp
        // mkdtemp replaces the X's in place, so tmpl must be a writable array; it holds the final
        // name when dir_ is put together.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        dir_ = std::string(cwd) + "/" + tmpl;
    }
    void TearDown() override { sim::removeTree(dir_); }

    std::string read(const std::string& rel) {
        std::string text;
        sim::readFile(dir_ + "/" + rel, text);
        return text;
    }

    sim::Server srv_;
    std::string dir_;
};

TEST_F(VportState, WithoutAListTheDescriptionsPortsStand) {
    std::string err;
    ASSERT_TRUE(sim::applyVportState(srv_, dir_, err)) << err;
    ASSERT_EQ(srv_.vports.size(), 1u);
    EXPECT_EQ(srv_.vports[0].name, "v0");
}

TEST_F(VportState, TheListRoundTripsAndReplacesTheDescriptions) {
    sim::Vport added = created(srv_.vports[0]);
    added.symbolicName = "db 1";
    added.fc.scsiAttrs["tfcd_static_vport"] = "0";
    sim::Server changed = srv_;
    // srv_ still holds v0 here, so finding just created-4 after the list is applied proves
    // replacement, not appending.
    changed.vports = {added};  // v0 deleted, one created
    ASSERT_TRUE(sim::saveVportState(changed, dir_));

    std::string err;
    ASSERT_TRUE(sim::applyVportState(srv_, dir_, err)) << err;
    ASSERT_EQ(srv_.vports.size(), 1u);
    const sim::Vport& v = srv_.vports[0];
    EXPECT_EQ(v.name, "created-4");
    EXPECT_EQ(v.parent, "p0");
    EXPECT_EQ(v.number, 1);
    EXPECT_EQ(v.fc.host, 4);
    EXPECT_EQ(v.fc.wwpn, 0x2100001122330001ull);
    EXPECT_EQ(v.fc.wwnn, 0x2900001122334455ull);
    EXPECT_EQ(v.symbolicName.value_or("?"), "db 1");
    EXPECT_EQ(v.fc.scsiAttrs.at("tfcd_static_vport"), "0");
    EXPECT_EQ(v.fc.npiv, "virtual");
}

TEST_F(VportState, AListThatDoesNotFitIsRefused) {
    // In turn: an unknown parent, a host number p0 already holds, a section that is not a vport,
    // and a port without a host.
    for (const char* list : {"[vport x]\nparent = nobody\nhost = 4\n", "[vport x]\nparent = p0\nhost = 0\n",
                             "[function f]\nadapter = a\n", "[vport x]\nparent = p0\n"}) {
        ASSERT_TRUE(sim::writeFileAtomic(dir_ + "/vports", list));
        // A fresh copy for each list, so whatever a refused one changed cannot affect the next
        // case.
        sim::Server s = srv_;
        std::string err;
        EXPECT_FALSE(sim::applyVportState(s, dir_, err)) << list;
        EXPECT_FALSE(err.empty());
    }
}

TEST_F(VportState, TheTreeShowsTheListsPortsAndTheParentsCount) {
    const sim::Vport added = created(srv_.vports[0]);
    srv_.vports.push_back(added);
    std::string err;
    ASSERT_TRUE(sim::buildSysfs(srv_, dir_, "", err)) << err;
    EXPECT_EQ(read("class/fc_vports/vport-0:0-1/port_name"), "0x2100001122330001\n");
    // created() sets no symbolic name, so the port's own name is expected in its place.
    EXPECT_EQ(read("class/fc_vports/vport-0:0-1/symbolic_name"), "created-4\n");
    // Both v0 and the added port count against p0.
    EXPECT_EQ(read("class/fc_host/host0/npiv_vports_inuse"), "2\n");
    EXPECT_EQ(read("class/fc_host/host0/max_npiv_vports"), "4\n");
    EXPECT_EQ(read("class/fc_host/host4/max_npiv_vports"), "0\n");
    EXPECT_EQ(read("class/scsi_host/host4/npiv_info"), "NPIV Virtual (VPI 2)\n");
    // access returns 0 for an existing path: the physical port offers issue_lip, the virtual one
    // does not.
    EXPECT_EQ(::access((dir_ + "/class/fc_host/host0/issue_lip").c_str(), F_OK), 0);
    EXPECT_NE(::access((dir_ + "/class/fc_host/host4/issue_lip").c_str(), F_OK), 0);
    EXPECT_EQ(::access((dir_ + "/class/fc_vports/vport-0:0-1/device/host4").c_str(), F_OK), 0);
    // The description's decimal 16 appears in hex, and "none" as a 64-bit value of all ones.
    EXPECT_EQ(read("class/fc_host/host0/statistics/tx_frames"), "0x10\n");
    EXPECT_EQ(read("class/fc_host/host0/statistics/lip_count"), "0xffffffffffffffff\n");

    // Taken away again: the entries and every class link into them.
    ASSERT_TRUE(sim::removeVportTree(srv_, added, dir_, err)) << err;
    EXPECT_NE(::access((dir_ + "/class/fc_vports/vport-0:0-1").c_str(), F_OK), 0);
    EXPECT_NE(::access((dir_ + "/class/fc_host/host4").c_str(), F_OK), 0);
    EXPECT_NE(::access((dir_ + "/class/scsi_host/host4").c_str(), F_OK), 0);
    // Removing one port must leave its sibling v0 in place.
    EXPECT_EQ(::access((dir_ + "/class/fc_vports/vport-0:0-0").c_str(), F_OK), 0);
}

}  // namespace

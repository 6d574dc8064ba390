// Registers, PCI configuration, link, node and VPD information and the HBA-API attributes on the
// simulated server (libvoska/tests/attrs.srv).
#include "libvoska_api.h"
#include "sim_journal.h"
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The index passed to the library as its board number. VSK_InitDiagEnv finds four boards here, so
// 0 to 3 are valid and the tests use 9 for a board that does not exist.
constexpr uint32_t kFc4 = 0;   // host0: SLI-4 FC, fabric, two remote ports
constexpr uint32_t kFc4b = 1;  // host1: link down by the user, no port type
constexpr uint32_t kFc3 = 2;   // host2: SLI-3 FC on a private loop
constexpr uint32_t kCna = 3;   // host3: FCoE

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// library call reads it. Earlier content is truncated.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Formats eight bytes in memory order as 16 hex digits. With the terminating zero that takes 17 of
// the 24 bytes.
std::string wwn(const uint8_t* w) {
    char b[24];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    return b;
}

class Attrs : public ::testing::Test {
protected:
    // Each test starts from a fresh VSK_InitDiagEnv. The array has room for eight boards, so a
    // result of 4 is the number found and not the limit of the array.
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    }
    // A fault left in place would also hit the calls of a later test, so it is removed even when a
    // test ends early on an ASSERT.
    void TearDown() override { clear_faults(); }
};

TEST_F(Attrs, PciConfigurationGivesIdsAndRevision) {
    uint8_t cfg[256];
    // The 0xEE fill makes bytes that a read did not write recognisable.
    std::memset(cfg, 0xEE, sizeof cfg);
    EXPECT_EQ(VSK_ReadPciCfg(kFc4, cfg, 0, 256), 0u);
    // Configuration space is little-endian: 0xDF at byte 0 and 0x10 at byte 1 give 0x10DF. The
    // shift binds tighter than the OR.
    EXPECT_EQ(cfg[0] | cfg[1] << 8, 0x10DF);
    EXPECT_EQ(cfg[2] | cfg[3] << 8, 0x0704);
    EXPECT_EQ(cfg[8], 0x30);
    EXPECT_EQ(cfg[0x2E] | cfg[0x2F] << 8, 0xE704);
    uint8_t part[4] = {};
    // The offset applies to the configuration space, not to the buffer: bytes 2 and 3 land in
    // part[0] and part[1].
    EXPECT_EQ(ReadPciCfg(kCna, part, 2, 2), 0u);
    EXPECT_EQ(part[0] | part[1] << 8, 0x0714);
    // A read past the end of the space still gives what arrived.
    std::memset(cfg, 0xEE, sizeof cfg);
    // 192 + 128 reaches 320, but the space ends at 256, so 64 bytes arrive in cfg[0] to cfg[63]
    // and cfg[64] keeps its fill.
    EXPECT_EQ(VSK_ReadPciCfg(kFc4, cfg, 192, 128), 0u);
    EXPECT_EQ(cfg[64], 0xEE);
    // Starting exactly at the end gives no byte at all, and that is a failure, unlike the short
    // read above.
    EXPECT_EQ(VSK_ReadPciCfg(kFc4, cfg, 256, 4), 1u);
    EXPECT_EQ(VSK_ReadPciCfg(9, cfg, 0, 4), 12u);
    // Writing is answered with 2 whether or not the board exists, so this code says nothing about
    // the board number.
    EXPECT_EQ(WritePciCfg(kFc4, cfg, 0, 4), 2u);
    EXPECT_EQ(WritePciCfg(9, cfg, 0, 4), 2u);
}

TEST_F(Attrs, ControlRegisterWriteReachesTheAdapter) {
    uint32_t value = 0x12345678;
    EXPECT_EQ(WriteCtlReg(kFc3, &value, 16), 0u);
    const std::vector<std::string> lines = journal_lines("attr=ctlreg");
    // An ASSERT, because lines[0] is read next and must exist.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("host=2 attr=ctlreg offset=16 value=0x12345678 errno=0"), std::string::npos) << lines[0];
    uint32_t back = 0;
    EXPECT_EQ(ReadCtlReg(kFc3, &back, 16), 0u);
    EXPECT_EQ(back, 0x12345678u);
    // The neighbouring register at 12 still reads 0, so the write touched its own word alone.
    EXPECT_EQ(ReadCtlReg(kFc3, &back, 12), 0u);
    EXPECT_EQ(back, 0u);
    uint8_t window[256];
    // The length goes in as the size of the buffer, and the call may change it.
    uint32_t len = sizeof window;
    EXPECT_EQ(VSK_GetDriverDumpRegion(kFc3, 0, window, &len), 0u);
    // The bytes are put together as little-endian. The top byte is made unsigned first, because
    // shifting an int by 24 could run into its sign bit.
    EXPECT_EQ(window[16] | window[17] << 8 | window[18] << 16 | static_cast<uint32_t>(window[19]) << 24, 0x12345678u);

    // The driver refuses the write: the register keeps its value.
    add_fault("attr ctlreg errno=EIO");
    value = 1;
    EXPECT_EQ(WriteCtlReg(kFc3, &value, 16), 1u);
    EXPECT_EQ(ReadCtlReg(kFc3, &back, 16), 0u);
    EXPECT_EQ(back, 0x12345678u);
    // A read past the window is short.
    EXPECT_EQ(ReadCtlReg(kFc3, &back, 254), 1u);
}

TEST_F(Attrs, RegisterEntryPointsBySliLevelAndBoard) {
    uint32_t value = 5;
    // On the SLI-4 board both directions are refused with 2; the value stays 5 and the journal
    // shows that no access reached the driver.
    EXPECT_EQ(ReadCtlReg(kFc4, &value, 0), 2u);
    EXPECT_EQ(WriteCtlReg(kFc4, &value, 0), 2u);
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(journal_lines("attr=ctlreg").empty());
    EXPECT_EQ(ReadCtlReg(9, &value, 0), 12u);
    EXPECT_EQ(WriteCtlReg(9, &value, 0), 12u);
    uint8_t mem[4];
    EXPECT_EQ(ReadMem(kFc3, mem, 0, 4), 1u);  // the driver's window tables do not offer slimem
    EXPECT_EQ(WriteMem(kFc3, mem, 0, 4), 1u);
    EXPECT_EQ(ReadMem(9, mem, 0, 4), 12u);
    uint8_t buf[260];
    // One byte more than the 256-byte window. The buffer holds 260, so the refusal concerns the
    // requested length, and the length comes back as 0.
    uint32_t len = 257;
    EXPECT_EQ(VSK_GetDriverDumpRegion(kFc3, 0, buf, &len), 3u);
    EXPECT_EQ(len, 0u);
    // The refused call above set the length to 0, so it needs a new value here.
    len = 4;
    EXPECT_EQ(VSK_GetDriverDumpRegion(kFc3, 7, buf, &len), 4u);
    EXPECT_EQ(VSK_GetDriverDumpRegion(kFc3, 8, buf, &len), 2u);
    EXPECT_EQ(VSK_GetDriverDumpRegion(kFc4, 0, buf, &len), 2u);
    EXPECT_EQ(VSK_GetDriverDumpRegion(9, 0, buf, &len), 12u);
}

TEST_F(Attrs, ReadRevBySliLevel) {
    MboxImage m(256);
    m.bytes[100] = 0x77;
    EXPECT_EQ(readrev(kFc4, m.mb()), 0u);
    EXPECT_EQ(readrev(kFc3, m.mb()), 0u);
    const std::vector<std::string> lines = journal_lines("cmd=READ_REV");
    // One journal line for each successful call, in call order: host0 first, then host2.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("node=fc_host0"), std::string::npos);
    EXPECT_NE(lines[1].find("node=fc_host2"), std::string::npos);
    // An unknown board is answered with 3 here, where the register and configuration reads use 12.
    EXPECT_EQ(readrev(9, m.mb()), 3u);
}

TEST_F(Attrs, LinkInfoOfAFabricPortAndOfAPrivateLoop) {
    LinkInfo li;
    std::memset(&li, 0xCC, sizeof li);
    // A counter of all ones must not enter the sums. Added in 32 bits to the 3 of nos_count it
    // would give 2, but a_linkUp and a_linkDown are both expected to be 3, and the event tag is 6.
    write_file("/sys/class/fc_host/host0/statistics/lip_count", "0xffffffffffffffff\n");
    write_file("/sys/class/fc_host/host0/statistics/nos_count", "0x3\n");
    EXPECT_EQ(VSK_GetLinkInfo(kFc4, &li), 0u);
    EXPECT_EQ(li.a_topology, LNK_FABRIC);
    EXPECT_EQ(li.a_linkState, LNK_READY);
    EXPECT_EQ(li.a_DID, 0x010A00u);
    EXPECT_EQ(li.a_alpaCnt, 0);
    EXPECT_EQ(li.a_alpaMap[0], 0);
    EXPECT_EQ(li.a_alpaMap[1], 0xCC);  // off a loop only the count is written
    EXPECT_EQ(li.a_linkUp, 3u);
    EXPECT_EQ(li.a_linkDown, 3u);
    EXPECT_EQ(li.a_linkEventTag, 6u);
    EXPECT_EQ(li.a_linkMulti, 0u);
    EXPECT_EQ(wwn(li.a_wwpName), "10000000c9400001");
    EXPECT_EQ(wwn(li.a_wwnName), "20000000c9400001");

    // Filled again so that no value from the fabric port can satisfy the checks for the loop.
    std::memset(&li, 0xCC, sizeof li);
    EXPECT_EQ(GetLinkInfo(kFc3, &li), 0u);
    EXPECT_EQ(li.a_topology, LNK_LOOP);
    EXPECT_EQ(li.a_alpa, 0x01);
    EXPECT_EQ(li.a_alpaCnt, 2);
    // The first map byte is the number of addresses that follow: 2, then 0x01 and 0xE8, then a
    // zero.
    const uint8_t map[4] = {2, 0x01, 0xE8, 0};
    EXPECT_EQ(std::memcmp(li.a_alpaMap, map, 4), 0);
    EXPECT_EQ(li.a_linkUp, 0u);

    // Link down by the user, and no port type: no topology.
    EXPECT_EQ(VSK_GetLinkInfo(kFc4b, &li), 0u);
    EXPECT_EQ(li.a_linkState, LNK_DOWN_PERSIST);
    // The record was not cleared after the loop port, which left LNK_LOOP here, so the 0 must have
    // been written by this call.
    EXPECT_EQ(li.a_topology, 0);
    EXPECT_EQ(linkDownUser(kFc4b), 1);
    EXPECT_EQ(linkDownUser(kFc4), 0);
    // An unknown board gives 0, the same answer as a board whose link the user did not take down.
    EXPECT_EQ(linkDownUser(9), 0);
    EXPECT_EQ(VSK_GetLinkInfo(9, &li), 12u);
}

TEST_F(Attrs, LinkStateFromThePortState) {
    const struct {
        const char* state;
        uint8_t link;
    } cases[] = {{"Bypassed", LNK_UP}, {"Linkdown", LNK_DOWN}, {"Offline", 0}, {"Blocked", 0}, {"Unknown", 0}};
    for (const auto& c : cases) {
        write_file("/sys/class/fc_host/host0/port_state", std::string(c.state) + "\n");
        // A fresh zeroed record for each state, so nothing carries over from the case before. For
        // the states that expect 0 this cannot tell a written 0 from an untouched field.
        LinkInfo li{};
        EXPECT_EQ(VSK_GetLinkInfo(kFc4, &li), 0u) << c.state;
        EXPECT_EQ(li.a_linkState, c.link) << c.state;
    }
    write_file("/sys/class/fc_host/host0/port_state", "Not Present\n");
    LinkInfo li{};
    // This state makes the whole call fail with 8, while the states in the table succeed.
    EXPECT_EQ(VSK_GetLinkInfo(kFc4, &li), 8u);
}

TEST_F(Attrs, NodeInfoOfTheRemotePorts) {
    NodeInfo nodes[4] = {};
    // The result is the number of nodes filled in. Since counts are positive, failures come back
    // negative, as the -1 and -12 below show.
    ASSERT_EQ(GetNodeInfo(kFc4, nodes), 2);
    EXPECT_EQ(nodes[0].a_did, 0x010E00u);
    EXPECT_EQ(nodes[0].a_state, NODE_ALLOC);
    EXPECT_EQ(nodes[0].a_flag, NODE_FCP_TARGET | NODE_AUTOMAP | NODE_SEED_WWPN);
    EXPECT_EQ(nodes[0].a_targetid, 0u);
    EXPECT_EQ(wwn(nodes[0].a_wwpn), "5006016000000001");
    EXPECT_EQ(wwn(nodes[0].a_wwnn), "5006016080000001");
    EXPECT_EQ(nodes[1].a_did, 0xFFFFFCu);
    EXPECT_EQ(nodes[1].a_state, NODE_PRLI);
    EXPECT_EQ(nodes[1].a_flag, NODE_FABRIC);
    // All ones stands for no target id; the remote port above, which is a target, has id 0.
    EXPECT_EQ(nodes[1].a_targetid, 0xFFFFFFFFu);
    EXPECT_EQ(GetNodeInfo(kCna, nodes), -1);
    EXPECT_EQ(GetNodeInfo(9, nodes), -12);
}

TEST_F(Attrs, VpdTextsFromTheHost) {
    Vpd vpd;
    std::memset(&vpd, 0x41, sizeof vpd);
    // A version other than 1 is refused before the record is filled: Model still holds the 0x41
    // fill afterwards.
    vpd.version = 2;
    EXPECT_EQ(GetVPDInfo(kFc4, &vpd), 1u);
    EXPECT_EQ(vpd.Model[0], 0x41);
    vpd.version = 1;
    EXPECT_EQ(GetVPDInfo(kFc4, &vpd), 0u);
    EXPECT_STREQ(vpd.Model, "ZQF-4002");
    EXPECT_STREQ(vpd.ModelDescription, "ZQ 16Gb 2-port Fibre Channel Adapter");
    EXPECT_STREQ(vpd.ProgramType, "FW: 12.4.1.2");
    EXPECT_STREQ(vpd.PortNum, "0");
    EXPECT_EQ(GetVPDInfo(9, &vpd), 2u);
}

TEST_F(Attrs, AdapterAttributesFromSysfs) {
    HBA_ADAPTERATTRIBUTES a;
    // The fill lets the check of the last FirmwareVersion byte prove that the call clears what its
    // texts do not cover.
    std::memset(&a, 0x55, sizeof a);
    ASSERT_EQ(GetAdapterAttributes(kFc4, &a), 0u);
    EXPECT_STREQ(a.Manufacturer, "Vantry Corporation");
    EXPECT_STREQ(a.SerialNumber, "ZQFC40000001");
    EXPECT_STREQ(a.Model, "ZQF-4002");
    EXPECT_STREQ(a.ModelDescription, "ZQ 16Gb 2-port Fibre Channel Adapter");
    EXPECT_EQ(wwn(a.NodeWWN.wwn), "20000000c9400001");
    EXPECT_STREQ(a.NodeSymbolicName, "ZQF-4002 FV12.4.1.2 DV12.2.0.7 attrhost");
    EXPECT_STREQ(a.HardwareVersion, "2001a000");
    EXPECT_STREQ(a.DriverVersion, "12.2.0.7");
    EXPECT_STREQ(a.OptionROMVersion, "12.4.0.9");
    EXPECT_STREQ(a.FirmwareVersion, "12.4.1.2");
    EXPECT_EQ(a.VendorSpecificID, 0x10DFu);
    EXPECT_EQ(a.NumberOfPorts, 1u);
    EXPECT_STREQ(a.DriverName, "tfcd");
    EXPECT_EQ(a.FirmwareVersion[sizeof a.FirmwareVersion - 1], 0);  // the rest of the record is cleared
    EXPECT_EQ(GetAdapterAttributes(9, &a), 12u);
}

TEST_F(Attrs, AdapterPortAttributesFromSysfs) {
    HBA_PORTATTRIBUTES p{};
    // A preset that is no expected port type, so the 5 below must come from the call.
    p.PortType = 77;
    ASSERT_EQ(GetAdapterPortAttributes(kFc4, 0, &p), 0u);
    EXPECT_EQ(wwn(p.NodeWWN.wwn), "20000000c9400001");
    EXPECT_EQ(wwn(p.PortWWN.wwn), "10000000c9400001");
    EXPECT_EQ(p.PortFcId, 0x010A00u);
    EXPECT_EQ(p.PortType, 5u);  // "NPort (fabric via point-to-point)"
    EXPECT_EQ(p.PortState, 2u);
    EXPECT_EQ(p.PortSupportedClassofService, 8u);
    EXPECT_EQ(p.PortSupportedFc4Types.bits[2], 0x01);
    EXPECT_EQ(p.PortSupportedFc4Types.bits[7], 0x01);
    EXPECT_EQ(p.PortActiveFc4Types.bits[2], 0x01);
    EXPECT_STREQ(p.PortSymbolicName, "ZQF-4002 FV12.4.1.2 DV12.2.0.7 attrhost");
    // Supported speeds are bits added together, 32 + 16 + 8 = 56, while PortSpeed holds the single
    // bit in use.
    EXPECT_EQ(p.PortSupportedSpeed, 32u + 16u + 8u);
    EXPECT_EQ(p.PortSpeed, 32u);
    EXPECT_EQ(p.PortMaxFrameSize, 2048u);
    EXPECT_EQ(wwn(p.FabricName.wwn), "30000000c9400001");
    EXPECT_EQ(p.NumberofDiscoveredPorts, 2u);
    HBA_OSDN osdn;
    // OSDeviceName carries an HBA_OSDN as raw bytes. Copying it out avoids reading a character
    // array through a pointer of another type.
    std::memcpy(&osdn, p.OSDeviceName, sizeof osdn);
    EXPECT_STREQ(osdn.drvname, "tfcd");
    EXPECT_EQ(osdn.instance, 0u);
    EXPECT_EQ(osdn.bus, 0u);
    EXPECT_EQ(osdn.lun, 0u);
    EXPECT_EQ(osdn.sizeSN, 12);
    // The length is given explicitly, so the comparison does not depend on a terminating zero
    // after the 12 characters.
    EXPECT_EQ(std::string(osdn.InquirySN, 12), "ZQFC40000001");

    // A port whose type the driver does not show keeps the caller's value.
    p.PortType = 77;
    ASSERT_EQ(GetAdapterPortAttributes(kFc4b, 0, &p), 0u);
    EXPECT_EQ(p.PortType, 1u);  // "Unknown"
    EXPECT_EQ(p.PortState, 6u);
    EXPECT_EQ(GetAdapterPortAttributes(kFc4, 1, &p), 1u);
    // The port index is checked before the board: board 9 with port 1 gives 1, and with port 0 it
    // gives 12.
    EXPECT_EQ(GetAdapterPortAttributes(9, 1, &p), 1u);
    EXPECT_EQ(GetAdapterPortAttributes(9, 0, &p), 12u);
}

TEST_F(Attrs, RemotePortAttributes) {
    HBA_PORTATTRIBUTES p{};
    ASSERT_EQ(GetPortAttributesByIndex(kFc4, 0, 0, &p), 0u);
    EXPECT_EQ(wwn(p.PortWWN.wwn), "5006016000000001");
    EXPECT_EQ(p.PortFcId, 0x010E00u);
    EXPECT_EQ(p.PortType, 5u);  // the local port's
    EXPECT_EQ(p.PortSpeed, 32u);
    EXPECT_EQ(p.NumberofDiscoveredPorts, 0u);
    HBA_OSDN osdn;
    std::memcpy(&osdn, p.OSDeviceName, sizeof osdn);
    EXPECT_EQ(osdn.target, 0u);
    EXPECT_EQ(osdn.sizeSN, 0);

    // Two remote ports exist, so index 2 is the first one past the end. The two calls report it
    // differently, 1 here and 12 from GetDiscoveredPortAttributes.
    EXPECT_EQ(GetPortAttributesByIndex(kFc4, 0, 2, &p), 1u);
    EXPECT_EQ(GetDiscoveredPortAttributes(kFc4, 0, 2, &p), 12u);
    EXPECT_EQ(GetDiscoveredPortAttributes(kFc4, 0, 1, &p), 0u);
    EXPECT_EQ(p.PortFcId, 0xFFFFFCu);
    EXPECT_EQ(GetPortAttributesByIndex(kFc4, 1, 0, &p), 1u);

    HBA_WWN target = {{0x50, 0x06, 0x01, 0x60, 0, 0, 0, 0x01}};
    ASSERT_EQ(GetPortAttributesByWWN(kFc4, &target, &p), 0u);
    EXPECT_EQ(p.PortFcId, 0x010E00u);
    // The adapter's own port name is not found by this lookup and gives 8, the same answer as for
    // an unknown board.
    HBA_WWN own = {{0x10, 0, 0, 0, 0xc9, 0x40, 0, 0x01}};
    EXPECT_EQ(GetPortAttributesByWWN(kFc4, &own, &p), 8u);
    EXPECT_EQ(GetPortAttributesByWWN(9, &target, &p), 8u);
    EXPECT_EQ(RefreshInformation(kFc4), 0u);
    EXPECT_EQ(RefreshInformation(9), 12u);

    char name[256];
    char parm[] = "lun_queue_depth";
    // The name is built by putting the driver name and an underscore before the parameter.
    get_parm_hbaapi(name, parm);
    EXPECT_STREQ(name, "tfcd_lun_queue_depth");
}

TEST_F(Attrs, LinkStatisticsThroughTheMailbox) {
    // The files of host2 belong to kFc3. The counters are hexadecimal text, so 0x2a must come back
    // as 42.
    write_file("/sys/class/fc_host/host2/statistics/link_failure_count", "0x7\n");
    write_file("/sys/class/fc_host/host2/statistics/invalid_crc_count", "0x2a\n");
    MboxImage m(256, MBX_READ_LNK_STAT);
    ASSERT_EQ(VSK_IssueMboxWithRetry(kFc3, m.mb(), 32, 64, 0, 0), 0u);
    // The counters follow the first 4-byte word of the mailbox, hence the leading 4: this one sits
    // at byte 8 and crcCnt at byte 28.
    EXPECT_EQ(m.get32(4 + 4), 7u);    // linkFailureCnt
    EXPECT_EQ(m.get32(4 + 24), 42u);  // crcCnt
    EXPECT_EQ(m.get32(4 + 8), 0u);
}

}  // namespace

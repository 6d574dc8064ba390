// Data-center bridging settings: what the readers make of the library's texts, which properties
// the writers touch and with which words, and the priority-group and application-TLV actions.
#include "KalDcb.h"
#include "kal_fixture.h"
#include "kal_test_helpers.h"

#include <cstring>
#include <memory>

namespace {

class KalDcbTest : public KalTest {
protected:
    void SetUp() override {
        // The base class goes first: the path lookup below needs what it sets up.
        KalTest::SetUp();
        port_ = Path({"Strandcore0", "Port0"});
    }
    // Every field -1: a writer given it changes nothing.
    template <typename T>
    static std::unique_ptr<T> Untouched() {
        auto rec = std::make_unique<T>();
        // With all bits set, a signed field of whatever width reads as -1 and an unsigned one as
        // its highest value. This is valid only for plain records without constructors or owning
        // members.
        std::memset(rec.get(), 0xFF, sizeof *rec);
        return rec;
    }
    // Reads the library's own text past the KAL readers, so a writer's choice of word is checked
    // directly and not through a reader that might share its mistake.
    std::string AdminValue(const char* feature, const char* group, const char* name) {
        return Value(Path({"Strandcore0", "Port0", "DCBX", feature, group}), name);
    }
    KovaTag port_ = 0;
};

TEST_F(KalDcbTest, ReadersTurnTheLibraryTextsIntoFields) {
    KalLldpSettings lldp{};
    ASSERT_EQ(KAL_GetLldpProperties(port_, &lldp), 0);
    // The two states differ on purpose: a reader that swapped them would fail here.
    EXPECT_EQ(lldp.TxState, 0);
    EXPECT_EQ(lldp.RxState, 1);
    EXPECT_EQ(lldp.PortDescriptionTLV, 1);
    EXPECT_EQ(lldp.SystemDescriptionTLV, 1);  // "Enabled"
    EXPECT_EQ(lldp.SystemNameTLV, 0);         // "no"
    EXPECT_EQ(lldp.SystemCapabilitiesTLV, 2); // neither word

    KalDcbxPortVars vars{};
    ASSERT_EQ(KAL_GetDcbxPortVars(port_, &vars), 0);
    EXPECT_EQ(vars.OperatingVersion, 1);
    EXPECT_EQ(vars.MaxVersion, 2);
    EXPECT_EQ(vars.DCBXMode, 0);  // "CIN"
    EXPECT_EQ(vars.DCBXState, 1);

    KalDcbPfcSettings pfc{};
    ASSERT_EQ(KAL_GetPfcProperties(port_, &pfc), 0);
    // The administrator's map has bit 3 set (0x8), the operational one bits 3 and 4 (0x18).
    // Different values on each side show that neither is copied from the other.
    EXPECT_EQ(pfc.admin.PriorityBitMap, 0x8u);
    EXPECT_EQ(pfc.admin.Willing, 1);
    EXPECT_EQ(pfc.admin.Advertise, 0);
    EXPECT_EQ(pfc.admin.Enabled, 1);
    EXPECT_EQ(pfc.oper.PriorityBitMap, 0x18u);
    EXPECT_EQ(pfc.oper.Synced, 1);
    EXPECT_EQ(pfc.oper.Error, 0);

    KalQcnSettings qcn{};
    ASSERT_EQ(KAL_GetQCNProperties(port_, &qcn), 0);
    EXPECT_EQ(qcn.admin.Advertise, 1);
    EXPECT_EQ(qcn.admin.Enabled, 0);
    EXPECT_EQ(qcn.admin.CNPVBitMap, 0x8u);
    EXPECT_EQ(qcn.peer.CNPVBitMap, 0x18u);
    EXPECT_EQ(qcn.peer.ReadyBitMap, 0x10u);
    EXPECT_EQ(qcn.peer.Willing, 0);
    EXPECT_EQ(qcn.oper.ReadyBitMap, 0x8u);
    EXPECT_EQ(qcn.oper.Synced, 1);

    // "NumPGSupported" of "0" means eight; an unreadable operational value gives 0.
    auto pg = std::make_unique<KalPgSettings>();
    ASSERT_EQ(KAL_GetPGProperties(port_, pg.get()), 0);
    EXPECT_EQ(pg->admin.NumPGSupported, 8);
    EXPECT_EQ(pg->oper.NumPGSupported, 0);
    EXPECT_EQ(pg->admin.Enabled, 0);
    // Memberships are bit maps, so 0x7 is bits 0 to 2 and 0x80 is bit 7, while bandwidths are
    // plain decimal numbers. Group 15 has a field of its own outside the array.
    EXPECT_EQ(pg->admin.pg[0].PriorityMembership, 0x7u);
    EXPECT_EQ(pg->admin.pg[1].Bandwidth, 60);
    EXPECT_EQ(pg->admin.pg[5].PriorityMembership, 0x80u);
    EXPECT_EQ(pg->oper.pg[1].PriorityMembership, 0x8u);
    EXPECT_EQ(pg->oper.PG15PriorityMembership, 0x3u);
    EXPECT_EQ(pg->admin.PG15PriorityMembership, 0x0u);

    // No administrator TLV is configured; the operational side lists one, then stops.
    auto tlv = std::make_unique<KalAppTlvSettings>();
    ASSERT_EQ(KAL_GetAppTlvProperties(port_, tlv.get()), 0);
    // A protocol of 0 marks the end of a list. An empty list is no error: the call still returns
    // 0.
    EXPECT_EQ(tlv->admin.tlv[0].ProtocolID, 0u);
    EXPECT_EQ(tlv->oper.tlv[0].ProtocolID, 0x8906u);
    EXPECT_EQ(tlv->oper.tlv[0].OUI, 0x80c2u);
    EXPECT_EQ(tlv->oper.tlv[1].ProtocolID, 0u);

    // A node without the groups.
    KovaTag controller = Path({"Strandcore0"});
    // The controller exists but has no such groups below it, so the lookup of the group fails and
    // its status comes back.
    EXPECT_EQ(KAL_GetLldpProperties(controller, &lldp), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_GetPfcProperties(controller, &pfc), KAL_STATUS_LIBRARY);
    // The record still held 0x18 from the read above, so this value shows that the reader resets
    // it even when it fails. A caller never finds old data there.
    EXPECT_EQ(pfc.oper.PriorityBitMap, KAL_DCB_KEEP);  // not read
    EXPECT_EQ(KAL_GetLldpProperties(port_, nullptr), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalDcbTest, FlagWritersTouchOnlyWhatTheRecordSets) {
    // Only TxState is set: one write, "enabled".
    auto lldp = Untouched<KalLldpSettings>();
    lldp->TxState = 1;
    StartTrace();
    ASSERT_EQ(KAL_SetLldpProperties(port_, lldp.get()), 0);
    std::string trace = TraceLog();
    // Counts the writes in the trace, since a field written again with its current value would not
    // show in the values themselves.
    EXPECT_EQ(CountOf(trace, "set_property_val:"), 1u) << trace;
    EXPECT_EQ(Value(Path({"Strandcore0", "Port0", "LLDP", "LocalConfiguration"}), "TxState"), "enabled");

    // A field of 2 (what a reader gives for neither word) stops the writer; earlier ones are written.
    lldp = Untouched<KalLldpSettings>();
    // The writer takes the port description first, stops at the receive state and so never reaches
    // the transmit state, which keeps the "enabled" written above. Nothing is rolled back: the
    // description stays "disabled".
    lldp->PortDescriptionTLV = 0;
    lldp->RxState = 2;
    lldp->TxState = 0;
    EXPECT_EQ(KAL_SetLldpProperties(port_, lldp.get()), KAL_STATUS_NO_ENTRY);
    KovaTag local = Path({"Strandcore0", "Port0", "LLDP", "LocalConfiguration"});
    EXPECT_EQ(Value(local, "PortDescriptionTLV"), "disabled");
    EXPECT_EQ(Value(local, "RxState"), "enabled");
    EXPECT_EQ(Value(local, "TxState"), "enabled");

    // DCBX mode and state take their own words.
    KalDcbxPortVars vars{};
    // Both values are the reverse of what the reader test finds on this port (mode 0, state 1), so
    // reading them back shows that both were written.
    vars.DCBXMode = 1;
    vars.DCBXState = 0;
    ASSERT_EQ(KAL_SetDcbxPortVars(port_, &vars), 0);
    KalDcbxPortVars back{};
    ASSERT_EQ(KAL_GetDcbxPortVars(port_, &back), 0);
    EXPECT_EQ(back.DCBXMode, 1);
    EXPECT_EQ(back.DCBXState, 0);

    // QCN, PG and application TLV flags are "yes"/"no"; a bad flag is refused.
    auto qcn = Untouched<KalQcnSettings>();
    qcn->admin.Enabled = 1;
    ASSERT_EQ(KAL_SetQCNProperties(port_, qcn.get()), 0);
    EXPECT_EQ(AdminValue("QCN", "AdministratorQCNSetting", "Enabled"), "yes");
    // The enabled flag is still 1 in this record, so the refusal comes from the 5 alone.
    qcn->admin.Willing = 5;
    EXPECT_EQ(KAL_SetQCNProperties(port_, qcn.get()), KAL_STATUS_NO_ENTRY);
    auto pg = Untouched<KalPgSettings>();
    pg->admin.Enabled = 1;
    ASSERT_EQ(KAL_SetPGProperties(port_, pg.get()), 0);
    EXPECT_EQ(AdminValue("PriorityGroups", "AdministratorPGSetting", "Enabled"), "yes");
    auto tlv = Untouched<KalAppTlvSettings>();
    tlv->admin.Willing = 0;
    ASSERT_EQ(KAL_SetAppTlvProperties(port_, tlv.get()), 0);
    EXPECT_EQ(AdminValue("ApplicationTLVGroups", "AdministratorTLVSetting", "Willing"), "no");
}

TEST_F(KalDcbTest, PfcBitmapIsWrittenInHexOrLeftAlone) {
    auto pfc = Untouched<KalDcbPfcSettings>();
    pfc->admin.PriorityBitMap = 5;
    pfc->admin.Advertise = 1;
    StartTrace();
    ASSERT_EQ(KAL_SetPfcProperties(port_, pfc.get()), 0);
    // The map goes out as text with its 0x prefix, and the length 3 counts "0x5" without a
    // terminator.
    EXPECT_NE(TraceLog().find("val=0x5, len=3"), std::string::npos) << TraceLog();
    KalDcbPfcSettings back{};
    ASSERT_EQ(KAL_GetPfcProperties(port_, &back), 0);
    EXPECT_EQ(back.admin.PriorityBitMap, 5u);
    EXPECT_EQ(back.admin.Advertise, 1);
    // This flag was -1 in the record, so it keeps the value the port had before.
    EXPECT_EQ(back.admin.Enabled, 1);

    // The advertise flag changes in the same call, which shows that the writer did run while the
    // map stayed at 5.
    pfc->admin.PriorityBitMap = KAL_DCB_KEEP;
    pfc->admin.Advertise = 0;
    ASSERT_EQ(KAL_SetPfcProperties(port_, pfc.get()), 0);
    ASSERT_EQ(KAL_GetPfcProperties(port_, &back), 0);
    EXPECT_EQ(back.admin.PriorityBitMap, 5u);
    EXPECT_EQ(back.admin.Advertise, 0);
}

TEST_F(KalDcbTest, PriorityGroupsAreConfiguredGroupByGroup) {
    // Every membership and bandwidth -1: the current values of all eight groups go again.
    auto pg = Untouched<KalPgSettings>();
    StartTrace();
    ASSERT_EQ(KAL_SetPGPriorities(port_, pg.get()), 0);
    std::string trace = TraceLog();
    // One action per group, in group order, with the membership in slot 0 and the bandwidth in
    // slot 1. The bandwidths add up to 40 + 60 = 100, the whole link.
    EXPECT_EQ(TracedSlot(trace, 0),
              (std::vector<std::string>{"0x7", "0x8", "0x10", "0x20", "0x40", "0x80", "0x0", "0x0"}));
    EXPECT_EQ(TracedSlot(trace, 1), (std::vector<std::string>{"40", "60", "0", "0", "0", "0", "0", "0"}));

    // Bandwidth moves from PG1 to PG2; PG15 is written as the readers read it (hexadecimal).
    pg->admin.pg[1].Bandwidth = 30;
    // The order of the groups matters: PG1 drops to 30 first (40 + 30 = 70), then PG2 rises to 30
    // (100). With PG2 first the sum would be 40 + 60 + 30 = 130, more than the link.
    pg->admin.pg[2].Bandwidth = 30;
    pg->admin.pg[2].PriorityMembership = 0x30;
    pg->admin.PG15PriorityMembership = 0x40;
    // Despite its name this call also sends memberships and the PG15 map, just as the priorities
    // call above sends bandwidths.
    ASSERT_EQ(KAL_SetPGBandwidths(port_, pg.get()), 0);
    auto back = std::make_unique<KalPgSettings>();
    ASSERT_EQ(KAL_GetPGProperties(port_, back.get()), 0);
    EXPECT_EQ(back->admin.pg[0].Bandwidth, 40);
    EXPECT_EQ(back->admin.pg[1].Bandwidth, 30);
    EXPECT_EQ(back->admin.pg[2].Bandwidth, 30);
    EXPECT_EQ(back->admin.pg[2].PriorityMembership, 0x30u);
    EXPECT_EQ(back->admin.PG15PriorityMembership, 0x40u);

    // The library refuses more than the whole link; the groups before the refusal stay configured.
    pg = Untouched<KalPgSettings>();
    // Starts from the 40, 30 and 30 set above. PG0 goes to 10, making 70, PG1 and PG2 are sent
    // again unchanged, and PG3 would bring the sum to 120 and is refused. So PG0 keeps its 10 and
    // PG3 stays at 0.
    pg->admin.pg[0].Bandwidth = 10;
    pg->admin.pg[3].Bandwidth = 50;
    EXPECT_EQ(KAL_SetPGPriorities(port_, pg.get()), KAL_STATUS_LIBRARY);
    ASSERT_EQ(KAL_GetPGProperties(port_, back.get()), 0);
    EXPECT_EQ(back->admin.pg[0].Bandwidth, 10);
    EXPECT_EQ(back->admin.pg[3].Bandwidth, 0);
}

TEST_F(KalDcbTest, ApplicationTlvsAreAddedAndDeleted) {
    // The fields are selector, protocol and priority map, in that order, as the read below
    // confirms. Maps 8 and 16 are bits 3 and 4.
    const KalAppTlvRequest requests[] = {{0, 0x8906, 8}, {1, 3260, 16}, {1, 860, 16}};
    for (const KalAppTlvRequest& r : requests) ASSERT_EQ(KAL_AddAppTlv(port_, &r), 0);
    // A duplicate is an error and adds nothing: the list read below still ends after three
    // entries.
    EXPECT_EQ(KAL_AddAppTlv(port_, &requests[1]), KAL_STATUS_LIBRARY);  // configured already
    EXPECT_EQ(KAL_AddAppTlv(port_, nullptr), KAL_STATUS_BAD_ARGUMENT);

    auto tlv = std::make_unique<KalAppTlvSettings>();
    ASSERT_EQ(KAL_GetAppTlvProperties(port_, tlv.get()), 0);
    EXPECT_EQ(tlv->admin.tlv[0].ProtocolID, 0x8906u);
    EXPECT_EQ(tlv->admin.tlv[1].ProtocolSelector, 1u);
    EXPECT_EQ(tlv->admin.tlv[1].ProtocolID, 3260u);
    EXPECT_EQ(tlv->admin.tlv[2].PriorityBitMap, 16u);
    EXPECT_EQ(tlv->admin.tlv[2].OUI, 0x80c2u);  // none given: the library's own
    EXPECT_EQ(tlv->admin.tlv[3].ProtocolID, 0u);

    // Every deletion is tried, highest first; the missing ones fail quietly.
    StartTrace();
    ASSERT_EQ(KAL_DelAppTlv(port_), 0);
    // Indexes 14 down to 0 make fifteen attempts, of which only the three for TLVs 2, 1 and 0 have
    // something to delete.
    EXPECT_EQ(TracedSlot(TraceLog(), 0).front(), "14");
    EXPECT_EQ(TracedSlot(TraceLog(), 0).size(), 15u);
    // A fresh record, so that no entry from the earlier read can be taken for a TLV that is still
    // there.
    tlv = std::make_unique<KalAppTlvSettings>();
    ASSERT_EQ(KAL_GetAppTlvProperties(port_, tlv.get()), 0);
    EXPECT_EQ(tlv->admin.tlv[0].ProtocolID, 0u);

    // Nothing to delete: fifteen failing deletions, still 0.
    EXPECT_EQ(KAL_DelAppTlv(port_), 0);
    // The trace is still on and its log keeps growing: 15 attempts from the first call and 15 from
    // this one.
    EXPECT_EQ(TracedSlot(TraceLog(), 0).size(), 30u);
    EXPECT_EQ(KAL_DelAppTlv(Path({"Strandcore0"})), KAL_STATUS_LIBRARY);  // no such groups
}

TEST_F(KalDcbTest, ApplicationTlvThatSurvivesItsDeletionIsLogged) {
    const KalAppTlvRequest fcoe = {0, 0x8906, 8};
    ASSERT_EQ(KAL_AddAppTlv(port_, &fcoe), 0);
    // Makes the deletion action fail although the TLV exists, unlike the quiet failures for
    // missing entries in the test above.
    InjectKovaFault(dir_, "Strandcore0/Port0/DCBX/ApplicationTLVGroups/AdministratorTLVSetting/DeleteApplicationTLV "
                          "count=* 1 13 adapter busy");
    std::ofstream(dir_ + "/vnydbg.log").close();
    // The message belongs to the debug log and not to the call trace, so the mode is set here by
    // hand, on a log emptied just before.
    Options.logMode = kLogModeDebug;
    // The return value does not tell that the TLV survived; a caller learns it only from the log
    // or by reading the list again.
    EXPECT_EQ(KAL_DelAppTlv(port_), 0);  // best effort
    EXPECT_NE(TraceLog().find("[KAL_DelAppTlv] Error: application TLV 0 is still configured"), std::string::npos)
        << TraceLog();
}

TEST_F(KalDcbTest, TlvPropertiesAreNotOffered) {
    // Neither call takes a port or a record, so the fixed return value 2 is all a caller gets from
    // them.
    EXPECT_EQ(KAL_GetTlvProperties(), 2);
    EXPECT_EQ(KAL_SetTlvProperties(), 2);
}

}  // namespace

// The VPD of every kind of adapter of the demo server, read after the utility's own discovery: the
// FCoE functions through the SLI-4 dump of region 14, the converged NIC and iSCSI functions through
// the management library; the listing with its labels, and the failures.
#include "AdapterClass.h"
#include "Clu_Vpd.h"
#include "FrontEndFixture.h"
#include "KalNetwork.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class VpdSim : public DiscoveredServerTest {
protected:
    void SetUp() override
    {
        DiscoveredServerTest::SetUp();
        if (HasFatalFailure())
            return;
        gScreen = 1;
        fcoe = FirstEntry([](uint32_t i) { return isQBFCoEDevId(i); });
        nic = FirstEntry([](uint32_t i) { return isQBNICDevId(i); });
        iscsi = FirstEntry([](uint32_t i) { return isQBiSCSIDevId(i); });
        ASSERT_NE(fcoe, UINT32_MAX);
        ASSERT_NE(nic, UINT32_MAX);
        ASSERT_NE(iscsi, UINT32_MAX);
    }
    void TearDown() override
    {
        FrontEndTest::TearDown();
        gScreen = 0;
    }
    void Faults(const std::string& rules) { std::ofstream(state + "/faults", std::ios::trunc) << rules; }
    // CLU_PrintVPD with its console output.
    int Print(uint32_t adapter, VpdRecord& rec, uint8_t flag, std::string& out)
    {
        testing::internal::CaptureStdout();
        const int rc = CLU_PrintVPD(static_cast<int>(adapter), &rec, flag);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }

    uint32_t fcoe = UINT32_MAX, nic = UINT32_MAX, iscsi = UINT32_MAX;
};

TEST_F(VpdSim, EveryKindGivesItsSerialNumberAndV1ToV4)
{
    struct Case {
        uint32_t adapter;
        const char* kind;
        const char* v1;
        const char* v2;
        const char* v3;
        const char* v4;
    } cases[] = {
        {fcoe, "FCoE", "ZQ 10Gb 2-port FCoE CNA", "", "", "FC1"},
        {nic, "NIC", "NIC port 0", "", "T6:10", "N0"},
        {iscsi, "iSCSI", "iSCSI port 0", "", "T7:12", "I0"},
    };
    for (const Case& c : cases) {
        VpdRecord rec{};
        std::string out;
        ASSERT_EQ(Print(c.adapter, rec, 0, out), 0) << c.kind << out;
        EXPECT_EQ(out, "") << c.kind << ": nothing printed without the flag";
        EXPECT_EQ(rec.present, 1u) << c.kind;
        EXPECT_STREQ(rec.SN, "ZQ5A0012345") << c.kind;
        EXPECT_STREQ(rec.V1, c.v1) << c.kind;
        EXPECT_STREQ(rec.V2, c.v2) << c.kind;
        EXPECT_STREQ(rec.V3, c.v3) << c.kind;
        EXPECT_STREQ(rec.V4, c.v4) << c.kind;
    }
    // Each function reads its own VPD: the second NIC function of the first controller.
    for (uint32_t i = nic + 1; i < gTotalHBAs; ++i) {
        if (isQBNICDevId(i) && gAdapters[i].controllerIndex == gAdapters[nic].controllerIndex) {
            VpdRecord rec{};
            std::string out;
            ASSERT_EQ(Print(i, rec, 0, out), 0) << out;
            EXPECT_STREQ(rec.V1, "NIC port 1");
            break;
        }
    }
}

TEST_F(VpdSim, TheListingUsesTheLabels)
{
    VpdRecord rec{};
    std::string out;
    ASSERT_EQ(Print(fcoe, rec, 1, out), 0) << out;
    EXPECT_EQ(out,
              "Product Name          : ZQE-7102 10Gb FCoE CNA\n"
              "PN (Part Number)      : ZQE7X02A\n"
              "EC (EC Level)         : A1\n"
              "SN (Serial Number)    : ZQ5A0012345\n"
              "V1                    : ZQ 10Gb 2-port FCoE CNA\n"
              "V4                    : FC1\n");
    ASSERT_EQ(Print(iscsi, rec, 1, out), 0) << out;
    EXPECT_NE(out.find("Product Name          : ZQE-7102 iSCSI\n"), std::string::npos) << out;
    EXPECT_NE(out.find("V3                    : T7:12\n"), std::string::npos) << out;
}

TEST_F(VpdSim, FailedReadsPrintTheirStatusAndClearTheRecord)
{
    // A failed FCoE dump: status 1; the function runs SLI-4, so the answer is 15.
    Faults("mbox * count=* errno=EIO\n");
    VpdRecord rec{};
    rec.present = 7;
    std::string out;
    EXPECT_EQ(Print(fcoe, rec, 1, out), kPrintVpdFailed);
    EXPECT_EQ(out, "Attempt to read VPD information fails. Adapter #" + std::to_string(fcoe + 1) +
                       " - RM_STATUS = 1\n");
    EXPECT_EQ(rec.present, 0u);
    Faults("");

    // Without the management library the NIC function has no VPD source: 72, answered as 141.
    gKOVA = 0;
    rec.present = 7;
    EXPECT_EQ(Print(nic, rec, 0, out), kPrintVpdFailedCna);
    EXPECT_EQ(out, "Attempt to read VPD information fails. Adapter #" + std::to_string(nic + 1) +
                       " - RM_STATUS = 72\n");
    EXPECT_EQ(rec.present, 0u);
    gKOVA = 1;

    // A function whose MAC address no function of its controller carries.
    gAdapters[iscsi].macAddress[5] ^= 0xFF;
    EXPECT_EQ(Print(iscsi, rec, 0, out), kPrintVpdFailedCna);
    EXPECT_EQ(rec.SN[0], '\0');
}

TEST_F(VpdSim, GetVpdReportsTheRawLengthAndRefusesSmallBuffers)
{
    std::vector<uint8_t> buf(1024);
    uint32_t length = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(CLU_GetVPD(nic, buf, &length), 0u);
    EXPECT_EQ(length, 74u);
    length = 40;
    EXPECT_EQ(CLU_GetVPD(nic, buf, &length), kVpdBufferSmall);
    EXPECT_EQ(length, 74u);
    length = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(CLU_GetVPD(fcoe, buf, &length), 0u);
    EXPECT_EQ(length, 95u) << "as long as the dump reports";
}

}  // namespace

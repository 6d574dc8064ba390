// The MAC, VLAN, personality, FFV and factory-default words inside the demo server after the
// utility's own discovery: the MAC rules, what the management library's failures and a missing
// library give, the records read at discovery, and the all-adapters factory run over lists whose
// family ids are changed here (Torvik FC and Zandor ports on the demo's boards).
#include "AdapterClass.h"
#include "FactoryDefaults.h"
#include "FrontEndFixture.h"
#include "MacVlan.h"
#include "SimServerFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;

// ---- MAC rules -------------------------------------------------------------------------------------

struct MacCase {
    const char* name;
    KalMacAddress mac;
    int valid;
    const char* reason;  // the line printed after "Invalid MAC Address ..."
};

void PrintTo(const MacCase& c, std::ostream* os)
{
    *os << c.name;
}

class MacRules : public FrontEndTest, public ::testing::WithParamInterface<MacCase> {};

TEST_P(MacRules, FirstBrokenRuleIsReported)
{
    const MacCase& c = GetParam();
    EXPECT_EQ(IsValidMACAddressProperty(c.mac), c.valid);
    const std::string out = Output();
    if (c.valid != 0) {
        EXPECT_EQ(out, "");
    } else {
        char head[64];
        std::snprintf(head, sizeof head, "Invalid MAC Address %02X-%02X-%02X-%02X-%02X-%02X\n", c.mac[0], c.mac[1],
                      c.mac[2], c.mac[3], c.mac[4], c.mac[5]);
        EXPECT_EQ(out, std::string(head) + c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MacRules,
    ::testing::Values(
        MacCase{"LocallyAdministered", {0x02, 0, 0, 0, 0, 0x01}, 1, ""},
        MacCase{"HighestEvenFirstByte", {0x0E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, ""},
        MacCase{"ReservedNibble", {0x10, 0, 0, 0, 0, 0x01}, 0,
                "Most significant 4 bits of byte 0 are reserved and must be zero\n"},
        MacCase{"Multicast", {0x01, 0, 0, 0, 0, 0}, 0, "Multicast MAC Address detected\n"},
        MacCase{"Zero", {0, 0, 0, 0, 0, 0}, 0, "Zero MAC Address detected\n"},
        MacCase{"BroadcastBeforeReserved", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0,
                "Broadcast MAC Address detected\n"}),
    [](const ::testing::TestParamInfo<MacCase>& info) { return std::string(info.param.name); });

TEST(MacHalves, TwelveDigitsAreTheBytesInTextOrder)
{
    // m=0A1B2C3D4E5F arrives as the high 16 bits 0x0A1B and the low 32 bits 0x2C3D4E5F.
    EXPECT_EQ(MacFromHalves(0x2C3D4E5F, 0x0A1B), (KalMacAddress{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
}

// ---- the demo server -------------------------------------------------------------------------------

// Entries of the demo (0-based): 0-1 cna1's FCoE boards (bus 5), 2-3 cna2's (bus 8), 4-5 and 6-7
// cna1's iSCSI and NIC functions, 8-9 and 10-11 cna2's.
constexpr uint32_t kCna1Nic0 = 6;
constexpr uint32_t kCna2Nic0 = 10;
constexpr uint16_t kTorvikFC = 0xE200;
constexpr uint16_t kZandor = 0xF100;
constexpr uint16_t kQuilletFcoe = 0x0714;

class CnaSim : public DiscoveredServerTest {
protected:
    void SetUp() override
    {
        DiscoveredServerTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(gTotalHBAs, 12u);
        ASSERT_TRUE(isHBATypeStrandcoreNIC(kCna1Nic0));
        ASSERT_TRUE(isHBATypeStrandcoreNIC(kCna2Nic0));
    }

    // A rule of the management library's faults file.
    void KovaFault(const std::string& rule)
    {
        std::ofstream(state + "/kova/faults", std::ios::app) << rule << "\n";
    }
    std::string KovaState() { return ReadFile(state + "/kova/state"); }
    size_t Journal(const std::string& what) { return Count(ReadFile(state + "/journal"), what); }
    StrandcoreEntry& Controller(uint32_t index) { return *StrandcoreAt(gAdapters[index].controllerIndex); }
    NicFunctionEntry& Nic(uint32_t index) { return Controller(index).nicFunctions[gAdapters[index].functionIndex]; }
    KalQbProperties& QbProperties() { return Controller(kCna2Nic0).properties; }
};

TEST_F(CnaSim, RefusedAddressesAreNeverWritten)
{
    // Another function's address, and the function's own factory address once its semi-volatile
    // one differs, are held on the adapter.
    EXPECT_EQ(Run({"writesvmac", "n=8", "m=0090FA5A0010"}), 88u);
    EXPECT_EQ(Output(), "MAC Address already exists on the adapter\n");
    Nic(kCna1Nic0).record.netBoot.VolatileMACAddress[5] = 0x99;
    EXPECT_EQ(Run({"writesvmac", "n=7", "m=0090FA5A0010"}), 88u);
    EXPECT_EQ(Output(), "MAC Address already exists on the adapter\n");
    EXPECT_EQ(Run({"writesvmac", "n=7", "m=0090FA5A0099"}), 0u);  // its own value again: no checks
    EXPECT_EQ(Output().find("already exists"), std::string::npos);
    EXPECT_NE(KovaState().find("VolatileMACAddress\t00-90-fa-5a-00-99"), std::string::npos);
    // The profile's FCoE function on the port holds the address; a profile that cannot be read or a
    // port the profile does not have refuse the write too.
    EXPECT_EQ(Run({"writesvmac", "n=11", "m=0090FA5B0024"}), 88u);
    EXPECT_NE(Output().find("Location: PortNumber 0 FunctionNumber 2 Protocol 3\n"), std::string::npos);
    Nic(kCna2Nic0).record.PortNumber = 2;
    EXPECT_EQ(Run({"writesvmac", "n=11", "m=020000000001"}), 141u);
    EXPECT_NE(Output().find("Invalid PortNumber 2\n"), std::string::npos);
    Nic(kCna2Nic0).record.PortNumber = 0;
    KovaFault("Strandcore1/ProfileManagement/ActiveProfile/Port0/Function1/Protocol count=* 14 1402 busy");
    EXPECT_EQ(Run({"writesvmac", "n=11", "m=020000000001"}), 141u);
    EXPECT_NE(Output().find("GetPMFunctionProfileSetting failed. rmStatus "), std::string::npos);
    EXPECT_EQ(KovaState().find("P Strandcore1/NICPhysicalHBA0/NetworkBootConfiguration/VolatileMACAddress"),
              std::string::npos);
    // A restore writes the factory address without the checks.
    EXPECT_EQ(Run({"restoredefsvmac", "n=7"}), 0u);
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_NE(KovaState().find("VolatileMACAddress\t00-90-fa-5a-00-10"), std::string::npos);
}

TEST_F(CnaSim, FailedLibraryWritesAre141)
{
    KovaFault("Strandcore1/NICPhysicalHBA0/NetworkBootConfiguration/VolatileMACAddress count=* 14 1402 busy");
    EXPECT_EQ(Run({"writesvmac", "n=11", "m=020000000001"}), 141u);
    EXPECT_NE(Output().find("Writing the semi-volatile MAC address failed. KOVA Status = "), std::string::npos);
    KovaFault("Strandcore1/NICPhysicalHBA0/NetworkBootConfiguration/ConfigureVLAN count=* 14 1402 busy");
    EXPECT_EQ(Run({"writevlanprops", "n=11", "i=5", "p=1"}), 141u);
    EXPECT_EQ(Run({"restoredefvlanprops", "n=11"}), 141u);
    const std::string kova = KovaState();
    EXPECT_EQ(kova.find("P Strandcore1/NICPhysicalHBA0/NetworkBootConfiguration/VolatileMACAddress"), std::string::npos);
    EXPECT_EQ(kova.find("P Strandcore1/NICPhysicalHBA0/NetworkBootConfiguration/VLANId"), std::string::npos);
    // An unreadable factory address is restored as it was recorded, which the library refuses.
    std::memset(gAdapters[kCna1Nic0].factoryMacAddress, 0xFF, 6);
    EXPECT_EQ(Run({"readmac", "n=7"}), 0u);
    EXPECT_NE(Output().find("Factory MAC Address       : N/A\n"), std::string::npos);
    EXPECT_EQ(Run({"restoredefsvmac", "n=7"}), 141u);
    EXPECT_EQ(WIN_Error, 141u);
}

TEST_F(CnaSim, NonVolatileWriteComparesThePermanentAddress)
{
    // No address rules: the library itself refuses only all zeros and all 0xFF.
    EXPECT_EQ(writeNvMACAddress(kCna1Nic0, 0x00000001, 0x0300, 0), 0u);
    EXPECT_EQ(Output(), "Skipping MACAddress check using ProfileManagement\n"
                        "Writing non-volatile MAC Address 03-00-00-00-00-01\n"
                        "Please REBOOT the system now to activate the non-volatile MAC address\n");
    EXPECT_NE(KovaState().find("P Strandcore0/NICPhysicalHBA0/PermanentMACAddress\t03-00-00-00-00-01"),
              std::string::npos);
    EXPECT_EQ(writeNvMACAddress(kCna1Nic0, 0, 0, 0), 141u);
    EXPECT_NE(Output().find("Writing the non-volatile MAC address failed. KOVA Status = 106\n"), std::string::npos);
    // The recorded permanent address again needs no duplicate check; the restore writes the factory one.
    EXPECT_EQ(writeNvMACAddress(kCna1Nic0, 0xFA5A0010, 0x0090, 0), 0u);
    EXPECT_EQ(Output().find("Skipping"), std::string::npos);
    EXPECT_EQ(restoreNvMAC(kCna1Nic0 + 1), 0u);
    EXPECT_NE(KovaState().find("P Strandcore0/NICPhysicalHBA1/PermanentMACAddress\t00-90-fa-5a-00-11"),
              std::string::npos);
}

TEST_F(CnaSim, RecordsOfDiscoveryAreWhatIsShown)
{
    EXPECT_EQ(Run({"writevlanprops", "n=7", "i=12", "p=3"}), 0u);
    EXPECT_EQ(Run({"readvlanprops", "n=7"}), 0u);
    EXPECT_EQ(Output(), "VLAN Id       : 0\nVLAN Priority : 0\n");
    Nic(kCna1Nic0).record.netBoot.VLANId = -1;
    Nic(kCna1Nic0).record.netBoot.VLANPriority = -1;
    EXPECT_EQ(Run({"readvlanprops", "n=7"}), 0u);
    EXPECT_EQ(Output(), "VLAN Id       : N/A\nVLAN Priority : N/A\n");
    // An all-zero permanent address is reported after the three lines.
    std::memset(gAdapters[kCna1Nic0].permanentMacAddress, 0, 6);
    EXPECT_EQ(Run({"readmac", "n=7"}), 84u);
    EXPECT_NE(Output().find("Semi-Volatile MAC Address : 00-90-FA-5A-00-10\n"), std::string::npos);
}

TEST_F(CnaSim, WithoutTheLibrary)
{
    gKOVA = 0;
    // The writes and the VLAN read need the library before any check of the value.
    EXPECT_EQ(Run({"writesvmac", "n=7", "m=010000000000"}), 72u);
    EXPECT_EQ(Output(), "KOVA not available\n");
    EXPECT_EQ(Run({"readvlanprops", "n=7"}), 72u);
    EXPECT_EQ(Run({"restoredefsvmac", "n=7"}), 72u);
    EXPECT_EQ(Run({"writevlanprops", "n=7", "i=4096", "p=0"}), 55u);
    EXPECT_EQ(Run({"writevlanprops", "n=7", "i=4095", "p=7"}), 72u);
    Output();
    EXPECT_EQ(Run({"readmac", "n=7"}), 0u);
    EXPECT_NE(Output().find("Current MAC Address       : 00-90-FA-5A-00-10\n"), std::string::npos);
    EXPECT_EQ(Run({"personalityinfo", "n=7"}), 72u);
    EXPECT_EQ(Run({"changepersonality", "n=7", "p=NIC"}), 72u);
    EXPECT_NE(Output().find("KOVA not available\n"), std::string::npos);
    EXPECT_EQ(Run({"writeffv", "n=11", "i=12.0.345"}), 72u);
    EXPECT_EQ(Output(), "KOVA is not available\n");
    EXPECT_EQ(Run({"listffv", "n=11"}), 81u);
    EXPECT_EQ(Output(), "Reading FFV failed\n");
    EXPECT_EQ(KovaState().find("\t12.0.345"), std::string::npos);
}

TEST_F(CnaSim, PersonalityFailures)
{
    KovaFault("Strandcore0/Personality/SetPersonality 1 151 refused");
    EXPECT_EQ(Run({"changepersonality", "n=7", "p=NIC"}), 77u);
    EXPECT_NE(Output().find("Fail to change personality, error "), std::string::npos);
    EXPECT_EQ(KovaState().find("P Strandcore0/Personality/ConfiguredPersonality"), std::string::npos);
    KovaFault("Strandcore0/Personality/AvailablePersonalities count=* 1 176 unreadable");
    EXPECT_EQ(Run({"personalityinfo", "n=7"}), 76u);
    EXPECT_EQ(Output(), "Get Personality Info fails\n");
    EXPECT_EQ(Run({"changepersonality", "n=7", "p=NIC"}), 76u);
}

TEST_F(CnaSim, FfvOfTheRecordedControllerTexts)
{
    std::snprintf(QbProperties().FFVName, sizeof QbProperties().FFVName, "Not Available");
    EXPECT_EQ(Run({"listffv", "n=11"}), 81u);
    EXPECT_EQ(Output(), "Reading FFV failed\n");
    std::snprintf(QbProperties().FFVName, sizeof QbProperties().FFVName, "12.0.3456");
    EXPECT_EQ(Run({"listffv", "n=11"}), 81u);
    EXPECT_EQ(Output(), "Invalid data in FFV\n");
    // Running and flash firmware that differ stop the write before the name is looked at.
    std::snprintf(QbProperties().ActiveFirmwareVersion, 32, "10.0.803.8");
    EXPECT_EQ(Run({"writeffv", "n=11", "i=12.0.345"}), 82u);
    EXPECT_EQ(Output(), "ActiveFirmware = 10.0.803.8\nFwOnFlash      = 10.0.803.9\nActiveFirmware != FwOnFlash\n");
    // Versions discovery could not read cannot be compared: the name is not written on a guess.
    std::snprintf(QbProperties().ActiveFirmwareVersion, 32, "Not Available");
    std::snprintf(QbProperties().FirmwareVersionOnFlash, 32, "Not Available");
    EXPECT_EQ(Run({"writeffv", "n=11", "i=12.0.345"}), 82u);
    EXPECT_EQ(Output(), "Unable to retrieve the ActiveFirmware and FwOnFlash - rmStatus = 1\n");
    // Texts that were read but are no four-part versions do not stop it.
    std::snprintf(QbProperties().ActiveFirmwareVersion, 32, "10.0.803");
    std::snprintf(QbProperties().FirmwareVersionOnFlash, 32, "10.0");
    KovaFault("Strandcore1/FFVName 14 1402 busy");
    EXPECT_EQ(Run({"writeffv", "n=11", "i=12.0.345"}), 82u);
    EXPECT_EQ(Output().find("FFV = "), std::string::npos);
    EXPECT_EQ(Run({"writeffv", "n=11", "i=12.0.345"}), 0u);
    EXPECT_NE(Output().find("\nFFV = 12.0.345\nLEN = 8\n"), std::string::npos);
    EXPECT_NE(KovaState().find("Strandcore1/FFVName\t12.0.345"), std::string::npos);
    // The listing shows what discovery recorded: the write is not seen in the same run.
    std::snprintf(QbProperties().FFVName, sizeof QbProperties().FFVName, "%s", "");
    EXPECT_EQ(Run({"listffv", "n=11"}), 0u);
    EXPECT_EQ(Output(), "\nFFV = \nLEN = 0\n");
}

// ---- every syntax error and refusal -------------------------------------------------------------------

struct Refusal {
    const char* words;
    uint32_t code;
    const char* line;  // a whole line of the output
};

// The rows of these words in the demo: entries 1-4 FCoE boards, 5-6 and 9-10 iSCSI functions, 7-8
// and 11-12 NIC functions; cna1's are Quillet functions, cna2's Pellan functions.
constexpr Refusal kRefusals[] = {
    {"writesvmac n=7", 27, "writesvmac syntax error"},
    {"writesvmac n=x m=020000000001", 57, "Non-Numeric Input"},
    {"writesvmac n=all m=020000000001", 35, "Command does not support All Adapters option"},
    {"writesvmac n=7 m=02000000001", 27, "Input for MAC too short"},
    {"writesvmac n=7 m=0200000000011", 27, "Input for MAC too long"},
    {"writesvmac n=7 m=02000000000G", 57, "Non-Numeric Input"},
    {"writesvmac m=020000000001 m=020000000002", 50, "Incorrect Input Symbols"},
    {"writesvmac n=7 x", 50, "Incorrect Input Symbols"},
    {"writesvmac n=13 m=020000000001", 1, "Invalid Adapter Number: 13"},
    {"writesvmac n=0 m=020000000001", 1, "Invalid Adapter Number: 0"},
    {"writesvmac n=263 m=020000000001", 1, "Invalid Adapter Number: 263"},
    {"writesvmac n=5 m=020000000001", 71, "Command not supported by Adapter Number: 5"},
    {"writesvmac n=7 m=010000000000", 55, "Multicast MAC Address detected"},
    {"writesvmac n=7 m=000000000000", 55, "Zero MAC Address detected"},
    {"writesvmac n=7 m=FFFFFFFFFFFF", 55, "Broadcast MAC Address detected"},
    {"writesvmac n=7 m=100000000001", 55, "Most significant 4 bits of byte 0 are reserved and must be zero"},
    {"writesvmac n=7 m=010000000000", 55, "Invalid MAC Address 01-00-00-00-00-00"},
    {"writesvmac n=7 m=0090FA5A0011", 88, "MAC Address already exists on the adapter"},
    {"writesvmac n=8 m=0090FA5A0010", 88, "MAC Address already exists on the adapter"},
    {"writesvmac n=12 m=0090FA5B0025", 88, "Found duplicate MACAddress: 00-90-FA-5B-00-25"},
    {"restoredefsvmac", 27, "restoredefsvmac syntax error"},
    {"restoredefsvmac n=1", 71, "Command not supported by Adapter Number: 1"},
    {"writevlanprops n=7 i=1", 27, "writevlanprops syntax error"},
    {"writevlanprops n=7 i=x p=1", 57, "Non-Numeric Input"},
    {"writevlanprops n=7 i=1 p=", 57, "Non-Numeric Input"},
    {"writevlanprops n=7 I=1 P=1", 50, "Incorrect Input Symbols"},
    {"writevlanprops n=7 i=4096 p=0", 55, "VLAN ID 4096 is invalid. Valid range is [0-4095]."},
    {"writevlanprops n=7 i=0 p=8", 55, "VLAN Priority 8 is invalid. Valid range is [0-7]."},
    {"writevlanprops n=9 i=1 p=1", 71, "Command not supported by Adapter Number: 9"},
    {"readvlanprops", 27, "readvlanprops syntax error"},
    {"readvlanprops n=13", 1, "Invalid Adapter Number: 13"},
    {"restoredefvlanprops", 27, "restoredefvlanprops syntax error"},
    {"restoredefvlanprops n=3", 71, "Command not supported by Adapter Number: 3"},
    {"readmac", 27, "readmacs syntax error"},
    {"readmac n=All", 57, "Non-Numeric Input"},
    {"readmac n=6", 71, "Command not supported by Adapter Number: 6"},
    {"personalityinfo", 27, "PersonalityInfo syntax error"},
    {"personalityinfo n=all", 35, "Command does not support All Adapters option"},
    {"personalityinfo n=11", 71, "Command not supported on Adapter Number: 11"},
    {"personalityinfo n=13", 1, "Invalid Adapter Number: 13"},
    {"changepersonality n=7", 27, "changePersonality syntax error"},
    {"changepersonality n=7 p=", 55, "No Input Parameters"},
    {"changepersonality n=7 p=ABCDEFGHIJKLMNOPQRST", 55, "Invalid Input Value"},
    {"changepersonality n=7 x", 50, "Incorrect Input Symbols"},
    {"changepersonality n=12 p=NIC", 71, "Command not supported on Adapter Number: 12"},
    {"changepersonality n=7 p=nic", 77, "Selected Personality is invalid or not allowed to change"},
    {"listffv n=3 x", 27, "listffv syntax error"},
    {"listffv", 50, "Incorrect Input Symbols"},
    {"listffv x", 50, "Incorrect Input Symbols"},
    {"listffv n=13", 1, "Invalid Adapter Number: 13"},
    {"listffv n=2", 71, "Command not supported on Adapter Number: 2"},
    {"writeffv n=3 i=12.0.345 x", 27, "writeffv syntax error"},
    {"writeffv n=3 i=", 55, "No Input Parameters"},
    {"writeffv n=3 i=12.0.3456", 55, "Invalid Input Value"},
    {"writeffv n=3 i=12.x.345", 55, "Invalid Input Value"},
    {"writeffv n=3", 50, "Incorrect Input Symbols"},
    {"writeffv n=13 i=12.0.345", 1, "Invalid Adapter Number: 13"},
    {"writeffv n=8 i=12.0.345", 71, "Command not supported on Adapter Number: 8"},
    {"listcna x y", 27, "listcna syntax error"},
    {"factorydefaults", 27, "factoryDefaults syntax error"},
    {"factorydefaults n=x", 57, "Non-Numeric Input"},
    {"factorydefaults x", 50, "Incorrect Input Symbols"},
    {"factorydefaults n=13", 1, "Invalid Adapter Number: 13"},
    {"factorydefaults n=1", 71, "factorydefaults is not supported on HBA 1"},
};

std::vector<std::string> Words(const char* text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

TEST_F(CnaSim, EverySyntaxErrorAndRefusal)
{
    const std::string kova = KovaState();
    const size_t writes = Journal("ffv write") + Journal("factory-defaults");
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.words);
        EXPECT_EQ(Run(Words(r.words)), r.code);
        EXPECT_EQ(WIN_Error, r.code);
        const std::string out = "\n" + Output();
        EXPECT_NE(out.find("\n" + std::string(r.line) + "\n"), std::string::npos) << out;
    }
    // Nothing reached the controllers or the adapters.
    EXPECT_EQ(KovaState(), kova);
    EXPECT_EQ(Journal("ffv write") + Journal("factory-defaults"), writes);
}

// ---- factory defaults ------------------------------------------------------------------------------

TEST_F(CnaSim, TorvikPortsOnBusZeroMarkOnlyTheirOwnAdapter)
{
    // cna1's boards become a two-port Torvik FC adapter on bus 0, where the converged functions found
    // through the management library also stand; cna2's boards are of no family served, so cna2's
    // controller is reset through its first converged function.
    for (uint32_t i : {0u, 1u}) {
        gAdapters[i].pciDeviceId = kTorvikFC;
        gAdapters[i].pciBusNumber = 0;
    }
    for (uint32_t i : {2u, 3u}) {
        gAdapters[i].pciDeviceId = kQuilletFcoe;
    }
    EXPECT_EQ(Run({"factorydefaults", "n=all"}), 80u);
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Executing setFactoryDefaultsSLI4\n"), 1u) << out;
    EXPECT_EQ(Count(out, "Executing setFactoryDefaultsSLI4viaKOVA\n"), 1u) << out;
    EXPECT_NE(out.find("Processing HBA: 2\nfactorydefaults has already executed on this adapter\n"
                       "factorydefaults status 80\n"),
              std::string::npos)
        << out;
    // cna1's converged functions are none of the Torvik adapter's ports, cna2's are reset.
    EXPECT_NE(out.find("Processing HBA: 7\nfactorydefaults is not supported on this adapter\n"), std::string::npos);
    EXPECT_NE(out.find("Processing HBA: 9\nExecuting setFactoryDefaultsSLI4viaKOVA\nfactorydefaults status 80\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Count(out, "factorydefaults has already executed on this adapter\n"), 4u);
    EXPECT_NE(out.find("2 adapter(s) are now offline and will exhibit inconsistent behavior\n"
                       "Please REBOOT the system now to activate factory default configuration\n"),
              std::string::npos);
    EXPECT_EQ(Journal("factory-defaults"), 1u);

    // One Torvik FC port: the offline lines.
    EXPECT_EQ(Run({"factorydefaults", "n=2"}), 80u);
    EXPECT_EQ(Output(), "HBA 2 is now offline and will exhibit inconsistent behavior\n"
                        "Please REBOOT the system now to activate factory default configuration\n");
    EXPECT_EQ(Journal("factory-defaults"), 2u);
}

TEST_F(CnaSim, ZandorPortsEachRunTheWholeSequence)
{
    for (uint32_t i : {0u, 1u}) {
        gAdapters[i].pciDeviceId = kZandor;
    }
    for (uint32_t i = 2; i < gTotalHBAs; ++i) {
        gAdapters[i].pciDeviceId = 0;
        gAdapters[i].cnaDeviceId = 0;
    }
    const size_t resets = Journal("attr=issue_reset");
    const size_t namesWritten = Journal("cmd=WRITE_NV");
    const uint32_t code = Run({"factorydefaults", "n=all"});
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Executing setFactoryDefaultsFC\n"), 2u) << out;
    EXPECT_EQ(Count(out, "already executed"), 0u);
    // Each port runs every step: its names restored, then its reset. The demo's FCoE functions hold no
    // boot region, so the boot-code step fails on both and the run ends in 91.
    EXPECT_EQ(Journal("cmd=WRITE_NV"), namesWritten + 2);
    EXPECT_EQ(Journal("attr=issue_reset"), resets + 2);
    EXPECT_EQ(code, 91u) << out;
    EXPECT_EQ(Count(out, "factorydefaults status 91\n"), 2u) << out;
    EXPECT_NE(out.find("factorydefaults failed on 2 supported adapter(s)\n"), std::string::npos) << out;
    // Only unsupported entries: nothing is supported.
    gAdapters[0].pciDeviceId = gAdapters[1].pciDeviceId = 0;
    EXPECT_EQ(Run({"factorydefaults", "n=all"}), 71u);
    EXPECT_NE(Output().find("No supported adapters found\n"), std::string::npos);
}

TEST_F(CnaSim, FailedControllerResetIsAFailure)
{
    KovaFault("Strandcore1/ResetFactoryDefaults count=* 14 1402 busy");
    EXPECT_EQ(Run({"factorydefaults", "n=11"}), 91u);
    EXPECT_EQ(Output(), "Executing setFactoryDefaultsSLI4viaKOVA\nfactorydefaults error 91 on HBA 11\n");
    EXPECT_EQ(Run({"factorydefaults", "n=all"}), 91u);
    const std::string out = Output();
    EXPECT_NE(out.find("factorydefaults failed on 1 supported adapter(s)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("offline"), std::string::npos);
}

}  // namespace

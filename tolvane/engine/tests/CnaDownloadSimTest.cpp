// The converged download inside the simulated server (cnadl.srv): ".ufi" files from the generator
// go through the dispatch, the generation, vendor and revision checks and the libkova stand-in's
// flash upgrade, whose codes come back as the utility's command errors; refused files never reach
// the upgrade.
#include "AdapterList.h"
#include "Download.h"
#include "ImageGen.h"
#include "Kal.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using simimages::UfiCorruption;
using simimages::UfiSpec;

// Adapter indexes: the driver port first, as the list keeps them, then the converged functions.
constexpr uint32_t kQuilletFcoe = 0;
constexpr uint32_t kQuillet = 1;
constexpr uint32_t kPellan = 2;

class CnaDownload : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::array<char, 256> service{}, hierarchy{};
        ASSERT_EQ(KAL_KOVA_Init(service.data(), hierarchy.data()), 0);
        gKOVA = 1;
        std::array<uint32_t, KAL_MIN_ARRAY> tags{};
        uint32_t count = KAL_MIN_ARRAY;
        ASSERT_EQ(KAL_EnumerateStrandcores(&count, tags.data()), 0);
        ASSERT_EQ(count, 2u);
        gCB_Strandcore.clear();
        for (uint32_t i = 0; i < count; ++i) {
            StrandcoreEntry c;
            c.tag = static_cast<KovaTag>(tags[i]);
            NicFunctionEntry nic{};
            nic.record.pciConfig[8] = i == 0 ? 0x10 : 0x02;  // the NIC function's revision id
            nic.record.pciConfigRead = 1;
            c.nicFunctions.push_back(nic);
            gCB_Strandcore.push_back(std::move(c));
        }
        gBeCount = count;
        AdapterListEntry fcoe{};
        fcoe.pciDeviceId = 0x0714;
        fcoe.pciVendorId = 0x10DF;
        fcoe.functionFlags = 0x28;
        fcoe.controllerIndex = 0;
        gAdapters = {fcoe, Nic(0x0710, 0), Nic(0x0720, 1)};
        gAdapterCount = 1;
        gTotalHBAs = 3;
        char tmpl[] = "/tmp/cnadl-ufi-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        KAL_KOVA_Exit();
        gKOVA = 0;
        gAdapters.clear();
        gCB_Strandcore.clear();
        gBeCount = 0;
        std::filesystem::remove_all(dir_);
    }

    static AdapterListEntry Nic(uint32_t device, uint32_t controller)
    {
        AdapterListEntry e{};
        e.cnaDeviceId = device;
        e.cnaVendorId = 0x10DF;
        e.cnaValuesRead = kCnaIdsRead | kCnaLocationRead;  // as discovery read them
        e.functionFlags = 0x22;
        e.controllerIndex = controller;
        return e;
    }

    std::string Ufi(UfiSpec s, const char* name)
    {
        s.vendorId = 0x10DF;
        std::string p = dir_ + "/" + name;
        EXPECT_TRUE(simimages::WriteFile(p, simimages::MakeUfi(s)));
        return p;
    }
    static UfiSpec Quillet(uint8_t asic = 0x11, const char* build = "3 11.4.100.2")
    {
        UfiSpec s;
        s.generation = 3;
        s.buildString = build;
        s.deviceId = 0x0714;
        s.asicRevision = asic;
        return s;
    }

    uint32_t Download(uint32_t which, const std::string& path, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        uint32_t r = UpdateWispenFirmwareWithFeedback(which, path.c_str(), nullptr, nullptr);
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = text;
        }
        return r;
    }

    static std::string OnFlash(uint32_t controller)
    {
        std::array<char, 32> version{};
        KalPropertyRequest req{"FirmwareVersionOnFlash", version.data(), version.size()};
        EXPECT_EQ(KAL_GetStringProperties(gCB_Strandcore[controller].tag, 1, &req), 0);
        return version.data();
    }

    std::string dir_;
};

TEST_F(CnaDownload, LibraryCodesBecomeCommandErrors)
{
    std::string good = Ufi(Quillet(), "fw.ufi");
    std::string out;
    // Codes of the fixture's upgrade, in order; then the upgrade succeeds plainly.
    struct Step {
        uint32_t command;
        const char* line;
    } steps[] = {
        {80, "DownloadCNAImage rmStatus 247 cluStatus 80\n"}, {31, "DownloadCNAImage rmStatus 64 cluStatus 31\n"},
        {87, "DownloadCNAImage rmStatus 169 cluStatus 87\n"}, {90, "DownloadCNAImage rmStatus 203 cluStatus 90\n"},
        {89, "DownloadCNAImage rmStatus 209 cluStatus 89\n"}, {71, "DownloadCNAImage rmStatus 2 cluStatus 71\n"},
        {31, "DownloadCNAImage rmStatus 244 cluStatus 31\n"}, {141, "DownloadCNAImage rmStatus 114 cluStatus 141\n"},
        {0, "DownloadCNAImage rmStatus 0 cluStatus 0\n"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(Download(kQuillet, good, &out), s.command);
        EXPECT_EQ(WIN_Error, s.command);
        EXPECT_EQ(out, s.line);
    }
    EXPECT_EQ(OnFlash(0), "11.4.100.2");
}

TEST_F(CnaDownload, CorruptFilesAreRefusedBeforeTheUpgrade)
{
    struct Case {
        const char* name;
        UfiSpec spec;
        uint32_t command;
    };
    UfiSpec pellanFile = Quillet(0x11, "4 12.0.1.1");
    UfiSpec oldAsic = Quillet(0x0F);
    UfiSpec longer = Quillet();
    longer.corruption = UfiCorruption::Long;
    UfiSpec shorter = Quillet();
    shorter.corruption = UfiCorruption::Short;
    UfiSpec tiny = Quillet();
    tiny.corruption = UfiCorruption::TinyFile;
    UfiSpec noGeneration = Quillet(0x11, "7 1.1.1.1");
    Case cases[] = {
        {"gen4.ufi", pellanFile, 70},   {"asic.ufi", oldAsic, 70},     {"long.ufi", longer, 141},
        {"short.ufi", shorter, 141},    {"tiny.ufi", tiny, 141},        {"nogen.ufi", noGeneration, 70},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Download(kQuillet, Ufi(c.spec, c.name), &out), c.command) << c.name;
        EXPECT_EQ(WIN_Error, c.command) << c.name;
    }
    EXPECT_EQ(Download(kQuillet, dir_ + "/missing.ufi"), 141u);
    EXPECT_EQ(OnFlash(0), "11.1.1.1");
    // Nothing reached the upgrade: its first scripted code is still the next one.
    EXPECT_EQ(Download(kQuillet, Ufi(Quillet(), "fw.ufi")), 80u);
}

TEST_F(CnaDownload, PellanTakesFilesUpToItsRevision)
{
    UfiSpec s;
    s.generation = 4;
    s.buildString = "4 12.0.193.15";
    s.deviceId = 0x0724;
    s.asicRevision = 1;
    EXPECT_EQ(Download(kPellan, Ufi(s, "old.ufi")), 70u);
    EXPECT_EQ(OnFlash(1), "12.0.1.1");
    s.asicRevision = 3;
    EXPECT_EQ(Download(kPellan, Ufi(s, "new.ufi")), 0u);
    EXPECT_EQ(OnFlash(1), "12.0.193.15");
}

TEST_F(CnaDownload, UnreadableRevisionRefusesTheDownload)
{
    // The FCoE port's revision comes from the PCI configuration read, which fails here (the linked
    // library does not offer it): the checks would otherwise compare the file with a revision of 0.
    std::string out;
    EXPECT_EQ(Download(kQuilletFcoe, Ufi(Quillet(), "fw.ufi"), &out), 64u);
    EXPECT_EQ(out, "DownloadCNAImage rmStatus 1 cluStatus 64\n");
    EXPECT_EQ(OnFlash(0), "11.1.1.1");
}

} // namespace

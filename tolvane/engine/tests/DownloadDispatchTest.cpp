// Download dispatch: file kinds from the name's extension, script line ends, and which file kinds
// each adapter class refuses before anything is opened or sent.
#include "AdapterList.h"
#include "Download.h"
#include "FrontEndGlobals.h"
#include "ImageGen.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

TEST(ImageFileKind, ExtensionsAnywhereInTheFileNameTheLaterKindWinning)
{
    struct Case {
        const char* name;
        int kind;
    } cases[] = {
        {"fw.all", 1},           {"FW.ALL", 1},          {"a.dwc", 2},        {"a.DWC", 2},
        {"a.bwc", 3},            {"a.fwc", 4},           {"a.FWC", 4},        {"x.ufi", 10},
        {"x.UFI", 10},           {"x.grp", 14},          {"x.GRP", 14},       {"fw.all.grp", 14},
        {"fw.grp.all", 14},      {"FW.Dwc", 0},          {"x.Ufi", 0},        {"fw.prg", 0},
        {"noext", 0},            {"/img.ufi/fw.bin", 0}, {"/a.grp/fw", 0},    {"dir/fw.ufi", 10},
        {"fw.ufi.bak", 10},      {".ufi", 10},           {"", 0},             {"fw.dwc.all", 2},   {"fw.all.bwc.FWC", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetImageFileKind(c.name), c.kind) << c.name;
    }
    EXPECT_EQ(GetImageFileKind(nullptr), 0);
}

TEST(ImageFileKind, ScriptLineEndsOnlyAreStripped)
{
    EXPECT_EQ(StripLineEnd("fw.ufi\r\n"), "fw.ufi");
    EXPECT_EQ(StripLineEnd("fw.ufi\n"), "fw.ufi");
    EXPECT_EQ(StripLineEnd("fw.ufi"), "fw.ufi");  // the last character stays
    EXPECT_EQ(StripLineEnd("fw.uf i "), "fw.uf i ");
    EXPECT_EQ(StripLineEnd(nullptr), "");
}

AdapterListEntry Port(uint16_t device, uint32_t flags = 0)
{
    AdapterListEntry e{};
    e.pciDeviceId = device;
    e.pciVendorId = 0x10DF;
    e.functionFlags = flags;
    e.controllerIndex = kNoController;
    return e;
}

AdapterListEntry Function(uint32_t device, uint32_t flags)
{
    AdapterListEntry e{};
    e.cnaDeviceId = device;
    e.cnaVendorId = 0x19A2;
    e.cnaValuesRead = kCnaIdsRead | kCnaLocationRead;  // as discovery read them
    e.functionFlags = flags;
    return e;
}

// Adapters: 0 a Fibre Channel port, 1 a Torvik FC port, 2 a sixth-generation Torvik port, 3 a
// Quillet FCoE port, 4 a Torvik FCoE port; converged functions 5 Quillet NIC, 6 Torvik NIC.
class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override
    {
        gAdapters = {Port(0xF100),         Port(0xE200),         Port(0xE300), Port(0x0714, 0x28),
                     Port(0xE260, 0x28),   Function(0x0710, 0x22), Function(0xE220, 0x22)};
        gAdapterCount = 5;
        gTotalHBAs = 7;
        gKOVA = 0;
        gScript = 0;
        WIN_Error = 0;
        char tmpl[] = "/tmp/cnadl-dispatch-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        gAdapters.clear();
        gAdapterCount = gTotalHBAs = 0;
        gScript = 0;
        std::filesystem::remove_all(dir_);
    }
    std::string File(const std::string& name, const simimages::Bytes& bytes)
    {
        std::string p = dir_ + "/" + name;
        EXPECT_TRUE(simimages::WriteFile(p, bytes));
        return p;
    }
    uint32_t Run(uint32_t adapter, const std::string& name, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        uint32_t r = UpdateWispenFirmwareWithFeedback(adapter, name.c_str(), nullptr, nullptr);
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = text;
        }
        return r;
    }
    std::string dir_;
};

TEST_F(Dispatch, KindsTheAdapterClassCannotTakeAreRefusedWith70)
{
    struct Case {
        uint32_t adapter;
        const char* name;
    } cases[] = {
        {0, "missing.ufi"},  // a Fibre Channel port takes no ".ufi", and the file is not opened
        {1, "missing.ufi"},  // nor does a Torvik port
        {4, "missing.ufi"},  // nor a Torvik converged function
        {6, "missing.UFI"},
        {0, "missing.grp"},  // ".grp" only for the Torvik family
        {3, "missing.grp"},
        {5, "missing.all"},  // a converged function outside the Torvik family takes only ".ufi"
        {5, "missing.grp"},
        {1, "missing.all"},  // Fibre Channel files are not for the Torvik family
        {2, "missing.dwc"},
        {6, "missing.prg"},
    };
    for (const auto& c : cases) {
        WIN_Error = 0;
        std::string out;
        EXPECT_EQ(Run(c.adapter, dir_ + "/" + c.name, &out), 70u) << c.adapter << " " << c.name;
        EXPECT_EQ(WIN_Error, 70u);
        EXPECT_EQ(out, "");
    }
}

TEST_F(Dispatch, ConvergedDownloadNeedsTheManagementLibrary)
{
    std::string out;
    EXPECT_EQ(Run(5, dir_ + "/fw.ufi", &out), 72u);
    EXPECT_EQ(WIN_Error, 72u);
    EXPECT_EQ(out, "KOVA not available\n");
    EXPECT_EQ(Run(3, dir_ + "/fw.ufi", &out), 72u);
}

TEST_F(Dispatch, ScriptLineEndDoesNotHideTheExtension)
{
    std::string out;
    gScript = 1;
    EXPECT_EQ(Run(5, dir_ + "/fw.ufi\r\n", &out), 72u);  // reached the converged download
    gScript = 0;
    // Outside a script the name stands as given: its extension is still found inside it.
    EXPECT_EQ(Run(5, dir_ + "/fw.ufi\r\n", &out), 72u);
}

TEST_F(Dispatch, ObjectFileFailingItsHeaderCheckIsRefused)
{
    simimages::GrpSpec bad;
    bad.corruption = simimages::GrpCorruption::BadMagic;
    std::string out;
    EXPECT_EQ(Run(1, File("bad.grp", simimages::MakeGrp(bad)), &out), 70u);
    EXPECT_EQ(WIN_Error, 70u);
    EXPECT_EQ(out, "FFS_VerifyFirmware rmStatus C2 cluStatus 70\n");

    simimages::GrpSpec g6;
    g6.sixthGeneration = true;
    std::string g6path = File("g6.grp", simimages::MakeGrp(g6));
    EXPECT_EQ(Run(1, g6path, &out), 70u);  // a sixth-generation file on an older Torvik port
    simimages::GrpSpec older;
    EXPECT_EQ(Run(2, File("old.grp", simimages::MakeGrp(older)), &out), 70u);
}

TEST_F(Dispatch, ObjectDownloadWithoutAReachableAdapterFails)
{
    // The header passes; the board cannot be reached here, so the write is reported as failed.
    simimages::GrpSpec g6;
    g6.sixthGeneration = true;
    std::string out;
    EXPECT_EQ(Run(2, File("g6.grp", simimages::MakeGrp(g6)), &out), 7u);
    EXPECT_EQ(WIN_Error, 7u);
    EXPECT_EQ(out, "FFS_DownloadFirmware rmStatus 2 cluStatus 7\n");
}

} // namespace

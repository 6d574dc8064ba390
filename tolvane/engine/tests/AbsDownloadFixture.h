// The absolute-download tests' fixture inside absdl.srv: the adapter list made the way the Fibre
// Channel download tests make it (the library lists only converged FCoE functions), generated files
// written into the server's state directory, and the adapters' absolute areas and wakeup records.
#ifndef TOLVANE_TESTS_ABS_DOWNLOAD_FIXTURE_H
#define TOLVANE_TESTS_ABS_DOWNLOAD_FIXTURE_H

#include "AdapterList.h"
#include "Download.h"
#include "ImageAuth.h"
#include "ImageGen.h"
#include "SimServerFixture.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace absdl {

using simimages::AifSpec;
using simimages::AllCorruption;
using simimages::AllSpec;
using simimages::Bytes;
using simserver::Count;
using simserver::ReadFile;
using simserver::WriteFile;

inline constexpr uint32_t kTestKeySeed = 7;
inline constexpr uint32_t kBase = 0x00100000;

// Host of each board, for the tests that reach the adapters beneath the library.
inline std::vector<int> gBoardHost;

class AbsDownloadSim : public ::testing::Test {
protected:
    uint32_t hba = UINT32_MAX;  // family 0xFE00
    uint32_t rv = UINT32_MAX;   // family 0xF180
    std::string state;

    void SetUp() override
    {
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::ListBoards();
        ASSERT_EQ(boards.size(), 2u);
        const auto n = static_cast<uint32_t>(boards.size());
        gBoardHost.assign(n, -1);
        for (uint32_t i = 0; i < n; ++i) {
            AdapterListEntry& e = gAdapters[i];
            if (boards[i].a_busid == 6) {
                e.jedecId = 0x0577;  // family 0xFE00
                hba = i;
                gBoardHost[i] = 0;
            } else {
                e.jedecId = 0x1004;
                e.pciDeviceId = 0xF180;  // family 0xF180
                rv = i;
                gBoardHost[i] = 1;
            }
        }
        ASSERT_NE(hba, UINT32_MAX);
        ASSERT_NE(rv, UINT32_MAX);
        WIN_Error = 0;
        InstallKeys(0600);
    }

    void TearDown() override { gAdapters.clear(); }

    // The generated test key chain as the root-only key table the utility reads.
    void InstallKeys(mode_t mode)
    {
        ::mkdir("/etc/tolvane", 0700);
        WriteFile(kKekTableFile, simimages::KekTableText(simimages::MakeTestKeyChain(kTestKeySeed)));
        ASSERT_EQ(::chmod(kKekTableFile, mode), 0);
        ReloadKekTable(kKekTableFile);
    }

    static std::string Key(int generation) { return "TEST-KEK-7-GEN" + std::to_string(generation); }

    std::string Journal() const { return ReadFile(state + "/journal"); }
    std::string Region4(const std::string& adapter) const
    {
        return ReadFile(state + "/adapters/" + adapter + "/region-4.bin");
    }
    std::string Area(const std::string& adapter, uint32_t base = kBase) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/area-%08x.bin", base);
        return ReadFile(state + "/adapters/" + adapter + "/flash" + name);
    }
    void Faults(const std::string& rules) { WriteFile(state + "/faults", rules); }

    std::string File(const Bytes& b, const std::string& name)
    {
        const std::string path = state + "/" + name;
        WriteFile(path, std::string(b.begin(), b.end()));
        return path;
    }

    static uint32_t Download(uint32_t adapter, const std::string& path)
    {
        return UpdateWispenFirmwareWithFeedback(adapter, path.c_str(), nullptr, nullptr);
    }

    // The image bytes of record `n` of an absolute file as the adapter keeps them (word order).
    static std::string AreaBytes(const Bytes& file, size_t recordOffset)
    {
        const uint32_t ro = simimages::GetBE32(file, recordOffset + 20);
        std::string out(ro, '\0');
        for (uint32_t i = 0; i < ro; ++i)
            out[i ^ 3] = static_cast<char>(file[recordOffset + 128 + i]);
        return out;
    }

    // A signed relative image for the signed-only adapter.
    static Bytes SignedPrg(uint8_t type, uint8_t id, const std::string& kek, uint32_t seed = 3)
    {
        simimages::PrgSpec p;
        p.type = type;
        p.id = id;
        p.ver = 0x20;
        p.dataSize = 400;
        p.signedImage = !kek.empty();
        p.kekId = kek;
        p.seed = seed;
        return simimages::MakePrg(p);
    }
};

}  // namespace absdl

#endif

// Pieces of the tests that run inside simhost: the server's state directory and its files (journal,
// faults, adapter state), and the utility's adapter records made from the boards the library finds.
#ifndef TOLVANE_TESTS_SIM_SERVER_FIXTURE_H
#define TOLVANE_TESTS_SIM_SERVER_FIXTURE_H

#include "AdapterList.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <libvoska_api.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simserver {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// How often `what` stands in `text`.
inline size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The server's state directory; empty outside simhost.
inline std::string StateDir()
{
    const char* s = std::getenv("SIMHOST_STATE");
    return s != nullptr ? s : "";
}

// Names in `dir` that lead to what is no regular file: a FIFO without a writer (an open that waits
// for one waits for ever), a directory and a link to /dev/zero. A case that opens them runs under
// alarm(), a real time limit.
inline std::vector<std::string> NoRegularFiles(const std::string& dir)
{
    const std::vector<std::string> paths = {dir + "/odd-fifo", dir + "/odd-dir", dir + "/odd-zero"};
    if (::access(paths[0].c_str(), F_OK) != 0) {
        ::mkfifo(paths[0].c_str(), 0600);
        ::mkdir(paths[1].c_str(), 0700);
        ::symlink("/dev/zero", paths[2].c_str());
    }
    return paths;
}

// The boards the library finds (at most eight).
inline std::vector<vsk_brdinfo> Boards()
{
    std::vector<vsk_brdinfo> boards(8);
    const uint32_t n = VSK_InitDiagEnv(boards.data(), static_cast<uint32_t>(boards.size()));
    boards.resize(n < boards.size() ? n : boards.size());
    return boards;
}

// The utility's record of a board as far as the library tells it: PCI ids, with the mailbox data
// size of the boards of these servers.
inline void FillFromBoard(AdapterListEntry& e, const vsk_brdinfo& board)
{
    e.pciDeviceId = static_cast<uint16_t>(board.a_pci >> 16);
    e.pciVendorId = static_cast<uint16_t>(board.a_pci & 0xFFFF);
    e.mailboxDataSize = 2048;
}

// The utility's adapter list made of the boards the library finds, one record each in board order,
// all of them Fibre Channel ports; the boards.
inline std::vector<vsk_brdinfo> ListBoards()
{
    const std::vector<vsk_brdinfo> boards = Boards();
    gAdapters.assign(boards.size(), AdapterListEntry{});
    for (size_t i = 0; i < boards.size(); ++i)
        FillFromBoard(gAdapters[i], boards[i]);
    gAdapterCount = gTotalHBAs = static_cast<uint32_t>(boards.size());
    return boards;
}

// The two boards of a server with one SLI-3 Fibre Channel port and one SLI-4 FCoE function, told
// apart by the SLI mode the driver reports: the function recorded as a converged FCoE function, the
// port (which the library keeps only for its converged device id) as a plain port of the Zandor
// family. Call after ListBoards().
inline void SplitBySliMode(uint32_t& sli3, uint32_t& sli4)
{
    sli3 = sli4 = UINT32_MAX;
    for (uint32_t i = 0; i < gAdapters.size(); ++i) {
        VSKDRVINFO info{};
        info.drvInfoVer = 4;
        ASSERT_EQ(VSK_GetDrvInfo(i, &info), 0u);
        AdapterListEntry& e = gAdapters[i];
        e.sli4 = info.sliMode == 4 ? 1 : 0;
        if (e.sli4) {
            sli4 = i;
            e.functionFlags = kFunctionCNA | kFunctionFCoE;
        } else {
            sli3 = i;
            e.pciDeviceId = 0xF100;
        }
    }
    ASSERT_NE(sli3, UINT32_MAX);
    ASSERT_NE(sli4, UINT32_MAX);
}

// The set-up the Fibre Channel tests inside simhost share: the state directory, the utility's list of
// the server's two boards, the command error code cleared; the list emptied after each case. A
// fixture's own SetUp calls this one first and returns on its failure.
class FcServerTest : public ::testing::Test {
protected:
    std::string state;
    std::vector<vsk_brdinfo> boards;

    void SetUp() override
    {
        state = StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        boards = ListBoards();
        ASSERT_EQ(boards.size(), 2u);
        WIN_Error = 0;
    }

    void TearDown() override { gAdapters.clear(); }

    std::string Journal() const { return ReadFile(state + "/journal"); }
    void Faults(const std::string& rules) { WriteFile(state + "/faults", rules); }
};

// FcServerTest on a server with one SLI-3 Fibre Channel port and one SLI-4 FCoE function
// (SplitBySliMode).
class SliLevelsServerTest : public FcServerTest {
protected:
    uint32_t fc = UINT32_MAX;   // the SLI-3 port
    uint32_t cna = UINT32_MAX;  // the SLI-4 FCoE function

    void SetUp() override
    {
        FcServerTest::SetUp();
        if (!HasFatalFailure())
            SplitBySliMode(fc, cna);
    }
};

}  // namespace simserver

#endif

// The pure parts of the displays and of READNVLOG (header layout, read blocks, the readable bound,
// the log lines, stored image names), and the refusals only an adapter list built in memory shows.
#include "Display.h"
#include "FrontEndFixture.h"
#include "ImageNames.h"
#include "NvLog.h"
#include "diaglib.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

TEST(PciHeader, EveryFieldFromItsOffsetAndWidth)
{
    // Byte i holds i: a field read from a wrong offset, width or byte order shows another value.
    std::array<uint8_t, kPciHeaderBytes> config{};
    std::iota(config.begin(), config.end(), uint8_t{0});
    EXPECT_EQ(FormatPciHeader(config),
              "Vendor ID:            0x0100        Device ID:            0x0302\n"
              "Command:              0x0504        Status:               0x0706\n"
              "Revision ID:          0x08          Prog If:              0x09\n"
              "Subclass:             0x0A          Base Class:           0x0B\n"
              "Cache Line Size:      0x0C          Latency Timer:        0x0D\n"
              "Header Type:          0x0E          Built In Self Test:   0x0F\n"
              "Base Address 0:       0x13121110    Base Address 1:       0x17161514\n"
              "Base Address 2:       0x1B1A1918    Base Address 3:       0x1F1E1D1C\n"
              "Base Address 4:       0x23222120    Base Address 5:       0x27262524\n"
              "CIS:                  0x2B2A2928    SubVendor ID:         0x2D2C\n"
              "SubSystem ID:         0x2F2E        ROM Base Address:     0x33323130\n"
              "Interrupt Line:       0x3C          Interrupt Pin:        0x3D\n"
              "Minimum Grant:        0x3E          Maximum Latency:      0x3F\n"
              "Capabilities Ptr:     0x34\n");
}

TEST(NvLogBlocks, StatusAndReadCommands)
{
    MailboxBuf mb;
    mb.bytes.fill(0xAA);
    BuildNvLogStatus(mb.span());
    EXPECT_EQ(mb.bytes[1], 0x37);
    EXPECT_EQ(std::count(mb.bytes.begin(), mb.bytes.end(), 0), static_cast<long>(mb.bytes.size() - 1));

    mb.bytes.fill(0xAA);
    BuildNvLogRead(mb.span(), 240, 10);
    EXPECT_EQ(mb.bytes[1], 0x3A);
    EXPECT_EQ(GetHalf(mb.bytes, 4), 240);
    EXPECT_EQ(mb.bytes[6], 10);
    EXPECT_EQ(mb.bytes[7], 0x47);
    EXPECT_EQ(mb.bytes[8], 0);
    // The offset keeps to its 12 bits and a piece to what the block brings back.
    BuildNvLogRead(mb.span(), 0x1F78, 200);
    EXPECT_EQ(GetHalf(mb.bytes, 4), 0xF78);
    EXPECT_EQ(mb.bytes[6], 120);
}

TEST(NvLogBlocks, ReadableBytesStopWhereTheOffsetEnds)
{
    struct Case {
        uint32_t size, readable;
    };
    for (const Case& c : {Case{0, 0}, Case{250, 250}, Case{4096, 4096}, Case{4097, 4096}, Case{0xFFFFFFF0, 4096},
                          Case{0xFFFFFFFF, 4096}}) {
        EXPECT_EQ(NvLogReadableBytes(c.size), c.readable) << c.size;
    }
}

TEST(NvLogBlocks, OneLineOfFiveWordsPerStartedGroup)
{
    std::array<uint8_t, 120> data{};
    for (size_t i = 0; i < data.size(); i += 4) {
        data[i] = static_cast<uint8_t>(i / 4);
        data[i + 3] = 0xE0;
    }
    EXPECT_EQ(FormatNvLogPiece(data, 10), "e0000000   e0000001   e0000002   e0000003   e0000004\n");
    EXPECT_EQ(FormatNvLogPiece(data, 0), "");
    const std::string all = FormatNvLogPiece(data, 120);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 6);
    EXPECT_EQ(all.substr(all.rfind("e000"), 8), "e000001d");
    EXPECT_EQ(FormatNvLogPiece(data, 21).size(), 2 * all.size() / 6);
}

TEST(ImageNames, StoredBytesAreCutAtTheirEnd)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool asStored;
        const char* expected;
    };
    const Case cases[] = {
        {"words reversed", std::string("F QZ.2 W0.08\0\0" "5.", 16) + std::string(8, '\0'), false, "ZQ FW 2.80.0.5"},
        {"line feed ends", std::string("abc\ndef", 7) + std::string(17, 'x'), true, "abc"},
        {"twenty-four characters", std::string(24, 'N'), true, "NNNNNNNNNNNNNNNNNNNNNNN"},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, kImageNameBytes> bytes{};
        std::copy_n(c.bytes.begin(), std::min(c.bytes.size(), bytes.size()), bytes.begin());
        std::array<char, kImageNameBytes> out{};
        NameFromStoredBytes(bytes, c.asStored, out);
        EXPECT_STREQ(out.data(), c.expected) << c.name;
    }
}

TEST(ImageNames, CopiesAndTypeNames)
{
    LOAD_LIST_ENTRY entry{};
    std::array<char, kImageNameBytes> out{};
    std::memset(&entry.progId, 0xFF, 4);
    GetImageName_new(0, entry, 1, out);
    EXPECT_STREQ(out.data(), "Available");
    entry.progId.Type = 2;
    entry.progId.Rev = 1;
    std::memset(entry.description, 'd', sizeof entry.description);
    GetImageName_new(0, entry, 1, out);
    EXPECT_EQ(std::string(out.data()), std::string(23, 'd'));

    std::array<char, 32> text{};
    PROG_ID id{};
    id.Type = 3;
    GetImageDescription(id, text);
    EXPECT_STREQ(text.data(), "Boot BIOS");
    id.Type = 14;
    GetImageDescription(id, text);
    EXPECT_STREQ(text.data(), "SLI-3 Overlay");
    id.Type = 10;  // no name: the text stays
    GetImageDescription(id, text);
    EXPECT_STREQ(text.data(), "SLI-3 Overlay");
}

// Refusals that the program's own discovery never shows: an entry that is neither a board nor a
// converged function, a converged entry without the management library, and an empty list.
using DisplayRefusals = FrontEndTest;

TEST_F(DisplayRefusals, PciDataNeedsABoardOrAConvergedFunction)
{
    MakeList(1, {0x00, 0x22});
    EXPECT_EQ(Run({"pcidata", "n=2"}), 71u);
    EXPECT_EQ(Output(), "Command not supported on Adapter Number: 2\n");
    EXPECT_EQ(Run({"pcidataext", "n=3"}), 72u);
    EXPECT_EQ(Output(), "KOVA not available\n");
    EXPECT_EQ(WIN_Error, 72u);
}

TEST_F(DisplayRefusals, EmptyList)
{
    EXPECT_EQ(Run({"listhba"}), 45u);
    EXPECT_EQ(Output(), "No Vantry adapter detected in the system\n");
    EXPECT_EQ(Run({"hbaattr"}), 45u);
    EXPECT_EQ(Output(), "No Vantry adapter detected in the system\n");
}

TEST_F(DisplayRefusals, ConvergedEntriesListOnlyWithControllers)
{
    // Without a controller list the converged entries have no summary line and no record.
    MakeList(0, {0x24, 0x22});
    EXPECT_EQ(Run({"listhba"}), 0u);
    EXPECT_EQ(Output(), "");
}

}  // namespace

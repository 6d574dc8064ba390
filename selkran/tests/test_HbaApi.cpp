// The pure pieces of the HBA API discovery path: configuration lines, attribute texts, port
// copies and texts, and the matching rules of the sysfs search.
#include "FcHba.h"
#include "HbaLibrary.h"
#include "PciLocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(HbaConfLine, SeparatorsCommentsAndPathCleaning) {
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"com.vantry\t/usr/lib64/libvtsdm.so", true, "com.vantry", "/usr/lib64/libvtsdm.so"},
        {"com.vantry   /usr/lib/libvtsdm.so  \r", true, "com.vantry", "/usr/lib/libvtsdm.so"},
        {"com.vantry \t /usr/lib/lib_x.so", true, "com.vantry ", "/usr/lib/lib_x.so"},  // the tab separates
        // A path ends at its first character that is not a letter, digit, '.', '/' or '_'.
        {"com.other\t/usr/lib/libhba-x86_64.so", true, "com.other", "/usr/lib/libhba"},
        {"name with\tblank", true, "name with", "blank"},  // the tab separates first
        {"# com.vantry\t/usr/lib/libvtsdm.so", false, "", ""},
        {"", false, "", ""},
        {"onlyoneword", false, "", ""},
        {"\t/usr/lib/libvtsdm.so", false, "", ""},
        {"com.vantry\t", false, "", ""},
        {"com.vantry\t-", false, "", ""},  // nothing of the path is left
        {"com.vantry\t/usr/lib/libvtsdm.so\nrest", true, "com.vantry", "/usr/lib/libvtsdm.so"},
    };
    for (const Case& c : cases) {
        std::string name, path;
        EXPECT_EQ(ParseHbaConfLine(c.line, name, path), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.line;
            EXPECT_EQ(path, c.path) << c.line;
        }
    }
    // Names of 64 characters and paths of 256 do not fit the table.
    std::string name, path;
    EXPECT_FALSE(ParseHbaConfLine(std::string(64, 'n') + "\t/lib/x.so", name, path));
    EXPECT_TRUE(ParseHbaConfLine(std::string(63, 'n') + "\t/lib/x.so", name, path));
    EXPECT_FALSE(ParseHbaConfLine("n\t/" + std::string(255, 'p'), name, path));
    EXPECT_TRUE(ParseHbaConfLine("n\t/" + std::string(254, 'p'), name, path));
}

TEST(HbaAttributeText, TrimsTheEndAndCollapsesBlanks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Vantry    ", "Vantry"},
        {"ZQ  10Gb   2-port ", "ZQ 10Gb 2-port"},
        {"v1.0~\x7f\x01", "v1.0"},  // '~', DEL and control characters end no text
        {"ab\xc3\xa9", "ab"},      // nor do bytes above 0x7F
        {" ", " "},                // the first character is never dropped
        {"  lead", " lead"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.in);
        TrimAttributeText(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(HbaPort, CopiesKeepUnsupportedCountersAndTexts) {
    HBA_PORTATTRIBUTES a{};
    for (int i = 0; i < 8; ++i) {
        a.PortWWN.wwn[i] = static_cast<uint8_t>(0x10 + i);
        a.NodeWWN.wwn[i] = 0xEE;
    }
    a.PortFcId = 0x010400;
    a.PortType = 5;
    a.PortState = 6;
    a.PortSpeed = 0x14;
    std::snprintf(a.PortSymbolicName, sizeof a.PortSymbolicName, "port 0");
    std::memset(a.OSDeviceName, 'x', sizeof a.OSDeviceName);  // filled to the last byte
    FcHbaPort port;
    CopyPortAttributes(port, a, 3);
    EXPECT_EQ(PortWwnText(port), "10:11:12:13:14:15:16:17");
    EXPECT_EQ(port.index, 3u);
    EXPECT_EQ(port.OSDeviceName, std::string(256, 'x'));
    EXPECT_EQ(PortSpeedText(port.PortSpeed), "10 GB");
    EXPECT_EQ(PortStateText(port.PortState), "Link Down");
    EXPECT_EQ(PortTypeText(port.PortType), "Fabric");

    HBA_PORTSTATISTICS s{};
    s.TxFrames = 7;
    s.DumpedFrames = -1;
    s.InvalidCRCCount = -1;
    port.statistics.InvalidCRCCount = 12;
    CopyPortStatistics(port, s);
    EXPECT_EQ(port.statistics.TxFrames, 7);
    EXPECT_EQ(port.statistics.DumpedFrames, 0);     // a new port keeps 0
    EXPECT_EQ(port.statistics.InvalidCRCCount, 12);  // and an older value stays

    FcHbaPort sample;
    FillSamplePort(sample, 1);
    EXPECT_EQ(FabricNameText(sample), "FB:FB:FB:FB:FB:FB:FB:FB");
    EXPECT_EQ(sample.statistics.SecondsSinceLastReset, 1);
    EXPECT_EQ(sample.statistics.InvalidCRCCount, 15);
}

TEST(HbaPort, SpeedStateAndTypeTexts) {
    EXPECT_EQ(PortSpeedText(0x24), "16 GB");
    EXPECT_EQ(PortSpeedText(0x14), "10 GB");  // the 10 GB bit before the 8 GB bit
    EXPECT_EQ(PortSpeedText(0x8001), "Not Negotiated");
    EXPECT_EQ(PortSpeedText(0x18), "8 GB");
    EXPECT_EQ(PortSpeedText(0), "Unknown");
    EXPECT_EQ(PortStateText(2), "Online");
    EXPECT_EQ(PortStateText(9), "Unknown");
    EXPECT_EQ(PortTypeText(21), "Point to Point");
    EXPECT_EQ(PortTypeText(4), "Unknown");
}

TEST(HbaHandles, DecodingWithoutLoadedLibraries) {
    uint32_t index = 99;
    HBA_HANDLE own = 99;
    EXPECT_EQ(HbaDecodeHandle(32u << 16 | 1, &index, &own), 3);
    EXPECT_EQ(HbaDecodeHandle(0x00010001, &index, &own), 1);  // no library loaded at index 1
    EXPECT_EQ(HbaGetAdapterAttributes(32u << 16, nullptr), 3u);
    EXPECT_EQ(HbaOpenAdapter("nobody"), 0u);
    char name[64];
    EXPECT_EQ(HbaGetAdapterName(0, name), 6);
    EXPECT_EQ(HbaGetVersion(), 1u);
}

TEST(PciSearch, PathRuleAndLineCount) {
    struct PathCase {
        const char* path;
        uint8_t segment, bus, function;
        bool match;
    };
    const PathCase paths[] = {
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.4/subsystem_vendor", 0, 5, 4, true},
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:05:1f.4/subsystem_vendor", 0, 5, 4, true},  // any device
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.4/subsystem_vendor", 0, 5, 3, false},
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:0A:00.1/subsystem_vendor", 0, 10, 1, true},  // any case
        // The bridge's own address lies on every path below it: bus 0, function 0 matches them all.
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.4/subsystem_vendor", 0, 0, 0, true},
        {"/sys/devices/pci0001:00/0001:08:00.2/subsystem_vendor", 1, 8, 2, true},
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:08:00.2/subsystem_vendor", 1, 8, 2, false},
    };
    for (const PathCase& c : paths) {
        EXPECT_EQ(PciPathMatches(c.path, c.segment, c.bus, c.function), c.match) << c.path;
    }
    struct LineCase {
        const char* text;
        uint16_t a, b;
        int lines;
    };
    const LineCase lines[] = {
        {"0x10df\n0xe70e\n", 0x10df, 0xe70e, 2},
        {"0x10df\n0xe70e\n", 0xe70e, 0x10df, 2},  // either order
        {"0x10DF\n0xE70E\n", 0x10df, 0xe70e, 2},  // any case
        {"0x10df\n0x10df\n", 0x10df, 0x9999, 2},  // one id on both lines counts too
        {"0x10df\n0xe72e\n", 0x10df, 0xe70e, 1},
        {"0x10df0xe70e\n", 0x10df, 0xe70e, 1},    // one line
    };
    for (const LineCase& c : lines) {
        EXPECT_EQ(CountSubsystemLines(c.text, c.a, c.b), c.lines) << c.text;
    }
}

}  // namespace

// reference.xml reading and the discovery document.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Component.h"
#include "TestFiles.h"
#include "Text.h"

namespace {

ReferenceData Load(const std::string& xml, bool* ok = nullptr) {
    TempDir tmp;
    WriteFile(tmp / "reference.xml", xml);
    ReferenceData refs;
    const bool loaded = LoadReferences(refs, (tmp / "reference.xml").c_str());
    if (ok != nullptr) {
        *ok = loaded;
    } else {
        EXPECT_TRUE(loaded);
    }
    return refs;
}

TEST(LoadReferences, ReadsPathsAndDevicesInFileOrder) {
    const ReferenceData refs = Load(
        "<?xml version=\"1.0\"?>\n"
        "<zqmgr_fchba_reference><discovery_app_path><![CDATA[/opt/disc]]></discovery_app_path>\n"
        "  <installer_app_path><![CDATA[./selkran.kpex]]></installer_app_path>\n"
        "  <devices>\n"
        "    <device>\n"
        "      <type value=\"fchba\"/><device_id value=\"19a2.0720.10df.e810\"/><model value=\"CVe8100\"/>\n"
        "      <firmware value=\"11.4.204.20\"/><bios value=\"11.4.204.20\"/><boot value=\"x\"/>\n"
        "      <duration value=\"300\"/><unknown value=\"ignored\"/>\n"
        "    </device>\n"
        "    <!-- a comment -->\n"
        "    <device><model value=\"first\"/><model value=\"second\"/><bios value=\"\"/></device>\n"
        "    <device><firmware/></device>\n"
        "    <other/>\n"
        "  </devices>\n"
        "</zqmgr_fchba_reference>\n");
    EXPECT_EQ(refs.discoveryAppPath, L"/opt/disc");
    EXPECT_EQ(refs.installerAppPath, L"./selkran.kpex");
    ASSERT_EQ(refs.devices.size(), 3u);
    const RefDevice& d = refs.devices[0];
    EXPECT_EQ(d.type, L"fchba");
    EXPECT_EQ(d.device_id, L"19a2.0720.10df.e810");
    EXPECT_EQ(d.model, L"CVe8100");
    EXPECT_EQ(d.firmware, L"11.4.204.20");
    EXPECT_EQ(d.bios, L"11.4.204.20");
    EXPECT_EQ(d.boot, L"x");
    EXPECT_EQ(d.duration, L"300");
    EXPECT_EQ(d.bootItemFlag, 2);
    EXPECT_EQ(refs.devices[1].model, L"second");  // a repeated element overwrites
    EXPECT_EQ(refs.devices[1].bootItemFlag, 0);   // empty bios: no boot item
    EXPECT_EQ(refs.devices[2].firmware, L"");     // no "value" attribute
    EXPECT_EQ(refs.devices[2].bootItemFlag, 2);   // no bios element at all: boot item kept
}

TEST(LoadReferences, WhereElementsAreLookedFor) {
    // devices at the top level are read; what follows the root is not; another root name gives nothing.
    const ReferenceData top = Load(
        "<devices><device><model value=\"top\"/></device></devices>");
    ASSERT_EQ(top.devices.size(), 1u);
    EXPECT_EQ(top.devices[0].model, L"top");

    bool ok = false;
    const ReferenceData other = Load("<other_root><devices><device/></devices></other_root>", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(other.devices.empty());

    const ReferenceData noSpace = Load(
        "<zqmgr_fchba_reference><devices><device><model value=\"m\"/></device></devices>"
        "<installer_app_path>not cdata</installer_app_path></zqmgr_fchba_reference>");
    ASSERT_EQ(noSpace.devices.size(), 1u);
    EXPECT_EQ(noSpace.installerAppPath, L"");
}

TEST(LoadReferences, BytesAbove0x7FStayBytes) {
    const ReferenceData refs = Load(
        "<zqmgr_fchba_reference><devices><device><model value=\"Caf\xC3\xA9\"/></device></devices>"
        "</zqmgr_fchba_reference>");
    ASSERT_EQ(refs.devices.size(), 1u);
    EXPECT_EQ(refs.devices[0].model, (std::wstring{L'C', L'a', L'f', 0xC3, 0xA9}));
    EXPECT_EQ(ToNarrow(refs.devices[0].model), "Caf\xC3\xA9");
}

TEST(LoadReferences, MissingOrBrokenFileFails) {
    ReferenceData refs;
    EXPECT_FALSE(LoadReferences(refs, "/nonexistent/reference.xml"));
    bool ok = true;
    Load("<zqmgr_fchba_reference><devices>", &ok);
    EXPECT_FALSE(ok);
    Load("", &ok);
    EXPECT_FALSE(ok);
    // Only a regular file that reads whole is a reference file.
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    ::alarm(10);  // a real time limit: an open that waits for a writer ends the test program
    for (const std::string& path :
         {tmp.Path(), tmp / "fifo", std::string("/dev/zero"), std::string("/proc/self/mem")}) {
        EXPECT_FALSE(LoadReferences(refs, path.c_str())) << path;
    }
    ::alarm(0);
}

// Reads a saved discovery document back: element names in document order, with their "value" attributes.
std::vector<std::string> Flatten(const std::string& path) {
    std::vector<std::string> out;
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr) << "not well-formed: " << path;
    if (doc == nullptr) {
        return out;
    }
    const xmlNode* root = xmlDocGetRootElement(doc);
    auto walk = [&](auto&& self, const xmlNode* node, int depth) -> void {
        for (; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) {
                continue;
            }
            std::string entry = std::string(depth * 2, ' ') + reinterpret_cast<const char*>(node->name);
            for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
                xmlChar* v = xmlGetProp(node, a->name);
                entry += std::string(" ") + reinterpret_cast<const char*>(a->name) + "=" +
                         reinterpret_cast<const char*>(v);
                xmlFree(v);
            }
            out.push_back(entry);
            self(self, node->children, depth + 1);
        }
    };
    walk(walk, root, 0);
    xmlFreeDoc(doc);
    return out;
}

TEST(WriteDiscoveryXml, DocumentWithDevicesAndItems) {
    TempDir tmp;
    CBaseCmp component(tmp / "Component.log");
    component.discoveryPath = tmp / "out.xml";
    Device dev;
    dev.device_id = L"19A2.0720.10DF.E810";
    dev.product_id = L"Caf\u00c3\u00a9";  // two bytes of UTF-8 kept as two characters
    FwItem fw{L"Firmware", L"", L"11.4", L"11.2", L"upgrade", L"300", L"", L"no"};
    FwItem boot{L"Boot BIOS ROM", L"", L"5A2", L"5A1", L"upgrade", L"300", L"", L""};
    dev.items = {fw, boot};
    component.discovery.devices = {dev};
    ASSERT_TRUE(component.WriteDiscoveryXml());

    const std::string text = ReadFile(tmp / "out.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n  <type value=\"\"/>\n"), std::string::npos) << "indented, one element per line";
    const std::vector<std::string> expected = {
        "zq_rom_discovery version=2.0.0.0",
        "  type value=",
        "  alt_name value=",
        "  version value=",
        "  takes_effect value=",
        "  devices",
        "    device",
        "      device_id value=19A2.0720.10DF.E810",
        "      product_id value=Caf\xC3\xA9",
        "      busnumber value=",
        "      funcnumber value=",
        "      fw_item",
        "        type value=Firmware",
        "        firmware_id value=",
        "        version value=11.4",
        "        active_version value=11.2",
        "        action value=upgrade",
        "        duration value=300",
        "        message value=",
        "        shared value=no",
        "      fw_item",
        "        type value=Boot BIOS ROM",
        "        firmware_id value=",
        "        version value=5A2",
        "        active_version value=5A1",
        "        action value=upgrade",
        "        duration value=300",
        "        message value=",
        "        shared value=",
    };
    EXPECT_EQ(Flatten(tmp / "out.xml"), expected);
}

// Whatever bytes a value holds, the document parses: a byte XML does not allow becomes "?".
TEST(WriteDiscoveryXml, ValuesXmlCannotHoldBecomeQuestionMarks) {
    TempDir tmp;
    CBaseCmp component(tmp / "Component.log");
    component.discoveryPath = tmp / "out.xml";
    Device dev;
    dev.device_id = ToWide("10.2.3\x10" "7.15");       // control byte
    dev.product_id = ToWide("10.2.370.1\xB3");         // not UTF-8
    dev.busnumber = ToWide("\xC3\xA9\xE2\x82\xAC\x7F");  // UTF-8 and DEL, all allowed
    dev.funcnumber = ToWide("\xEF\xBF\xBE\xC3");       // U+FFFE and a cut sequence
    component.discovery.devices = {dev};
    ASSERT_TRUE(component.WriteDiscoveryXml());
    const std::vector<std::string> flat = Flatten(tmp / "out.xml");
    ASSERT_EQ(flat.size(), 11u);
    EXPECT_EQ(flat[7], "      device_id value=10.2.3?7.15");
    EXPECT_EQ(flat[8], "      product_id value=10.2.370.1?");
    EXPECT_EQ(flat[9], "      busnumber value=\xC3\xA9\xE2\x82\xAC\x7F");
    EXPECT_EQ(flat[10], "      funcnumber value=????");
}

TEST(WriteDiscoveryXml, NoDevicesAndUnwritablePath) {
    TempDir tmp;
    CBaseCmp component(tmp / "Component.log");
    component.discoveryPath = tmp / "out.xml";
    ASSERT_TRUE(component.WriteDiscoveryXml());
    const std::vector<std::string> expected = {
        "zq_rom_discovery version=2.0.0.0", "  type value=", "  alt_name value=", "  version value=",
        "  takes_effect value=", "  devices",
    };
    EXPECT_EQ(Flatten(tmp / "out.xml"), expected);

}

// A document that could not be written whole is no document: false, and errno says why.
TEST(WriteDiscoveryXml, UnwritableTargetsFail) {
    TempDir tmp;
    CBaseCmp component(tmp / "Component.log");
    ASSERT_EQ(::mkdir((tmp / "dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {tmp / "no/such/dir/out.xml", ENOENT},
        {tmp / "dir", EISDIR},
        {"/dev/full", ENOSPC},
    };
    ::alarm(10);
    for (const auto& c : cases) {
        component.discoveryPath = c.path;
        errno = 0;
        EXPECT_FALSE(component.WriteDiscoveryXml()) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    ::alarm(0);
    component.discoveryPath = "/dev/null";  // a character device takes it
    EXPECT_TRUE(component.WriteDiscoveryXml());
    // So does a FIFO the user names, once its reader is there.
    const int reader = ::open((tmp / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    component.discoveryPath = tmp / "fifo";
    EXPECT_TRUE(component.WriteDiscoveryXml());
    char head[5] = {};
    EXPECT_EQ(::read(reader, head, sizeof head), 5);
    EXPECT_EQ(std::string(head, 5), "<?xml");
    ::close(reader);
}

// An earlier document is replaced only by a whole new one: a write that fails part way (the file
// size limit here; a full disk answers the same way) leaves it byte for byte, with nothing beside it.
TEST(WriteDiscoveryXml, FailedWriteKeepsTheEarlierDocument) {
    TempDir tmp;
    ASSERT_EQ(::mkdir((tmp / "out").c_str(), 0755), 0);
    const std::string path = tmp / "out/discovery.xml";
    const std::string earlier = "<?xml version=\"1.0\"?>\n<zq_rom_discovery version=\"2.0.0.0\"/>\n";
    WriteFile(path, earlier);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CBaseCmp component(tmp / "Component.log");
    component.discoveryPath = path;
    // In a child, which alone gets the limit and ignores the signal that would end it.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        errno = 0;
        const bool written = component.WriteDiscoveryXml();
        ::_exit(!written && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(path), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "out"), {}), 1);
    // Written whole, it takes the earlier one's place and mode.
    ASSERT_TRUE(component.WriteDiscoveryXml());
    EXPECT_NE(ReadFile(path).find("<devices/>"), std::string::npos) << ReadFile(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace

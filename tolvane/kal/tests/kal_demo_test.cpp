// The KAL layer on the demo server, run inside simhost: the inventory, a flash upgrade that the
// next client sees, and a CHAP change whose secrets stay out of the trace.
#include "kal_demo_fixture.h"
#include "kal_inventory.h"

#include "IniSettings.h"
#include "Kal.h"
#include "LogMessageCommon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty string with no error of its own, so a missing
// file shows up only as a failed comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A converged image: 128-byte header, fileLength at 56, build string at 72.
void WriteImage(const std::string& path, const std::string& build, size_t size = 4096) {
    // Up to 23 bytes of the build string are copied to offset 72, so size must be at least 95 to
    // hold the longest one.
    std::vector<unsigned char> img(size, 0);
    uint32_t len = static_cast<uint32_t>(size);
    // The length is stored low byte first: 4096 is 0x1000 and becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i) img[56 + i] = static_cast<unsigned char>(len >> (8 * i));
    std::memcpy(img.data() + 72, build.data(), std::min<size_t>(build.size(), 23));
    // The temporary stream is flushed and closed at the end of this statement, so the image is
    // complete on disk before an upgrade opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()),
                                                 static_cast<std::streamsize>(img.size()));
}

using KalDemoTest = KalDemoServerTest;

TEST_F(KalDemoTest, InventoryAsDiscoveryReadsIt) {
    // The client is closed before KalInventory runs and is started again at the end of the test.
    KAL_KOVA_Exit();
    std::string out;
    ASSERT_EQ(KalInventory(out), 0) << out;
    EXPECT_EQ(out, ReadAll(KAL_DEMO_GOLDEN));
    char service[256];
    char hierarchy[256];
    ASSERT_EQ(KAL_KOVA_Init(service, hierarchy), 0);
}

TEST_F(KalDemoTest, FlashUpgradeIsSeenByTheNextClient) {
    const std::string image = std::string(std::getenv("SIMHOST_STATE")) + "/demo-fw.ufi";
    WriteImage(image, "3 10.2.401.7");
    EXPECT_EQ(KAL_UpgradeFlash(DemoController(1), image.c_str()), 162);  // the Pellan controller wants generation 4
    ASSERT_EQ(KAL_UpgradeFlash(DemoController(0), image.c_str()), 0);

    // A new client, as the next process would start it.
    KAL_KOVA_Exit();
    char service[256];
    char hierarchy[256];
    ASSERT_EQ(KAL_KOVA_Init(service, hierarchy), 0);
    auto p = std::make_unique<KalQbProperties>();
    // The upgrade changes only the version on flash; the active version is still that of the
    // running firmware.
    ASSERT_EQ(KAL_GetQBProperties(DemoController(0), p.get()), 0);
    EXPECT_STREQ(p->FirmwareVersionOnFlash, "10.2.401.7");
    EXPECT_STREQ(p->ActiveFirmwareVersion, "10.2.370.15");
}

TEST_F(KalDemoTest, ChapSecretsNeverReachTheTrace) {
    StartTrace();

    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumerateHbas(DemoController(0), 2, &count, tags.data()), 0);
    // The group tag is both input and output of each lookup, so the loop walks down one level per
    // name and ends at Authentication.
    KovaTag group = static_cast<KovaTag>(tags[0]);
    for (const char* g : {"InitiatorLoginOptions", "Authentication"}) ASSERT_EQ(KAL_get_node_tag(group, g, &group, 1), 0);
    KovaTag chap = 0;
    ASSERT_EQ(KAL_get_node_tag(group, "ConfigureCHAP", &chap, KOVA_NODE_ACTION), 0);
    auto params = std::make_unique<KalActionParams>();
    auto result = std::make_unique<KalActionResult>();
    std::strcpy(params->slot[0], "Mutual CHAP");
    std::strcpy(params->slot[1], "iqn.demo");
    std::strcpy(params->slot[2], "demoinitsecret");
    std::strcpy(params->slot[3], "demotarget");
    std::strcpy(params->slot[4], "demotgtsecret1");
    ASSERT_EQ(KAL_do_action(group, chap, params.get(), result.get(), 1), 0);
    char secret[32] = "";
    KalPropertyRequest req[] = {{"TargetSecret", secret, sizeof secret}};
    // Reading the secret back proves that the action stored slot 4, so its absence from the log
    // below is not due to an action that did nothing.
    ASSERT_EQ(KAL_GetStringProperties(group, 1, req), 0);
    EXPECT_STREQ(secret, "demotgtsecret1");

    const std::string log = TraceLog();
    // This has to be found first: an empty trace would also pass the two checks for absent
    // secrets.
    EXPECT_NE(log.find("params[1]: iqn.demo"), std::string::npos) << log;
    EXPECT_EQ(log.find("demoinitsecret"), std::string::npos) << log;
    EXPECT_EQ(log.find("demotgtsecret1"), std::string::npos) << log;
}

}  // namespace

// KAL core: status mapping of the wrappers, start and end of the client, the call trace and its
// masking of secrets, and the flash upgrade's codes.
#include "kal_fixture.h"

#include <cstring>
#include <vector>

namespace {

using KalCoreTest = KalTest;

// Writes a converged image: 128-byte header, fileLength at 56, build string at 72.
void WriteImage(const std::string& path, const std::string& build, size_t size = 2048) {
    // The zero fill ends the build string: at most 23 characters go to bytes 72 to 94, so byte 95
    // stays 0 in an image of the default size. A caller that passes its own size must keep room
    // for both fields, as nothing here checks it.
    std::vector<unsigned char> img(size, 0);
    uint32_t len = static_cast<uint32_t>(size);
    // Stores the length lowest byte first, whatever the host's byte order: 2048 is 0x800, so bytes
    // 56 to 59 become 00 08 00 00.
    for (int i = 0; i < 4; ++i) img[56 + i] = static_cast<unsigned char>(len >> (8 * i));
    std::memcpy(img.data() + 72, build.data(), std::min<size_t>(build.size(), 23));
    // The stream is a temporary that closes at the end of this statement, so the whole image is on
    // disk before the caller passes its path on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()),
                                                 static_cast<std::streamsize>(img.size()));
}

// The steps share one client and build on each other: it is ended, started, ended again, refused
// twice, started with a version missing and ended for good. Moving a step changes what the next
// one meets.
TEST_F(KalCoreTest, InitReadsTheVersionsAndFailsAsTheLibraryDoes) {
    KOVA_exit();
    // The start values differ from the real versions, so the comparisons below pass only if the
    // call fills both buffers.
    char service[256] = "x";
    char hierarchy[256] = "y";
    ASSERT_EQ(KAL_KOVA_Init(service, hierarchy), 0);
    EXPECT_STREQ(service, "11.4.204.0");
    EXPECT_STREQ(hierarchy, "2.6");
    EXPECT_EQ(KAL_KOVA_Init(nullptr, hierarchy), KAL_STATUS_BAD_ARGUMENT);

    // A machine without the library.
    KOVA_exit();
    // Without this variable the library's own start gives status 12, which the wrapper turns into
    // KAL_STATUS_LIBRARY. The trace starts just before the call, so the exact comparison that
    // follows also rules out entries for version reads.
    unsetenv("SIMHOST_SERVER");
    StartTrace();
    EXPECT_EQ(KAL_KOVA_Init(service, hierarchy), KAL_STATUS_LIBRARY);
    EXPECT_EQ(TraceLog(), "KAL_KOVA_init:\nERROR: KOVA_init: status=12\n\n");  // no property read

    // Status 14 at start-up.
    setenv("SIMHOST_SERVER", WriteServer("[kova]\nset:init = 14\n").c_str(), 1);
    // Status 14 has a code of its own, KAL_STATUS_LAST_ERROR, where the 12 above fell under the
    // general KAL_STATUS_LIBRARY.
    EXPECT_EQ(KAL_KOVA_Init(service, hierarchy), KAL_STATUS_LAST_ERROR);

    // A version that cannot be read ends the start with that read's code; the client stays up.
    setenv("SIMHOST_SERVER",
           WriteServer("[kova]\nKOVAServiceVersion = 1\nfail:KOVAHierarchyVersion = 14\nKOVAHierarchyVersion = 2\n")
               .c_str(),
           1);
    // A marker text: it must survive, because a version read that fails leaves the caller's buffer
    // as it was.
    std::strcpy(hierarchy, "untouched");
    EXPECT_EQ(KAL_KOVA_Init(service, hierarchy), KAL_STATUS_LAST_ERROR);
    EXPECT_STREQ(hierarchy, "untouched");
    // This lookup works only on a running client, so it shows that the failed start did not end
    // it. That is also why the first exit below still returns 0.
    KovaTag tag = 0;
    EXPECT_EQ(KAL_get_node_tag(0, "KOVAServiceVersion", &tag, KOVA_NODE_PROPERTY), 0);

    // Ending is not repeatable: the first call stops the client, as the raw library call then
    // confirms, and the second has nothing to end and reports a library failure.
    EXPECT_EQ(KAL_KOVA_Exit(), 0);
    EXPECT_EQ(KOVA_get_node_tag(0, "KOVAServiceVersion", &tag, KOVA_NODE_PROPERTY), KOVA_STATUS_NOT_INITIALISED);
    EXPECT_EQ(KAL_KOVA_Exit(), KAL_STATUS_LIBRARY);
}

TEST_F(KalCoreTest, WrappersMapLibraryStatuses) {
    KovaTag readers = Path({"Readers"});
    KovaTag tag = 0;
    // An unknown name is 114, never 64.
    EXPECT_EQ(KAL_get_node_tag(readers, "Nope", &tag, KOVA_NODE_PROPERTY), KAL_STATUS_LIBRARY);

    // Both properties can be looked up, and the failure comes only when their values are used. The
    // lookups are asserted because a tag left at 0 would make the later statuses meaningless.
    KovaTag busy = 0;
    KovaTag broken = 0;
    ASSERT_EQ(KAL_get_node_tag(readers, "Busy", &busy, KOVA_NODE_PROPERTY), 0);
    ASSERT_EQ(KAL_get_node_tag(readers, "Broken", &broken, KOVA_NODE_PROPERTY), 0);
    char value[256];
    EXPECT_EQ(KAL_get_property_val(readers, busy, value, sizeof value), KAL_STATUS_LAST_ERROR);
    EXPECT_EQ(KAL_get_property_val(readers, broken, value, sizeof value), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_set_property_val(readers, busy, "1", 1), KAL_STATUS_LAST_ERROR);
    // Read-only.
    KovaTag flag = 0;
    // The tag is used twice: as a property that refuses a write, and further down as a tag that is
    // no group, which the refresh must refuse.
    ASSERT_EQ(KAL_get_node_tag(readers, "Flag1", &flag, KOVA_NODE_PROPERTY), 0);
    EXPECT_EQ(KAL_set_property_val(readers, flag, "No", 2), KAL_STATUS_LIBRARY);

    EXPECT_EQ(KAL_refresh_group(readers), 0);
    EXPECT_EQ(KAL_refresh_group(Path({"Readers", "Other0"})), KAL_STATUS_LAST_ERROR);
    EXPECT_EQ(KAL_refresh_group(flag), KAL_STATUS_LIBRARY);

    uint32_t inst[4];
    // The count goes in as the room on offer. The array holds four entries, so it is this 1 and
    // not the array that makes the call fail.
    uint32_t count = 1;  // the library wants room for both instances
    EXPECT_EQ(KAL_get_valid_instances(readers, "Port", inst, &count), KAL_STATUS_LIBRARY);

    // Actions: the caller-status flag passes other failures through raw.
    KovaTag pci = Path({"Strandcore0", "NICPhysicalHBA0", "PCI"});
    KovaTag dump = 0;
    ASSERT_EQ(KAL_get_node_tag(pci, "DumpNICPCIConfigRegion", &dump, KOVA_NODE_ACTION), 0);
    auto params = std::make_unique<KalActionParams>();
    auto result = std::make_unique<KalActionResult>();
    std::strcpy(params->slot[0], "300");
    std::strcpy(params->slot[1], "64");
    // The same failing call is made twice and only the last argument differs: with 1 the library's
    // out-of-range status comes back as it is, with 0 it becomes KAL_STATUS_LIBRARY.
    EXPECT_EQ(KAL_do_action(pci, dump, params.get(), result.get(), 1), KOVA_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(KAL_do_action(pci, dump, params.get(), result.get(), 0), KAL_STATUS_LIBRARY);
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE];
    // This wrapper takes no flag: it returns the raw status and stores it in the code as well. The
    // code still holds that failure when the good call follows, so the 0 checked there was written
    // by that call.
    EXPECT_EQ(KAL_do_action_with_status(pci, dump, params.get(), result.get(), &code, text), KOVA_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(code, KOVA_STATUS_OUT_OF_RANGE);
    std::strcpy(params->slot[0], "0");
    EXPECT_EQ(KAL_do_action_with_status(pci, dump, params.get(), result.get(), &code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(text).substr(0, 11), "df 10 20 07");
}

TEST_F(KalCoreTest, TraceEntriesOnlyWhenSwitchedOn) {
    // Makes an empty log without switching the trace on. One failing and one successful lookup
    // must both leave it empty.
    std::ofstream(dir_ + "/vnydbg.log").close();
    KovaTag tag = 0;
    EXPECT_EQ(KAL_get_node_tag(0, "Nope", &tag, KOVA_NODE_GROUP), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_get_node_tag(0, "Strandcore0", &tag, KOVA_NODE_GROUP), 0);
    EXPECT_EQ(TraceLog(), "");

    StartTrace();
    ASSERT_EQ(KAL_get_node_tag(0, "Strandcore0", &tag, KOVA_NODE_GROUP), 0);
    KovaTag prop = 0;
    ASSERT_EQ(KAL_get_node_tag(tag, "Manufacturer", &prop, KOVA_NODE_PROPERTY), 0);
    char value[256];
    ASSERT_EQ(KAL_get_property_val(tag, prop, value, sizeof value), 0);
    EXPECT_EQ(KAL_get_node_tag(0, "Nope", &tag, KOVA_NODE_GROUP), KAL_STATUS_LIBRARY);
    // The library hands out the tags, so the expected text is built from those of this run. The
    // controller is looked up again because the failed lookup above was given the same variable.
    const std::string c = std::to_string(Path({"Strandcore0"}));
    const std::string p = std::to_string(prop);
    std::string log = TraceLog();
    // Compares only what precedes the failed lookup, so entries logged later, such as any from
    // finding the path again, cannot disturb the exact match.
    EXPECT_EQ(log.substr(0, log.find("get_node_tag:     parent=0, name=Nope")),
              "get_node_tag:     parent=0, name=Strandcore0, type=1: tag=" + c + "\n\n" +
                  "get_node_tag:     parent=" + c + ", name=Manufacturer, type=2: tag=" + p + "\n\n" +
                  "get_property_val: parent=" + c + ", tag=" + p + ":  val=Vantry\n\n");
    // A failed call shows its status and the library's own account.
    EXPECT_NE(log.find("get_node_tag:     parent=0, name=Nope, type=1: ERROR: status=6\n\n"
                       "get_last_status: string=Invalid Value: no node named Nope\n\n"),
              std::string::npos)
        << log;
}

TEST_F(KalCoreTest, TraceNeverShowsASecret) {
    StartTrace();
    KovaTag auth = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatorLoginOptions", "Authentication"});

    // Reads, however the caller asks.
    EXPECT_EQ(Value(auth, "InitiatorSecret"), "oldinitsecret12");
    EXPECT_EQ(Value(auth, "TargetSecret"), "oldtgtsecret123");
    EXPECT_EQ(Value(auth, "InitiatorCHAPName"), "iqn.init");
    // A write.
    KovaTag secret = 0;
    ASSERT_EQ(KAL_get_node_tag(auth, "InitiatorSecret", &secret, KOVA_NODE_PROPERTY), 0);
    // The length counts the 14 characters without the terminator. The trace hides the value but
    // still shows this length, as the len=14 check below expects.
    ASSERT_EQ(KAL_set_property_val(auth, secret, "newinitsecret1", 14), 0);
    // The CHAP action, unmarked by its caller, through both action wrappers.
    KovaTag chap = 0;
    ASSERT_EQ(KAL_get_node_tag(auth, "ConfigureCHAP", &chap, KOVA_NODE_ACTION), 0);
    auto params = std::make_unique<KalActionParams>();
    auto result = std::make_unique<KalActionResult>();
    std::strcpy(params->slot[0], "Mutual CHAP");
    std::strcpy(params->slot[1], "iqn.other");
    std::strcpy(params->slot[2], "actsecretinit1");
    std::strcpy(params->slot[3], "tgtname");
    std::strcpy(params->slot[4], "actsecrettgt12");
    // The same parameters go through both wrappers, so each must mask slots 2 and 4 by itself.
    // Reading the target secret afterwards proves that the real text reached the library and that
    // only the trace is masked.
    ASSERT_EQ(KAL_do_action(auth, chap, params.get(), result.get(), 0), 0);
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE];
    ASSERT_EQ(KAL_do_action_with_status(auth, chap, params.get(), result.get(), &code, text), 0);
    EXPECT_EQ(Value(auth, "TargetSecret"), "actsecrettgt12");

    const std::string log = TraceLog();
    // Covers each way a secret passes through: two were read, one was written and two went in as
    // action parameters. The last one was also read back.
    for (const char* s : {"oldinitsecret12", "oldtgtsecret123", "newinitsecret1", "actsecretinit1", "actsecrettgt12"})
        EXPECT_EQ(log.find(s), std::string::npos) << s << " in\n" << log;
    // The other half of the rule: CHAP names stay readable, in reads and in slots 1 and 3. A trace
    // that masked everything would pass the loop above but fail here.
    EXPECT_NE(log.find("val=iqn.init\n"), std::string::npos);
    EXPECT_NE(log.find("val=********, len=14:  OK\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  params[1]: iqn.other\n  params[2]: ********\n  params[3]: tgtname\n  params[4]: ********\n"),
              std::string::npos)
        << log;
}

TEST_F(KalCoreTest, ActionTraceShowsSlotsZeroToFourWithinItsLimit) {
    KovaTag chap = 0;
    KovaTag auth = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatorLoginOptions", "Authentication"});
    ASSERT_EQ(KAL_get_node_tag(auth, "ConfigureCHAP", &chap, KOVA_NODE_ACTION), 0);
    StartTrace();
    auto params = std::make_unique<KalActionParams>();
    auto result = std::make_unique<KalActionResult>();
    // Each slot gets 200 copies of its own letter, from a in slot 0 to f in slot 5, so a run of
    // letters tells which slot it came from. Three slots already make 600 characters, more than
    // one entry can hold.
    for (int i = 0; i < 6; ++i) std::memset(params->slot[i], 'a' + i, 200);
    params->slot[1][0] = static_cast<char>(KOVA_NO_VALUE);
    KAL_do_action(auth, chap, params.get(), result.get(), 1);
    // The action's entry, cut at 511 characters, and the log's own line end; the adapter refuses
    // secrets that long, so the entry of the last status it then gives follows.
    std::string log = TraceLog();
    // The entry fills positions 0 to 510, its line end is at 511 and the next entry starts at 512.
    // The assertion comes first because the index and the search below need a log longer than
    // that.
    ASSERT_GT(log.size(), 512u);
    EXPECT_EQ(log[511], '\n');
    EXPECT_EQ(log.find("get_last_status: ", 512), 512u);
    std::string entry = log.substr(0, 511);
    EXPECT_EQ(entry.rfind("do_action:        parent=", 0), 0u);
    EXPECT_NE(entry.find("  params[0]: aaaa"), std::string::npos);
    // The literal is in two parts because the letter b is a hexadecimal digit and would otherwise
    // be read as part of the \xff escape.
    EXPECT_NE(entry.find("  params[1]: \xff" "bbb"), std::string::npos);  // the marker, raw
    EXPECT_EQ(log.find("ffffffffff"), std::string::npos);                  // slot 5 never
}

TEST_F(KalCoreTest, UpgradeFlashMapsEveryOutcome) {
    const std::string image = dir_ + "/fw.ufi";
    WriteImage(image, "3 11.4.300.5");
    // Each run of the action takes the next scripted outcome.
    const struct {
        // The first word is the action's status, the second the code read afterwards. A usable
        // code wins over the status, so "14 40" gives 40. Without one, status 0 gives 55 and a
        // failure gives 114, as it also does when the code reads 0 or 55.
        const char* outcome;
        int want;
    } cases[] = {
        {"1 39", 39},   {"1 40", 40},   {"1 162", 162}, {"1 173", 173}, {"1 235", 235},
        {"1 318", 318}, {"1 336", 336}, {"1 337", 337}, {"14 40", 40},
        {"0 55", 55},     // flashed, reboot needed
        {"0 none", 55},   // flashed, no code to be had
        {"1 0", 114},     // failed while the code reads success: never success
        {"1 55", 114},    // failed while the code reads "flashed": never success
        {"1 none", 114},  // failed, no code to be had
        {"7 7", 7},
    };
    // Joins the outcomes as "1 39; 1 40; ..." in table order. The loop that runs the upgrades must
    // keep that order, since each run uses up one outcome.
    std::string script;
    for (const auto& c : cases) script += std::string(script.empty() ? "" : "; ") + c.outcome;
    UseServer(WriteServer("[kova]\nKOVAServiceVersion = 1\nKOVAHierarchyVersion = 1\n"
                          "[kova Strandcore0]\nFirmwareVersionOnFlash = 1.0\naction:UpgradeFlashROM = FileName\n"
                          "result:UpgradeFlashROM = " + script + "\n[kova Strandcore1]\nFirmwareVersionOnFlash = 1.0\n"));
    KovaTag c0 = Path({"Strandcore0"});
    for (const auto& c : cases) EXPECT_EQ(KAL_UpgradeFlash(c0, image.c_str()), c.want) << c.outcome;
    EXPECT_EQ(Value(c0, "FirmwareVersionOnFlash"), "11.4.300.5");  // from the "0 ..." runs

    // Script used up: the controller's own checks.
    WriteImage(image, "4 12.0.1.1");
    EXPECT_EQ(KAL_UpgradeFlash(c0, image.c_str()), 0);
    EXPECT_EQ(Value(c0, "FirmwareVersionOnFlash"), "12.0.1.1");
    EXPECT_EQ(KAL_UpgradeFlash(c0, (dir_ + "/absent.ufi").c_str()), 39);

    EXPECT_EQ(KAL_UpgradeFlash(Path({"Strandcore1"}), image.c_str()), KAL_STATUS_LIBRARY);  // no such action
    EXPECT_EQ(KAL_UpgradeFlash(c0, nullptr), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_UpgradeFlash(c0, std::string(256, 'a').c_str()), KAL_STATUS_BAD_ARGUMENT);  // would be cut
}

TEST_F(KalCoreTest, UpgradeFlashOnTheFixtureControllerChecksTheGeneration) {
    KovaTag c0 = Path({"Strandcore0"});
    const std::string image = dir_ + "/fw.ufi";
    // Only the leading digit of the build decides here: 2 is refused with 162 and 3 is accepted on
    // this controller.
    WriteImage(image, "2 10.0.0.1");
    EXPECT_EQ(KAL_UpgradeFlash(c0, image.c_str()), 162);
    WriteImage(image, "3 11.9.9.9");
    EXPECT_EQ(KAL_UpgradeFlash(c0, image.c_str()), 0);
    // A successful upgrade changes the version on flash alone; the active version read in the same
    // call is still the old one.
    KalQbProperties props{};
    ASSERT_EQ(KAL_GetQBProperties(c0, &props), 0);
    EXPECT_STREQ(props.FirmwareVersionOnFlash, "11.9.9.9");
    EXPECT_STREQ(props.ActiveFirmwareVersion, "11.2.1153.23");
}

}  // namespace

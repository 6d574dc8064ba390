// Contract of the libkova stand-in: what the KAL layer relies on, call by call.
#include "kova.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Drives the library through its C calls and checks return codes, the last status and stored
// values. The fixture gives each of its tests a fresh directory, names it in SIMHOST_STATE, names
// a server description in SIMHOST_SERVER and starts the client; a test can write its own
// description and start again. Helpers turn names into tags, read values and run actions. A
// successful call resets the last status, so it must be read straight after the call being judged.
// Forked children share the state directory and report by exit code, since a failed expectation in
// a child would not reach the parent.
void RemoveTree(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string p = path + "/" + n;
            if (e->d_type == DT_DIR) RemoveTree(p);
            else unlink(p.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// Writes a converged image: 128-byte header, fileLength at 56, build string at 72.
void WriteImage(const std::string& path, const std::string& build, size_t size) {
    // The filler is not zero, so bytes outside the header cannot pass for empty header fields.
    std::vector<unsigned char> img(size, 0xA5);
    // An image shorter than the header gets filler only. The upgrade test uses this with 127
    // bytes, one too few.
    if (size >= 128) {
        std::memset(img.data(), 0, 128);
        uint32_t len = static_cast<uint32_t>(size);
        // The length is stored with its lowest byte first: 4096 is 0x1000, so bytes 56 to 59
        // become 00 10 00 00.
        for (int i = 0; i < 4; ++i) img[56 + i] = static_cast<unsigned char>(len >> (8 * i));
        // At most 23 characters are copied, up to byte 94. Byte 95 keeps its zero from the memset,
        // so the string is terminated even when the build text is longer.
        std::memcpy(img.data() + 72, build.data(), std::min<size_t>(build.size(), 23));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()),
                                                 static_cast<std::streamsize>(img.size()));
}

class KovaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kova-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("SIMHOST_STATE", dir_.c_str(), 1);
        UseServer(KOVA_FIXTURE);
    }
    void TearDown() override {
        // The client is stopped while its state directory and both variables still exist; only
        // then are they taken away.
        KOVA_exit();
        unsetenv("SIMHOST_SERVER");
        unsetenv("SIMHOST_STATE");
        RemoveTree(dir_);
    }
    void UseServer(const std::string& path) {
        // A running client is stopped first so that KOVA_init starts afresh with the description
        // named here. Tags from before this call must be looked up again.
        KOVA_exit();
        setenv("SIMHOST_SERVER", path.c_str(), 1);
        ASSERT_EQ(KOVA_init(), 0) << LastText();
    }
    // A description of the test's own, in the temp dir.
    std::string WriteServer(const std::string& text) {
        // The serial number gives each description of a test its own file, so a second one does
        // not overwrite the first.
        std::string path = dir_ + "/server" + std::to_string(serial_++) + ".srv";
        std::ofstream(path) << text;
        return path;
    }
    static std::string LastText() {
        int code = 0;
        char text[KOVA_STATUS_TEXT_SIZE];
        KOVA_get_last_status(&code, text);
        return std::to_string(code) + " " + text;
    }
    static int LastCode() {
        // The start value -99 is none of the codes the tests expect, so a fetch that writes
        // nothing cannot look like a match.
        int code = -99;
        char text[KOVA_STATUS_TEXT_SIZE];
        EXPECT_EQ(KOVA_get_last_status(&code, text), 0);
        return code;
    }
    static KovaTag Tag(KovaTag parent, const char* name, KovaNodeType type) {
        // A failed lookup leaves its output alone, so the caller then gets -1 instead of a tag
        // that might belong to some node.
        KovaTag t = -1;
        EXPECT_EQ(KOVA_get_node_tag(parent, name, &t, type), 0) << name;
        return t;
    }
    static KovaTag Path(std::initializer_list<const char*> groups) {
        // Tag 0 is the root. Each name is looked up below the group found before it, so a path of
        // two names makes two lookups, which also appear in the journal.
        KovaTag t = 0;
        for (const char* g : groups) t = Tag(t, g, KOVA_NODE_GROUP);
        return t;
    }
    static std::string Value(KovaTag parent, const char* name) {
        KovaTag p = Tag(parent, name, KOVA_NODE_PROPERTY);
        // The buffer starts zeroed because a refused read may leave it untouched; the result is
        // then an empty string and not stray memory.
        char buf[256] = {};
        EXPECT_EQ(KOVA_get_property_val(parent, p, buf, sizeof buf), 0) << name;
        return buf;
    }
    static KovaStatus Run(KovaTag parent, const char* action, std::initializer_list<const char*> slots) {
        KovaTag a = Tag(parent, action, KOVA_NODE_ACTION);
        // Slots beyond the given list stay zeroed, which makes them empty strings. That differs
        // from a null entry, which puts the no-value marker into the first byte. The list must not
        // have more entries than the block has slots.
        KalActionParams params{};
        KalActionResult result{};
        size_t i = 0;
        for (const char* s : slots) {
            if (s == nullptr) params.slot[i][0] = static_cast<char>(KOVA_NO_VALUE);
            else std::snprintf(params.slot[i], sizeof params.slot[i], "%s", s);
            ++i;
        }
        return KOVA_do_action(parent, a, &params, &result);
    }

    std::string dir_;
    int serial_ = 0;
};

// Uses plain TEST because the fixture's SetUp would start a client with a working description. The
// test therefore sets and clears the variable and removes its directory by itself.
TEST(KovaInit, FailsWithoutAConvergedTree) {
    KOVA_exit();
    unsetenv("SIMHOST_SERVER");
    EXPECT_NE(KOVA_init(), 0);
    KovaTag t = 0;
    EXPECT_EQ(KOVA_get_node_tag(0, "Strandcore0", &t, KOVA_NODE_GROUP), KOVA_STATUS_NOT_INITIALISED);

    char tmpl[] = "/tmp/kova-init-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Three outcomes are told apart: a description without any kova section counts as no tree, a
    // scripted init status is passed on, and a description with a mistake in it gives
    // KOVA_STATUS_UNKNOWN_ERROR. Each text holds just one mistake, so a wrong result points to one
    // check.
    const struct {
        const char* text;
        KovaStatus want;
    } cases[] = {
        {"[server]\nname = x\n", KOVA_STATUS_NOT_INITIALISED},                   // no kova sections
        {"[kova]\nset:init = 14\n", KOVA_STATUS_LAST_ERROR},                      // service refuses
        {"[kova A]\nx = 1\nx = 2\n", KOVA_STATUS_UNKNOWN_ERROR},                  // defined twice
        {"[kova A]\nfail:missing = 3\n", KOVA_STATUS_UNKNOWN_ERROR},              // fail of no node
        {"[kova A]\nwho:x = 1\n", KOVA_STATUS_UNKNOWN_ERROR},                     // unknown kind
        {"[kova A]\naction:a = p1,p2,p3,p4,p5,p6,p7\n", KOVA_STATUS_UNKNOWN_ERROR},  // 7 params
        {"[kova A]\nresult:x = 1\nx = 2\n", KOVA_STATUS_UNKNOWN_ERROR},           // result of a property
        {"[kova A\n", KOVA_STATUS_UNKNOWN_ERROR},                                 // bad header
        {"[kova A]\njust text\n", KOVA_STATUS_UNKNOWN_ERROR},                     // no '='
        {"[kova A]\nslots:T = 0 X\n", KOVA_STATUS_UNKNOWN_ERROR},                 // no slot
        {"[kova A]\nchoices:x = a|b\n", KOVA_STATUS_UNKNOWN_ERROR},               // choices of no node
        {"[kova A]\nchoices:B = a|b\n[kova A/B]\n", KOVA_STATUS_UNKNOWN_ERROR},   // choices of a group
        {"[kova A]\nrw:X = 1\nrange:X = 5..1\n", KOVA_STATUS_UNKNOWN_ERROR},      // empty range
        {"[kova A]\nrw:X = 1\nrange:X = 5\n", KOVA_STATUS_UNKNOWN_ERROR},         // no upper bound
    };
    for (const auto& c : cases) {
        std::string path = dir + "/s.srv";
        std::ofstream(path) << c.text;
        setenv("SIMHOST_SERVER", path.c_str(), 1);
        EXPECT_EQ(KOVA_init(), c.want) << c.text;
        // The file name is the same for each case, so the client has to be stopped before the next
        // text can be loaded.
        KOVA_exit();
    }
    // A file that does not exist gives the same status as one without kova sections, not the one
    // for a faulty description.
    setenv("SIMHOST_SERVER", (dir + "/absent.srv").c_str(), 1);
    EXPECT_EQ(KOVA_init(), KOVA_STATUS_NOT_INITIALISED);
    unsetenv("SIMHOST_SERVER");
    RemoveTree(dir);
}

TEST_F(KovaTest, LookupsAndLastStatusBelongToTheLatestCall) {
    EXPECT_EQ(Value(0, "KOVAServiceVersion"), "11.4.204.0");
    KovaTag c = Path({"Strandcore0"});
    EXPECT_GT(c, 0);

    KovaTag t = 1234;
    EXPECT_NE(KOVA_get_node_tag(c, "NoSuchThing", &t, KOVA_NODE_ANY), 0);
    // The odd value 1234 shows that a failed lookup does not write to its output.
    EXPECT_EQ(t, 1234);
    EXPECT_NE(LastCode(), 0);
    // The kind must match.
    EXPECT_NE(KOVA_get_node_tag(0, "Strandcore0", &t, KOVA_NODE_PROPERTY), 0);
    // The name exists, so the refusal can only come from 9 not being accepted as a node type.
    EXPECT_NE(KOVA_get_node_tag(0, "Strandcore0", &t, 9), 0);
    // A property is no parent.
    KovaTag prop = Tag(c, "SerialNumber", KOVA_NODE_PROPERTY);
    EXPECT_NE(KOVA_get_node_tag(prop, "x", &t, KOVA_NODE_ANY), 0);

    // A success resets the last status.
    EXPECT_EQ(KOVA_get_node_tag(0, "Strandcore0", &t, KOVA_NODE_ANY), 0);
    // Starting at -1 proves that the 0 below was written by the fetch.
    int code = -1;
    char text[KOVA_STATUS_TEXT_SIZE];
    ASSERT_EQ(KOVA_get_last_status(&code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "Success");

    // A property is addressed together with its own parent.
    char buf[256];
    // The tag of the property is valid, but its parent is Strandcore0 and not the root. The next
    // call has a valid parent and passes a group where a property belongs.
    EXPECT_NE(KOVA_get_property_val(0, prop, buf, sizeof buf), 0);
    EXPECT_NE(KOVA_get_property_val(c, c, buf, sizeof buf), 0);
    // Quoted values keep their blanks.
    EXPECT_EQ(Value(c, "FFVName"), "  padded  ");
}

TEST_F(KovaTest, CapacityTooSmall) {
    KovaTag c = Path({"Strandcore0"});
    KovaTag p = Tag(c, "ActiveFirmwareVersion", KOVA_NODE_PROPERTY);  // "3.1.100.0": 10 bytes with NUL
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(KOVA_get_property_val(c, p, buf, 9), KOVA_STATUS_ARRAY_SMALL);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(LastCode(), KOVA_STATUS_ARRAY_SMALL);
    EXPECT_EQ(KOVA_get_property_val(c, p, buf, 10), 0);
    EXPECT_STREQ(buf, "3.1.100.0");

    // Instances 0 and 2 of NICPhysicalHBA: ascending, not consecutive.
    uint32_t inst[4] = {};
    // The count goes in as the capacity of the array and comes out as the number of instances.
    // With room for 1 the call fails but still reports 2, so a caller can learn the size it needs.
    uint32_t count = 1;
    EXPECT_EQ(KOVA_get_valid_instances(c, "NICPhysicalHBA", inst, &count), KOVA_STATUS_ARRAY_SMALL);
    EXPECT_EQ(count, 2u);
    count = 4;
    ASSERT_EQ(KOVA_get_valid_instances(c, "NICPhysicalHBA", inst, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(inst[0], 0u);
    EXPECT_EQ(inst[1], 2u);
    // The call before has overwritten the count with 2, so the capacity is set again.
    count = 4;
    // A name without instances is a success with count 0, not an error.
    EXPECT_EQ(KOVA_get_valid_instances(c, "LogicalHBA", inst, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(KovaTest, PropertyWritesAreCheckedAndSeenByTheNextProcess) {
    KovaTag c = Path({"Strandcore0"});
    KovaTag nic = Tag(c, "NICPhysicalHBA0", KOVA_NODE_GROUP);

    // Read-only.
    KovaTag mac = Tag(nic, "MACAddress", KOVA_NODE_PROPERTY);
    EXPECT_EQ(KOVA_set_property_val(nic, mac, "00-11-22-33-44-66", 17), KOVA_STATUS_READ_ONLY);
    EXPECT_EQ(LastCode(), KOVA_STATUS_READ_ONLY);

    // Both spellings reach the same node.
    KovaTag perm = Tag(nic, "PermanentMACAddress", KOVA_NODE_PROPERTY);
    EXPECT_EQ(Tag(nic, "PermanentMacAddress", KOVA_NODE_PROPERTY), perm);
    EXPECT_EQ(Tag(nic, "MacAddress", KOVA_NODE_PROPERTY), mac);

    // The first value has 16 characters, one short of a full address, and the second ends in a
    // letter that is no hex digit. The next two hold a good address, so only the length can be the
    // reason. The last passes because 17 of its 19 characters are read.
    const struct {
        const char* value;
        int len;
        KovaStatus want;
    } cases[] = {
        {"00-11-22-33-44-5", 16, KOVA_STATUS_INVALID_VALUE},
        {"00-11-22-33-44-5g", 17, KOVA_STATUS_INVALID_VALUE},
        {"00-11-22-33-44-77", -1, KOVA_STATUS_INVALID_LENGTH},
        {"00-11-22-33-44-77", 300, KOVA_STATUS_INVALID_LENGTH},
        {"00:11:22:33:44:77xx", 17, 0},  // only `len` characters count
    };
    for (const auto& cs : cases) EXPECT_EQ(KOVA_set_property_val(nic, perm, cs.value, cs.len), cs.want) << cs.value;
    // The value is read through the other spelling and comes back with its colons, so it is stored
    // as written and not brought into one form.
    EXPECT_EQ(Value(nic, "PermanentMacAddress"), "00:11:22:33:44:77");

    // Another process sees the write, and its own write comes back.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char buf[256] = {};
        bool seen = KOVA_get_property_val(nic, perm, buf, sizeof buf) == 0 && std::strcmp(buf, "00:11:22:33:44:77") == 0;
        bool wrote = KOVA_set_property_val(nic, perm, "02-00-00-00-00-01", 17) == 0;
        // _exit ends the child without running TearDown, which would remove the directory that the
        // parent still uses.
        _exit(seen && wrote ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only if the child ended normally and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Value(nic, "PermanentMACAddress"), "02-00-00-00-00-01");

    // And a fresh client of the same state.
    UseServer(KOVA_FIXTURE);
    // The client was restarted, so the group is looked up anew instead of using the old tag.
    nic = Path({"Strandcore0", "NICPhysicalHBA0"});
    EXPECT_EQ(Value(nic, "PermanentMACAddress"), "02-00-00-00-00-01");
}

TEST_F(KovaTest, ScriptedFailuresOfPropertiesAndGroups) {
    KovaTag c = Path({"Strandcore0"});
    KovaTag busy = Tag(c, "Busy", KOVA_NODE_PROPERTY);
    char buf[256];
    // The call returns only the general KOVA_STATUS_LAST_ERROR; the code 1402 and its text have to
    // be fetched from the last status.
    EXPECT_EQ(KOVA_get_property_val(c, busy, buf, sizeof buf), KOVA_STATUS_LAST_ERROR);
    int code = 0;
    char text[KOVA_STATUS_TEXT_SIZE];
    ASSERT_EQ(KOVA_get_last_status(&code, text), 0);
    EXPECT_EQ(code, 1402);
    EXPECT_STREQ(text, "KOVA backend busy");
    EXPECT_EQ(KOVA_refresh_group(c), 0);
    // Only groups can be refreshed; the tag of a property is refused.
    EXPECT_NE(KOVA_refresh_group(busy), 0);
}

TEST_F(KovaTest, NoValueMarkerInParameterBlocks) {
    KovaTag c = Path({"Strandcore0"});
    // A required parameter without a value.
    EXPECT_EQ(Run(c, "UpgradeFlashROM", {nullptr}), KOVA_STATUS_PARAMETER_MISSING);
    EXPECT_EQ(LastCode(), KOVA_STATUS_PARAMETER_MISSING);
    // An optional one may carry the marker.
    EXPECT_EQ(Run(c, "EraseConfiguration", {nullptr}), 0);
    EXPECT_EQ(Run(c, "ResetFactoryDefaults", {}), 0);

    // Marked slots leave their properties as they were; given ones set them.
    KovaTag auth = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatorLoginOptions", "Authentication"});
    // Values go to parameters by position. The fourth slot carries the marker, so TargetCHAPName
    // is not set while the slots around it are.
    ASSERT_EQ(Run(auth, "ConfigureCHAP", {"Mutual CHAP", "iqn.init", "initsecret1234", nullptr, "tgtsecret12345"}), 0);
    EXPECT_EQ(Value(auth, "AuthenticationMethod"), "Mutual CHAP");
    EXPECT_EQ(Value(auth, "InitiatorSecret"), "initsecret1234");
    EXPECT_EQ(Value(auth, "TargetCHAPName"), "");
    EXPECT_EQ(Value(auth, "TargetSecret"), "tgtsecret12345");
    // This second run gives only the method. The initiator name from the first run must survive,
    // which shows that a marked slot keeps the old value and does not clear it.
    ASSERT_EQ(Run(auth, "ConfigureCHAP", {"One-Way CHAP", nullptr, nullptr, nullptr, nullptr}), 0);
    EXPECT_EQ(Value(auth, "AuthenticationMethod"), "One-Way CHAP");
    EXPECT_EQ(Value(auth, "InitiatorCHAPName"), "iqn.init");

    // A slot without its terminator is refused.
    KovaTag a = Tag(c, "UpgradeFlashROM", KOVA_NODE_ACTION);
    KalActionParams params;
    // Each byte of the block becomes 'x', so no slot contains a terminator.
    std::memset(&params, 'x', sizeof params);
    KalActionResult result{};
    EXPECT_EQ(KOVA_do_action(c, a, &params, &result), KOVA_STATUS_INVALID_LENGTH);
    // The action is addressed with its own parent.
    params = KalActionParams{};
    EXPECT_NE(KOVA_do_action(0, a, &params, &result), 0);
}

TEST_F(KovaTest, UpgradeFlashChecksTheImageAndSetsTheFlashVersion) {
    KovaTag c = Path({"Strandcore0"});
    const std::string good = dir_ + "/good.ufi";
    WriteImage(good, "3 11.4.204.20", 4096);
    const std::string oldGen = dir_ + "/old.ufi";
    WriteImage(oldGen, "2 10.2.1.0", 4096);
    const std::string noGen = dir_ + "/nogen.ufi";
    WriteImage(noGen, "9 1.0", 4096);
    const std::string tiny = dir_ + "/tiny.ufi";
    WriteImage(tiny, "", 127);

    // Code 39 covers a path where no file can be opened. Code 40 covers something that is there
    // but is no usable image: a directory, 127 bytes, or generation 9. Generation 2 is recognised
    // but does not fit this adapter and gets 162.
    const struct {
        std::string path;
        int code;
    } refused[] = {
        {dir_ + "/absent.ufi", 39},
        {"", 39},
        {dir_, 40},  // a directory
        {tiny, 40},
        {noGen, 40},
        {oldGen, 162},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Run(c, "UpgradeFlashROM", {r.path.c_str()}), KOVA_STATUS_FAILED) << r.path;
        EXPECT_EQ(LastCode(), r.code) << r.path;
        // Checked after each refusal, so that a partial upgrade would be noticed at the image that
        // caused it.
        EXPECT_EQ(Value(c, "FirmwareVersionOnFlash"), "3.1.100.0");
    }
    ASSERT_EQ(Run(c, "UpgradeFlashROM", {good.c_str()}), 0);
    EXPECT_EQ(LastCode(), 0);
    EXPECT_EQ(Value(c, "FirmwareVersionOnFlash"), "11.4.204.20");
    // The upgrade changes only the version on flash; the active one stays at the old value.
    EXPECT_EQ(Value(c, "ActiveFirmwareVersion"), "3.1.100.0");
}

TEST_F(KovaTest, ScriptedUpgradeOutcomesAreUsedInOrderAcrossProcesses) {
    // The outcomes are separated by semicolons and used from left to right. Each starts with the
    // status to return, followed by the code and text for the last status, or by "none" to make
    // the next fetch fail.
    UseServer(WriteServer("[kova Strandcore0]\n"
                          "FirmwareVersionOnFlash = 1.0\n"
                          "action:UpgradeFlashROM = FileName\n"
                          "result:UpgradeFlashROM = 1 173 Flash upgrade already running; 0 55 Reboot needed; 0 none\n"));
    KovaTag c = Path({"Strandcore0"});
    const std::string img = dir_ + "/img.ufi";
    // This build string has no generation in front of the version and is accepted here, while an
    // image with generation 9 is refused in the test above.
    WriteImage(img, "4.6.1.2", 1024);

    EXPECT_EQ(Run(c, "UpgradeFlashROM", {img.c_str()}), KOVA_STATUS_FAILED);
    EXPECT_EQ(LastCode(), 173);
    // A scripted failure does not write the image, so the old version remains.
    EXPECT_EQ(Value(c, "FirmwareVersionOnFlash"), "1.0");

    // The next outcome belongs to whichever process runs the action next.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = -1;
        char text[KOVA_STATUS_TEXT_SIZE];
        bool ok = Run(c, "UpgradeFlashROM", {img.c_str()}) == 0 && KOVA_get_last_status(&code, text) == 0 &&
                  code == 55 && std::strcmp(text, "Reboot needed") == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The second outcome has status 0, so the child's upgrade did take place and the parent reads
    // the new version.
    EXPECT_EQ(Value(c, "FirmwareVersionOnFlash"), "4.6.1.2");

    // "none": the fetch after the action fails, once.
    EXPECT_EQ(Run(c, "UpgradeFlashROM", {img.c_str()}), 0);
    int code = 0;
    char text[KOVA_STATUS_TEXT_SIZE];
    EXPECT_NE(KOVA_get_last_status(&code, text), 0);
    EXPECT_EQ(KOVA_get_last_status(&code, text), 0);

    // Script used up: plain behaviour.
    EXPECT_EQ(Run(c, "UpgradeFlashROM", {img.c_str()}), 0);
    EXPECT_EQ(LastCode(), 0);
}

TEST_F(KovaTest, DumpsAnswerInTheLastStatusText) {
    KovaTag pci = Path({"Strandcore0", "NICPhysicalHBA0", "PCI"});
    ASSERT_EQ(Run(pci, "DumpNICPCIConfigRegion", {"0", "64"}), 0);
    int code = -1;
    char text[KOVA_STATUS_TEXT_SIZE];
    ASSERT_EQ(KOVA_get_last_status(&code, text), 0);
    EXPECT_EQ(code, 0);
    // The full header: command and status words, class, and the capability pointer.
    EXPECT_EQ(std::string(text).substr(0, 35), "a2 19 10 07 46 01 10 00 10 00 00 02");
    EXPECT_EQ(std::string(text).substr(0x34 * 3, 2), "40");
    // 64 bytes give 191 characters: there is no blank after the last one.
    EXPECT_EQ(std::strlen(text), 64u * 3 - 1);
    EXPECT_EQ(std::string(text).substr(0x2C * 3, 11), "df 10 0e e7");
    // Offset 200 plus length 64 ends at 264, past the 256 bytes of the conventional PCI
    // configuration space. The offset "x" below is no number at all and gets a different status.
    EXPECT_EQ(Run(pci, "DumpNICPCIConfigRegion", {"200", "64"}), KOVA_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(Run(pci, "DumpNICPCIConfigRegion", {"x", "64"}), KOVA_STATUS_INVALID_VALUE);

    KovaTag port = Path({"Strandcore0", "PortDiscoveryAndConfiguration0"});
    ASSERT_EQ(Run(port, "DumpTransceiverData", {"A0"}), 0);
    ASSERT_EQ(KOVA_get_last_status(&code, text), 0);
    // This dump prints words of eight digits and a blank, so three words take 27 characters. All
    // 64 words make 64 * 9 - 1 = 575.
    EXPECT_EQ(std::string(text).substr(0, 27), "03040710 00000000 00000001 ");
    EXPECT_EQ(std::strlen(text), 64u * 9 - 1);
    EXPECT_EQ(Run(port, "DumpTransceiverData", {"B0"}), KOVA_STATUS_INVALID_VALUE);
}

TEST_F(KovaTest, ChildTagsNamesAndParameterInformation) {
    KovaTag c = Path({"Strandcore0"});
    // This call is given no capacity and uses the count only as output, so the array must have
    // room for KOVA_MAX_CHILDREN tags.
    std::vector<KovaTag> tags(KOVA_MAX_CHILDREN);
    uint32_t count = 0;
    ASSERT_EQ(KOVA_get_child_tags(c, tags.data(), &count, KOVA_NODE_GROUP), 0);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        char name[KOVA_NODE_NAME_SIZE];
        ASSERT_EQ(KOVA_get_node_name(tags[i], name, KOVA_NODE_GROUP), 0);
        names.push_back(name);
    }
    // The expected order is by byte value, which puts the small "i" of iSCSIPhysicalHBA0 after the
    // capital letters.
    EXPECT_EQ(names, (std::vector<std::string>{"NICPhysicalHBA0", "NICPhysicalHBA2", "PortDiscoveryAndConfiguration0",
                                               "iSCSIPhysicalHBA0"}));
    char name[KOVA_NODE_NAME_SIZE];
    // The tag is valid but belongs to a group, so asking for it as a property fails.
    EXPECT_NE(KOVA_get_node_name(tags[0], name, KOVA_NODE_PROPERTY), 0);

    KovaTag auth = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatorLoginOptions", "Authentication"});
    KovaParamInfo info;
    ASSERT_EQ(KOVA_get_param_info(Tag(auth, "ConfigureCHAP", KOVA_NODE_ACTION), &info), 0);
    ASSERT_EQ(info.count, 5u);
    EXPECT_STREQ(info.param[0].name, "AuthenticationMethod");
    EXPECT_EQ(info.param[0].required, 1);
    EXPECT_STREQ(info.param[4].name, "TargetSecret");
    EXPECT_EQ(info.param[4].required, 0);
    EXPECT_NE(KOVA_get_param_info(auth, &info), 0);
}

// ---- faults injected at run time, slot instances, value choices ------------------------------------

TEST_F(KovaTest, InjectedFaultsAreCountedAcrossProcesses) {
    UseServer(WriteServer("[kova]\n[kova G]\nrw:P = 1\naction:A =\naction:Dump = FileName\n"));
    // The temporary stream closes at the end of the statement, so the rules are on disk before the
    // next call. The stream creates no directories, so the client must have set up kova first.
    std::ofstream(dir_ + "/kova/faults") << "# comment\n"
                                         << "G/A skip=1 count=2 1 42 refused\n"
                                         << "G/P count=* 14\n"
                                         << "G/Dump 0 239 Completed; reboot\n";
    KovaTag g = Path({"G"});
    // With skip=1 count=2 the first run passes, the second fails here, the third fails in the
    // child, and the fourth, in the parent again, passes.
    EXPECT_EQ(Run(g, "A", {}), 0);
    EXPECT_EQ(Run(g, "A", {}), 1);
    EXPECT_EQ(LastCode(), 42);
    KovaTag p = Tag(g, "P", KOVA_NODE_PROPERTY);
    char buf[16];
    // The rule with count=* does not run out and names no call, so it hits the read as well as the
    // write.
    EXPECT_EQ(KOVA_get_property_val(g, p, buf, sizeof buf), KOVA_STATUS_LAST_ERROR);
    EXPECT_EQ(KOVA_set_property_val(g, p, "2", 1), KOVA_STATUS_LAST_ERROR);

    // Another process takes the second failure; after it the action works again.
    pid_t pid = fork();
    if (pid == 0) _exit(Run(g, "A", {}) == 1 && LastCode() == 42 ? 0 : 1);
    int status = -1;
    waitpid(pid, &status, 0);
    // The raw wait status is 0 only when the child ended normally with exit code 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Run(g, "A", {}), 0);

    // Status 0 lets the action run and then reports its code.
    const std::string file = dir_ + "/core";
    EXPECT_EQ(Run(g, "Dump", {file.c_str()}), 0);
    EXPECT_EQ(LastCode(), 239);
}

// Every call a client makes can be failed by naming it and its node; the journal lists each call
// with the path a rule names, and marks the one a rule took.
TEST_F(KovaTest, EveryCallIsJournaledAndCanBeFailedByName) {
    const std::string journal = dir_ + "/kova/journal";
    // Reads the journal anew each time, because each call of the library may have added to it.
    auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(journal);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    KovaTag sc = Path({"Strandcore0"});
    KovaTag nic = Tag(sc, "NICPhysicalHBA0", KOVA_NODE_GROUP);
    KovaTag pci = Tag(nic, "PCI", KOVA_NODE_GROUP);
    KovaTag mac = Tag(nic, "PermanentMACAddress", KOVA_NODE_PROPERTY);
    KovaTag dump = Tag(pci, "DumpNICPCIConfigRegion", KOVA_NODE_ACTION);
    // Each entry makes one call that works without a rule. The instance search is named by the
    // group name without a number, and the status fetch, which has no node, by "/".
    const struct {
        const char* call;
        const char* path;
        std::function<KovaStatus()> run;
    } cases[] = {
        {"KOVA_get_node_tag", "Strandcore0/NICPhysicalHBA0",
         [&] { KovaTag t = 0; return KOVA_get_node_tag(sc, "NICPhysicalHBA0", &t, KOVA_NODE_GROUP); }},
        {"KOVA_get_valid_instances", "Strandcore0/NICPhysicalHBA",
         [&] { uint32_t inst[8]; uint32_t n = 8; return KOVA_get_valid_instances(sc, "NICPhysicalHBA", inst, &n); }},
        {"KOVA_get_valid_instances", "Strandcore",
         [&] { uint32_t inst[8]; uint32_t n = 8; return KOVA_get_valid_instances(0, "Strandcore", inst, &n); }},
        {"KOVA_get_property_val", "Strandcore0/NICPhysicalHBA0/PermanentMACAddress",
         [&] { char v[64]; return KOVA_get_property_val(nic, mac, v, sizeof v); }},
        {"KOVA_set_property_val", "Strandcore0/NICPhysicalHBA0/PermanentMACAddress",
         [&] { return KOVA_set_property_val(nic, mac, "00-11-22-33-44-57", 17); }},
        {"KOVA_refresh_group", "Strandcore0/NICPhysicalHBA0/PCI", [&] { return KOVA_refresh_group(pci); }},
        {"KOVA_do_action", "Strandcore0/NICPhysicalHBA0/PCI/DumpNICPCIConfigRegion",
         [&] { KalActionParams params{}; KalActionResult result{};
               std::snprintf(params.slot[0], sizeof params.slot[0], "0");
               std::snprintf(params.slot[1], sizeof params.slot[1], "4");
               return KOVA_do_action(pci, dump, &params, &result); }},
        {"KOVA_get_child_tags", "Strandcore0",
         [&] { std::vector<KovaTag> t(KOVA_MAX_CHILDREN); uint32_t n = 0;
               return KOVA_get_child_tags(sc, t.data(), &n, KOVA_NODE_ANY); }},
        {"KOVA_get_node_name", "Strandcore0/NICPhysicalHBA0",
         [&] { char name[KOVA_NODE_NAME_SIZE]; return KOVA_get_node_name(nic, name, KOVA_NODE_GROUP); }},
        {"KOVA_get_param_info", "Strandcore0/NICPhysicalHBA0/PCI/DumpNICPCIConfigRegion",
         [&] { KovaParamInfo info; return KOVA_get_param_info(dump, &info); }},
        {"KOVA_get_last_status", "/",
         [&] { int code = 0; char text[KOVA_STATUS_TEXT_SIZE]; return KOVA_get_last_status(&code, text); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string line = std::string(c.call) + " " + c.path;
        // Empties the journal in place, so the comparison sees only calls made from here on and
        // not the lookups or earlier cases.
        ASSERT_EQ(truncate(journal.c_str(), 0), 0);
        // Opening the stream truncates the file, which removes the rule of the case before.
        std::ofstream(dir_ + "/kova/faults") << "";
        ASSERT_EQ(c.run(), 0);
        EXPECT_EQ(lines(), std::vector<std::string>{line});
        // The second such call fails, once; the third runs again.
        ASSERT_EQ(truncate(journal.c_str(), 0), 0);
        std::ofstream(dir_ + "/kova/faults") << c.path << " call=" << c.call << " skip=1 count=1 13 1313 busy\n";
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(c.run(), 13);
        // For the status fetch itself, LastCode would be one more call of the kind being counted,
        // so the check is left out.
        if (std::string(c.call) != "KOVA_get_last_status") {
            EXPECT_EQ(LastCode(), 1313);
        }
        EXPECT_EQ(c.run(), 0);
        std::vector<std::string> want = {line, line + " fault", line};
        // LastCode fetched the status between the second and the third run, and that fetch is
        // journaled too. The expected lines are then: plain, fault, the fetch, plain.
        if (std::string(c.call) != "KOVA_get_last_status") want.insert(want.begin() + 2, "KOVA_get_last_status /");
        EXPECT_EQ(lines(), want);
    }
    // A rule without call= keeps to the node's own calls: its lookups go through.
    std::ofstream(dir_ + "/kova/faults") << "Strandcore0/NICPhysicalHBA0/PermanentMACAddress count=* 13\n";
    // The lookup passes although the rule names this very node; the read that follows is a call on
    // the node and fails.
    EXPECT_EQ(Tag(nic, "PermanentMACAddress", KOVA_NODE_PROPERTY), mac);
    char v[64];
    EXPECT_EQ(KOVA_get_property_val(nic, mac, v, sizeof v), 13);

    // The client's start and end, named at the root.
    std::ofstream(dir_ + "/kova/faults") << "/ call=KOVA_init 12\n/ call=KOVA_exit 5\n";
    // A rule without a count works once: the first exit returns 5, the second 0. In the same way
    // the first init fails with 12 and leaves the client stopped, and the next one starts it.
    EXPECT_EQ(KOVA_exit(), 5);
    EXPECT_EQ(KOVA_exit(), 0);
    EXPECT_EQ(KOVA_init(), 12);
    KovaTag t = 0;
    EXPECT_EQ(KOVA_get_node_tag(0, "Strandcore0", &t, KOVA_NODE_GROUP), KOVA_STATUS_NOT_INITIALISED);
    EXPECT_EQ(KOVA_init(), 0);
    std::vector<std::string> tail = lines();
    // The size is checked first because going back four entries from the end needs at least that
    // many. The lookup between the two inits is missing from the expected lines: a call on a
    // stopped client is not journaled.
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
              (std::vector<std::string>{"KOVA_exit / fault", "KOVA_exit /", "KOVA_init / fault", "KOVA_init /"}));
}

TEST_F(KovaTest, SlotInstancesComeAndGo) {
    // There is room for three instances, and only ApplicationTLV0 is described, so slots 1 and 2
    // start out free.
    UseServer(WriteServer("[kova]\n[kova G]\naction:AddApplicationTLV = ProtocolSelector, ProtocolID, PriorityBitMap, OUI?\n"
                          "action:DeleteApplicationTLV = Index\nslots:ApplicationTLV = 3 ProtocolSelector, ProtocolID, "
                          "PriorityBitMap, OUI\n[kova G/ApplicationTLV0]\nProtocolSelector = 0x0\nProtocolID = 0x8906\n"
                          "PriorityBitMap = 0x8\nOUI = 0x1\n"));
    KovaTag g = Path({"G"});
    // Returns the instance numbers, a slash and the number of child groups, such as "0 1 2 / 3".
    // Both ways to list the groups must agree on which slots are in use.
    auto instances = [&] {
        uint32_t inst[8];
        uint32_t count = 8;
        EXPECT_EQ(KOVA_get_valid_instances(g, "ApplicationTLV", inst, &count), 0);
        std::string s;
        for (uint32_t i = 0; i < count; ++i) s += std::to_string(inst[i]) + " ";
        KovaTag tags[KOVA_MAX_CHILDREN];
        uint32_t groups = 0;
        EXPECT_EQ(KOVA_get_child_tags(g, tags, &groups, KOVA_NODE_GROUP), 0);
        return s + "/ " + std::to_string(groups);
    };
    EXPECT_EQ(instances(), "0 / 1");
    KovaTag t = 0;
    // Slot 1 lies within the three that are allowed, but a free slot cannot be found by name.
    EXPECT_NE(KOVA_get_node_tag(g, "ApplicationTLV1", &t, KOVA_NODE_GROUP), 0);

    EXPECT_EQ(Run(g, "AddApplicationTLV", {"1", "3260", "16", nullptr}), 0);
    EXPECT_EQ(Run(g, "AddApplicationTLV", {"1", "3260", "16", nullptr}), KOVA_STATUS_INVALID_VALUE);  // there already
    EXPECT_EQ(Run(g, "AddApplicationTLV", {"1", "860", "16", "4660"}), 0);
    EXPECT_EQ(Run(g, "AddApplicationTLV", {"1", "861", "16", nullptr}), KOVA_STATUS_OUT_OF_RANGE);  // no room
    EXPECT_EQ(instances(), "0 1 2 / 3");
    // Decimal parameters are stored as hex: 3260 becomes 0xcbc, and 4660 becomes 0x1234.
    EXPECT_EQ(Value(Path({"G", "ApplicationTLV1"}), "ProtocolID"), "0xcbc");
    EXPECT_EQ(Value(Path({"G", "ApplicationTLV2"}), "OUI"), "0x1234");

    // The tag is taken while the group exists. After the deletion lookups below it fail, and once
    // slot 0 is filled again the same tag works.
    KovaTag tlv0 = Path({"G", "ApplicationTLV0"});
    EXPECT_EQ(Run(g, "DeleteApplicationTLV", {"0"}), 0);
    EXPECT_EQ(Run(g, "DeleteApplicationTLV", {"0"}), KOVA_STATUS_INVALID_VALUE);
    EXPECT_EQ(instances(), "1 2 / 2");
    KovaTag prop = 0;
    EXPECT_NE(KOVA_get_node_tag(tlv0, "OUI", &prop, KOVA_NODE_PROPERTY), 0);  // nothing below an absent group
    EXPECT_EQ(Run(g, "AddApplicationTLV", {"0", "35078", "8", nullptr}), 0);   // the lowest free slot
    // 35078 is 0x8906, so the new entry in slot 0 has the same protocol as the one that was
    // deleted.
    EXPECT_EQ(Value(tlv0, "ProtocolID"), "0x8906");
}

TEST_F(KovaTest, CopiedSlotsAndSessionsThatLoginsMake) {
    // Session0 is described and absent; Session1 and Session2 are copies of it, subtree and all.
    UseServer(WriteServer(
        "[kova]\n[kova F]\n[kova F/InitiatoriSCSIName]\nInitiatoriSCSIName = iqn.me\n"
        "[kova F/Network/TCPIPConfiguration]\nInitiatorIPAddress = 10.0.0.5\nInitiatorSubnetMask = 255.255.255.0\n"
        "rw:DefaultGateway = 10.0.0.1\n[kova F/Target0]\nTargetISCSIName = iqn.t\naction:Login = IPAddress?, "
        "PortNumber?, LoginText?, LoginNumber?, BootTarget, BootTargetPriority\naction:Logout = Instance\n"
        "slots:Session = 3 like Session0\nslots:LUN = 1\n[kova F/Target0/TargetPortal0]\nTargetIPAddress = 10.0.0.9\n"
        "TargetPortNumber = 3260\n[kova F/Target0/LUN0]\nset:present = no\nLUNNumber = 0\n"
        "[kova F/Target0/Session0]\nset:present = no\nSessionStatus = Inactive\niSCSIBoot = false\nSessionInitiatorName =\n"
        "[kova F/Target0/Session0/Connection0]\nDestinationIPAddress = 0.0.0.0\nSourceIPAddress = 0.0.0.0\n"));
    const KovaTag target = Path({"F", "Target0"});
    auto present = [&](const char* group) {
        uint32_t inst[8];
        uint32_t count = 8;
        EXPECT_EQ(KOVA_get_valid_instances(target, group, inst, &count), 0);
        return count;
    };
    EXPECT_EQ(present("Session"), 0u);
    EXPECT_EQ(present("LUN"), 0u);
    // The three logins fill Session0 to Session2, so the fourth finds no free slot. The LUN
    // appears once, however many sessions there are.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(target, "Login", {nullptr, nullptr, nullptr, nullptr, "False", "None"}), 0);
    EXPECT_EQ(Run(target, "Login", {nullptr, nullptr, nullptr, nullptr, "False", "None"}), KOVA_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(present("Session"), 3u);
    EXPECT_EQ(present("LUN"), 1u);
    const KovaTag conn = Path({"F", "Target0", "Session2", "Connection0"});
    // The login named no address, so the destination comes from TargetPortal0 and the source from
    // the initiator's own configuration. The nested Connection0 shows that a copied session brings
    // its subtree along.
    EXPECT_EQ(Value(conn, "DestinationIPAddress"), "10.0.0.9");
    EXPECT_EQ(Value(conn, "SourceIPAddress"), "10.0.0.5");
    EXPECT_EQ(Value(Path({"F", "Target0", "Session2"}), "SessionInitiatorName"), "iqn.me");

    // A logout removes the session and what the login wrote; the LUNs go with the last one.
    for (const char* s : {"0", "1"}) EXPECT_EQ(Run(target, "Logout", {s}), 0);
    EXPECT_EQ(Run(target, "Logout", {"1"}), KOVA_STATUS_INVALID_VALUE);
    // Session2 is still there after the first two logouts, and the refused one changed nothing, so
    // the LUN has to stay until the next logout.
    EXPECT_EQ(present("LUN"), 1u);
    EXPECT_EQ(Run(target, "Logout", {"2"}), 0);
    EXPECT_EQ(present("LUN"), 0u);
    // An address given in the slot takes the place of the one in TargetPortal0. The boot parameter
    // "True" is stored as "true".
    EXPECT_EQ(Run(target, "Login", {"10.0.0.10", "3261", nullptr, nullptr, "True", "Primary"}), 0);
    const KovaTag session = Path({"F", "Target0", "Session0"});
    EXPECT_EQ(Value(Path({"F", "Target0", "Session0", "Connection0"}), "DestinationIPAddress"), "10.0.0.10");
    EXPECT_EQ(Value(session, "iSCSIBoot"), "true");
    // This session was made with BootTarget "True", and its logout is refused with code 126; those
    // made with "False" could be logged out.
    EXPECT_EQ(Run(target, "Logout", {"0"}), KOVA_STATUS_FAILED);
    EXPECT_EQ(LastCode(), 126);

    // A gateway outside the subnet is refused with code 50.
    const KovaTag tcpip = Path({"F", "Network", "TCPIPConfiguration"});
    const KovaTag gw = Tag(tcpip, "DefaultGateway", KOVA_NODE_PROPERTY);
    EXPECT_EQ(KOVA_set_property_val(tcpip, gw, "10.0.1.1", 8), KOVA_STATUS_FAILED);
    EXPECT_EQ(LastCode(), 50);
    EXPECT_EQ(KOVA_set_property_val(tcpip, gw, "10.0.0.2", 8), 0);
}

TEST_F(KovaTest, ChoicesLimitWhatIsWritten) {
    UseServer(WriteServer("[kova]\n[kova G]\nrw:Mode = CEE\nrw:Free = x\nchoices:Mode = CEE|CIN\n"
                          "action:SetMode = Mode\n"));
    KovaTag g = Path({"G"});
    KovaTag mode = Tag(g, "Mode", KOVA_NODE_PROPERTY);
    EXPECT_EQ(KOVA_set_property_val(g, mode, "enabled", 7), KOVA_STATUS_INVALID_VALUE);
    // Choices are compared with case, so "cee" does not match "CEE". The parameter has the name of
    // the property and is held to the same list as a direct write.
    EXPECT_EQ(Run(g, "SetMode", {"cee"}), KOVA_STATUS_INVALID_VALUE);
    EXPECT_EQ(KOVA_set_property_val(g, mode, "CIN", 3), 0);
    EXPECT_EQ(Value(g, "Mode"), "CIN");
    KovaTag other = Tag(g, "Free", KOVA_NODE_PROPERTY);
    // Free has no list of choices, so other text is accepted for it.
    EXPECT_EQ(KOVA_set_property_val(g, other, "anything", 8), 0);
}

TEST_F(KovaTest, RangesLimitWhatIsWritten) {
    UseServer(WriteServer("[kova]\n[kova G]\nrw:Level = 5\nrange:Level = -1..10\naction:SetLevel = Level\n"));
    KovaTag g = Path({"G"});
    KovaTag level = Tag(g, "Level", KOVA_NODE_PROPERTY);
    // Both bounds belong to the range: 11 and -2 are refused, and -1 is accepted further down.
    EXPECT_EQ(KOVA_set_property_val(g, level, "11", 2), KOVA_STATUS_OUT_OF_RANGE);
    // Hex 3 would lie within the range, but the value must be written in decimal, so this fails as
    // an invalid value and not as out of range.
    EXPECT_EQ(KOVA_set_property_val(g, level, "0x3", 3), KOVA_STATUS_INVALID_VALUE);
    EXPECT_EQ(Run(g, "SetLevel", {"-2"}), KOVA_STATUS_OUT_OF_RANGE);
    // Neither the refused writes nor the refused action left a trace.
    EXPECT_EQ(Value(g, "Level"), "5");
    EXPECT_EQ(Run(g, "SetLevel", {"-1"}), 0);
    EXPECT_EQ(Value(g, "Level"), "-1");
}

TEST_F(KovaTest, FactoryResetRestoresTheDescriptionButNotTheFlash) {
    // The reset runs on C. C/G lies below it and must be restored too, while D is a neighbour that
    // must keep its change.
    UseServer(WriteServer("[kova]\n[kova C]\nrw:Name = a\nrw:FirmwareVersionOnFlash = 1.0\n"
                          "action:ResetFactoryDefaults =\n[kova C/G]\nrw:P = x\nslots:S = 2 Q\n"
                          "[kova D]\nrw:Name = d\n"));
    KovaTag c = Path({"C"});
    KovaTag g = Path({"C", "G"});
    KovaTag d = Path({"D"});
    ASSERT_EQ(KOVA_set_property_val(c, Tag(c, "Name", KOVA_NODE_PROPERTY), "b", 1), 0);
    ASSERT_EQ(KOVA_set_property_val(c, Tag(c, "FirmwareVersionOnFlash", KOVA_NODE_PROPERTY), "2.0", 3), 0);
    ASSERT_EQ(KOVA_set_property_val(g, Tag(g, "P", KOVA_NODE_PROPERTY), "y", 1), 0);
    ASSERT_EQ(KOVA_set_property_val(d, Tag(d, "Name", KOVA_NODE_PROPERTY), "e", 1), 0);

    KalActionParams params{};
    // The action takes no parameters, and the marker in its first slot does no harm.
    params.slot[0][0] = static_cast<char>(KOVA_NO_VALUE);
    KalActionResult result{};
    ASSERT_EQ(KOVA_do_action(c, Tag(c, "ResetFactoryDefaults", KOVA_NODE_ACTION), &params, &result), 0);
    EXPECT_EQ(Value(c, "Name"), "a");
    EXPECT_EQ(Value(g, "P"), "x");
    // The version on flash keeps the written 2.0 although it was changed in the same way as Name,
    // so the reset leaves out this property by name.
    EXPECT_EQ(Value(c, "FirmwareVersionOnFlash"), "2.0");
    EXPECT_EQ(Value(d, "Name"), "e");
}

}  // namespace

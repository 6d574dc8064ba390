// The exported interface: every name of the version script links from the built library, every
// VSK_EXPORT of the header is in the script, and internal names stay hidden. What linking the library
// costs every thread of a program.
#include "libvoska_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pthread.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string read_file(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of the script's global: section.
std::set<std::string> map_names() {
    const std::string text = read_file(VOSKA_MAP_FILE);
    const size_t global = text.find("global:");
    const size_t local = text.find("local:");
    EXPECT_NE(global, std::string::npos);
    EXPECT_NE(local, std::string::npos);
    std::set<std::string> names;
    const std::string section = text.substr(global + 7, local - global - 7);
    // Each entry is an identifier followed by ';'.
    std::string word;
    for (const char c : section) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else if (c == ';') {
            if (!word.empty())
                names.insert(word);
            word.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            word.clear();
        }
    }
    return names;
}

std::set<std::string> header_names() {
    const std::string text = read_file(VOSKA_API_HEADER);
    std::set<std::string> names;
    // Declarations start a line with the macro; its own definition and comments do not. The name is
    // the identifier just before the first '(' (a ';' first means no function).
    const std::string macro = "VSK_EXPORT";
    for (size_t pos = 0; (pos = text.find(macro, pos)) != std::string::npos; pos += macro.size()) {
        const size_t after = pos + macro.size();
        if ((pos != 0 && text[pos - 1] != '\n') || after >= text.size() ||
            !std::isspace(static_cast<unsigned char>(text[after])))
            continue;
        const size_t stop = text.find_first_of(";(", after);
        if (stop == std::string::npos || text[stop] != '(')
            continue;
        size_t end = stop;
        while (end > after && std::isspace(static_cast<unsigned char>(text[end - 1])))
            --end;
        size_t begin = end;
        while (begin > after && (std::isalnum(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '_'))
            --begin;
        if (begin < end)
            names.insert(text.substr(begin, end - begin));
    }
    // Exported data: "VSK_EXPORT extern const char name[];".
    const std::string data = macro + " extern const char ";
    for (size_t pos = 0; (pos = text.find(data, pos)) != std::string::npos; pos += data.size()) {
        const size_t begin = pos + data.size();
        const size_t end = text.find('[', begin);
        if ((pos == 0 || text[pos - 1] == '\n') && end != std::string::npos)
            names.insert(text.substr(begin, end - begin));
    }
    return names;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(VOSKA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    void* handle_ = nullptr;
};

TEST_F(Library, EveryScriptNameLinks) {
    const std::set<std::string> names = map_names();
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names)
        EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
}

TEST_F(Library, HeaderAndScriptAgree) {
    EXPECT_EQ(header_names(), map_names());
}

TEST_F(Library, InternalNamesAreHidden) {
    for (const char* name : {"libvoska_syslog", "vsk_sysfs_read_str", "find_sys_class_mmm", "vsk_sysfs_scan_hosts",
                             "mmm_sys_class_tfcd_template", "RunProgram"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
    // The bsg senders below the bridge-chip and loopback calls.
    for (const char* name : {"send_bsg_quarn_command", "send_bsg_config_loopback", "send_bsg_test_loopback",
                             "send_bsg_sli4_endloopback"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
}

// Steps below the entry points that applications call by name: the bridge-chip and loopback steps,
// the SAN-diagnostics decoding steps, the CT drain, and two lower routines that keep their C names.
TEST_F(Library, LowerStepsAreExportedInScriptAndHeader) {
    const std::set<std::string> script = map_names(), header = header_names();
    for (const char* name :
         {"IssueQuarn", "QuarnMBXvar", "ConfigQuarnLoopback", "unConfigQuarnLoopback", "vsk_sd_validate_category",
          "vsk_sd_decode_category", "vsk_sd_decode_els", "vsk_sd_decode_fabric", "vsk_sd_decode_scsi",
          "vsk_sd_decode_board", "vsk_sd_decode_adapter", "vsk_sd_find_event", "vsk_sd_which_event_category",
          "vsk_sd_els_callback", "vsk_sd_fabric_callback", "vsk_sd_scsi_callback", "vsk_sd_board_callback",
          "vsk_sd_adapter_callback", "EventHandlerBSG", "vsk_host_find_by_idx", "vsk_sysfs_read_port"}) {
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
        EXPECT_EQ(script.count(name), 1u) << name;
        EXPECT_EQ(header.count(name), 1u) << name;
    }
}

TEST_F(Library, VirtualPortAndMappingInternalsAreHidden) {
    for (const char* name : {"vsk_npiv_info_vpi", "vsk_vport_create_text", "vsk_npiv_checklist_for_state",
                             "vsk_board_host", "vsk_vport_states"})
        EXPECT_EQ(dlsym(handle_, name), nullptr) << name;
}

TEST_F(Library, Soname) {
    const std::string path = VOSKA_LIBRARY;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "libvoska.so.12");
}

// Every thread of a program linked with the library carries the library's static thread storage,
// whether it calls the library or not: it stays a few words, and a thread with the smallest stack
// the system allows still starts.
TEST(ThreadStorage, TheLibraryAddsAFewWordsToEveryThread) {
    char version[20];
    VSK_GetLibVer(version);  // the program is linked with the library, not only loading it
    struct Found {
        bool seen = false;
        size_t tls = 0;
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string soname = "/libvoska.so.12";
            if (name.size() < soname.size() || name.compare(name.size() - soname.size(), soname.size(), soname) != 0)
                return 0;
            auto* f = static_cast<Found*>(data);
            f->seen = true;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_TLS)
                    f->tls += info->dlpi_phdr[i].p_memsz;
            return 1;
        },
        &found);
    ASSERT_TRUE(found.seen);
    EXPECT_LT(found.tls, 64u);

    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN), 0);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(rc, 0) << std::strerror(rc);
    if (rc == 0)
        pthread_join(thread, nullptr);
}

}  // namespace

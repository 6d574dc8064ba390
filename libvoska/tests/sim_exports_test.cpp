// Every exported function, its list read from the built library's dynamic symbol table, on the
// simulated server (libvoska/tests/exports.srv): with each allocation inside the call failing in
// turn no exception leaves it, every host can then be locked for writing, and the call either fails
// or answers as the fault-free call with its output, leaving the registrations and processes whole
// (sim_exports_answer.h); a thread cancelled at each cancellation point the call reaches, in turn,
// ends alone and leaves no lock, delivery, descriptor, file or child process behind. The table below
// says how each is called; a function the library exports and the table cannot call fails the test.
#include "libvoska_api.h"
#include "sim_cancel_points.h"
#include "sim_exports_answer.h"
#include "sim_failing_alloc.h"
#include "sim_journal.h"
#include "vsk_api.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

using exports_answer::Answer;
using exports_answer::Outcome;
using exports_answer::Reference;
using failing_alloc::base_of;
using failing_alloc::driver_base;
using failing_alloc::fail_in;
using cancel_points::child_processes;
using cancel_points::open_descriptors;

namespace {

// ---- the library's exported functions ----

// The functions the built library defines (or, with `defined` false, takes from other libraries) in
// its dynamic symbol table.
std::vector<std::string> library_functions(bool defined) {
    // An unreadable, short or non-ELF64 library gives an empty list instead of an error. The
    // callers have to notice it: test_names turns it into one name without a row, and the two
    // table tests assert that the list is not empty.
    std::vector<std::string> names;
    std::ifstream in(VOSKA_LIBRARY, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked before the header is copied: a failed open leaves the image empty, and
    // the memcpy below would read past its end.
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    // Headers and symbols are copied out with memcpy rather than read through a cast pointer,
    // because an offset into the image need not have the alignment the ELF structures ask for.
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    // The class must be 64-bit because the structures used here have the 64-bit layout. The last
    // test keeps the whole section table inside the image: with 30 sections of 64 bytes, e_shoff +
    // 1920 may not pass the image's size. The count is widened to size_t so that the product is
    // not computed in a narrower type.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shoff + size_t{eh.e_shnum} * sizeof(Elf64_Shdr) > image.size())
        return names;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), image.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& sh : sections) {
        // sh_link of a symbol table is the index of the section that holds its names, so it has to
        // be a valid index before it is used on the next line. Any other kind of section is passed
        // over.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[sh.sh_link];
        // The condition tests the end of the entry, not its start, so a trailing partial entry is
        // never read. With entries of 24 bytes, a table of 50 bytes gives those at 0 and 24; the
        // one at 48 would end at 72 and stops the loop.
        for (size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + off, sizeof sym);
            // SHN_UNDEF marks a symbol taken from another library. With `defined` true an
            // undefined symbol compares false != true and is skipped; with `defined` false the
            // defined ones are. Variables fall out by type and local symbols by binding, while
            // weak functions stay in. A name offset outside the string table is dropped before it
            // is followed.
            if ((sym.st_shndx != SHN_UNDEF) != defined || ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
                ELF64_ST_BIND(sym.st_info) == STB_LOCAL || sym.st_name >= strings.sh_size)
                continue;
            // The name runs to its terminating zero in the string table. ELF keeps symbol versions
            // in a section of their own, so the names come without a version suffix and can be
            // compared with the plain names of the rows.
            names.emplace_back(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

std::vector<std::string> exported_functions() { return library_functions(true); }

// Zeroed room for every pointer argument of one call.
struct Scratch {
    // The rows pick areas by index, and neither at(), text() nor wwn() checks it, so an index must
    // stay below kAreas. Arguments that one call must keep apart need different indexes, since the
    // same index gives the same bytes.
    static constexpr size_t kRoom = 64 * 1024;
    static constexpr size_t kAreas = 8;
    // Every Scratch starts with the same bytes. Two runs of one call can therefore be compared
    // byte by byte, and what differs comes from the call and not from its arguments.
    Scratch() {
        for (size_t i = 0; i < kAreas; ++i)
            std::snprintf(texts[i], sizeof texts[i], "%s", "log_verbose");
        // All slots name the target, so a row that wants another port writes it into the slot
        // while building the argument, as in &(*s.wwn(0) = kPort).
        for (HBA_WWN& w : wwns)
            w = HBA_WWN{{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01}};  // target0's port
    }
    // Gives the same bytes as whatever record type the row asks for; nothing is constructed. A
    // record larger than kRoom would run on into the next area.
    template <class T>
    T* at(size_t i) {
        return reinterpret_cast<T*>(areas[i]);
    }
    char* text(size_t i) { return texts[i]; }
    HBA_WWN* wwn(size_t i) { return &wwns[i]; }

    // The alignment holds for every area and not just the first, because kRoom is a multiple of 16
    // (65536 = 4096 * 16). Being the first member, areas starts at offset 0 of the struct, which
    // lets a byte offset in a failure message be turned back into an area.
    alignas(16) uint8_t areas[kAreas][kRoom] = {};
    char texts[kAreas][256] = {};
    HBA_WWN wwns[kAreas] = {};
};

constexpr uint32_t kBoard = 0;    // host0, SLI-4 Fibre Channel with targets
constexpr uint32_t kBridged = 1;  // host1, SLI-3 behind the bridge chip
constexpr uint32_t kFcoe = 2;     // host2, FCoE
// The length the rows state for their buffers, and the default count room() writes. It is far
// below the 65536 bytes that an area really has.
constexpr uint32_t kSize = 64;
// The same bytes as the Scratch constructor puts in its wwns: rows that pass a WWN by value use
// this constant, rows that pass a pointer use a slot. If one changes without the other, the two
// kinds of row address different ports.
const HBA_WWN kTarget{{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01}};

const HBA_WWN kPort{{0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};   // host0's own
const HBA_WWN kVport{{0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};  // host0's virtual port
const HBA_WWN kVportNode{{0x29, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
constexpr uint32_t kDirectory = 0xFFFFFC;  // the fabric's directory server
constexpr uint32_t kMs = 1000000;          // the latency buckets' granularity, in nanoseconds

// Area i as a count (bytes or entries) of the room the call is given.
uint32_t* room(Scratch& s, size_t i, uint32_t n = kSize) {
    *s.at<uint32_t>(i) = n;
    // The count sits in the first four bytes of the area and the rest stays zero. Some rows cast
    // this pointer to a list record, whose leading word then reads as the number of entries:
    // room(s, 0, 8) is a list with room for 8.
    return s.at<uint32_t>(i);
}
// Area 0 as an FCoE record of version 1, with room for 8 entries where it lists some.
template <class T>
T* fcoe_record(Scratch& s) {
    T* r = s.at<T>(0);
    r->version = 1;
    // The test is made at compile time for each record type: a record with a numberOfEntries
    // member gets the 8, while for one without it the assignment is not compiled at all. One
    // helper can so serve both the lists and the parameter record.
    if constexpr (requires { r->numberOfEntries; })
        r->numberOfEntries = 8;
    return r;
}
// Area i as the virtual port's attribute record, of the version the calls take.
VSK_VPAttrib* vport_record(Scratch& s, size_t i) {
    VSK_VPAttrib* a = s.at<VSK_VPAttrib>(i);
    a->ver = VSK_VPATTRIB_VERSION;
    a->wwpn = kVport;
    a->wwnn = kVportNode;
    return a;
}

// Failure answers of the functions that answer a count, a size or an id.
bool none(int64_t answer) { return answer == 0; }
// For functions where 0 is a failure as well as a negative code, such as a call that answers the
// number of bytes it received.
bool below_one(int64_t answer) { return answer < 1; }
// The answer is cut to 32 bits before its sign is read. A 32-bit -1 that was widened without its
// sign arrives as 4294967295, which is positive as an int64_t and -1 again after the cast.
bool negative(int64_t answer) { return static_cast<int32_t>(answer) < 0; }

// The callbacks of the registration rows do nothing, so an event delivered during a sweep adds no
// output, allocation or lock of the test's own.
void on_link(uint32_t, LINKINFO*) {}
vsk_event_func link_callback() { return reinterpret_cast<vsk_event_func>(on_link); }
void on_ct(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {}
int on_sd(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event*) { return 0; }

// One row: the function's name and how it is called. A row whose call makes no allocation says why
// (what the function does with none), so that a row whose arguments stop the call before its work
// does not pass for one.
// A function whose answer is a count, a size or an id answers success with many values: its row
// names the answers that mean failure, and any other must be the fault-free one.
struct Call {
    // The lambda is passed only so that its type can be deduced; the object itself is dropped and
    // answer<F> makes a new one. The third argument chooses the constructor: a text is the reason
    // for making no allocation, a function is the failure test, and leaving it out promises
    // allocations with no failure test.
    template <class F>
    Call(const char* n, F, const char* why_no_allocation = nullptr)
        : name(n), call(&answer<F>), no_allocation(why_no_allocation) {}
    // no_allocation stays null here, so a row with a failure test also promises that its call
    // allocates. A row cannot give both a reason and a failure test.
    template <class F>
    Call(const char* n, F, bool (*failure)(int64_t))
        : name(n), call(&answer<F>), no_allocation(nullptr), failed(failure) {}

    const char* name;
    // A plain function pointer: going through it makes no allocation of its own that the failing
    // allocator would count against the library.
    Answer (*call)(Scratch&);
    // Null is a promise too: the first round of fail_each_allocation then expects an allocation to
    // be reached, and with a text here it expects none.
    const char* no_allocation;
    // Null for functions that answer a status. Their answers are not held to a set of failure
    // values; only an answer equal to the fault-free one is checked further, by its output.
    bool (*failed)(int64_t) = nullptr;

private:
    // F{} default-constructs the row's lambda, which C++20 allows only when it captures nothing. A
    // row that needs a value must therefore use a constant, the Scratch or a local of its own; one
    // with a capture does not compile.
    template <class F>
    static Answer answer(Scratch& s) {
        // A void function has no answer to store, so it yields a default Answer. The branch is
        // resolved at compile time, since a void result could not be passed to answer_of.
        if constexpr (std::is_void_v<decltype(F{}(s))>) {
            F{}(s);
            return {};
        } else {
            return exports_answer::answer_of(F{}(s));
        }
    }
};

// How each exported function is called: arguments that reach past its checks where that is cheap.
const std::vector<Call>& calls() {
    // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
    // SetUp looks its row up before a sweep starts, which keeps the table's own allocations out of
    // the counted ones.
    static const std::vector<Call> table = {
        {"libvoska_syslog_enable", [](Scratch&) { return libvoska_syslog_enable(0); }, "sets the logging mask"},
        {"VSK_InitDiagEnv", [](Scratch& s) { return VSK_InitDiagEnv(s.at<vsk_brdinfo>(0), kSize); }, none},
        {"InitDiagEnv", [](Scratch& s) { return InitDiagEnv(s.at<brdinfo>(0)); }, none},
        {"VSK_GetInitDiagStatus", [](Scratch&) { return VSK_GetInitDiagStatus(); }, "reads the outcome the last VSK_InitDiagEnv kept"},
        {"VSK_FreeDiagEnv", [](Scratch&) { return VSK_FreeDiagEnv(); }, "takes the host list apart: it only frees"},
        {"FreeDiagEnv", [](Scratch&) { return FreeDiagEnv(); }, "takes the host list apart: it only frees"},
        {"VSK_GetLibVer", [](Scratch& s) { return VSK_GetLibVer(s.text(0)); }, "copies a constant text"},
        {"VSK_GetPCIIds", [](Scratch& s) { return VSK_GetPCIIds(kBoard, s.at<VSK_PCIIds>(0)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"SetBrdEnv", [](Scratch&) { return SetBrdEnv(kBoard, DDI_ONDI); }},
        {"SetDiagEnv", [](Scratch&) { return SetDiagEnv(DDI_ONDI); }},
        {"VSK_SetDumpEnv", [](Scratch&) { return VSK_SetDumpEnv(kBoard, 3); }},
        {"VSK_ResetAdapter", [](Scratch&) { return VSK_ResetAdapter(kBoard, SLI_RESET_SELECTIVE); }},
        {"VSK_IssueMboxWithRetry", [](Scratch& s) { return VSK_IssueMboxWithRetry(kBoard, s.at<MAILBOX_t>(0), kSize, kSize, 0, 0); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_IssueMboxWithRetryEx", [](Scratch& s) { return VSK_IssueMboxWithRetryEx(kBoard, s.at<MAILBOX_t>(0), s.at<void>(1), 0, kSize, kSize, 0, 0); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_IssueMboxWithRetryV2", [](Scratch& s) { return VSK_IssueMboxWithRetryV2(kBoard, s.at<MAILBOX_t>(0), kSize, 0, 0); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"IssueMboxGeneric", [](Scratch& s) { return IssueMboxGeneric(kBoard, s.at<MAILBOX_t>(0), kSize, kSize); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"IssueMbox", [](Scratch& s) { return IssueMbox(kBoard, s.at<MAILBOX_t>(0), kSize, kSize); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"IssueExtendedSLIConfig", [](Scratch& s) { return IssueExtendedSLIConfig(kBoard, s.at<MAILBOX_t>(0), static_cast<enum mailbox_type>(0), static_cast<enum mailbox_format>(0), kSize); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_GetDrvInfo", [](Scratch& s) { return VSK_GetDrvInfo(kBoard, &(s.at<VSKDRVINFO>(0)->drvInfoVer = 4, *s.at<VSKDRVINFO>(0))); }},
        {"swap32_buffer", [](Scratch& s) { return swap32_buffer(s.at<void>(0), kSize); }, "works on the caller's record alone"},
        {"VSK_IssueDumpMBox", [](Scratch& s) { return VSK_IssueDumpMBox(kBoard, 0, 0, 0, 0, s.at<uint8_t>(0), s.at<uint32_t>(1)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_IssueUpdateCfgMBox", [](Scratch& s) { return VSK_IssueUpdateCfgMBox(kBoard, 0, 0, s.at<uint8_t>(0), kSize, s.at<uint32_t>(1)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_SetPersistLinkDown", [](Scratch&) { return VSK_SetPersistLinkDown(kBoard, 0); }},
        {"VSK_GetPersistLinkDown", [](Scratch& s) { return VSK_GetPersistLinkDown(kBoard, s.at<uint16_t>(0)); }},
        {"ReadCtlReg", [](Scratch& s) { return ReadCtlReg(kBoard, s.at<uint32_t>(0), 0); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"WriteCtlReg", [](Scratch& s) { return WriteCtlReg(kBoard, s.at<uint32_t>(0), 0); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"ReadMem", [](Scratch& s) { return ReadMem(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"WriteMem", [](Scratch& s) { return WriteMem(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"VSK_ReadPciCfg", [](Scratch& s) { return VSK_ReadPciCfg(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"ReadPciCfg", [](Scratch& s) { return ReadPciCfg(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"WritePciCfg", [](Scratch& s) { return WritePciCfg(kBoard, s.at<uint8_t>(0), 0, kSize); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_GetDriverDumpRegion", [](Scratch& s) { return VSK_GetDriverDumpRegion(kBoard, 0, s.at<uint8_t>(0), s.at<uint32_t>(1)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"readrev", [](Scratch& s) { return readrev(kBoard, s.at<MAILBOX_t>(0)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_GetLinkInfo", [](Scratch& s) { return VSK_GetLinkInfo(kBoard, s.at<LinkInfo>(0)); }},
        {"GetLinkInfo", [](Scratch& s) { return GetLinkInfo(kBoard, s.at<LinkInfo>(0)); }},
        {"GetNodeInfo", [](Scratch& s) { return GetNodeInfo(kBoard, s.at<NodeInfo>(0)); }, negative},
        {"GetVPDInfo", [](Scratch& s) { return GetVPDInfo(kBoard, s.at<Vpd>(0)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"linkDownUser", [](Scratch&) { return linkDownUser(kBoard); }},
        {"VSK_SendQuarnCommand", [](Scratch& s) { return VSK_SendQuarnCommand(kBridged, s.at<uint8_t>(0), kSize, s.at<uint8_t>(1), s.at<uint32_t>(2)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_ConfigLoopback", [](Scratch&) { return VSK_ConfigLoopback(kBridged, 1, 15); }},
        {"VSK_RunLoopbackTest", [](Scratch& s) { return VSK_RunLoopbackTest(kBridged, s.at<Loopback>(0)); }},
        {"VSK_EndLoopback", [](Scratch&) { return VSK_EndLoopback(kBridged); }},
        {"IssueQuarn", [](Scratch& s) { return IssueQuarn(kBridged, s.at<uint8_t>(0), kSize, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint32_t>(3), static_cast<enum quarn_type>(0)); }},
        {"QuarnMBXvar", [](Scratch& s) { return QuarnMBXvar(kBridged, s.at<uint8_t>(0), s.at<void>(1)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"ConfigQuarnLoopback", [](Scratch& s) { return ConfigQuarnLoopback(kBridged, s.text(0)); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"unConfigQuarnLoopback", [](Scratch&) { return unConfigQuarnLoopback(kBridged); }, "the mailbox path keeps its buffers per thread: grown by the first call, they serve every later one"},
        {"VSK_FCoEGetFCFList", [](Scratch& s) { return VSK_FCoEGetFCFList(kFcoe, fcoe_record<VSK_FCoEFCFList>(s)); }},
        {"VSK_FCoESetFCFConnectList", [](Scratch& s) { return VSK_FCoESetFCFConnectList(kFcoe, fcoe_record<VSK_FCoEConnectList>(s)); }},
        {"VSK_FCoEGetFCFConnectList", [](Scratch& s) { return VSK_FCoEGetFCFConnectList(kFcoe, fcoe_record<VSK_FCoEConnectList>(s)); }},
        {"VSK_FCoESetParams", [](Scratch& s) { return VSK_FCoESetParams(kFcoe, fcoe_record<VSK_FCoEParam>(s)); }},
        {"VSK_FCoEGetParams", [](Scratch& s) { return VSK_FCoEGetParams(kFcoe, fcoe_record<VSK_FCoEParam>(s)); }},
        {"GetCfgParam", [](Scratch& s) { return GetCfgParam(kBoard, s.at<CfgParam>(0)); }, none},
        {"SetCfgParam", [](Scratch&) { return SetCfgParam(kBoard, 0, 0); }},
        {"GetAdapterAttributes", [](Scratch& s) { return GetAdapterAttributes(kBoard, s.at<HBA_ADAPTERATTRIBUTES>(0)); }},
        {"GetAdapterPortAttributes", [](Scratch& s) { return GetAdapterPortAttributes(kBoard, 0, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"GetPortAttributesByIndex", [](Scratch& s) { return GetPortAttributesByIndex(kBoard, 0, 0, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"GetDiscoveredPortAttributes", [](Scratch& s) { return GetDiscoveredPortAttributes(kBoard, 0, 0, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"GetPortAttributesByWWN", [](Scratch& s) { return GetPortAttributesByWWN(kBoard, s.wwn(0), s.at<HBA_PORTATTRIBUTES>(1)); }},
        {"vsk_host_find_by_idx",
         [](Scratch&) {
             // The exported look-up hands the lock to its caller.
             if (vsk_host* h = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(kBoard)))
                 h->rwlock.unlock();
         },
         "walks the host list in place"},
        {"vsk_sysfs_read_port", [](Scratch& s) { return vsk_sysfs_read_port(&vsk_host_list->port, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"RefreshInformation", [](Scratch&) { return RefreshInformation(kBoard); }},
        {"get_parm_hbaapi", [](Scratch& s) { return get_parm_hbaapi(s.text(0), s.text(1)); }, "formats the attribute name into the caller's buffer"},
        {"vsk_send_bsg_scsi_cmd", [](Scratch& s) { return vsk_send_bsg_scsi_cmd(s.text(0), 0, 0, s.at<uint8_t>(1), 0, s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }, "the SCSI path builds its command and frame in place"},
        {"vsk_send_scsi_cmd", [](Scratch& s) { return vsk_send_scsi_cmd(s.text(0), 0, 0, s.at<uint8_t>(1), 0, s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }, "the SCSI path builds its command and frame in place"},
        {"vsk_send_scsi_inq", [](Scratch& s) { return vsk_send_scsi_inq(s.text(0), 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }, "the SCSI path builds its command and frame in place"},
        {"vsk_lun_to_file_name", [](Scratch& s) { return vsk_lun_to_file_name(vsk_search_lun(kBoard, s.wwn(0), 0)); }, "answers a name the LUN record holds"},
        {"vsk_search_lun", [](Scratch& s) { return vsk_search_lun(kBoard, s.wwn(0), 0); }, "walks the host's LUN records in place"},
        {"SendScsiInquiry", [](Scratch& s) { return SendScsiInquiry(kBoard, s.wwn(0), 0, 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }, "the SCSI path builds its command and frame in place"},
        {"SendReadCapacity", [](Scratch& s) { return SendReadCapacity(kBoard, s.wwn(0), 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }, "the SCSI path builds its command and frame in place"},
        {"SendScsiRead", [](Scratch& s) { return SendScsiRead(kBoard, s.wwn(0), 0, 0, s.at<uint8_t>(1), room(s, 2, 512), s.at<uint8_t>(3), room(s, 4)); }, "the SCSI path builds its command and frame in place"},
        {"SendScsiWrite", [](Scratch& s) { return SendScsiWrite(kBoard, s.wwn(0), 0, 0, s.at<uint8_t>(1), room(s, 2, 512), s.at<uint8_t>(3), room(s, 4)); }, "the SCSI path builds its command and frame in place"},
        {"SendScsiCDB", [](Scratch& s) { return SendScsiCDB(kBoard, s.wwn(0), 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }, "the SCSI path builds its command and frame in place"},
        {"SendReportLUNs", [](Scratch& s) { return SendReportLUNs(kBoard, s.wwn(0), s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }, "the SCSI path builds its command and frame in place"},
        {"VSK_SendReportLUNsByWWN", [](Scratch& s) { return VSK_SendReportLUNsByWWN(kBoard, &(*s.wwn(0) = kPort), s.wwn(1), s.at<uint8_t>(2), room(s, 3), s.at<uint8_t>(4), room(s, 5)); }},
        {"VSK_SendReadCapacityByWWN", [](Scratch& s) { return VSK_SendReadCapacityByWWN(kBoard, &(*s.wwn(0) = kPort), s.wwn(1), 0, s.at<uint8_t>(2), room(s, 3), s.at<uint8_t>(4), room(s, 5)); }},
        {"VSK_SendScsiInquiryByWWN", [](Scratch& s) { return VSK_SendScsiInquiryByWWN(kBoard, &(*s.wwn(0) = kPort), s.wwn(1), 0, 0, 0, s.at<uint8_t>(2), room(s, 3), s.at<uint8_t>(4), room(s, 5)); }},
        {"SendBSGFcpCmdEx", [](Scratch& s) { return SendBSGFcpCmdEx(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5), 0); }, "the SCSI path builds its command and frame in place"},
        {"SendFcpCmdEx", [](Scratch& s) { return SendFcpCmdEx(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5), 0); }, "the SCSI path builds its command and frame in place"},
        {"SendFcpCmd", [](Scratch& s) { return SendFcpCmd(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5)); }, "the SCSI path builds its command and frame in place"},
        {"VSK_SendFcpCmd", [](Scratch& s) { return VSK_SendFcpCmd(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5)); }, "the SCSI path builds its command and frame in place"},
        {"SendCTPassThru", [](Scratch& s) { return SendCTPassThru(kBoard, s.at<void>(0), kSize, s.at<void>(1), room(s, 2)); }},
        {"GetCTInfo", [](Scratch& s) { return GetCTInfo(kBoard, kDirectory, s.at<void>(0), kSize, s.at<void>(1), kSize); }, below_one},
        {"SendMgmtCommand", [](Scratch& s) { return SendMgmtCommand(kBoard, kTarget, s.at<void>(0), kSize, s.at<void>(1), room(s, 2), 0); }},
        {"SendMgmtResponse", [](Scratch& s) { return SendMgmtResponse(kBoard, s.at<void>(0), kSize, 0); }},
        {"VSK_SendELSCmd", [](Scratch& s) { return VSK_SendELSCmd(kBoard, s.at<DestID>(0), s.at<void>(1), kSize, s.at<void>(2), room(s, 3)); }},
        {"SendRNID", [](Scratch& s) { return SendRNID(kBoard, s.wwn(0), PORT_WWN, s.at<void>(1), room(s, 2)); }},
        {"GetMgmtRev", [](Scratch& s) { return GetMgmtRev(s.at<uint32_t>(0), s.at<uint32_t>(1)); }},
        {"open_tfcdvsk", [](Scratch&) { return open_tfcdvsk(); }},
        {"map_rport_to_bsg",
         [](Scratch& s) {
             // The two texts are separate slots, both starting as the same attribute name, so
             // whatever the call writes into one leaves the other as it was.
             const int fd = map_rport_to_bsg(kBoard, s.text(0), s.text(1));
             if (fd >= 0)
                 vsk_close_nocancel(fd);  // the caller's node, closed whatever the sweep cancels
             // Descriptor numbers depend on what else is open at the time, so the row answers only
             // whether a node was opened. Getting 7 in one run and 9 in the next both become true,
             // and the runs stay comparable.
             return fd >= 0;
         }},
        {"map_wwn_to_bsg",
         [](Scratch&) {
             const int fd = map_wwn_to_bsg(kBoard, kTarget);
             if (fd >= 0)
                 vsk_close_nocancel(fd);  // the caller's node, closed whatever the sweep cancels
             // Reduced to opened or not, since the number itself may change between runs.
             return fd >= 0;
         }},
        {"map_did_to_bsg",
         [](Scratch&) {
             const int fd = map_did_to_bsg(kBoard, 0);
             if (fd >= 0)
                 vsk_close_nocancel(fd);  // the caller's node, closed whatever the sweep cancels
             return fd >= 0;
         }},
        {"map_wwn_to_port_id", [](Scratch& s) { return map_wwn_to_port_id(kBoard, PORT_WWN, kTarget, s.at<uint32_t>(0)); }},
        {"send_bsg_ct", [](Scratch& s) { return send_bsg_ct(0, s.at<void>(0), kSize, s.at<void>(1), kSize); }, "sends on the descriptor it is given, a frame built in place"},
        {"send_bsg_ct_to_wwn", [](Scratch& s) { return send_bsg_ct_to_wwn(kBoard, kTarget, s.at<void>(0), kSize, s.at<void>(1), kSize, 0); }, below_one},
        {"send_bsg_ct_to_did", [](Scratch& s) { return send_bsg_ct_to_did(kBoard, 0, s.at<void>(0), kSize, s.at<void>(1), kSize); }},
        {"send_bsg_els", [](Scratch& s) { return send_bsg_els(kBoard, s.at<DestID>(0), s.at<void>(1), kSize, s.at<void>(2), room(s, 3)); }},
        {"send_bsg_els_rnid", [](Scratch& s) { return send_bsg_els_rnid(kBoard, s.wwn(0), PORT_WWN, s.at<void>(1), room(s, 2)); }},
        {"send_bsg_mgmt_response", [](Scratch& s) { return send_bsg_mgmt_response(kBoard, s.at<void>(0), kSize, 0); }},
        {"GetPortStatistics", [](Scratch& s) { return GetPortStatistics(kBoard, 0, s.at<HBA_PORTSTATISTICS>(0)); }},
        {"ResetStatistics", [](Scratch&) { return ResetStatistics(kBoard, 0); }},
        {"GetFcpTargetMapping", [](Scratch& s) { return GetFcpTargetMapping(kBoard, reinterpret_cast<HBA_FCPTARGETMAPPING*>(room(s, 0, 8))); }},
        {"VSK_GetFcpTargetMappingV2", [](Scratch& s) { return VSK_GetFcpTargetMappingV2(kBoard, &(*s.wwn(0) = kPort), reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(room(s, 1, 8))); }},
        {"VSK_GetFcpTargetMappingByWWN", [](Scratch& s) { return VSK_GetFcpTargetMappingByWWN(kBoard, s.wwn(0), s.at<HBA_FCPTARGETMAPPING>(1)); }, "mapping by WWN is not offered: answers 2 at once"},
        {"GetFcpPersistentBinding", [](Scratch& s) { return GetFcpPersistentBinding(kBoard, s.at<HBA_FCPBINDING>(0)); }, "persistent bindings are not offered: an empty list"},
        {"GetFcpBindList", [](Scratch& s) { return GetFcpBindList(kBoard, reinterpret_cast<HBA_BIND_LIST*>(room(s, 0, 8))); }},
        {"AddBind", [](Scratch& s) { return AddBind(kBoard, 0, s.at<void>(0), 0); }, "persistent bindings are not offered: answers 2 at once"},
        {"DelBind", [](Scratch& s) { return DelBind(kBoard, 0, s.at<void>(0)); }, "persistent bindings are not offered: answers 2 at once"},
        {"GetIOinfo", [](Scratch& s) { return GetIOinfo(kBoard, s.at<IOinfo>(0)); }, "answers 2 at once: no I/O information is kept"},
        {"VSK_VPCreate", [](Scratch& s) { return VSK_VPCreate(kBoard, s.text(0), s.at<VSK_VPAttrib>(1)); }},
        {"VSK_VPDeleteV2", [](Scratch& s) { return VSK_VPDeleteV2(kBoard, s.wwn(0), 0, s.at<uint8_t>(1)); }},
        {"VSK_VPDelete", [](Scratch& s) { return VSK_VPDelete(kBoard, s.wwn(0), 0); }},
        {"VSK_VPGetAttrib", [](Scratch& s) { return VSK_VPGetAttrib(kBoard, &(*s.wwn(0) = kVport), vport_record(s, 1)); }},
        {"VSK_NPIVReadyTest", [](Scratch& s) { return VSK_NPIVReadyTest(kBoard, s.at<uint32_t>(0)); }},
        {"fill_npiv_checklist", [](Scratch&) { return fill_npiv_checklist(kBoard, 0); }, none},
        {"get_vport_name", [](Scratch& s) { return get_vport_name(vport_record(s, 0), s.text(1)); }},
        {"get_vport_npiv_info", [](Scratch& s) { return get_vport_npiv_info(s.wwn(0), s.at<int>(1)); }, below_one},
        {"vsk_set_vport_sybolic_name", [](Scratch& s) { return vsk_set_vport_sybolic_name(&(*s.wwn(0) = kVport), s.text(1)); }},
        {"mac_sprintf", [](Scratch& s) { return mac_sprintf(s.at<uint8_t>(0), s.text(1)); }, "works on the caller's record alone"},
        {"get_parm_npiv", [](Scratch& s) { return get_parm_npiv(s.text(0), s.text(1)); }, "formats the attribute name into the caller's buffer"},
        {"VSK_VPGetList", [](Scratch& s) { return VSK_VPGetList(kBoard, s.at<VSK_VPEntryList>(0)); }},
        {"VSK_VPGetResource", [](Scratch& s) { return VSK_VPGetResource(kBoard, s.at<VSK_VPResource>(0)); }},
        {"vpGetPhys", [](Scratch& s) { return vpGetPhys(5, s.at<int>(0), s.at<uint32_t>(1)); }},
        {"VSK_GetAllNodeInfoByWWN", [](Scratch& s) { return VSK_GetAllNodeInfoByWWN(kBoard, s.wwn(0), s.at<VSK_GetNodeInfo>(1)); }},
        {"VSK_GetAuthConfig", [](Scratch& s) { return VSK_GetAuthConfig(kBoard, s.at<VNY_FCSP_CONFIG>(0)); }},
        {"VSK_SetAuthConfig", [](Scratch& s) { return VSK_SetAuthConfig(kBoard, s.at<VNY_FCSP_CONFIG>(0), s.at<AUTH_PASSWD_INFO>(1)); }},
        {"VSK_DeleteAuthConfig", [](Scratch& s) { return VSK_DeleteAuthConfig(kBoard, kTarget, kTarget, s.at<AUTH_PASSWD_INFO>(0)); }},
        {"VSK_GetAuthPassword", [](Scratch& s) { return VSK_GetAuthPassword(kBoard, s.at<VNY_AUTH_PASSWD>(0)); }},
        {"VSK_SetAuthPassword", [](Scratch& s) { return VSK_SetAuthPassword(kBoard, s.at<VNY_AUTH_PASSWD>(0)); }},
        {"VSK_GetAuthConfigList", [](Scratch& s) { return VSK_GetAuthConfigList(kBoard, kTarget, s.at<VSK_AUTHCONFIGLIST>(0)); }},
        {"verify_password", [](Scratch& s) { return verify_password(s.at<uint8_t>(0), s.at<uint8_t>(1), s.at<AUTH_PASSWD_INFO>(2), s.at<AUTH_PASSWD_INFO>(3)); }, "no passwords are stored on this server: answers 0x800D before comparing"},
        {"get_parm_auth", [](Scratch& s) { return get_parm_auth(s.text(0), s.text(1)); }, "formats the attribute name into the caller's buffer"},
        {"VSK_EnableAuthentication", [](Scratch&) { return VSK_EnableAuthentication(kBoard); }, "the driver offers no authentication: refused before any work"},
        {"VSK_DisableAuthentication", [](Scratch&) { return VSK_DisableAuthentication(kBoard); }, "the driver offers no authentication: refused before any work"},
        {"VSK_SetAuthConfigV2", [](Scratch& s) { return VSK_SetAuthConfigV2(kBoard, s.at<VNY_FCSP_CONFIG_LIST>(0)); }},
        {"VSK_GetAuthConfigV2", [](Scratch& s) { return VSK_GetAuthConfigV2(kBoard, kTarget, s.at<VNY_FCSP_CONFIG_LIST>(0), 0); }},
        {"VSK_DeleteAuthConfigV2", [](Scratch& s) { return VSK_DeleteAuthConfigV2(kBoard, s.at<VNY_FCSP_CONFIG_LIST>(0), 0); }},
        {"VSK_SetAuthPasswordV2", [](Scratch& s) { return VSK_SetAuthPasswordV2(kBoard, s.at<VNY_AUTH_PASSWD_V2>(0)); }},
        {"VSK_GetAuthPasswordV2", [](Scratch& s) { return VSK_GetAuthPasswordV2(kBoard, s.at<VNY_AUTH_PASSWD_V2>(0), 0); }},
        {"VSK_PersistAuthConfig", [](Scratch&) { return VSK_PersistAuthConfig(kBoard); }},
        {"VSK_DeleteAuthConfigObject", [](Scratch&) { return VSK_DeleteAuthConfigObject(kBoard); }},
        {"VSK_GetAuthStatus", [](Scratch& s) { return VSK_GetAuthStatus(kBoard, s.at<VSK_AUTHSTATUS>(0)); }},
        {"VSK_InitiateAuthentication", [](Scratch&) { return VSK_InitiateAuthentication(kBoard, kTarget, kTarget); }},
        {"send_bsg_auth_cfg_mgmt", [](Scratch& s) { return send_bsg_auth_cfg_mgmt(kBoard, 0, s.wwn(0), kSize, s.at<void>(1), 0); }},
        {"VSK_QoSSetConfig", [](Scratch& s) { return VSK_QoSSetConfig(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"VSK_QoSGetConfig", [](Scratch& s) { return VSK_QoSGetConfig(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"VSK_QoSSetGlobalFlag", [](Scratch&) { return VSK_QoSSetGlobalFlag(kBoard, 0); }},
        {"VSK_QoSGetGlobalFlag", [](Scratch& s) { return VSK_QoSGetGlobalFlag(kBoard, s.at<uint32_t>(0)); }},
        {"VSK_GetQoSLinkSpeed", [](Scratch& s) { return VSK_GetQoSLinkSpeed(kBoard, s.at<uint16_t>(0)); }},
        {"order_fcp_priority_list", [](Scratch& s) { return order_fcp_priority_list(s.at<VSK_QoSConfig>(0)); }, "works on the caller's record alone"},
        {"send_bsg_set_fcp_priority", [](Scratch& s) { return send_bsg_set_fcp_priority(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"send_bsg_get_fcp_priority", [](Scratch& s) { return send_bsg_get_fcp_priority(kBoard, s.at<VSK_QoSConfig>(0)); }},
        // Option 1: the persistent store.
        {"VSK_SetKRDLunV2",
         [](Scratch& s) {
             // The rest of the record stays zero from the Scratch; only the state and the priority
             // are given, with the same values the VSK_SetKRDLun row passes as plain arguments.
             VSK_KRDLUNSETINFO* set = s.at<VSK_KRDLUNSETINFO>(2);
             set->krdState = 1;
             set->priority = 1;
             return VSK_SetKRDLunV2(kBoard, &(*s.wwn(0) = kPort), s.wwn(1), 1, set);
         }},
        {"VSK_SetKRDLun", [](Scratch& s) { return VSK_SetKRDLun(kBoard, &(*s.wwn(0) = kPort), s.wwn(1), 0, 1, 1); }},
        {"VSK_GetKRDLunList", [](Scratch& s) { return VSK_GetKRDLunList(kBoard, &(*s.wwn(0) = kPort), s.wwn(1), 1, reinterpret_cast<VSK_KRDLUNLIST*>(room(s, 2, 8))); }},
        {"get_parm_admin", [](Scratch& s) { return get_parm_admin(s.text(0), s.text(1)); }, "formats the attribute name into the caller's buffer"},
        // On every board: a waiter and a slot each, or none.
        {"VSK_RegisterForEvent", [](Scratch&) { return VSK_RegisterForEvent(kBoard, VSK_EVT_CT | VSK_EVT_ALL_BOARDS, 0xFA, kSize, link_callback(), nullptr); }, none},
        {"RegisterForEvent", [](Scratch&) { return RegisterForEvent(kBoard, VSK_EVT_LINK | VSK_EVT_ALL_BOARDS, 0, kSize, link_callback(), nullptr); }, none},
        {"netlink_register_for_event", [](Scratch&) { return netlink_register_for_event(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr); }, none},
        {"VSK_unRegisterForEvent", [](Scratch&) { return VSK_unRegisterForEvent(kBoard, VSK_RegisterForEvent(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr)); }},
        {"unRegisterForEvent", [](Scratch&) { return unRegisterForEvent(kBoard, VSK_RegisterForEvent(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr)); }},
        {"GetEventBuffer", [](Scratch& s) { return GetEventBuffer(kBoard, s.at<HBA_EVENTINFO>(0), s.at<HBA_UINT32>(1)); }, "reads the host's event ring in place"},
        {"GetEventsCount", [](Scratch& s) { return GetEventsCount(kBoard, s.at<uint32_t>(0)); }, "reads the host's event counters in place"},
        {"GetMissedEventsCount", [](Scratch& s) { return GetMissedEventsCount(kBoard, s.at<uint32_t>(0)); }, "reads the host's event counters in place"},
        {"GetRNIDMgmtInfo", [](Scratch& s) { return GetRNIDMgmtInfo(kBoard, s.at<HBA_MGMTINFO>(0)); }, "copies the host's RNID record"},
        {"SetRNIDMgmtInfo", [](Scratch& s) { return SetRNIDMgmtInfo(kBoard, s.at<HBA_MGMTINFO>(0)); }, "copies into the host's RNID record"},
        {"post_fc_event", [](Scratch&) { return post_fc_event(0, 0, 0, 0); }, "files the event in the host's ring in place"},
        {"signal_async_event_handler", [](Scratch& s) { return signal_async_event_handler(0, 0, 0, s.at<uint32_t>(0), kSize); }, "an event of code 0 is of no kind: nothing is queued"},
        {"EventHandler", [](Scratch&) { return EventHandler(0); }, "the signal handler only wakes the event thread"},
        {"EventHandlerBSG", [](Scratch&) { return EventHandlerBSG(0); }, "no CT slot is filed: the drain has nothing to fetch"},
        {"RegisterForCTEvents", [](Scratch& s) { return RegisterForCTEvents(kBoard, 0xFA, on_ct, nullptr, s.at<uint32_t>(0)); }, none},
        {"unRegisterForCTEvent",
         [](Scratch& s) {
             // The registration is part of the measured call, so the sweep also fails its
             // allocations. The removal below then runs on whatever this returned.
             void* id = RegisterForCTEvents(kBoard, 0xFA, on_ct, nullptr, s.at<uint32_t>(0));
             // The removal takes the id by the address of a 32-bit word, while the registration
             // returns it as a pointer, so the low 32 bits are kept. A null return becomes 0.
             uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id));
             return unRegisterForCTEvent(kBoard, &word);
         }},
        // The SAN-diagnostics rows leave no registration or collection behind: the next call starts afresh.
        {"VSK_SD_RegisterForEvent",
         [](Scratch& s) {
             // Area 0 receives the handle and area 1 is the caller's data, so the handle can be
             // read back for the removal without the two overlapping.
             const int rc = VSK_SD_RegisterForEvent(kBoard, HBA_WWN{}, SD_EVENT_CAT_BOARD, 1, s.at<void>(1), s.at<uint32_t>(0), on_sd);
             // Only a successful registration has a handle to give back. Without the removal, the
             // next round would start with this one still in place and no longer match the
             // fault-free run.
             if (rc == SD_OK)
                 VSK_SD_unRegisterForEvent(kBoard, HBA_WWN{}, *s.at<uint32_t>(0));
             // The row answers for the registration; the removal is only tidying up and its own
             // answer is dropped.
             return rc;
         }},
        {"VSK_SD_unRegisterForEvent",
         [](Scratch& s) {
             // The answer is not looked at. If an allocation fails in here and no handle is
             // written, the removal below is asked for handle 0, left by the zeroed Scratch, which
             // names no registration.
             VSK_SD_RegisterForEvent(kBoard, HBA_WWN{}, SD_EVENT_CAT_BOARD, 1, s.at<void>(1), s.at<uint32_t>(0), on_sd);
             return VSK_SD_unRegisterForEvent(kBoard, HBA_WWN{}, *s.at<uint32_t>(0));
         }},
        {"vsk_sd_show_events", [](Scratch&) { return vsk_sd_show_events(); }, "lists the SAN-diagnostics registrations (none) into the log"},
        {"vsk_sd_async_event_handler", [](Scratch& s) { return vsk_sd_async_event_handler(0, 0, 0, s.at<uint32_t>(0), kSize); }, "an event of code 0 is of no kind: nothing is decoded"},
        {"vsk_sd_validate_category", [](Scratch& s) { return vsk_sd_validate_category(0, 0, s.at<uint32_t>(0), s.at<uint32_t>(1)); }, "checks numbers against the category table"},
        {"vsk_sd_which_event_category", [](Scratch&) { return vsk_sd_which_event_category(0); }, "looks the category table up"},
        {"vsk_sd_find_event", [](Scratch& s) { return vsk_sd_find_event(0, 0, 0, s.at<uint32_t>(0)); }},
        {"vsk_sd_decode_category", [](Scratch& s) { return vsk_sd_decode_category(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_els", [](Scratch& s) { return vsk_sd_decode_els(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_fabric", [](Scratch& s) { return vsk_sd_decode_fabric(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_scsi", [](Scratch& s) { return vsk_sd_decode_scsi(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_board", [](Scratch& s) { return vsk_sd_decode_board(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_adapter", [](Scratch& s) { return vsk_sd_decode_adapter(0, s.at<void>(0), kSize); }},
        {"vsk_sd_els_callback", [](Scratch& s) { return vsk_sd_els_callback(0, s.at<void>(0), kSize); }, "handle 0 names no registration: refused before the event is decoded"},
        {"vsk_sd_fabric_callback", [](Scratch& s) { return vsk_sd_fabric_callback(0, s.at<void>(0), kSize); }, "handle 0 names no registration: refused before the event is decoded"},
        {"vsk_sd_scsi_callback", [](Scratch& s) { return vsk_sd_scsi_callback(0, s.at<void>(0), kSize); }, "handle 0 names no registration: refused before the event is decoded"},
        {"vsk_sd_board_callback", [](Scratch& s) { return vsk_sd_board_callback(0, s.at<void>(0), kSize); }, "handle 0 names no registration: refused before the event is decoded"},
        {"vsk_sd_adapter_callback", [](Scratch& s) { return vsk_sd_adapter_callback(0, s.at<void>(0), kSize); }, "handle 0 names no registration: refused before the event is decoded"},
        {"VSK_SD_Get_Granularity", [](Scratch&) { return VSK_SD_Get_Granularity(); }, "answers a constant"},
        {"VSK_SD_Set_Bucket", [](Scratch&) { return VSK_SD_Set_Bucket(1, 2, 0, kMs); }},
        {"VSK_SD_Get_Bucket",
         [](Scratch& s) {
             // The getter is asked for the 1 set here. Both calls lie inside the watched stretch:
             // the first values of n fail allocations of the set-up and later ones those of the
             // getter, if it makes any. The set-up's answer is dropped, as its failure shows in
             // what the getter answers.
             VSK_SD_Set_Bucket(1, 2, 0, kMs);
             return VSK_SD_Get_Bucket(1, s.at<uint16_t>(0), s.at<uint32_t>(1), s.at<uint32_t>(2), s.at<uint64_t>(3));
         }},
        {"VSK_SD_Destroy_Bucket",
         [](Scratch&) {
             // Made afresh in each round because the call under test takes it away: without this
             // line every round after the first would find nothing to destroy.
             VSK_SD_Set_Bucket(1, 2, 0, kMs);
             return VSK_SD_Destroy_Bucket(1);
         }},
        {"VSK_SD_Start_Data_Collection",
         [](Scratch& s) {
             VSK_SD_Set_Bucket(1, 2, 0, kMs);
             // The answer is kept before the stop, since it is the start that this row is about.
             const int rc = VSK_SD_Start_Data_Collection(kBoard, kPort, 1, s.at<void>(0));
             // Called whatever the start answered, so that a start which failed half way leaves
             // nothing running for the next round either.
             VSK_SD_Stop_Data_Collection(kBoard, kPort, 1);
             return rc;
         }},
        {"VSK_SD_Stop_Data_Collection",
         [](Scratch& s) {
             VSK_SD_Set_Bucket(1, 2, 0, kMs);
             // The stop needs a running collection to work on, and both steps before it are
             // repeated in each round because the stop ends it again.
             VSK_SD_Start_Data_Collection(kBoard, kPort, 1, s.at<void>(0));
             return VSK_SD_Stop_Data_Collection(kBoard, kPort, 1);
         }},
        {"VSK_SD_Reset_Data_Collection",
         [](Scratch& s) {
             VSK_SD_Set_Bucket(1, 2, 0, kMs);
             VSK_SD_Start_Data_Collection(kBoard, kPort, 1, s.at<void>(0));
             // The reset comes between start and stop, while the collection runs, and its answer
             // is kept because the stop that follows is only tidying up.
             const int rc = VSK_SD_Reset_Data_Collection(kBoard, kPort, 1);
             VSK_SD_Stop_Data_Collection(kBoard, kPort, 1);
             return rc;
         }},
        {"VSK_SD_Get_Data",
         [](Scratch& s) {
             VSK_SD_Set_Bucket(1, 2, 0, kMs);
             VSK_SD_Start_Data_Collection(kBoard, kPort, 1, s.at<void>(0));
             // Read while the collection is still running, hence before the stop. The three
             // outputs of the sequence go to areas 0, 1 and 2, so none overwrites another.
             const int rc = VSK_SD_Get_Data(kBoard, kPort, 1, s.at<uint16_t>(1), 4096, s.at<SD_IO_Latency_Response>(2));
             VSK_SD_Stop_Data_Collection(kBoard, kPort, 1);
             return rc;
         }},
        {"get_parm_sdapi", [](Scratch& s) { return get_parm_sdapi(s.text(0), s.text(1)); }, "formats the attribute name into the caller's buffer"},
    };
    return table;
}

// Compares the text and not the pointer, and answers the first match. Null means the library
// exports a name the table does not know, which SetUp reports as a failure of that name's test.
const Call* call_of(const std::string& name) {
    for (const Call& c : calls())
        if (name == c.name)
            return &c;
    return nullptr;
}

// Hosts whose lock some thread still holds.
std::vector<uint32_t> held_hosts() {
    // The walk itself takes no lock on the list, so it belongs between calls, when no other thread
    // is building or freeing it. With the environment freed the list is null and the answer is
    // empty, which is what the rows that free it need.
    std::vector<uint32_t> held;
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        // The try form answers at once, so a forgotten lock turns into a host number in the
        // failure message instead of a hang. A write lock is asked for because it is refused for a
        // forgotten read lock as well. When it is granted it must be given back, or the probe
        // would itself leave the host locked.
        if (pthread_rwlock_trywrlock(h->rwlock.native()) != 0)
            held.push_back(h->id);
        else
            h->rwlock.unlock();
    }
    return held;
}

bool environment_up() {
    // A list that already starts at board 0 is kept, so calling this between rounds costs nothing
    // unless the last call freed the environment.
    if (vsk_host_list && vsk_host_list->brd_idx == 0)
        return true;
    std::vector<VSK_BRDINFO> ba(8);
    // The simulated server has three hosts, kBoard, kBridged and kFcoe, so any other number counts
    // as a failure. The array has room for 8, and the same 8 is passed as its size.
    return VSK_InitDiagEnv(ba.data(), 8) == 3;
}

// Registrations a call left: removed (their CT waiters end), so the next call starts afresh.
void drop_registrations() {
    // The removal is by board with id 0, without knowing which ids the call was given: a
    // registration made with VSK_EVT_ALL_BOARDS leaves entries on more boards than the one named
    // in its row.
    for (uint32_t b = 0; b < vsk_event_boards; ++b)
        VSK_unRegisterForEvent(b, 0);
}

// The parameter is the exported name and not the row, so a function newly added to the library
// gets its own test without anyone listing it, and fails in SetUp until the table has a row for
// it. A fatal failure in SetUp keeps the test body from running.
class EveryExport : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Without the simulated server's state the test ends here, before any library call: the
        // rows reset boards, change settings and delete ports.
        ASSERT_FALSE(sim_state().empty());
        void* frames[1];
        backtrace(frames, 1);  // loads the unwinder before any allocation is watched
        // The driver's system calls come first: they are what the preloaded driver replaces.
        driver_base = base_of(dlsym(RTLD_DEFAULT, "ioctl"));
        // The look-up takes the first ioctl in the search order, which is the preloaded driver's
        // when it is loaded. A null base means that the code behind it could not be placed.
        ASSERT_NE(driver_base, nullptr);
        // The allocation half and the cancellation half each keep their own copy of the address,
        // and both have to be set before either sweep starts.
        cancel_points::driver_base = driver_base;
        ASSERT_TRUE(environment_up());
        call_ = call_of(GetParam());
        ASSERT_NE(call_, nullptr) << GetParam() << " is exported and the table cannot call it: give it a row";
    }
    // Points into the static table and is not owned. The test body uses it unchecked because it
    // runs only after SetUp has found the row.
    const Call* call_ = nullptr;
};

// The library's names, read once for the test list; a library that cannot be read gives one name
// that has no row, so the test fails rather than runs nothing.
std::vector<std::string> test_names() {
    std::vector<std::string> names = exported_functions();
    // The two texts are joined by the compiler, so VOSKA_LIBRARY has to be defined as a string
    // literal and not as a variable.
    if (names.empty())
        names.push_back("no_exported_function_read_from_" VOSKA_LIBRARY);
    return names;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name. Ordinary
    // function names pass unchanged; a path in the stand-alone name does not, and "a/b.so" becomes
    // "a_b_so". The cast is needed because isalnum is undefined for a negative char.
    std::string name;
    for (const char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}


// Once the call has run (what it keeps open for later, it has opened): the environment up again and
// its registrations removed, the descriptors open.
size_t settled_descriptors(const Call& call) {
    // This first call also grows the buffers that the mailbox path keeps per thread. The rows that
    // claim no allocation for that reason hold only after it, and only on the same thread, so the
    // allocation sweep must follow it without changing threads.
    Scratch s;
    call.call(s);
    // The registrations go first and the environment comes after, since the call may have freed
    // it. The count is then taken in the same state as the later counts it is compared with.
    drop_registrations();
    environment_up();
    return open_descriptors();
}

// One call with the fail_at-th allocation failing (0: none): what it answered, wrote and left in the
// registration table, and whether that allocation was reached. Its registrations stay.
Outcome call_once(const Call& call, long fail_at, bool* threw, bool* hit) {
    // A new Scratch for each call keeps the output of one round from becoming the input of the
    // next.
    Scratch s;
    Outcome o;
    *threw = false;
    // Set as the last thing before the call, after the Scratch and the Outcome exist, so that the
    // numbering starts with the library's first allocation.
    fail_in = fail_at;
    // An exception is caught here rather than left to end the program, so that the sweep can
    // report which allocation let it out. The answer then stays the default one.
    try {
        o.answer = call.call(s);
    } catch (...) {
        *threw = true;
    }
    *hit = fail_at > 0 && fail_in == 0;
    // Cleared only after `hit` has read it: the counter reaches 0 when the chosen allocation
    // comes. With fail_at 3, a call that makes two allocations leaves it above 0, so hit is false.
    // It has to be 0 before the copy below, which allocates for the test itself.
    fail_in = 0;
    // The whole Scratch is kept, inputs included, so a position in `written` is an offset in the
    // struct. Byte 131080 is offset 8 of area 2 (2 * 65536 + 8), and from 524288 on come the
    // texts.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    o.written.assign(bytes, bytes + sizeof s);
    // Read before anything is removed: every caller of this function drops the registrations only
    // afterwards.
    o.table = exports_answer::event_table();
    return o;
}

// The fault-free outcome, from two fault-free calls in the state the settled call left.
Reference fault_free(const Call& call) {
    // Neither flag is read here; call_once needs somewhere to put them, and with fail_at 0 no
    // allocation is made to fail.
    bool threw = false, hit = false;
    const Outcome first = call_once(call, 0, &threw, &hit);
    // Between the two runs the registrations are dropped and the environment restored, so that the
    // second starts where the first did. What still differs varies by itself, and the Reference
    // can leave it out of later comparisons.
    drop_registrations();
    environment_up();
    const Outcome second = call_once(call, 0, &threw, &hit);
    drop_registrations();
    environment_up();
    return Reference(first, second);
}

// A failed allocation is a failed call: an answer that reads as the fault-free one carries the
// fault-free output; the table is as the call before (none) or the fault-free call left it; every
// waiter the table names runs, and no other process of the call's is left.
void expect_failed_or_whole(const Call& call, const Reference& ref, const Outcome& got) {
    // Applies only to rows that name their failure answers. If the fault-free call answers 64 and
    // the row uses below_one, then 0 or -1 passes as a failure and 64 as a success, but 32 is
    // reported as a partial result passed off as a whole one.
    if (call.failed != nullptr && !ref.answer_varies) {
        const auto answer = static_cast<int64_t>(got.answer.value);
        EXPECT_TRUE(call.failed(answer) || got.answer == ref.outcome.answer)
            << "answered " << answer << ", neither a failure nor the fault-free " << ref.outcome.answer.value;
    }
    // The output is compared only when the answer claims success. A void function makes no such
    // claim, and an answer that varies between fault-free runs cannot show one.
    if (got.answer.returns && !ref.answer_varies && got.answer == ref.outcome.answer) {
        // The result is -1 when nothing differs, otherwise the offset of the first differing byte
        // in the Scratch, which leads back to the area or text concerned.
        const long at = ref.first_difference(got.written);
        EXPECT_EQ(at, -1) << "answered as the fault-free call (" << got.answer.value
                          << ") with other output, from byte " << at;
    }
    EXPECT_TRUE(got.table.empty() || got.table == ref.outcome.table)
        << "registrations left:\n" << got.table << "fault-free:\n" << ref.outcome.table;
    // Both sides are read from the live state and not from `got`, so this has to run before the
    // registrations are dropped. A surplus child is a process the failed call forgot; a missing
    // one is a table entry whose waiter never started or has died.
    EXPECT_EQ(exports_answer::children(), exports_answer::table_waiters());
}

void fail_each_allocation(const std::string& name, const Call& call) {
    // Taken before the fault-free runs, because it makes the settling call whose state they are
    // defined to start from.
    const size_t descriptors = settled_descriptors(call);
    const Reference ref = fault_free(call);
    // The n-th allocation fails, for n = 1, 2, ... until the call makes no n-th.
    for (long n = 1; n < 4000; ++n) {
        SCOPED_TRACE(name + ", allocation " + std::to_string(n));
        ASSERT_TRUE(environment_up());
        bool threw = false, hit = false;
        const Outcome got = call_once(call, n, &threw, &hit);
        // The first round alone shows whether the call allocates at all. A row with a reason must
        // not reach an allocation here, and a row without one must, so arguments that are refused
        // too early are noticed instead of passing with nothing tested.
        if (n == 1) {
            EXPECT_EQ(hit, call.no_allocation == nullptr)
                << (hit ? "its row says it makes no allocation" : "it makes no allocation: say why in its row");
        }
        // A round that did not reach its allocation was a fault-free one, and a call that threw
        // has no answer to judge, so neither is compared.
        if (hit && !threw)
            expect_failed_or_whole(call, ref, got);
        // Comes after the comparison, which reads the registration table and its waiters, and
        // before the descriptors are counted, since the baseline was counted with the
        // registrations removed.
        drop_registrations();
        EXPECT_FALSE(threw);
        // Asked before the environment is brought up again, so that the hosts examined are those
        // the call left behind and not a new list.
        EXPECT_EQ(held_hosts(), std::vector<uint32_t>{});
        environment_up();
        // Not an equality: a call that failed early may have left closed something that the
        // settled call keeps open, and that is no leak.
        EXPECT_LE(open_descriptors(), descriptors);  // nothing left open by the failed call
        // Not reaching the allocation is the normal end. The other conditions stop at the first
        // bad round, because the following ones would start from a held lock, a leaked descriptor
        // or a broken state and report the same fault again under other numbers.
        if (threw || !held_hosts().empty() || !hit || open_descriptors() > descriptors || ::testing::Test::HasFailure())
            break;
    }
}

// The names in the places the library writes files: a cancelled call must leave none of its own.
std::set<std::string> files_in_written_places() {
    // Names are collected, not contents, and subdirectories are not entered. The "." and ".."
    // entries are in both the earlier and the later set and so cancel out.
    std::set<std::string> names;
    for (const char* dir : {"/tmp", "/etc", "/usr/sbin/zorvfcoe", "/var/lib/libvoska"}) {
        // A directory that does not exist is skipped. If the call creates it, its entries appear
        // as new in the later set.
        if (DIR* d = opendir(dir)) {
            while (const dirent* e = readdir(d))
                names.insert(std::string(dir) + "/" + e->d_name);
            closedir(d);
        }
    }
    return names;
}

template <class T>
std::vector<T> added(const std::set<T>& before, const std::set<T>& after) {
    // Works in one direction: what is new is listed, what has gone is not, so a call may delete
    // files. The names are returned rather than a count, so that the failure message shows what
    // was left.
    std::vector<T> out;
    for (const T& x : after)
        if (before.count(x) == 0)
            out.push_back(x);
    return out;
}

// The call cancelled at its first cancellation point, then its second, ... until it returns before
// the n-th: each time the process goes on, the environment can be freed (no host lock, SAN-diagnostics
// lock or delivery is left taken) and built again, and no descriptor, file or child process is left.
void cancel_at_each_point(const std::string& name, const Call& call) {
    // The settling call comes before the two snapshots below, so files and children that a
    // completed call leaves as a matter of course are in the baseline and not blamed on the
    // cancellation.
    const size_t descriptors = settled_descriptors(call);
    const std::set<std::string> files = files_in_written_places();
    const std::set<std::string> children = child_processes();
    ASSERT_TRUE(environment_up());
    cancel_points::cancel_at_each_point(
        [&call] {
            // Held on the heap, as it is over half a megabyte and would otherwise sit on the stack
            // of the thread being cancelled. In glibc a cancellation unwinds the stack, so the
            // pointer's destructor still frees it.
            const auto s = std::make_unique<Scratch>();
            call.call(*s);
        },
        [&](long n) {
            // This part runs after each cancelled call, and its answer decides whether the sweep
            // goes on to the next point.
            SCOPED_TRACE(name + ", cancellation point " + std::to_string(n));
            // Asked first because it cannot block and names the host, whereas the freeing below
            // could only show the same forgotten lock by not returning.
            EXPECT_EQ(held_hosts(), std::vector<uint32_t>{});
            drop_registrations();
            // Freeing the environment waits for every host lock, the SAN-diagnostics lock and every
            // delivery: it returns only when the cancelled call left none of them taken.
            auto done = std::make_shared<std::promise<uint32_t>>();
            // The future is taken before the thread starts, so this side does not touch the
            // promise again. The shared pointer keeps the promise alive for the thread when this
            // function gives up waiting and returns.
            std::future<uint32_t> freed = done->get_future();
            // A separate, detached thread makes the time limit possible: if the free blocks on a
            // forgotten lock, neither a join nor the destructor of a std::async future could be
            // passed, and the test would hang instead of failing.
            std::thread([done] { done->set_value(VSK_FreeDiagEnv()); }).detach();
            if (freed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "the environment could not be freed";
                // Ends the sweep here: the thread above is still inside the library, so further
                // calls would compete with it.
                return false;
            }
            EXPECT_EQ(freed.get(), 0u);
            // And the library works on, with nothing of the cancelled call left.
            EXPECT_TRUE(environment_up());
            // Counted with the environment up again, as the baseline was; freeing it may have
            // closed descriptors that belong in the count.
            EXPECT_LE(open_descriptors(), descriptors);
            EXPECT_EQ(added(files, files_in_written_places()), std::vector<std::string>{});
            EXPECT_EQ(added(children, child_processes()), std::vector<std::string>{});
            // The EXPECT checks above record a failure and carry on, so it is here that the first
            // failed one ends the sweep.
            return !::testing::Test::HasFailure();
        });
}


// One server per function: what a call changes (the environment freed, a board reset, a virtual
// port made) stays with it.
TEST_P(EveryExport, FailingAllocationsAndACancellationLeaveNothingHeldAndThrowNothing) {
    {
        // The braces end the trace with the allocation half, so that failures of the cancellation
        // half do not carry its label.
        SCOPED_TRACE("each allocation failing in turn");
        fail_each_allocation(GetParam(), *call_);
    }
    // An ASSERT that fails inside a helper returns only from that helper, so the body has to ask
    // for itself before it goes on.
    if (HasFailure())
        return;  // a host left held would hold the cancelled call too
    // Where the build cannot run cancellations the test ends here, with the result of the
    // allocation half.
    if (!cancel_points::kCancellationRuns)
        return;
    SCOPED_TRACE("a cancellation inside the call");
    cancel_at_each_point(GetParam(), *call_);
}

// Gives one test for each name, with the name at its end, as in
// Library/EveryExport.FailingAllocationsAndACancellationLeaveNothingHeldAndThrowNothing/VSK_GetLibVer,
// so a single function can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Library, EveryExport, ::testing::ValuesIn(test_names()), test_name);

// Every cancellation point the library takes from the C library is one the cancellation half stands in
// front of: a point it does not watch would never cancel a call.
TEST(CancellationPoints, EveryPointTheLibraryReachesIsWatched) {
    // With false the reader returns the undefined function symbols, which are those the library
    // takes from other libraries.
    const std::vector<std::string> imports = library_functions(false);
    ASSERT_FALSE(imports.empty()) << VOSKA_LIBRARY;
    for (const std::string& name : imports) {
        // Imports that are not cancellation points need no watching and are passed over. EXPECT
        // lets the loop run on, so one run lists every unwatched point.
        if (cancel_points::cancellation_points().count(name) != 0) {
            EXPECT_EQ(cancel_points::watched_points().count(name), 1u) << name;
        }
    }
}

// A row for a name the library no longer exports is a stale row.
TEST(ExportTable, EveryRowIsAFunctionOfTheLibrary) {
    // The converse of the look-up in SetUp: there each exported name needs a row, here each row
    // needs an exported name. A misspelt row fails on both sides.
    const std::vector<std::string> names = exported_functions();
    ASSERT_FALSE(names.empty()) << VOSKA_LIBRARY;
    // The names go into a set for look-up, and count then gives 1 for a name that is present,
    // however often the symbol table lists it.
    const std::set<std::string> exported(names.begin(), names.end());
    for (const Call& c : calls())
        EXPECT_EQ(exported.count(c.name), 1u) << c.name;
}

}  // namespace

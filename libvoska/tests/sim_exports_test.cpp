// Every exported function, its list read from the built library's dynamic symbol table, on the
// simulated server (libvoska/tests/exports.srv): with each allocation inside the call failing in
// turn no exception leaves it and every host can then be locked for writing; a thread cancelled at
// each cancellation point the call reaches, in turn, ends alone and leaves no lock, delivery,
// descriptor, file or child process behind. The table below says how each is called; a function the
// library exports and the table cannot call fails the test.
#include "libvoska_api.h"
#include "sim_cancel_points.h"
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
    std::vector<std::string> names;
    std::ifstream in(VOSKA_LIBRARY, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shoff + size_t{eh.e_shnum} * sizeof(Elf64_Shdr) > image.size())
        return names;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), image.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[sh.sh_link];
        for (size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + off, sizeof sym);
            if ((sym.st_shndx != SHN_UNDEF) != defined || ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
                ELF64_ST_BIND(sym.st_info) == STB_LOCAL || sym.st_name >= strings.sh_size)
                continue;
            names.emplace_back(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

std::vector<std::string> exported_functions() { return library_functions(true); }

// Zeroed room for every pointer argument of one call.
struct Scratch {
    static constexpr size_t kRoom = 64 * 1024;
    static constexpr size_t kAreas = 8;
    Scratch() {
        for (size_t i = 0; i < kAreas; ++i)
            std::snprintf(texts[i], sizeof texts[i], "%s", "log_verbose");
        for (HBA_WWN& w : wwns)
            w = HBA_WWN{{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01}};  // target0's port
    }
    template <class T>
    T* at(size_t i) {
        return reinterpret_cast<T*>(areas[i]);
    }
    char* text(size_t i) { return texts[i]; }
    HBA_WWN* wwn(size_t i) { return &wwns[i]; }

    alignas(16) uint8_t areas[kAreas][kRoom] = {};
    char texts[kAreas][256] = {};
    HBA_WWN wwns[kAreas] = {};
};

constexpr uint32_t kBoard = 0;    // host0, SLI-4 Fibre Channel with targets
constexpr uint32_t kBridged = 1;  // host1, SLI-3 behind the bridge chip
constexpr uint32_t kFcoe = 2;     // host2, FCoE
constexpr uint32_t kSize = 64;
const HBA_WWN kTarget{{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01}};

void on_link(uint32_t, LINKINFO*) {}
vsk_event_func link_callback() { return reinterpret_cast<vsk_event_func>(on_link); }
void on_ct(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {}
int on_sd(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event*) { return 0; }

struct Call {
    const char* name;
    void (*call)(Scratch&);
};

// How each exported function is called: arguments that reach past its checks where that is cheap.
const std::vector<Call>& calls() {
    static const std::vector<Call> table = {
        {"libvoska_syslog_enable", [](Scratch&) { libvoska_syslog_enable(0); }},
        {"VSK_InitDiagEnv", [](Scratch& s) { VSK_InitDiagEnv(s.at<vsk_brdinfo>(0), kSize); }},
        {"InitDiagEnv", [](Scratch& s) { InitDiagEnv(s.at<brdinfo>(0)); }},
        {"VSK_FreeDiagEnv", [](Scratch&) { VSK_FreeDiagEnv(); }},
        {"FreeDiagEnv", [](Scratch&) { FreeDiagEnv(); }},
        {"VSK_GetLibVer", [](Scratch& s) { VSK_GetLibVer(s.text(0)); }},
        {"VSK_GetPCIIds", [](Scratch& s) { VSK_GetPCIIds(kBoard, s.at<VSK_PCIIds>(0)); }},
        {"SetBrdEnv", [](Scratch&) { SetBrdEnv(kBoard, DDI_ONDI); }},
        {"SetDiagEnv", [](Scratch&) { SetDiagEnv(DDI_ONDI); }},
        {"VSK_SetDumpEnv", [](Scratch&) { VSK_SetDumpEnv(kBoard, 3); }},
        {"VSK_ResetAdapter", [](Scratch&) { VSK_ResetAdapter(kBoard, SLI_RESET_SELECTIVE); }},
        {"VSK_IssueMboxWithRetry", [](Scratch& s) { VSK_IssueMboxWithRetry(kBoard, s.at<MAILBOX_t>(0), kSize, kSize, 0, 0); }},
        {"VSK_IssueMboxWithRetryEx", [](Scratch& s) { VSK_IssueMboxWithRetryEx(kBoard, s.at<MAILBOX_t>(0), s.at<void>(1), 0, kSize, kSize, 0, 0); }},
        {"VSK_IssueMboxWithRetryV2", [](Scratch& s) { VSK_IssueMboxWithRetryV2(kBoard, s.at<MAILBOX_t>(0), kSize, 0, 0); }},
        {"IssueMboxGeneric", [](Scratch& s) { IssueMboxGeneric(kBoard, s.at<MAILBOX_t>(0), kSize, kSize); }},
        {"IssueMbox", [](Scratch& s) { IssueMbox(kBoard, s.at<MAILBOX_t>(0), kSize, kSize); }},
        {"IssueExtendedSLIConfig", [](Scratch& s) { IssueExtendedSLIConfig(kBoard, s.at<MAILBOX_t>(0), static_cast<enum mailbox_type>(0), static_cast<enum mailbox_format>(0), kSize); }},
        {"VSK_GetDrvInfo", [](Scratch& s) { VSK_GetDrvInfo(kBoard, s.at<VSKDRVINFO>(0)); }},
        {"swap32_buffer", [](Scratch& s) { swap32_buffer(s.at<void>(0), kSize); }},
        {"VSK_IssueDumpMBox", [](Scratch& s) { VSK_IssueDumpMBox(kBoard, 0, 0, 0, 0, s.at<uint8_t>(0), s.at<uint32_t>(1)); }},
        {"VSK_IssueUpdateCfgMBox", [](Scratch& s) { VSK_IssueUpdateCfgMBox(kBoard, 0, 0, s.at<uint8_t>(0), kSize, s.at<uint32_t>(1)); }},
        {"VSK_SetPersistLinkDown", [](Scratch&) { VSK_SetPersistLinkDown(kBoard, 0); }},
        {"VSK_GetPersistLinkDown", [](Scratch& s) { VSK_GetPersistLinkDown(kBoard, s.at<uint16_t>(0)); }},
        {"ReadCtlReg", [](Scratch& s) { ReadCtlReg(kBoard, s.at<uint32_t>(0), 0); }},
        {"WriteCtlReg", [](Scratch& s) { WriteCtlReg(kBoard, s.at<uint32_t>(0), 0); }},
        {"ReadMem", [](Scratch& s) { ReadMem(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"WriteMem", [](Scratch& s) { WriteMem(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"VSK_ReadPciCfg", [](Scratch& s) { VSK_ReadPciCfg(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"ReadPciCfg", [](Scratch& s) { ReadPciCfg(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"WritePciCfg", [](Scratch& s) { WritePciCfg(kBoard, s.at<uint8_t>(0), 0, kSize); }},
        {"VSK_GetDriverDumpRegion", [](Scratch& s) { VSK_GetDriverDumpRegion(kBoard, 0, s.at<uint8_t>(0), s.at<uint32_t>(1)); }},
        {"readrev", [](Scratch& s) { readrev(kBoard, s.at<MAILBOX_t>(0)); }},
        {"VSK_GetLinkInfo", [](Scratch& s) { VSK_GetLinkInfo(kBoard, s.at<LinkInfo>(0)); }},
        {"GetLinkInfo", [](Scratch& s) { GetLinkInfo(kBoard, s.at<LinkInfo>(0)); }},
        {"GetNodeInfo", [](Scratch& s) { GetNodeInfo(kBoard, s.at<NodeInfo>(0)); }},
        {"GetVPDInfo", [](Scratch& s) { GetVPDInfo(kBoard, s.at<Vpd>(0)); }},
        {"linkDownUser", [](Scratch&) { linkDownUser(kBoard); }},
        {"VSK_SendQuarnCommand", [](Scratch& s) { VSK_SendQuarnCommand(kBridged, s.at<uint8_t>(0), kSize, s.at<uint8_t>(1), s.at<uint32_t>(2)); }},
        {"VSK_ConfigLoopback", [](Scratch&) { VSK_ConfigLoopback(kBridged, 1, 15); }},
        {"VSK_RunLoopbackTest", [](Scratch& s) { VSK_RunLoopbackTest(kBridged, s.at<Loopback>(0)); }},
        {"VSK_EndLoopback", [](Scratch&) { VSK_EndLoopback(kBridged); }},
        {"IssueQuarn", [](Scratch& s) { IssueQuarn(kBridged, s.at<uint8_t>(0), kSize, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint32_t>(3), static_cast<enum quarn_type>(0)); }},
        {"QuarnMBXvar", [](Scratch& s) { QuarnMBXvar(kBridged, s.at<uint8_t>(0), s.at<void>(1)); }},
        {"ConfigQuarnLoopback", [](Scratch& s) { ConfigQuarnLoopback(kBridged, s.text(0)); }},
        {"unConfigQuarnLoopback", [](Scratch&) { unConfigQuarnLoopback(kBridged); }},
        {"VSK_FCoEGetFCFList", [](Scratch& s) { VSK_FCoEGetFCFList(kFcoe, s.at<VSK_FCoEFCFList>(0)); }},
        {"VSK_FCoESetFCFConnectList", [](Scratch& s) { VSK_FCoESetFCFConnectList(kFcoe, s.at<VSK_FCoEConnectList>(0)); }},
        {"VSK_FCoEGetFCFConnectList", [](Scratch& s) { VSK_FCoEGetFCFConnectList(kFcoe, s.at<VSK_FCoEConnectList>(0)); }},
        {"VSK_FCoESetParams", [](Scratch& s) { VSK_FCoESetParams(kFcoe, s.at<VSK_FCoEParam>(0)); }},
        {"VSK_FCoEGetParams", [](Scratch& s) { VSK_FCoEGetParams(kFcoe, s.at<VSK_FCoEParam>(0)); }},
        {"GetCfgParam", [](Scratch& s) { GetCfgParam(kBoard, s.at<CfgParam>(0)); }},
        {"SetCfgParam", [](Scratch&) { SetCfgParam(kBoard, 0, 0); }},
        {"GetAdapterAttributes", [](Scratch& s) { GetAdapterAttributes(kBoard, s.at<HBA_ADAPTERATTRIBUTES>(0)); }},
        {"GetAdapterPortAttributes", [](Scratch& s) { GetAdapterPortAttributes(kBoard, 0, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"GetPortAttributesByIndex", [](Scratch& s) { GetPortAttributesByIndex(kBoard, 0, 0, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"GetDiscoveredPortAttributes", [](Scratch& s) { GetDiscoveredPortAttributes(kBoard, 0, 0, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"GetPortAttributesByWWN", [](Scratch& s) { GetPortAttributesByWWN(kBoard, s.wwn(0), s.at<HBA_PORTATTRIBUTES>(1)); }},
        {"vsk_host_find_by_idx",
         [](Scratch&) {
             // The exported look-up hands the lock to its caller.
             if (vsk_host* h = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(kBoard)))
                 h->rwlock.unlock();
         }},
        {"vsk_sysfs_read_port", [](Scratch& s) { vsk_sysfs_read_port(&vsk_host_list->port, s.at<HBA_PORTATTRIBUTES>(0)); }},
        {"RefreshInformation", [](Scratch&) { RefreshInformation(kBoard); }},
        {"get_parm_hbaapi", [](Scratch& s) { get_parm_hbaapi(s.text(0), s.text(1)); }},
        {"vsk_send_bsg_scsi_cmd", [](Scratch& s) { vsk_send_bsg_scsi_cmd(s.text(0), 0, 0, s.at<uint8_t>(1), 0, s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }},
        {"vsk_send_scsi_cmd", [](Scratch& s) { vsk_send_scsi_cmd(s.text(0), 0, 0, s.at<uint8_t>(1), 0, s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }},
        {"vsk_send_scsi_inq", [](Scratch& s) { vsk_send_scsi_inq(s.text(0), 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"vsk_lun_to_file_name", [](Scratch&) { vsk_lun_to_file_name(nullptr); }},
        {"vsk_search_lun", [](Scratch& s) { vsk_search_lun(kBoard, s.wwn(0), 0); }},
        {"SendScsiInquiry", [](Scratch& s) { SendScsiInquiry(kBoard, s.wwn(0), 0, 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"SendReadCapacity", [](Scratch& s) { SendReadCapacity(kBoard, s.wwn(0), 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"SendScsiRead", [](Scratch& s) { SendScsiRead(kBoard, s.at<void>(0), 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"SendScsiWrite", [](Scratch& s) { SendScsiWrite(kBoard, s.at<void>(0), 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"SendScsiCDB", [](Scratch& s) { SendScsiCDB(kBoard, s.wwn(0), 0, 0, s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"SendReportLUNs", [](Scratch& s) { SendReportLUNs(kBoard, s.wwn(0), s.at<uint8_t>(1), s.at<uint32_t>(2), s.at<uint8_t>(3), s.at<uint32_t>(4)); }},
        {"VSK_SendReportLUNsByWWN", [](Scratch& s) { VSK_SendReportLUNsByWWN(kBoard, s.wwn(0), s.wwn(1), s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }},
        {"VSK_SendReadCapacityByWWN", [](Scratch& s) { VSK_SendReadCapacityByWWN(kBoard, s.wwn(0), s.wwn(1), 0, s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }},
        {"VSK_SendScsiInquiryByWWN", [](Scratch& s) { VSK_SendScsiInquiryByWWN(kBoard, s.wwn(0), s.wwn(1), 0, 0, 0, s.at<uint8_t>(2), s.at<uint32_t>(3), s.at<uint8_t>(4), s.at<uint32_t>(5)); }},
        {"SendBSGFcpCmdEx", [](Scratch& s) { SendBSGFcpCmdEx(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5), 0); }},
        {"SendFcpCmdEx", [](Scratch& s) { SendFcpCmdEx(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5), 0); }},
        {"SendFcpCmd", [](Scratch& s) { SendFcpCmd(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5)); }},
        {"VSK_SendFcpCmd", [](Scratch& s) { VSK_SendFcpCmd(kBoard, s.wwn(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3), s.at<void>(4), s.at<uint32_t>(5)); }},
        {"SendCTPassThru", [](Scratch& s) { SendCTPassThru(kBoard, s.at<void>(0), kSize, s.at<void>(1), s.at<uint32_t>(2)); }},
        {"GetCTInfo", [](Scratch& s) { GetCTInfo(kBoard, 0, s.at<void>(0), kSize, s.at<void>(1), kSize); }},
        {"SendMgmtCommand", [](Scratch& s) { SendMgmtCommand(kBoard, kTarget, s.at<void>(0), kSize, s.at<void>(1), s.at<uint32_t>(2), 0); }},
        {"SendMgmtResponse", [](Scratch& s) { SendMgmtResponse(kBoard, s.at<void>(0), kSize, 0); }},
        {"VSK_SendELSCmd", [](Scratch& s) { VSK_SendELSCmd(kBoard, s.at<DestID>(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3)); }},
        {"SendRNID", [](Scratch& s) { SendRNID(kBoard, s.wwn(0), PORT_WWN, s.at<void>(1), s.at<uint32_t>(2)); }},
        {"GetMgmtRev", [](Scratch& s) { GetMgmtRev(s.at<uint32_t>(0), s.at<uint32_t>(1)); }},
        {"open_tfcdvsk", [](Scratch&) { open_tfcdvsk(); }},
        {"map_rport_to_bsg",
         [](Scratch& s) {
             if (const int fd = map_rport_to_bsg(kBoard, s.text(0), s.text(1)); fd >= 0)
                 vsk_close_nocancel(fd);  // the caller's node, closed whatever the sweep cancels
         }},
        {"map_wwn_to_bsg",
         [](Scratch&) {
             if (const int fd = map_wwn_to_bsg(kBoard, kTarget); fd >= 0)
                 vsk_close_nocancel(fd);  // the caller's node, closed whatever the sweep cancels
         }},
        {"map_did_to_bsg",
         [](Scratch&) {
             if (const int fd = map_did_to_bsg(kBoard, 0); fd >= 0)
                 vsk_close_nocancel(fd);  // the caller's node, closed whatever the sweep cancels
         }},
        {"map_wwn_to_port_id", [](Scratch& s) { map_wwn_to_port_id(kBoard, PORT_WWN, kTarget, s.at<uint32_t>(0)); }},
        {"send_bsg_ct", [](Scratch& s) { send_bsg_ct(0, s.at<void>(0), kSize, s.at<void>(1), kSize); }},
        {"send_bsg_ct_to_wwn", [](Scratch& s) { send_bsg_ct_to_wwn(kBoard, kTarget, s.at<void>(0), kSize, s.at<void>(1), kSize, 0); }},
        {"send_bsg_ct_to_did", [](Scratch& s) { send_bsg_ct_to_did(kBoard, 0, s.at<void>(0), kSize, s.at<void>(1), kSize); }},
        {"send_bsg_els", [](Scratch& s) { send_bsg_els(kBoard, s.at<DestID>(0), s.at<void>(1), kSize, s.at<void>(2), s.at<uint32_t>(3)); }},
        {"send_bsg_els_rnid", [](Scratch& s) { send_bsg_els_rnid(kBoard, s.wwn(0), PORT_WWN, s.at<void>(1), s.at<uint32_t>(2)); }},
        {"send_bsg_mgmt_response", [](Scratch& s) { send_bsg_mgmt_response(kBoard, s.at<void>(0), kSize, 0); }},
        {"GetPortStatistics", [](Scratch& s) { GetPortStatistics(kBoard, 0, s.at<HBA_PORTSTATISTICS>(0)); }},
        {"ResetStatistics", [](Scratch&) { ResetStatistics(kBoard, 0); }},
        {"GetFcpTargetMapping", [](Scratch& s) { GetFcpTargetMapping(kBoard, s.at<HBA_FCPTARGETMAPPING>(0)); }},
        {"VSK_GetFcpTargetMappingV2", [](Scratch& s) { VSK_GetFcpTargetMappingV2(kBoard, s.wwn(0), s.at<HBA_FCPTARGETMAPPINGV2>(1)); }},
        {"VSK_GetFcpTargetMappingByWWN", [](Scratch& s) { VSK_GetFcpTargetMappingByWWN(kBoard, s.wwn(0), s.at<HBA_FCPTARGETMAPPING>(1)); }},
        {"GetFcpPersistentBinding", [](Scratch& s) { GetFcpPersistentBinding(kBoard, s.at<HBA_FCPBINDING>(0)); }},
        {"GetFcpBindList", [](Scratch& s) { GetFcpBindList(kBoard, s.at<HBA_BIND_LIST>(0)); }},
        {"AddBind", [](Scratch& s) { AddBind(kBoard, 0, s.at<void>(0), 0); }},
        {"DelBind", [](Scratch& s) { DelBind(kBoard, 0, s.at<void>(0)); }},
        {"GetIOinfo", [](Scratch& s) { GetIOinfo(kBoard, s.at<IOinfo>(0)); }},
        {"VSK_VPCreate", [](Scratch& s) { VSK_VPCreate(kBoard, s.text(0), s.at<VSK_VPAttrib>(1)); }},
        {"VSK_VPDeleteV2", [](Scratch& s) { VSK_VPDeleteV2(kBoard, s.wwn(0), 0, s.at<uint8_t>(1)); }},
        {"VSK_VPDelete", [](Scratch& s) { VSK_VPDelete(kBoard, s.wwn(0), 0); }},
        {"VSK_VPGetAttrib", [](Scratch& s) { VSK_VPGetAttrib(kBoard, s.wwn(0), s.at<VSK_VPAttrib>(1)); }},
        {"VSK_NPIVReadyTest", [](Scratch& s) { VSK_NPIVReadyTest(kBoard, s.at<uint32_t>(0)); }},
        {"fill_npiv_checklist", [](Scratch&) { fill_npiv_checklist(kBoard, 0); }},
        {"get_vport_name", [](Scratch& s) { get_vport_name(s.at<VSK_VPAttrib>(0), s.text(1)); }},
        {"get_vport_npiv_info", [](Scratch& s) { get_vport_npiv_info(s.wwn(0), s.at<int>(1)); }},
        {"vsk_set_vport_sybolic_name", [](Scratch& s) { vsk_set_vport_sybolic_name(s.wwn(0), s.text(1)); }},
        {"mac_sprintf", [](Scratch& s) { mac_sprintf(s.at<uint8_t>(0), s.text(1)); }},
        {"get_parm_npiv", [](Scratch& s) { get_parm_npiv(s.text(0), s.text(1)); }},
        {"VSK_VPGetList", [](Scratch& s) { VSK_VPGetList(kBoard, s.at<VSK_VPEntryList>(0)); }},
        {"VSK_VPGetResource", [](Scratch& s) { VSK_VPGetResource(kBoard, s.at<VSK_VPResource>(0)); }},
        {"vpGetPhys", [](Scratch& s) { vpGetPhys(0, s.at<int>(0), s.at<uint32_t>(1)); }},
        {"VSK_GetAllNodeInfoByWWN", [](Scratch& s) { VSK_GetAllNodeInfoByWWN(kBoard, s.wwn(0), s.at<VSK_GetNodeInfo>(1)); }},
        {"VSK_GetAuthConfig", [](Scratch& s) { VSK_GetAuthConfig(kBoard, s.at<VNY_FCSP_CONFIG>(0)); }},
        {"VSK_SetAuthConfig", [](Scratch& s) { VSK_SetAuthConfig(kBoard, s.at<VNY_FCSP_CONFIG>(0), s.at<AUTH_PASSWD_INFO>(1)); }},
        {"VSK_DeleteAuthConfig", [](Scratch& s) { VSK_DeleteAuthConfig(kBoard, kTarget, kTarget, s.at<AUTH_PASSWD_INFO>(0)); }},
        {"VSK_GetAuthPassword", [](Scratch& s) { VSK_GetAuthPassword(kBoard, s.at<VNY_AUTH_PASSWD>(0)); }},
        {"VSK_SetAuthPassword", [](Scratch& s) { VSK_SetAuthPassword(kBoard, s.at<VNY_AUTH_PASSWD>(0)); }},
        {"VSK_GetAuthConfigList", [](Scratch& s) { VSK_GetAuthConfigList(kBoard, kTarget, s.at<VSK_AUTHCONFIGLIST>(0)); }},
        {"verify_password", [](Scratch& s) { verify_password(s.at<uint8_t>(0), s.at<uint8_t>(1), s.at<AUTH_PASSWD_INFO>(2), s.at<AUTH_PASSWD_INFO>(3)); }},
        {"get_parm_auth", [](Scratch& s) { get_parm_auth(s.text(0), s.text(1)); }},
        {"VSK_EnableAuthentication", [](Scratch&) { VSK_EnableAuthentication(kBoard); }},
        {"VSK_DisableAuthentication", [](Scratch&) { VSK_DisableAuthentication(kBoard); }},
        {"VSK_SetAuthConfigV2", [](Scratch& s) { VSK_SetAuthConfigV2(kBoard, s.at<VNY_FCSP_CONFIG_LIST>(0)); }},
        {"VSK_GetAuthConfigV2", [](Scratch& s) { VSK_GetAuthConfigV2(kBoard, kTarget, s.at<VNY_FCSP_CONFIG_LIST>(0), 0); }},
        {"VSK_DeleteAuthConfigV2", [](Scratch& s) { VSK_DeleteAuthConfigV2(kBoard, s.at<VNY_FCSP_CONFIG_LIST>(0), 0); }},
        {"VSK_SetAuthPasswordV2", [](Scratch& s) { VSK_SetAuthPasswordV2(kBoard, s.at<VNY_AUTH_PASSWD_V2>(0)); }},
        {"VSK_GetAuthPasswordV2", [](Scratch& s) { VSK_GetAuthPasswordV2(kBoard, s.at<VNY_AUTH_PASSWD_V2>(0), 0); }},
        {"VSK_PersistAuthConfig", [](Scratch&) { VSK_PersistAuthConfig(kBoard); }},
        {"VSK_DeleteAuthConfigObject", [](Scratch&) { VSK_DeleteAuthConfigObject(kBoard); }},
        {"VSK_GetAuthStatus", [](Scratch& s) { VSK_GetAuthStatus(kBoard, s.at<VSK_AUTHSTATUS>(0)); }},
        {"VSK_InitiateAuthentication", [](Scratch&) { VSK_InitiateAuthentication(kBoard, kTarget, kTarget); }},
        {"send_bsg_auth_cfg_mgmt", [](Scratch& s) { send_bsg_auth_cfg_mgmt(kBoard, 0, s.wwn(0), kSize, s.at<void>(1), 0); }},
        {"VSK_QoSSetConfig", [](Scratch& s) { VSK_QoSSetConfig(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"VSK_QoSGetConfig", [](Scratch& s) { VSK_QoSGetConfig(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"VSK_QoSSetGlobalFlag", [](Scratch&) { VSK_QoSSetGlobalFlag(kBoard, 0); }},
        {"VSK_QoSGetGlobalFlag", [](Scratch& s) { VSK_QoSGetGlobalFlag(kBoard, s.at<uint32_t>(0)); }},
        {"VSK_GetQoSLinkSpeed", [](Scratch& s) { VSK_GetQoSLinkSpeed(kBoard, s.at<uint16_t>(0)); }},
        {"order_fcp_priority_list", [](Scratch& s) { order_fcp_priority_list(s.at<VSK_QoSConfig>(0)); }},
        {"send_bsg_set_fcp_priority", [](Scratch& s) { send_bsg_set_fcp_priority(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"send_bsg_get_fcp_priority", [](Scratch& s) { send_bsg_get_fcp_priority(kBoard, s.at<VSK_QoSConfig>(0)); }},
        {"VSK_SetKRDLunV2", [](Scratch& s) { VSK_SetKRDLunV2(kBoard, s.wwn(0), s.wwn(1), 0, s.at<VSK_KRDLUNSETINFO>(2)); }},
        {"VSK_SetKRDLun", [](Scratch& s) { VSK_SetKRDLun(kBoard, s.wwn(0), s.wwn(1), 0, 0, 0); }},
        {"VSK_GetKRDLunList", [](Scratch& s) { VSK_GetKRDLunList(kBoard, s.wwn(0), s.wwn(1), 0, s.at<VSK_KRDLUNLIST>(2)); }},
        {"get_parm_admin", [](Scratch& s) { get_parm_admin(s.text(0), s.text(1)); }},
        {"VSK_RegisterForEvent", [](Scratch&) { VSK_RegisterForEvent(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr); }},
        {"RegisterForEvent", [](Scratch&) { RegisterForEvent(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr); }},
        {"netlink_register_for_event", [](Scratch&) { netlink_register_for_event(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr); }},
        {"VSK_unRegisterForEvent", [](Scratch&) { VSK_unRegisterForEvent(kBoard, VSK_RegisterForEvent(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr)); }},
        {"unRegisterForEvent", [](Scratch&) { unRegisterForEvent(kBoard, VSK_RegisterForEvent(kBoard, VSK_EVT_LINK, 0, 0, link_callback(), nullptr)); }},
        {"GetEventBuffer", [](Scratch& s) { GetEventBuffer(kBoard, s.at<HBA_EVENTINFO>(0), s.at<HBA_UINT32>(1)); }},
        {"GetEventsCount", [](Scratch& s) { GetEventsCount(kBoard, s.at<uint32_t>(0)); }},
        {"GetMissedEventsCount", [](Scratch& s) { GetMissedEventsCount(kBoard, s.at<uint32_t>(0)); }},
        {"GetRNIDMgmtInfo", [](Scratch& s) { GetRNIDMgmtInfo(kBoard, s.at<HBA_MGMTINFO>(0)); }},
        {"SetRNIDMgmtInfo", [](Scratch& s) { SetRNIDMgmtInfo(kBoard, s.at<HBA_MGMTINFO>(0)); }},
        {"post_fc_event", [](Scratch&) { post_fc_event(0, 0, 0, 0); }},
        {"signal_async_event_handler", [](Scratch& s) { signal_async_event_handler(0, 0, 0, s.at<uint32_t>(0), kSize); }},
        {"EventHandler", [](Scratch&) { EventHandler(0); }},
        {"EventHandlerBSG", [](Scratch&) { EventHandlerBSG(0); }},
        {"RegisterForCTEvents", [](Scratch& s) { RegisterForCTEvents(kBoard, 0xFA, on_ct, nullptr, s.at<uint32_t>(0)); }},
        {"unRegisterForCTEvent",
         [](Scratch& s) {
             void* id = RegisterForCTEvents(kBoard, 0xFA, on_ct, nullptr, s.at<uint32_t>(0));
             uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id));
             unRegisterForCTEvent(kBoard, &word);
         }},
        {"VSK_SD_RegisterForEvent", [](Scratch& s) { VSK_SD_RegisterForEvent(kBoard, HBA_WWN{}, SD_EVENT_CAT_BOARD, 1, nullptr, s.at<uint32_t>(0), on_sd); }},
        {"VSK_SD_unRegisterForEvent", [](Scratch&) { VSK_SD_unRegisterForEvent(kBoard, kTarget, 0); }},
        {"vsk_sd_show_events", [](Scratch&) { vsk_sd_show_events(); }},
        {"vsk_sd_async_event_handler", [](Scratch& s) { vsk_sd_async_event_handler(0, 0, 0, s.at<uint32_t>(0), kSize); }},
        {"vsk_sd_validate_category", [](Scratch& s) { vsk_sd_validate_category(0, 0, s.at<uint32_t>(0), s.at<uint32_t>(1)); }},
        {"vsk_sd_which_event_category", [](Scratch&) { vsk_sd_which_event_category(0); }},
        {"vsk_sd_find_event", [](Scratch& s) { vsk_sd_find_event(0, 0, 0, s.at<uint32_t>(0)); }},
        {"vsk_sd_decode_category", [](Scratch& s) { vsk_sd_decode_category(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_els", [](Scratch& s) { vsk_sd_decode_els(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_fabric", [](Scratch& s) { vsk_sd_decode_fabric(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_scsi", [](Scratch& s) { vsk_sd_decode_scsi(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_board", [](Scratch& s) { vsk_sd_decode_board(0, s.at<void>(0), kSize); }},
        {"vsk_sd_decode_adapter", [](Scratch& s) { vsk_sd_decode_adapter(0, s.at<void>(0), kSize); }},
        {"vsk_sd_els_callback", [](Scratch& s) { vsk_sd_els_callback(0, s.at<void>(0), kSize); }},
        {"vsk_sd_fabric_callback", [](Scratch& s) { vsk_sd_fabric_callback(0, s.at<void>(0), kSize); }},
        {"vsk_sd_scsi_callback", [](Scratch& s) { vsk_sd_scsi_callback(0, s.at<void>(0), kSize); }},
        {"vsk_sd_board_callback", [](Scratch& s) { vsk_sd_board_callback(0, s.at<void>(0), kSize); }},
        {"vsk_sd_adapter_callback", [](Scratch& s) { vsk_sd_adapter_callback(0, s.at<void>(0), kSize); }},
        {"VSK_SD_Get_Granularity", [](Scratch&) { VSK_SD_Get_Granularity(); }},
        {"VSK_SD_Set_Bucket", [](Scratch&) { VSK_SD_Set_Bucket(0, 0, 0, 0); }},
        {"VSK_SD_Get_Bucket", [](Scratch& s) { VSK_SD_Get_Bucket(0, s.at<uint16_t>(0), s.at<uint32_t>(1), s.at<uint32_t>(2), s.at<uint64_t>(3)); }},
        {"VSK_SD_Destroy_Bucket", [](Scratch&) { VSK_SD_Destroy_Bucket(0); }},
        {"VSK_SD_Start_Data_Collection", [](Scratch& s) { VSK_SD_Start_Data_Collection(kBoard, kTarget, 0, s.at<void>(0)); }},
        {"VSK_SD_Stop_Data_Collection", [](Scratch&) { VSK_SD_Stop_Data_Collection(kBoard, kTarget, 0); }},
        {"VSK_SD_Reset_Data_Collection", [](Scratch&) { VSK_SD_Reset_Data_Collection(kBoard, kTarget, 0); }},
        {"VSK_SD_Get_Data", [](Scratch& s) { VSK_SD_Get_Data(kBoard, kTarget, 0, s.at<uint16_t>(0), 0, s.at<SD_IO_Latency_Response>(1)); }},
        {"get_parm_sdapi", [](Scratch& s) { get_parm_sdapi(s.text(0), s.text(1)); }},
    };
    return table;
}

const Call* call_of(const std::string& name) {
    for (const Call& c : calls())
        if (name == c.name)
            return &c;
    return nullptr;
}

// Hosts whose lock some thread still holds.
std::vector<uint32_t> held_hosts() {
    std::vector<uint32_t> held;
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        if (pthread_rwlock_trywrlock(h->rwlock.native()) != 0)
            held.push_back(h->id);
        else
            h->rwlock.unlock();
    }
    return held;
}

bool environment_up() {
    if (vsk_host_list && vsk_host_list->brd_idx == 0)
        return true;
    std::vector<VSK_BRDINFO> ba(8);
    return VSK_InitDiagEnv(ba.data(), 8) == 3;
}

// Registrations a call left: removed (their CT waiters end), so the next call starts afresh.
void drop_registrations() {
    for (uint32_t b = 0; b < vsk_event_boards; ++b)
        VSK_unRegisterForEvent(b, 0);
}

class EveryExport : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        void* frames[1];
        backtrace(frames, 1);  // loads the unwinder before any allocation is watched
        // The driver's system calls come first: they are what the preloaded driver replaces.
        driver_base = base_of(dlsym(RTLD_DEFAULT, "ioctl"));
        ASSERT_NE(driver_base, nullptr);
        cancel_points::driver_base = driver_base;
        ASSERT_TRUE(environment_up());
        call_ = call_of(GetParam());
        ASSERT_NE(call_, nullptr) << GetParam() << " is exported and the table cannot call it: give it a row";
    }
    const Call* call_ = nullptr;
};

// The library's names, read once for the test list; a library that cannot be read gives one name
// that has no row, so the test fails rather than runs nothing.
std::vector<std::string> test_names() {
    std::vector<std::string> names = exported_functions();
    if (names.empty())
        names.push_back("no_exported_function_read_from_" VOSKA_LIBRARY);
    return names;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}


// Once the call has run (what it keeps open for later, it has opened): the environment up again and
// its registrations removed, the descriptors open.
size_t settled_descriptors(const Call& call) {
    Scratch s;
    call.call(s);
    drop_registrations();
    environment_up();
    return open_descriptors();
}

void fail_each_allocation(const std::string& name, const Call& call) {
    const size_t descriptors = settled_descriptors(call);
    // The n-th allocation fails, for n = 1, 2, ... until the call makes no n-th.
    for (long n = 1; n < 4000; ++n) {
        SCOPED_TRACE(name + ", allocation " + std::to_string(n));
        ASSERT_TRUE(environment_up());
        Scratch s;
        bool threw = false;
        fail_in = n;
        try {
            call.call(s);
        } catch (...) {
            threw = true;
        }
        const bool hit = fail_in == 0;
        fail_in = 0;
        drop_registrations();
        EXPECT_FALSE(threw);
        EXPECT_EQ(held_hosts(), std::vector<uint32_t>{});
        environment_up();
        EXPECT_LE(open_descriptors(), descriptors);  // nothing left open by the failed call
        if (threw || !held_hosts().empty() || !hit || open_descriptors() > descriptors)
            break;
    }
}

// The names in the places the library writes files: a cancelled call must leave none of its own.
std::set<std::string> files_in_written_places() {
    std::set<std::string> names;
    for (const char* dir : {"/tmp", "/etc", "/usr/sbin/zorvfcoe", "/var/lib/libvoska"}) {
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
    const size_t descriptors = settled_descriptors(call);
    const std::set<std::string> files = files_in_written_places();
    const std::set<std::string> children = child_processes();
    ASSERT_TRUE(environment_up());
    cancel_points::cancel_at_each_point(
        [&call] {
            const auto s = std::make_unique<Scratch>();
            call.call(*s);
        },
        [&](long n) {
            SCOPED_TRACE(name + ", cancellation point " + std::to_string(n));
            EXPECT_EQ(held_hosts(), std::vector<uint32_t>{});
            drop_registrations();
            // Freeing the environment waits for every host lock, the SAN-diagnostics lock and every
            // delivery: it returns only when the cancelled call left none of them taken.
            auto done = std::make_shared<std::promise<uint32_t>>();
            std::future<uint32_t> freed = done->get_future();
            std::thread([done] { done->set_value(VSK_FreeDiagEnv()); }).detach();
            if (freed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "the environment could not be freed";
                return false;
            }
            EXPECT_EQ(freed.get(), 0u);
            // And the library works on, with nothing of the cancelled call left.
            EXPECT_TRUE(environment_up());
            EXPECT_LE(open_descriptors(), descriptors);
            EXPECT_EQ(added(files, files_in_written_places()), std::vector<std::string>{});
            EXPECT_EQ(added(children, child_processes()), std::vector<std::string>{});
            return !::testing::Test::HasFailure();
        });
}


// One server per function: what a call changes (the environment freed, a board reset, a virtual
// port made) stays with it.
TEST_P(EveryExport, FailingAllocationsAndACancellationLeaveNothingHeldAndThrowNothing) {
    {
        SCOPED_TRACE("each allocation failing in turn");
        fail_each_allocation(GetParam(), *call_);
    }
    if (HasFailure())
        return;  // a host left held would hold the cancelled call too
    if (!cancel_points::kCancellationRuns)
        return;
    SCOPED_TRACE("a cancellation inside the call");
    cancel_at_each_point(GetParam(), *call_);
}

INSTANTIATE_TEST_SUITE_P(Library, EveryExport, ::testing::ValuesIn(test_names()), test_name);

// Every cancellation point the library takes from the C library is one the cancellation half stands in
// front of: a point it does not watch would never cancel a call.
TEST(CancellationPoints, EveryPointTheLibraryReachesIsWatched) {
    const std::vector<std::string> imports = library_functions(false);
    ASSERT_FALSE(imports.empty()) << VOSKA_LIBRARY;
    for (const std::string& name : imports) {
        if (cancel_points::cancellation_points().count(name) != 0) {
            EXPECT_EQ(cancel_points::watched_points().count(name), 1u) << name;
        }
    }
}

// A row for a name the library no longer exports is a stale row.
TEST(ExportTable, EveryRowIsAFunctionOfTheLibrary) {
    const std::vector<std::string> names = exported_functions();
    ASSERT_FALSE(names.empty()) << VOSKA_LIBRARY;
    const std::set<std::string> exported(names.begin(), names.end());
    for (const Call& c : calls())
        EXPECT_EQ(exported.count(c.name), 1u) << c.name;
}

}  // namespace

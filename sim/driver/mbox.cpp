// Mailbox commands of the simulated adapters, answered from the adapter state.
#include "mbox.h"

#include "adapter_state.h"
#include "context.h"
#include "controller_link.h"
#include "diag.h"
#include "download.h"
#include "hostattrs.h"
#include "names.h"
#include "objects.h"
#include "profile.h"
#include "ini.h"
#include "nvlog.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace simdrv {

using namespace sim::wire;

sim::AdapterState& MboxCommand::st() {
    if (!loaded) {
        sim::loadAdapterState(state, adapter.name, stateData);
        loaded = true;
    }
    return stateData;
}

std::string hexNum(uint64_t v) {
    char b[24];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

uint16_t MboxCommand::status() const { return get16(rep + kMbStatus); }
void MboxCommand::setStatus(uint16_t s) { put16(rep + kMbStatus, s); }

namespace {

// READ_REV: revision words from the state (read_rev.FIELD, set by downloads) or the description.
// The first word is the firmware's own (bit 30 the newer layout, bit 26 SLI-3 firmware), not the
// request's flags echoed back.
void readRev(MboxCommand& c) {
    static const std::pair<const char*, size_t> words[] = {
        {"word0", kRevWord0}, {"biu_rev", kRevBiu}, {"sm_rev", kRevSm}, {"fw_rev", kRevFw}, {"endec_rev", kRevEndec},
        {"post_kern_rev", kRevPostKern}, {"op_fw_rev", kRevOpFw}, {"sli1_fw_rev", kRevSli1Fw},
        {"sli2_fw_rev", kRevSli2Fw}, {"rsvd3", kRevRsvd3}};
    static const std::pair<const char*, size_t> bytes[] = {
        {"fcph_low", kRevFcphLow}, {"fcph_high", kRevFcphHigh}, {"feature_level_low", kRevFeatureLow},
        {"feature_level_high", kRevFeatureHigh}};
    static const std::pair<const char*, size_t> texts[] = {
        {"op_fw_name", kRevOpFwName}, {"sli1_fw_name", kRevSli1FwName}, {"sli2_fw_name", kRevSli2FwName}};
    auto value = [&](const char* f) -> uint64_t {
        std::string k = std::string("read_rev.") + f;
        auto it = c.adapter.readRev.find(f);
        uint64_t def = it == c.adapter.readRev.end() ? 0 : it->second;
        return c.st().getNum(k, def);
    };
    // Bytes 4..123 of the block are the reply variant: clear what the request left there.
    memset(c.rep + kMbVar, 0, 120);
    for (const auto& [f, off] : words) put32(c.rep + off, static_cast<uint32_t>(value(f)));
    for (const auto& [f, off] : bytes) c.rep[off] = static_cast<uint8_t>(value(f));
    for (const auto& [f, off] : texts) {
        auto it = c.adapter.readRevText.find(f);
        std::string def = it != c.adapter.readRevText.end() ? it->second
                          : std::string(f) == "op_fw_name" ? c.st().get("fw_version", c.adapter.fwVersion)
                                                           : "";
        std::string t = c.st().get(std::string("read_rev.") + f, def);
        memcpy(c.rep + off, t.data(), std::min<size_t>(t.size(), 16));
    }
    c.note("fw_rev=" + hexNum(get32(c.rep + kRevFw)));
}

// Adapter memory from the description, zero where none is given.
std::vector<uint8_t> memoryBytes(const sim::Adapter& a, uint32_t addr, size_t n) {
    std::vector<uint8_t> out(n, 0);
    for (const auto& [base, data] : a.memory) {
        for (size_t i = 0; i < data.size(); ++i) {
            uint64_t at = static_cast<uint64_t>(base) + i;
            if (at >= addr && at < addr + n) out[at - addr] = data[i];
        }
    }
    return out;
}

void dumpMemory(MboxCommand& c) {
    const uint32_t w0 = get32(c.req + kDumpWord0);
    const int type = w0 & 0xF;
    const bool sli4 = c.adapter.sli == 4;
    c.note("type=" + std::to_string(type));
    if (type == 2) {
        const int region = get16(c.req + kDumpRegion);
        const uint32_t offset = get16(c.req + kDumpRegion + 2);
        const uint32_t want = sli4 ? get32(c.req + kDumpBaseAdr) : get32(c.req + kDumpWordCnt) * 4;
        c.note("region=" + std::to_string(region) + " offset=" + std::to_string(offset) + " want=" + std::to_string(want));
        std::vector<uint8_t> data;
        sim::RegionKind kind = sim::readRegion(c.state, sim::regionOwner(c.server, c.adapter, c.host, region), region, data);
        uint32_t n = 0;
        if (kind == sim::RegionKind::Never) {
            c.setStatus(kCfgNoEntry);
        } else if (kind == sim::RegionKind::Uninitialised) {
            c.setStatus(kCfgNotInitialised);
        } else {
            uint32_t room = static_cast<uint32_t>(c.repCap > kMbSize ? c.repCap - kMbSize : 0);
            if (!sli4 && c.outExtWLen * 4 < room) room = c.outExtWLen * 4;
            // SLI-2/3 without an extension: the bytes come back in the block from resp_data on.
            const bool inBlock = !sli4 && c.outExtWLen == 0;
            if (inBlock) room = kMbSize / 2 - kDumpRespData;
            n = offset < data.size() ? static_cast<uint32_t>(data.size()) - offset : 0;
            n = std::min({n, want, room});
            memcpy(c.rep + (inBlock ? kDumpRespData : kMbSize), data.data() + offset, n);
            c.setStatus(0);
        }
        if (sli4) put32(c.rep + kDumpSli4Returned, n);
        else put32(c.rep + kDumpWordCnt, n);
        c.note("returned=" + std::to_string(n));
        return;
    }
    if (type == 4) {  // no reply data moves for this type
        c.setStatus(0);
        return;
    }
    if (flashMemoryDump(c)) return;
    // A memory dump: base_adr is the adapter address, word_cnt the words wanted. The words go
    // into the block from resp_data on, and into the extension when one is wanted.
    const uint32_t addr = get32(c.req + kDumpBaseAdr);
    const uint32_t words = get32(c.req + kDumpWordCnt);
    c.note("addr=" + hexNum(addr) + " words=" + std::to_string(words));
    uint32_t inBlock = std::min<uint32_t>(words, (kMbSize / 2 - kDumpRespData) / 4);
    auto mem = memoryBytes(c.adapter, addr, inBlock * 4);
    memcpy(c.rep + kDumpRespData, mem.data(), mem.size());
    if (c.outExtWLen) {
        uint32_t n = std::min<uint32_t>(words, c.outExtWLen);
        n = std::min<uint32_t>(n * 4, static_cast<uint32_t>(c.repCap - kMbSize));
        auto ext = memoryBytes(c.adapter, addr, n);
        memcpy(c.rep + kMbSize, ext.data(), ext.size());
    }
    c.setStatus(0);
}

void updateCfg(MboxCommand& c) {
    const uint32_t w0 = get32(c.req + kUpdWord0);
    const int reqType = w0 & 0xF;
    const bool obit = w0 & kUpdObit;
    const int region = get16(c.req + kUpdRegion);
    const uint32_t entryLen = get16(c.req + kUpdRegion + 2);
    const uint32_t byteLen = get32(c.req + kUpdByteLen);
    const std::string owner = sim::regionOwner(c.server, c.adapter, c.host, region);
    c.note("req_type=" + std::to_string(reqType) + " region=" + std::to_string(region) +
           " entry_len=" + std::to_string(entryLen) + " byte_len=" + std::to_string(byteLen) + (obit ? " obit=1" : ""));
    put32(c.rep + kUpdRspInfo, 0);
    switch (reqType) {
    case 2:
    case 4: {
        const uint8_t* src;
        if (obit) {
            if (byteLen > 2048 || kMbSize + byteLen > c.reqLen) {
                c.setStatus(16);  // the data the command names is not there
                put32(c.rep + kUpdRspInfo, static_cast<uint32_t>(-18));
                return;
            }
            src = c.req + kMbSize;
        } else {
            // The data travel in the block itself, from cfg_data to the end of the SLI-2/3 block.
            if (kUpdCfgData + byteLen > kMbSize / 2) {
                c.setStatus(16);
                put32(c.rep + kUpdRspInfo, static_cast<uint32_t>(-18));
                return;
            }
            src = c.req + kUpdCfgData;
        }
        std::vector<uint8_t> data(src, src + byteLen);
        if (!sim::writeRegion(c.state, owner, region, data)) {
            c.setStatus(16);
            put32(c.rep + kUpdRspInfo, static_cast<uint32_t>(-14));
            return;
        }
        put32(c.rep + kUpdByteLen, byteLen);
        c.setStatus(0);
        return;
    }
    case 1:  // initialise: the region exists and is empty
        sim::writeRegion(c.state, owner, region, {});
        c.setStatus(0);
        return;
    case 3:  // clean-up of the region area: no region changes (an erase is LOAD_SM's)
        c.setStatus(0);
        return;
    default:
        c.setStatus(16);
        put32(c.rep + kUpdRspInfo, static_cast<uint32_t>(-13));
        return;
    }
}

void restart(MboxCommand& c) {
    c.st().setNum("restarts", c.st().getNum("restarts") + 1);
    noteRestart(c);
    applyPending(c.server, c.adapter, c.st());
    c.dirty = true;
    c.setStatus(0);
}

// An SLI_CONFIG that travels in a single block: an embedded command, or a non-embedded one
// without buffers.
void sliConfigSingle(MboxCommand& c) {
    const bool emb = c.req[kSliWord1] & 1;
    int subsystem = emb ? c.req[kSliEmbSubsystem] : (c.reqLen > kMbSize + 1 ? c.req[kMbSize + 1] : -1);
    int opcode = emb ? c.req[kSliEmbOpcode] : (c.reqLen > kMbSize ? c.req[kMbSize] : -1);
    c.note(std::string("emb=") + (emb ? "1" : "0") + " subsystem=" + std::to_string(subsystem) + " opcode=" + hexNum(static_cast<uint32_t>(opcode)));
    std::vector<std::vector<uint8_t>> none;
    c.setStatus(0);
    if (SliConfigHandler h = sliConfigHandler(subsystem, opcode)) {
        SliConfigCommand s{c, emb, subsystem, opcode, none};
        h(s);
    }
}

// Factory defaults of an SLI-4 adapter (common sub-command 0xA9): the adapter takes the request and
// answers with a mailbox status and its own sub-status 0x2C (done, offline until the next start);
// the count of resets is kept in the adapter's state for tests.
constexpr size_t kSubRspStatus = 28;
constexpr size_t kSubRspAdditional = 29;
constexpr size_t kSubRspResponseLength = 32;
constexpr size_t kSubRspActualLength = 36;
constexpr size_t kFactoryOperation = 41;
constexpr uint8_t kFactoryDone = 0x2C;
constexpr uint16_t kFactoryMboxStatus = 1;

void setFactoryDefaults(SliConfigCommand& s) {
    MboxCommand& c = s.mb;
    put32(c.rep + kSubRspResponseLength, 0);
    put32(c.rep + kSubRspActualLength, 0);
    if ((c.req[kFactoryOperation] & 0x0F) != 1) {
        c.rep[kSubRspStatus] = 2;
        c.rep[kSubRspAdditional] = 0x18;
        c.note("factory-defaults refused operation=" + std::to_string(c.req[kFactoryOperation] & 0x0F));
        return;
    }
    c.st().setNum("factory_defaults", c.st().getNum("factory_defaults") + 1);
    c.dirty = true;
    c.rep[kSubRspStatus] = kFactoryDone;
    c.rep[kSubRspAdditional] = 0;
    c.setStatus(kFactoryMboxStatus);
    c.note("factory-defaults");
}

struct MboxRow {
    int code;
    MboxHandler handler;
};

// The commands the adapters carry out. Download commands (DOWN_LOAD, DEL_LD_ENTRY, LOAD_AREA,
// LOAD_EXP_ROM) and object SLI_CONFIG commands join this table with the download support.
constexpr MboxRow kMboxTable[] = {
    {1, loadSm},            // LOAD_SM
    {2, readNv},            // READ_NV
    {3, writeNv},           // WRITE_NV
    {17, readRev},          // READ_REV
    {18, readLnkStat},      // READ_LNK_STAT
    {23, dumpMemory},       // DUMP_MEMORY
    {26, restart},          // RESTART
    {27, updateCfg},        // UPDATE_CFG
    {50, writeVparms},      // WRITE_VPARMS
    {152, writeWwn},        // WRITE_WWN
    {28, downLoad},         // DOWN_LOAD
    {29, delLdEntry},       // DEL_LD_ENTRY
    {33, setVariable},      // SET_VARIABLE
    {55, readEventLogStatus},  // READ_EVENT_LOG_STATUS
    {58, readNvLog},        // READ_NV_LOG
    {156, loadExpRom},      // LOAD_EXP_ROM
    {129, loadArea},        // LOAD_AREA
    {249, security},        // security: download keys, zeroize
    {155, sliConfigSingle}, // SLI_CONFIG
    {0x84, biuDiag},        // RUN_BIU_DIAG64
};

struct SliRow {
    int subsystem, opcode;
    SliConfigHandler handler;
};

// SLI_CONFIG sub-commands with their own answers; others answer status 0 with zeroed data.
constexpr SliRow kSliTable[] = {
    {1, 0xAB, readObject},      // READ_OBJECT
    {1, 0xAC, writeObject},     // WRITE_OBJECT
    {1, 0xAD, readObjectList},  // READ_OBJECT_LIST
    {1, 0xAE, deleteObject},    // DELETE_OBJECT
    {1, 0x23, getFwVersion},    // GET_FW_VERSION
    {12, 0x08, readFcfTable},   // READ_FCF_TABLE
    {0x13, 0x02, manageFfv},    // FFV name
    {1, 0xA4, getProfileConfig},   // GET_PROFILE_CONFIG
    {1, 0xA5, setProfileConfig},   // SET_PROFILE_CONFIG
    {1, 0x3A, getPortNumber},      // physical port number
    {12, 0x22, setLinkDiagState},  // FCOE_SET_LINK_DIAG_STATE
    {12, 0x27, setDPortMode},      // FCOE_SET_DPORT_MODE
    {12, 0x28, getDPortResults},   // FCOE_GET_DPORT_RESULTS
    {1, 0x79, getCntlAddlAttributes},  // GET_CNTL_ADDL_ATTRIBUTES
    {1, 0x42, getBootConfig},          // GET_BOOT_CONFIG
    {1, 0x43, setBootConfig},          // SET_BOOT_CONFIG
    {1, 0x5B, getVpdData},             // GET_VPD_DATA
    {1, 0x66, getPhyConfig},           // GET_PHY_CONFIG
    {1, 0xBF, setFeature},             // SET_FEATURES
    {0x13, 0x03, readFruEeprom},       // vendor READ_FRU_EEPROM
    {1, 0x4D, getPortName},            // GET_PORT_NAME
    {1, 0xA9, setFactoryDefaults},  // factory defaults
};

void writeSysfs(const std::string& path, const std::string& text) {
    int fd = real::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return;
    ssize_t n = real::write(fd, text.data(), text.size());
    (void)n;
    real::close(fd);
}

}  // namespace

MboxHandler mboxHandler(int code) {
    for (const auto& r : kMboxTable)
        if (r.code == code) return r.handler;
    return nullptr;
}

SliConfigHandler sliConfigHandler(int subsystem, int opcode) {
    for (const auto& r : kSliTable)
        if (r.handler && r.subsystem == subsystem && r.opcode == opcode) return r.handler;
    return nullptr;
}

void applyPending(const sim::Server& srv, const sim::Adapter& a, sim::AdapterState& st) {
    std::vector<std::pair<std::string, std::string>> moved;
    for (const auto& [k, v] : st.kv)
        if (k.rfind("pending.", 0) == 0) moved.emplace_back(k.substr(8), v);
    for (const auto& [k, v] : moved) {
        st.kv.erase("pending." + k);
        st.set(k, v);
    }
    // The reset stands for the controller's next start: a factory reset asked since the last one
    // (through the management library or the mailbox) takes effect, and a converged controller runs
    // what its flash holds, on every one of its functions.
    sim::ControllerLink link;
    const bool converged = link.openByAdapter(ctx().state, srv, a);
    const uint64_t factory = st.getNum("factory_defaults") + static_cast<uint64_t>(converged ? link.factoryResets() : 0);
    if (factory > st.getNum("factory_defaults.taken")) {
        sim::restoreFactoryConfiguration(ctx().state, a, srv, st);
        st.setNum("factory_defaults.taken", factory);
    }
    if (converged) {
        const std::string flash = link.property("FirmwareVersionOnFlash");
        if (!flash.empty()) {
            link.setProperty("ActiveFirmwareVersion", flash);
            st.set("fw_version", flash);
        }
    }
    const std::string fw = st.get("fw_version", a.fwVersion);
    for (int h : srv.hosts()) {
        const sim::Adapter* ha = srv.adapterOfHost(h);
        if (!ha || ha->name != a.name) continue;
        const std::string sh = "/sys/class/scsi_host/host" + std::to_string(h) + "/";
        const std::string fh = "/sys/class/fc_host/host" + std::to_string(h) + "/";
        writeSysfs(sh + "fwrev", sim::fwrevText(a, fw) + "\n");
        writeSysfs(sh + "option_rom_version", st.get("boot_version", a.bootVersion) + "\n");
        const std::string wwpn = activeName(st, "wwpn", h), wwnn = activeName(st, "wwnn", h);
        if (!wwpn.empty()) writeSysfs(fh + "port_name", wwpn + "\n");
        if (!wwnn.empty()) writeSysfs(fh + "node_name", wwnn + "\n");
    }
}

}  // namespace simdrv

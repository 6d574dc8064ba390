// Stand-in for an HBA API vendor library (built as libvtsdm.so, the name of the server maker's
// extension library): the simulated server's FC and FCoE ports as version-1 HBA API adapters, one
// port each, and the QZTFC_ extension with their PCI locations. Everything is read from the server
// description and its adapter state at each call, as a vendor library reads its driver.
//
// A test changes what one copy of the library answers with a file named after the copy in
// $SIMHOST_STATE/hbaapi/ (e.g. hbaapi/libvtsdm.so): "version = N" (GetVersion), "load = N"
// (LoadLibrary), "register = N" (HBA_RegisterLibrary), "extension = N" (QZTFC_GetAdapterAttributes2),
// "statistics = N" (GetPortStatistics), all statuses but the version (default 1), and
// "prefix = TEXT", the first word of its adapter names (default "Vantry").
#include "hbaapi_layout.h"

#include "adapter_state.h"
#include "desc.h"
#include "ini.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define HBA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace simhba;

constexpr uint32_t kOk = 0;
constexpr uint32_t kError = 1;
constexpr uint32_t kInvalidHandle = 3;
constexpr uint32_t kIllegalIndex = 6;

// One adapter per FC host of a function, in description order.
struct Adapter {
    const sim::Adapter* board;
    const sim::Function* function;
    std::string name;
};

struct Server {
    sim::Server srv;
    std::string state;
    std::vector<Adapter> adapters;
};

std::string textKnob(const char* key, const std::string& fallback);

bool loadServer(Server& s) {
    const char* path = std::getenv("SIMHOST_SERVER");
    const char* state = std::getenv("SIMHOST_STATE");
    std::string err;
    if (path == nullptr || state == nullptr || !sim::loadServer(path, s.srv, err)) {
        return false;
    }
    s.state = state;
    for (const auto& f : s.srv.functions) {
        const sim::Adapter* a = s.srv.adapter(f.adapter);
        if (f.fc && a != nullptr) {
            const std::string model = a->model.empty() ? "Adapter" : a->model;
            s.adapters.push_back({a, &f, textKnob("prefix", "Vantry") + "-" + model + "-" + std::to_string(f.fc->host)});
        }
    }
    return true;
}

// What the test set for this copy of the library (see the top of the file), or fallback.
// The file name of this copy of the library: the mapping that holds this code (the name it was
// loaded by may be a descriptor's).
std::string selfName() {
    const auto here = reinterpret_cast<uintptr_t>(&selfName);
    std::string maps;
    if (!sim::readFile("/proc/self/maps", maps)) {
        return "";
    }
    size_t pos = 0;
    while (pos < maps.size()) {
        size_t nl = maps.find('\n', pos);
        const std::string line = maps.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? maps.size() : nl + 1;
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 || here < from || here >= to) {
            continue;
        }
        size_t slash = line.rfind('/');
        return slash == std::string::npos ? "" : line.substr(slash + 1);
    }
    return "";
}

std::string textKnob(const char* key, const std::string& fallback) {
    const char* state = std::getenv("SIMHOST_STATE");
    const std::string self = selfName();
    if (state == nullptr || self.empty()) {
        return fallback;
    }
    std::string text, err;
    sim::IniFile ini;
    if (!sim::readFile(std::string(state) + "/hbaapi/" + self, text) || !sim::parseIni(text, ini, err)) {
        return fallback;
    }
    for (const auto& section : ini.sections) {
        if (const sim::IniEntry* e = section.find(key)) {
            return e->value;
        }
    }
    return fallback;
}

uint32_t knob(const char* key, uint32_t fallback) {
    auto v = sim::parseNumber(textKnob(key, ""));
    return v ? static_cast<uint32_t>(*v) : fallback;
}

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

Wwn wwn(uint64_t v) {
    Wwn w{};
    for (int i = 0; i < 8; ++i) {
        w.wwn[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    }
    return w;
}

uint64_t hexState(const sim::AdapterState& st, const std::string& key, uint64_t fallback) {
    auto v = sim::parseNumber(st.get(key));
    return v ? *v : fallback;
}

// The adapter of a handle (its host number plus one), or null.
const Adapter* adapterOf(const Server& s, uint32_t handle) {
    for (const Adapter& a : s.adapters) {
        if (static_cast<uint32_t>(a.function->fc->host) + 1 == handle) {
            return &a;
        }
    }
    return nullptr;
}

void fillAttributes(const Server& s, const Adapter& a, AdapterAttributes& out) {
    out = AdapterAttributes{};
    sim::AdapterState st;
    sim::loadAdapterState(s.state, a.board->name, st);
    const int host = a.function->fc->host;
    // Padded as the maker's libraries pad their texts.
    put(out.Manufacturer, "Vantry    ");
    put(out.SerialNumber, a.board->serial);
    put(out.Model, a.board->model);
    put(out.ModelDescription, a.board->description);
    out.NodeWWN = wwn(hexState(st, "wwnn." + std::to_string(host), a.function->fc->wwnn));
    put(out.NodeSymbolicName, a.board->model + " FV" + st.get("fw_version", a.board->fwVersion) + " DV" +
                                  s.srv.driverVersion);
    put(out.HardwareVersion, a.board->hdw);
    put(out.DriverVersion, s.srv.driverVersion);
    put(out.OptionROMVersion, st.get("boot_version", a.board->bootVersion));
    put(out.FirmwareVersion, st.get("fw_version", a.board->fwVersion));
    out.VendorSpecificID = static_cast<uint32_t>(a.function->device) << 16 | a.board->vendor;
    out.NumberOfPorts = 1;
    put(out.DriverName, a.function->driver);
}

uint32_t speedBits(const std::string& speed) {
    static const struct {
        const char* text;
        uint32_t bits;
    } kSpeeds[] = {{"1 Gbit", 0x01}, {"2 Gbit", 0x02}, {"4 Gbit", 0x08}, {"8 Gbit", 0x10}, {"10 Gbit", 0x04}, {"16 Gbit", 0x20}};
    for (const auto& k : kSpeeds) {
        if (speed == k.text) {
            return k.bits;
        }
    }
    return 0x8000;  // not negotiated
}

// ---- Entry points -----------------------------------------------------------------------------------

uint32_t GetVersion() { return knob("version", 1); }
uint32_t LoadLibrary() { return knob("load", kOk); }
uint32_t FreeLibrary() { return kOk; }

uint32_t GetNumberOfAdapters() {
    Server s;
    return loadServer(s) ? static_cast<uint32_t>(s.adapters.size()) : 0;
}

uint32_t GetAdapterName(uint32_t index, char* name) {
    Server s;
    if (name == nullptr || !loadServer(s) || index >= s.adapters.size()) {
        return kIllegalIndex;
    }
    std::snprintf(name, 256, "%s", s.adapters[index].name.c_str());
    return kOk;
}

uint32_t OpenAdapter(char* name) {
    Server s;
    if (name == nullptr || !loadServer(s)) {
        return 0;
    }
    for (const Adapter& a : s.adapters) {
        if (a.name == name) {
            return static_cast<uint32_t>(a.function->fc->host) + 1;
        }
    }
    return 0;
}

void CloseAdapter(uint32_t) {}

uint32_t GetAdapterAttributes(uint32_t handle, AdapterAttributes* out) {
    Server s;
    const Adapter* a = loadServer(s) ? adapterOf(s, handle) : nullptr;
    if (a == nullptr || out == nullptr) {
        return kInvalidHandle;
    }
    fillAttributes(s, *a, *out);
    return kOk;
}

uint32_t GetAdapterPortAttributes(uint32_t handle, uint32_t port, PortAttributes* out) {
    Server s;
    const Adapter* a = loadServer(s) ? adapterOf(s, handle) : nullptr;
    if (a == nullptr || out == nullptr) {
        return kInvalidHandle;
    }
    if (port != 0) {
        return kIllegalIndex;
    }
    sim::AdapterState st;
    sim::loadAdapterState(s.state, a->board->name, st);
    const sim::FcHost& fc = *a->function->fc;
    *out = PortAttributes{};
    out->NodeWWN = wwn(hexState(st, "wwnn." + std::to_string(fc.host), fc.wwnn));
    out->PortWWN = wwn(hexState(st, "wwpn." + std::to_string(fc.host), fc.wwpn));
    out->PortFcId = fc.portId;
    out->PortType = 5;                                   // N_Port on a fabric
    out->PortState = fc.portState == "Online" ? 2 : 6;   // online, or link down
    out->PortSupportedClassofService = 8;                // class 3
    out->PortSupportedFc4Types[2] = 0x01;                // FCP
    out->PortActiveFc4Types[2] = 0x01;
    put(out->PortSymbolicName, a->board->model + " port " + std::to_string(a->function->function));
    put(out->OSDeviceName, "/sys/class/scsi_host/host" + std::to_string(fc.host));
    out->PortSupportedSpeed = speedBits(fc.speed);
    out->PortSpeed = speedBits(fc.speed);
    out->PortMaxFrameSize = 2048;
    out->FabricName = wwn(fc.wwnn ? fc.wwnn | 0x1000000000000000ull : 0);
    return kOk;
}

uint32_t GetPortStatistics(uint32_t handle, uint32_t port, PortStatistics* out) {
    Server s;
    if (!loadServer(s) || adapterOf(s, handle) == nullptr || out == nullptr) {
        return kInvalidHandle;
    }
    if (port != 0) {
        return kIllegalIndex;
    }
    if (uint32_t st = knob("statistics", kOk); st != kOk) {
        return st;
    }
    *out = PortStatistics{};
    out->counter[0] = 3600;  // seconds since the last reset
    out->counter[8] = -1;    // dumped frames: the driver keeps no such count
    return kOk;
}

}  // namespace

HBA_EXPORT uint32_t HBA_RegisterLibrary(EntryPoints* table) {
    if (table == nullptr) {
        return kError;
    }
    *table = EntryPoints{};
    table->GetVersion = GetVersion;
    table->LoadLibrary = LoadLibrary;
    table->FreeLibrary = FreeLibrary;
    table->GetNumberOfAdapters = GetNumberOfAdapters;
    table->GetAdapterName = GetAdapterName;
    table->OpenAdapter = OpenAdapter;
    table->CloseAdapter = CloseAdapter;
    table->GetAdapterAttributes = GetAdapterAttributes;
    table->GetAdapterPortAttributes = GetAdapterPortAttributes;
    table->GetPortStatistics = GetPortStatistics;
    return knob("register", kOk);
}

// ---- The server maker's extension -------------------------------------------------------------------

HBA_EXPORT uint32_t QZTFC_LoadLibrary() { return LoadLibrary(); }
HBA_EXPORT uint32_t QZTFC_FreeLibrary() { return kOk; }
HBA_EXPORT uint32_t QZTFC_GetNumberOfAdapters() { return GetNumberOfAdapters(); }
HBA_EXPORT uint32_t QZTFC_GetAdapterName(uint32_t index, char* name) { return GetAdapterName(index, name); }
HBA_EXPORT uint32_t QZTFC_OpenAdapter(char* name) { return OpenAdapter(name); }
HBA_EXPORT void QZTFC_CloseAdapter(uint32_t) {}

HBA_EXPORT uint32_t QZTFC_GetAdapterAttributes2(uint32_t handle, AdapterAttributes2* out) {
    Server s;
    const Adapter* a = loadServer(s) ? adapterOf(s, handle) : nullptr;
    if (a == nullptr || out == nullptr) {
        return kInvalidHandle;
    }
    if (uint32_t st = knob("extension", kOk); st != kOk) {
        return st;
    }
    *out = AdapterAttributes2{};
    fillAttributes(s, *a, out->attributes);
    const uint16_t subsystem = a->function->subsystem.value_or(a->board->subsystem);
    out->subsystemIds = static_cast<uint32_t>(subsystem) << 16 | a->board->subsystemVendor;
    unsigned domain = 0, bus = 0, slot = 0;
    std::sscanf(a->board->pci.c_str(), "%x:%x:%x", &domain, &bus, &slot);
    out->bus = static_cast<uint8_t>(bus);
    out->function = static_cast<uint8_t>(a->function->function);
    out->segment = static_cast<uint8_t>(domain);
    return kOk;
}

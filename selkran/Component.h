// CBaseCmp: the update component the update manager talks to, its records and the main flow around it.
#ifndef SELKRAN_COMPONENT_H
#define SELKRAN_COMPONENT_H

#include <string>
#include <string_view>
#include <vector>

#include "Logger.h"

// One supported device of the package, as reference.xml lists it.
struct RefDevice {
    std::wstring type;
    std::wstring device_id;  // "VVVV.DDDD.SVSV.SSSS", hexadecimal, any letter case
    std::wstring model;
    std::wstring firmware;
    std::wstring bios;
    std::wstring boot;
    std::wstring duration;
    int bootItemFlag = 2;  // 0 once a "bios" element with an empty value is read: no boot item
};

struct ReferenceData {
    std::wstring discoveryAppPath;
    std::wstring installerAppPath;
    std::vector<RefDevice> devices;
};

// One firmware item of a discovered device.
struct FwItem {
    std::wstring type;
    std::wstring firmware_id;
    std::wstring version;         // packaged
    std::wstring active_version;  // installed
    std::wstring action;          // "upgrade", "rewrite", "downgrade" or "unknown"
    std::wstring duration;
    std::wstring message;
    std::wstring shared;
};

// One discovered device that the package supports.
struct Device {
    std::wstring device_id;
    std::wstring product_id;
    std::wstring busnumber;
    std::wstring funcnumber;
    std::vector<FwItem> items;
};

struct DiscoveryData {
    std::wstring osId;
    std::wstring type;
    std::wstring alt_name;
    std::wstring version;
    std::wstring takes_effect;
    std::vector<Device> devices;
};

// An adapter seen by the HBA API discovery path of the base component (which the built component
// never takes). Empty texts are slots left unfilled.
struct HbaAdapterRecord {
    std::string nodeWwn;           // "%02X:..." eight pairs
    std::string portWwn;           // the first port's; empty without ports
    std::string pciId;             // vendor and device id, eight hexadecimal digits, or "N/A"
    std::string subsysId;          // the subsystem-id word's low and high halves, eight digits
    std::string driverVersion;
    std::string firmwareVersion;
    std::string optionRomVersion;
    std::string model;
};

class CBaseCmp {
public:
    // The log path is fixed for the product (main uses the default); the log is created here.
    explicit CBaseCmp(std::string logPath = kComponentLogPath);
    virtual ~CBaseCmp();

    CBaseCmp(const CBaseCmp&) = delete;
    CBaseCmp& operator=(const CBaseCmp&) = delete;

    virtual bool Discover();
    virtual std::wstring TrimModelName(const std::wstring& name);
    virtual void PostDiscover();
    virtual int PrepareKit();
    virtual int RunFlashEngine();
    // Saves the discovery document to discoveryPath; false with errno when it was not written whole.
    virtual bool WriteDiscoveryXml();
    virtual int FindReference(const std::wstring& key);

    std::wstring FormatAdapterKey(const std::vector<HbaAdapterRecord>& list, std::size_t index) const;

    Logger log;
    bool silent = false;
    bool discoveryMode = false;
    bool force = false;
    std::vector<HbaAdapterRecord> adapters;
    ReferenceData references;
    DiscoveryData discovery;
    std::string discoveryPath;
};

// selkran's exit codes towards the update manager.
enum SelkranExit : int {
    kExitRebootNeeded = 1,  // the kit reported that all updates succeeded
    kExitNothingDone = 3,
    kExitFailed = 7,
};

// 0 error, 1 run, 2 usage shown.
int ParseCommandLine(CBaseCmp& component, int argc, const char* const* argv);
void PrintUsage();

// What main does once the component is built: parse the switches, run, give the exit code.
int SelkranMain(CBaseCmp& component, int argc, const char* const* argv);

int RunUpdate(CBaseCmp& component);
void DetectOs(CBaseCmp& component);
int SummarizeActions(const CBaseCmp& component);
bool HasDevices(const CBaseCmp& component);

// Runs a program from its argv (never through a shell) and gives its whole standard output, or "ERROR"
// when it could not be started; standard error is not captured. status, when given, receives the exit
// status (128 + n when signal n ended it, 127 when it could not be started).
std::string RunCommandCapture(const std::vector<std::string>& argv, int* status = nullptr);

// Fills the reference data from the file (reference.xml in the working directory); false when the file is
// missing or cannot be parsed.
bool LoadReferences(ReferenceData& references, const char* path = "reference.xml");

#endif

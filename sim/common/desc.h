// The server description: adapters, their PCI functions, FC hosts, virtual and remote ports.
#ifndef SIM_COMMON_DESC_H
#define SIM_COMMON_DESC_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Lun {
    uint64_t id = 0;
    std::string sg;     // "sg3"
    std::string block;  // "sdc"
    std::string tape;   // "st0" or empty
    std::vector<uint8_t> vpd83;  // INQUIRY page 0x83 as the LUN answers it; empty: one NAA descriptor
    // What INQUIRY and READ CAPACITY answer (the sysfs vendor and model too).
    std::string vendor = "ZQSTOR";   // at most 8 characters
    std::string product = "VDISK";   // at most 16
    std::string revision = "0001";   // at most 4
    std::string serial;              // unit serial number page; empty: made from the port name and LUN
    uint64_t blocks = 0x200000;
    uint32_t blockSize = 512;
};

struct RemotePort {
    std::string name;
    int host = -1;
    int number = 0;            // rport-H:0-N
    uint64_t wwpn = 0, wwnn = 0;
    uint32_t portId = 0;
    std::string roles = "FCP Target";
    std::string state = "Online";
    int target = -1;           // scsi_target_id, -1 when no FCP target
    std::vector<Lun> luns;
    // ELS and CT answers: the RNID specific node-identification data (absent: RNID is rejected),
    // and CT accept payloads by command code (the name server also answers from the description).
    std::optional<std::vector<uint8_t>> rnid;
    std::map<uint16_t, std::vector<uint8_t>> ct;

    const Lun* lun(uint64_t id) const;
};

struct Port;  // FC host port of a function or a virtual port

struct FcHost {
    int host = -1;             // SCSI host number
    uint64_t wwpn = 0, wwnn = 0;
    uint32_t portId = 0;
    std::string portState = "Online";
    std::string speed = "10 Gbit";
    std::string linkState = "Link Up - Ready:";
    std::string npiv = "physical";  // physical, virtual, none
    std::string boardMode = "online";
    std::map<std::string, std::string> scsiAttrs;  // extra or overriding scsi_host attributes
    std::map<std::string, std::string> fcAttrs;    // extra or overriding fc_host attributes
    std::map<std::string, std::string> stats;      // fc_host statistics at start: a number, or "none" (not kept)
    std::map<int, std::string> statData;           // latency records of <driver>_drvr_stat_data, in order
};

// One FCF of the table an FCoE port's firmware keeps, as READ_FCF_TABLE reports it.
struct Fcf {
    uint16_t index = 0;
    bool valid = true;
    bool available = true;
    uint64_t fabric = 0, switchName = 0;
    uint64_t mac = 0;
    uint32_t fcMap = 0x0EFC00;
    std::vector<uint16_t> vlans;
    uint32_t keepAlive = 8000, priority = 128, maxReceive = 2112;
    std::optional<uint16_t> next;  // the next index the firmware names; default: the next described
};

struct Function {
    std::string name;
    std::string adapter;
    int function = 0;
    std::string personality;   // fc, fcoe, nic, iscsi
    uint16_t device = 0;
    std::optional<uint16_t> subsystem;
    std::string driver;
    int irq = 0;
    std::optional<FcHost> fc;  // fc and fcoe functions
    std::string netdev;        // nic functions
    std::string link = "up";   // nic functions: the interface's state when the server starts
    int scsiHost = -1;         // iscsi functions: the SCSI host the iSCSI driver registers
    uint64_t mac = 0;          // nic functions: the interface's address; iscsi functions: the host's
    // Regions this function holds for itself (the port's own WWN region, for one): its host's
    // commands on these region numbers go to them instead of the adapter's.
    std::map<int, std::vector<uint8_t>> regions;
    std::vector<Fcf> fcfs;     // fcoe functions: the FCF table, ascending index
};

struct Vport {
    std::string name;
    std::string parent;        // function name
    int number = 0;            // vport-H:0-N
    FcHost fc;
    std::optional<std::string> symbolicName;  // fc_vports symbolic_name; the section name when unset
};

struct Adapter {
    std::string name;
    std::string pci;           // domain:bus:slot, e.g. 0000:05:00
    std::string bridge = "0000:00:03.0";
    uint16_t vendor = 0x10DF;
    uint16_t subsystemVendor = 0x10DF;
    uint16_t subsystem = 0;
    uint8_t revision = 0x10;
    std::string model, description, serial, hdw = "0000000a";
    std::string controller;    // the libkova stand-in's controller this adapter is ([kova NAME]); empty: none
    int sli = 4;
    int sli4IfType = 2;
    std::string fwVersion = "1.0.0.0";
    std::string bootVersion = "1.0.0.0";
    std::map<std::string, uint64_t> readRev;   // READ_REV fields by name
    std::map<std::string, std::string> readRevText;  // op_fw_name, sli1_fw_name, sli2_fw_name
    std::map<int, std::vector<uint8_t>> regions;
    std::vector<int> uninitRegions;
    std::map<uint32_t, std::vector<uint8_t>> memory;  // adapter memory contents by address
    std::map<int, uint16_t> status;            // configured mailbox status per command code
    bool bridgeChip = false;                   // its FC ports sit behind a Quarn FCoE bridge chip
    // The non-volatile event log: entries of 32-bit words by number, kept in entry order, and the
    // size the firmware reports (default: the bytes of the entries).
    std::map<int, std::vector<uint32_t>> nvlog;
    std::optional<uint64_t> nvlogSize;
    std::map<std::string, std::string> extra;  // other keys ("flash.*" and the like) for later stages
};

struct Server {
    std::string path;          // absolute path of the description
    std::string hostname = "simhost";
    std::string fcDriver = "zorvfcoe";
    std::vector<std::string> modules;   // modules known to modinfo/modprobe besides sg and the FC driver
    std::string driverVersion = "12.0.0.1";
    uint32_t mgmtMajor = 2, mgmtMinor = 0;
    bool fastSleep = true;
    bool kestrad = false;      // "/etc/kestrad.conf" (0600, empty) and the daemon's "/etc/init.d/kestrad"
    bool krdStore = false;     // the directory "/usr/sbin/zorvfcoe" of the LUN priority store
    bool ethtoolFlash = true;  // the server's ethtool offers -f (else the NIC driver's flash_fw file serves)
    std::vector<Adapter> adapters;
    std::vector<Function> functions;
    std::vector<Vport> vports;
    std::vector<RemotePort> rports;

    const Adapter* adapter(const std::string& name) const;
    const Function* function(const std::string& name) const;
    // The FC host with that SCSI host number: its function (physical port) or vport.
    const Function* functionOfHost(int host) const;
    const Vport* vportOfHost(int host) const;
    // Adapter that serves a SCSI host (a vport's parent adapter included).
    const Adapter* adapterOfHost(int host) const;
    std::vector<int> hosts() const;
    const RemotePort* rport(int host, int number) const;
    // The LUN behind a device node name ("sg3", "sdc", "st0") and its port.
    const Lun* lunOfDevice(const std::string& dev, const RemotePort** port = nullptr) const;
    bool knowsModule(const std::string& m) const;
};

// The [vport] sections of a text in the description's syntax (the state's list of virtual ports),
// and one virtual port written in it.
bool parseVports(const std::string& text, std::vector<Vport>& out, std::string& err);
std::string vportText(const Vport& v);

// Reads and checks a description; "kova*" sections are left to the libkova stand-in.
bool loadServer(const std::string& path, Server& out, std::string& err);
bool parseServer(const std::string& text, Server& out, std::string& err);

// fwrev text as the driver shows it: "<version>, sli-4:<if_type>:a" or "<version>, sli-3".
std::string fwrevText(const Adapter& a, const std::string& version);

// Mailbox command names and codes, shared by the description, the faults file and the journal.
std::optional<int> mboxCommandCode(const std::string& nameOrNumber);
std::string mboxCommandName(int code);

// Names of the ELS and CT commands the simulated ports know, for the faults file and the journal.
std::optional<int> elsCommandCode(const std::string& nameOrNumber);
std::string elsCommandName(int code);
std::optional<int> ctCommandCode(const std::string& nameOrNumber);
std::string ctCommandName(int code);

}  // namespace sim

#endif

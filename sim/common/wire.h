// Wire layouts the simulated driver decodes: the bsg request header, the FC bsg vendor request
// and reply, the vendor mailbox request, the mailbox block and the SCSI-transport netlink event.
// Each field at its byte offset, spelled out here apart from the library's headers; all values
// little-endian.
#ifndef SIM_COMMON_WIRE_H
#define SIM_COMMON_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sim::wire {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t get64(const uint8_t* p) { return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32; }
inline void put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); }
inline void put64(uint8_t* p, uint64_t v) { put32(p, static_cast<uint32_t>(v)); put32(p + 4, static_cast<uint32_t>(v >> 32)); }

// ---- SG_IO request header of the block SCSI generic layer (sg_io_v4), 160 bytes ----
constexpr unsigned long kSgIo = 0x2285;
struct SgIoV4 {
    int32_t guard;             // 'Q'
    uint32_t protocol;         // 0 SCSI
    uint32_t subprotocol;      // 2 SCSI transport
    uint32_t request_len;
    uint64_t request;
    uint64_t request_tag;
    uint32_t request_attr;
    uint32_t request_priority;
    uint32_t request_extra;
    uint32_t max_response_len;
    uint64_t response;
    uint32_t dout_iovec_count;
    uint32_t dout_xfer_len;
    uint32_t din_iovec_count;
    uint32_t din_xfer_len;
    uint64_t dout_xferp;
    uint64_t din_xferp;
    uint32_t timeout;
    uint32_t flags;
    uint64_t usr_ptr;
    uint32_t spare_in;
    uint32_t driver_status;
    uint32_t transport_status;
    uint32_t device_status;
    uint32_t retry_delay;
    uint32_t info;
    uint32_t duration;
    uint32_t response_len;
    int32_t din_resid;
    int32_t dout_resid;
    uint64_t generated_tag;
    uint32_t spare_out;
    uint32_t padding;
};
static_assert(std::is_standard_layout_v<SgIoV4>);
static_assert(sizeof(SgIoV4) == 160);
static_assert(offsetof(SgIoV4, request_len) == 12 && offsetof(SgIoV4, request) == 16);
static_assert(offsetof(SgIoV4, max_response_len) == 44 && offsetof(SgIoV4, response) == 48);
static_assert(offsetof(SgIoV4, dout_xfer_len) == 60 && offsetof(SgIoV4, din_xfer_len) == 68);
static_assert(offsetof(SgIoV4, dout_xferp) == 72 && offsetof(SgIoV4, din_xferp) == 80);
static_assert(offsetof(SgIoV4, timeout) == 88 && offsetof(SgIoV4, response_len) == 132);
static_assert(offsetof(SgIoV4, din_resid) == 136 && offsetof(SgIoV4, dout_resid) == 140);

// ---- SG_IO request header of the SCSI generic driver (sg_io_hdr, interface 'S'), 88 bytes ----
struct SgIoV3 {
    int32_t interface_id;      // 'S'
    int32_t dxfer_direction;   // -1 none, -2 to device, -3 from device, -4 both
    uint8_t cmd_len;
    uint8_t mx_sb_len;
    uint16_t iovec_count;
    uint32_t dxfer_len;
    uint64_t dxferp;
    uint64_t cmdp;
    uint64_t sbp;
    uint32_t timeout;          // ms
    uint32_t flags;
    int32_t pack_id;
    uint32_t pad0;
    uint64_t usr_ptr;
    uint8_t status;
    uint8_t masked_status;
    uint8_t msg_status;
    uint8_t sb_len_wr;
    uint16_t host_status;
    uint16_t driver_status;
    int32_t resid;
    uint32_t duration;
    uint32_t info;
    uint32_t pad1;
};
static_assert(std::is_standard_layout_v<SgIoV3>);
static_assert(sizeof(SgIoV3) == 88);
static_assert(offsetof(SgIoV3, dxfer_direction) == 4 && offsetof(SgIoV3, cmd_len) == 8 && offsetof(SgIoV3, mx_sb_len) == 9);
static_assert(offsetof(SgIoV3, dxfer_len) == 12 && offsetof(SgIoV3, dxferp) == 16 && offsetof(SgIoV3, cmdp) == 24);
static_assert(offsetof(SgIoV3, sbp) == 32 && offsetof(SgIoV3, timeout) == 40 && offsetof(SgIoV3, usr_ptr) == 56);
static_assert(offsetof(SgIoV3, status) == 64 && offsetof(SgIoV3, sb_len_wr) == 67 && offsetof(SgIoV3, host_status) == 68);
static_assert(offsetof(SgIoV3, driver_status) == 70);
static_assert(offsetof(SgIoV3, resid) == 72 && offsetof(SgIoV3, info) == 80);

// ---- FC bsg vendor request (byte offsets into the request buffer) ----
constexpr uint32_t kMsgHostVendor = 0x800000FF;
constexpr uint32_t kMsgRportEls = 0x40000001;
constexpr uint32_t kMsgRportCt = 0x40000002;
constexpr uint64_t kVendorId = 0x01000000000010DFull;
constexpr size_t kReqMsgcode = 0;
constexpr size_t kReqVendorId = 4;
constexpr size_t kReqVendorCmd = 12;
constexpr size_t kVendorHeaderSize = 16;

constexpr uint32_t kCmdSetCtEvent = 1;
constexpr uint32_t kCmdGetCtEvent = 2;
constexpr uint32_t kCmdGetMgmtRev = 6;
constexpr uint32_t kCmdMbox = 7;

// Set-CT-event request (command 1), 36 bytes: type mask, GS type, the waiter's pid.
constexpr size_t kSetCtTypeMask = 16;
constexpr size_t kSetCtReqId = 20;
constexpr size_t kSetCtRegId = 24;
constexpr size_t kSetCtReqSize = 36;
// Get-CT-event request (command 2), 32 bytes: the waiter's pid. The reply's vendor words are the
// exchange tag (bit 31: more frames pending) and the frame's type.
constexpr size_t kGetCtRegId = 16;
constexpr size_t kGetCtReqSize = 32;
constexpr uint32_t kCtMore = 0x80000000u;

// Vendor mailbox request (command 7), 44 bytes.
constexpr size_t kMboxReqMbOffset = 16;
constexpr size_t kMboxReqInExtWLen = 20;
constexpr size_t kMboxReqOutExtWLen = 24;
constexpr size_t kMboxReqTag = 28;
constexpr size_t kMboxReqSeq = 32;
constexpr size_t kMboxReqSize = 44;
constexpr size_t kMboxBufferSize = 4096;

// fc_bsg_reply as the driver fills it: result, reply_payload_rcv_len, vendor reply words.
constexpr size_t kRepResult = 0;
constexpr size_t kRepRcvLen = 4;
constexpr size_t kRepVendor = 8;          // major at 8, minor at 12 for the management revision
constexpr size_t kRepSize = 16;

// ---- Mailbox block (MAILBOX_t), 256 bytes; offsets from the start of the block ----
constexpr size_t kMbSize = 256;
constexpr size_t kMbWord0 = 0;            // bit 0 owner, bit 1 Hc
constexpr size_t kMbCommand = 1;
constexpr size_t kMbStatus = 2;
constexpr size_t kMbVar = 4;              // MAILVARIANTS

constexpr uint16_t kStatusBusy = 253;
constexpr uint16_t kStatusInternal = 252;
constexpr uint16_t kCfgNoValidEntry = 0xFFF6;
constexpr uint16_t kCfgNoEntry = 0xFFF7;
constexpr uint16_t kCfgInvalidRegion = 0xFFFC;
constexpr uint16_t kCfgNotInitialised = 0xFFFD;

// DUMP_VAR at block offset 4
constexpr size_t kDumpWord0 = 4;          // type bits 0-3, version bit 4, offset bit 5; SLI-4 context bits 24-31
constexpr size_t kDumpRegion = 8;         // region_id bits 0-15, entry_index bits 16-31
constexpr size_t kDumpBaseAdr = 12;       // SLI-4: receive size in bytes
constexpr size_t kDumpWordCnt = 16;       // SLI-2/3: words asked, bytes returned
constexpr size_t kDumpRespData = 20;
constexpr size_t kDumpSli4Returned = 24;  // varWords[5]: bytes returned on SLI-4

// UPDATE_CFG_VAR at block offset 4
constexpr size_t kUpdWord0 = 4;           // req_type bits 0-3, Vbit 4, Obit 5, Abit 6, proc_type 8-15
constexpr size_t kUpdRegion = 8;          // region_id bits 0-15, entry_len bits 16-31
constexpr size_t kUpdRspInfo = 12;
constexpr size_t kUpdByteLen = 16;
constexpr size_t kUpdCfgData = 20;
constexpr uint32_t kUpdObit = 0x20;

// READ_REV_VAR at block offset 4
constexpr size_t kRevWord0 = 4;
constexpr size_t kRevBiu = 8;
constexpr size_t kRevSm = 12;
constexpr size_t kRevFw = 16;
constexpr size_t kRevEndec = 20;
constexpr size_t kRevFcphLow = 24;
constexpr size_t kRevFcphHigh = 25;
constexpr size_t kRevFeatureLow = 26;
constexpr size_t kRevFeatureHigh = 27;
constexpr size_t kRevPostKern = 28;
constexpr size_t kRevOpFw = 32;
constexpr size_t kRevOpFwName = 36;       // 16 bytes
constexpr size_t kRevSli1Fw = 52;
constexpr size_t kRevSli1FwName = 56;     // 16 bytes
constexpr size_t kRevSli2Fw = 72;
constexpr size_t kRevSli2FwName = 76;     // 16 bytes
constexpr size_t kRevRsvd3 = 92;

// READ_NV_VAR / WRITE_NV_VAR at block offset 4
constexpr size_t kNvPortName = 20;        // 8 bytes, WWPN
constexpr size_t kNvNodeName = 28;        // 8 bytes, WWNN
constexpr size_t kNvHardAlpa = 36;        // hardAL_PA bits 0-7, pref_DID bits 8-31

// SLI4_CONFIG header at block offset 4
constexpr size_t kSliWord1 = 4;           // emb bit 0, sge_count bits 3-7
constexpr size_t kSliPayloadLen = 8;
constexpr size_t kSliEmbOpcode = 24;      // embedded: opcode, subsystem at 25
constexpr size_t kSliEmbSubsystem = 25;
constexpr size_t kSliMseBase = 24;        // non-embedded: descriptor i at 24 + 12 i, length word at +8
constexpr size_t kSliMseSize = 12;
constexpr size_t kSliMseMax = 19;
constexpr size_t kSliHbdCount = 152;      // embedded with host buffers: count, descriptors at 156 + 12 i
constexpr size_t kSliHbdBase = 156;       // length word first
constexpr size_t kSliHbdMax = 8;
constexpr uint32_t kSliBufLenMask = 0x00FFFFFF;
constexpr uint32_t kSliBufMax = 3840;

// ---- Loopback diagnostics and the bridge chip (bsg vendor commands 4, 5, 8, 9, 10) ----
constexpr uint32_t kCmdDiagMode = 4;        // request offset 16 type (1 internal, 2 external), 20 timeout
constexpr uint32_t kCmdDiagTest = 5;        // the frame out, the same bytes back
constexpr uint32_t kCmdQuarnCmd = 8;        // request offset 16 exchange id; data out the chip command
constexpr uint32_t kCmdQuarnData = 9;       // the data phase of a download, under its exchange id
constexpr uint32_t kCmdDiagModeEnd = 10;    // SLI-4: leave diagnostic mode
constexpr size_t kDiagModeType = 16;
constexpr size_t kDiagModeTimeout = 20;
constexpr size_t kDiagModeReqSize = 24;     // bytes the request must carry
constexpr size_t kQuarnXri = 16;
constexpr size_t kQuarnReqSize = 20;
constexpr size_t kQuarnRepXri = 16;         // the reply: fc_bsg_reply, then the exchange id
constexpr size_t kQuarnRepSize = 20;
// Bridge-chip commands: little-endian words, the code first.
constexpr uint32_t kQuarnDownload = 2;      // length, type; then the data phase
constexpr uint32_t kQuarnLoopback = 20;     // context (port 0 or 1), type

// MBX_SET_VARIABLE (33): the variable's code at block offset 4, its value at 8.
constexpr size_t kSetVarCode = 4;
constexpr size_t kSetVarValue = 8;
constexpr uint32_t kVarQuarnLoopbackOff = 0x00103007;
constexpr uint32_t kVarQuarnSet = 0x00103107;

// ---- READ_FCF_TABLE (SLI_CONFIG subsystem 12, opcode 8; offsets into its one 580-byte buffer) ----
constexpr size_t kFcfBufSize = 580;
constexpr size_t kFcfReqPayloadLen = 8;     // 564
constexpr size_t kFcfReqIndex = 16;         // 16 bits; 0xFFFF for the first record
constexpr size_t kFcfRspStatus = 4;
constexpr size_t kFcfRspAddStatus = 5;
constexpr size_t kFcfRspLength = 8;
constexpr size_t kFcfRspActualLength = 12;  // 564
constexpr size_t kFcfRspNext = 20;          // 16 bits; 0xFFFF after the last record
constexpr size_t kFcfRecord = 24;           // the record, 556 bytes; offsets below are from its start
constexpr size_t kFcfMaxReceive = 0;
constexpr size_t kFcfKeepAlive = 4;
constexpr size_t kFcfPriority = 8;
constexpr size_t kFcfMac = 12;              // 6 bytes
constexpr size_t kFcfAvailable = 18;
constexpr size_t kFcfMacProvider = 19;
constexpr size_t kFcfFabricName = 20;       // 8 bytes, first byte most significant
constexpr size_t kFcfFcMap = 28;            // 3 bytes
constexpr size_t kFcfValid = 31;
constexpr size_t kFcfIndex = 32;            // 16 bits
constexpr size_t kFcfState = 34;            // 16 bits
constexpr size_t kFcfVlanBitmap = 36;       // 512 bytes, VLAN v at byte v/8, bit v%8
constexpr size_t kFcfSwitchName = 548;      // 8 bytes
constexpr uint32_t kFcfPayload = 564;

// ---- Remote-port pass-through (FC bsg message codes 0x40000001 ELS, 0x40000002 CT) ----
constexpr size_t kReqElsCode = 4;         // ELS: the command code, one byte
constexpr size_t kReqCtPreamble = 4;      // CT: three preamble words
constexpr size_t kRepCtelsStatus = 8;     // reply_data: status word (1 rejected)
constexpr size_t kRepRjtAction = 12;      // then action, reason code, explanation, vendor unique
constexpr size_t kRepRjtReason = 13;
constexpr size_t kRepRjtExplanation = 14;
constexpr size_t kRepRjtVendor = 15;
constexpr uint32_t kCtelsReject = 1;

// Vendor command 3: the answer to a received CT request; tag at request offset 16, answer in data-out.
constexpr uint32_t kCmdSendMgmtResp = 3;
constexpr size_t kMgmtRespTag = 16;
constexpr size_t kMgmtRespReqSize = 20;

// ELS payloads (FC-LS): the command code in byte 0.
constexpr uint8_t kElsLsRjt = 0x01;
constexpr uint8_t kElsAcc = 0x02;
constexpr uint8_t kElsEcho = 0x10;
constexpr uint8_t kElsRnid = 0x78;
constexpr size_t kLsRjtReason = 5;        // LS_RJT: reason code, explanation, vendor unique
constexpr size_t kLsRjtExplanation = 6;
constexpr size_t kLsRjtVendor = 7;
constexpr uint8_t kLsRjtCmdNotSupported = 0x0B;
constexpr size_t kRnidFormat = 4;         // RNID request: node identification data format
// RNID LS_ACC: format, common and specific data lengths, then N_Port and node names, specific data.
constexpr size_t kRnidAccFormat = 4;
constexpr size_t kRnidAccCommonLen = 5;
constexpr size_t kRnidAccSpecificLen = 7;
constexpr size_t kRnidAccCommon = 8;
constexpr uint8_t kRnidTopologyDisc = 0xDF;
constexpr size_t kRnidTopologyDiscLen = 52;

// CT IU header (FC-GS), 16 bytes; multi-byte fields big-endian.
constexpr size_t kCtRevision = 0;
constexpr size_t kCtFsType = 4;
constexpr size_t kCtFsSubtype = 5;
constexpr size_t kCtCommand = 8;          // command / response code, 2 bytes
constexpr size_t kCtReason = 13;
constexpr size_t kCtExplanation = 14;
constexpr size_t kCtHeaderSize = 16;
constexpr uint16_t kCtAccept = 0x8002;
constexpr uint16_t kCtReject = 0x8001;
constexpr uint8_t kCtRjtCmdNotSupported = 0x0B;
constexpr uint8_t kCtRjtUnableToPerform = 0x09;
constexpr uint32_t kNameServerId = 0xFFFFFC;

inline uint16_t getBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t getBe24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }
inline uint32_t getBe32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | getBe24(p + 1); }
inline void putBe16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
inline void putBe24(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v >> 16); putBe16(p + 1, static_cast<uint16_t>(v)); }
inline void putBe32(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v >> 24); putBe24(p + 1, v); }
inline void putBe64(uint8_t* p, uint64_t v) { putBe32(p, static_cast<uint32_t>(v >> 32)); putBe32(p + 4, static_cast<uint32_t>(v)); }
inline uint64_t getBe64(const uint8_t* p) { return static_cast<uint64_t>(getBe32(p)) << 32 | getBe32(p + 4); }

// SG_IO (SgIoV3 above): data directions, status and info values.
constexpr int32_t kDxferNone = -1;
constexpr int32_t kDxferToDev = -2;
constexpr int32_t kDxferFromDev = -3;
constexpr int32_t kDxferToFromDev = -4;
constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint16_t kDriverSense = 0x08;
constexpr uint32_t kSgInfoCheck = 0x1;

// SCSI opcodes the simulated LUNs answer, and their CDB fields.
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;          // byte 1 bit 0 EVPD, byte 2 page, bytes 3-4 allocation length
constexpr uint8_t kOpReadCapacity10 = 0x25;
constexpr uint8_t kOpRead10 = 0x28;           // bytes 2-5 LBA, bytes 7-8 blocks
constexpr uint8_t kOpWrite10 = 0x2A;
constexpr uint8_t kOpReportLuns = 0xA0;       // bytes 6-9 allocation length

// ---- SCSI-transport netlink event ----
constexpr size_t kNlMsgHdrSize = 16;
constexpr size_t kNlMsgLen = 0;
constexpr size_t kNlMsgType = 4;
constexpr size_t kNlMsgFlags = 6;
constexpr size_t kNlMsgSeq = 8;
constexpr size_t kNlMsgPid = 12;
constexpr uint16_t kScsiTransportMsg = 0x11;
constexpr uint16_t kFcNlAsyncEvent = 0x100;
// offsets from the start of scsi_nl_hdr
constexpr size_t kSnlVersion = 0;
constexpr size_t kSnlTransport = 1;
constexpr size_t kSnlMagic = 2;
constexpr size_t kSnlMsgType = 4;
constexpr size_t kSnlMsgLen = 6;
constexpr size_t kFcEvSeconds = 8;
constexpr size_t kFcEvVendorId = 16;
constexpr size_t kFcEvHostNo = 24;
constexpr size_t kFcEvDataLen = 26;
constexpr size_t kFcEvNum = 28;
constexpr size_t kFcEvCode = 32;
constexpr size_t kFcEvData = 36;
constexpr size_t kFcNlEventSize = 40;

}  // namespace sim::wire

#endif

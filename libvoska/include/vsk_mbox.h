/* libvoska: the mailbox command block, its parameter variants, the SLI_CONFIG overlays and the
 * command and status codes. Everything mailbox-shaped that a caller builds and the library carries.
 *
 * Conventions of every layout here: byte offsets; host byte order (little-endian); bit n counts from
 * the least significant bit of the 32-bit word (bit-fields of uint32_t, which GCC allocates from the
 * low bit on this target); fields named rsvd... or reserved... are zero in requests.
 * A variant's offsets count from the start of the variant, which lies at block offset 4.
 *
 * Compiles as C11 and as C++. */
#ifndef VSK_MBOX_H
#define VSK_MBOX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Both spellings stop the build when the expression is false and cost nothing at run time. The
   text of the expression doubles as the message, so a failed check names the structure and the
   offset it expected. The macro is undefined again at the end, so includers never see it. */
#define VSK_LAYOUT_ASSERT(e) static_assert(e, #e)
extern "C" {
#else
/* _Static_assert is a C11 keyword and needs no header, whereas the lower-case form in C11 is a
   macro from assert.h, which is not included here. */
#define VSK_LAYOUT_ASSERT(e) _Static_assert(e, #e)
#endif

/* ---- shared image identifier and packed revision ---------------------------------------------- */

/* The utility's image code uses these three records from here. */

/* Packed firmware revision (word 0 of a PROG_ID, and the revision words of READ_REV). */
typedef struct encoded_rev {
    /* The seven fields fill the word exactly, dist_cnt in bits 0-3 up to type in bits 24-31. For
       example 0x0A051234 splits into type 0x0A, id 0x05, version 1, revision 2, fixlevel 0,
       dist_type 3 and dist_cnt 4. */
    uint32_t dist_cnt : 4;  /* distribution count */
    uint32_t dist_type : 2; /* shown as n, a, b, x */
    uint32_t fixlevel : 2;
    uint32_t revision : 4;
    uint32_t version : 4;
    uint32_t id : 8;
    uint32_t type : 8;
} encoded_rev;

/* Compatibility word of a PROG_ID. */
typedef struct REVCOMPAT {
    /* Six 4-bit fields take bits 0-23, ldcount takes bits 24-30 and so ranges over 0-127, and
       ldflag is bit 31. */
    uint32_t BIUver : 4;
    uint32_t BIUtype : 4;
    uint32_t ENDECver : 4;
    uint32_t SMver : 4;
    uint32_t kver : 4;
    uint32_t kernel : 4;
    uint32_t ldcount : 7;
    uint32_t ldflag : 1;
} REVCOMPAT;

/* 8-byte image identifier: Rev, Ver, ID, Type in host memory, then the compatibility word. */
typedef struct PROG_ID {
    /* The first four bytes, read as one little-endian word, have the layout of encoded_rev. Rev
       carries dist_cnt, dist_type and fixlevel, and Ver carries revision in its low half and
       version in its high half: the word 0x0A051234 is stored as Rev 0x34, Ver 0x12, ID 0x05, Type
       0x0A. */
    uint8_t Rev;
    uint8_t Ver;
    uint8_t ID;
    uint8_t Type;
    /* One word seen two ways: revcomp copies or compares it whole, bits picks out single fields.
       Writing either view changes the other. */
    union {
        uint32_t revcomp;
        REVCOMPAT bits;
    } u;
} PROG_ID;

/* ---- buffer descriptors ------------------------------------------------------------------------ */

typedef struct ulp_bde {
    uint32_t bdeAddress;
    /* Only 24 bits are kept, so the largest size is 16777215. Assigning 0x1000000 stores 0 without
       any error at run time, so a length has to be range-checked before it is put here. */
    uint32_t bdeSize : 24;
    uint32_t bdeAddrHigh : 4;
    uint32_t bdeReserved : 4;
} ULP_BDE;

/* Size and flags share one word. Storing a plain length through w therefore also clears the flags,
   while storing through f.bdeSize leaves them alone. As an example, w = 0x01000200 reads back as
   bdeSize 512 and bdeFlags 1. */
typedef union ULP_BDE_TUS {
    uint32_t w;
    struct {
        uint32_t bdeSize : 24;
        uint32_t bdeFlags : 8;
    } f;
} ULP_BDE_TUS;

/* In READ_EVENT_LOG and RUN_BIU_DIAG64 addrLow/addrHigh hold the caller's own buffer address. */
typedef struct ulp_bde64 {
    ULP_BDE_TUS tus;
    /* The 64-bit address is held as two 32-bit halves. A single uint64_t would on common 64-bit
       targets raise the alignment to 8 and the size to 16, breaking the 12-byte descriptor. When
       joining the halves, widen addrHigh to 64 bits before shifting it left by 32. */
    uint32_t addrLow;
    uint32_t addrHigh;
} BDE_64;

/* ---- parameter variants ------------------------------------------------------------------------ */

typedef struct {
    /* One-bit flags in bits 0-6. LOAD_AREA_VAR keeps most of them at the same positions but
       reserves bits 2 and 6, so the first word of one variant is not interchangeable with that of
       the other. */
    uint32_t load_cmplt : 1;
    uint32_t method : 1;
    uint32_t update_ram : 1;
    uint32_t update_flash : 1;
    uint32_t erase_or_prog : 1;
    uint32_t version : 1;
    uint32_t acknowledgment : 1;
    uint32_t rsvd2 : 25;
    uint32_t dl_to_adr;
    uint32_t dl_len;
    /* The members overlap and the union itself does not record which one is in use. BDE_64 is the
       largest and sets the size at 12 bytes; filling a smaller member leaves the bytes after it as
       they were, so clear the variant before building a request. */
    union {
        uint32_t dl_from_slim_offset;
        ULP_BDE dl_from_bde;
        BDE_64 dl_from_bde64;
        PROG_ID prog_id;
    } un;
} LOAD_SM_VAR;

typedef struct {
    /* These three words and rsvd2 place portname at variant offset 16, which is block offset 20. */
    uint32_t rsvd1[3];
    uint32_t rsvd2;
    uint32_t portname[2]; /* WWPN */
    uint32_t nodename[2]; /* WWNN */
    /* The low byte of the word at variant offset 32; pref_DID takes the upper 24 bits of the same
       word. */
    uint32_t hardAL_PA : 8;
    uint32_t pref_DID : 24;
    uint32_t rsvd3[21];
} READ_NV_VAR;

/* Same layout in both directions, so names read with MBX_READ_NV can be put into an MBX_WRITE_NV
   request field by field. The reserved words still have to be zero in that request. */
typedef READ_NV_VAR WRITE_NV_VAR;

typedef struct {
    uint32_t rsvd1;
    union {
        /* The two forms agree only on where the transmit descriptor starts. The receive descriptor
           lies at variant offset 12 with the 8-byte descriptors and at 16 with the 12-byte ones,
           so both descriptors must be filled through the same form. The second form matches
           BIU_DIAG_VAR64. */
        struct {
            ULP_BDE xmit_bde;
            ULP_BDE rcv_bde;
        } s1;
        struct {
            BDE_64 xmit_bde64;
            BDE_64 rcv_bde64;
        } s2;
    } un;
} BIU_DIAG_VAR;

typedef struct {
    uint32_t lipsr_AL_PA : 8;
    uint32_t rsvd1 : 24;
    /* link_flags, rsvd2 and fabric_AL_PA together make up the second word, with fabric_AL_PA as
       its top byte, bits 24-31. */
    uint16_t link_flags;
    uint8_t rsvd2;
    uint8_t fabric_AL_PA;
    uint32_t link_speed;
} INIT_LINK_VAR;

typedef struct {
    /* The command takes no parameters. The reserved word keeps the structure legal in C, which has
       no empty structures, and gives it the same size of 4 in C++. */
    uint32_t rsvd1;
} DOWN_LINK_VAR;

typedef struct {
    /* The word has the bit positions of the first word of READ_CONFIG_VAR, except that bits 8-15
       are reserved here and hold InitBBC there. Copying that word whole would put a value into a
       reserved field. */
    uint32_t MaxBBC : 8;
    uint32_t rsvd1 : 8;
    uint32_t cr_count : 8;
    /* Six bits, so the range is 0-63; a larger value loses its upper bits. */
    uint32_t cr_delay : 6;
    uint32_t ci : 1;
    uint32_t cr : 1;
    /* A full word, where READ_CONFIG_VAR has a 24-bit myDid with topology above it. Take the value
       from the named field and not from the raw word, or topology ends up in bits 24-31. */
    uint32_t myId;
    uint32_t rsvd2;
    /* The five words from edtov to altov lie at the same variant offsets, 12 to 28, as in
       READ_CONFIG_VAR. The layouts part after altov: offset 32 is crtov here and lmt there. */
    uint32_t edtov;
    uint32_t arbtov;
    uint32_t ratov;
    uint32_t rttov;
    uint32_t altov;
    uint32_t crtov;
    uint32_t citov;
    /* Bit 0 of the last word, with the two rrq flags at bits 30 and 31. READ_CONFIG_VAR has its
       ack0 word at variant offset 8, not at 40 as here. */
    uint32_t ack0_enable : 1;
    uint32_t rsvd4 : 29;
    uint32_t rrq_immed : 1;
    uint32_t rrq_enable : 1;
} CONFIG_LINK;

typedef struct {
    /* Whole bytes need no bit-field order. Seen as a word, rmask is bits 0-7, rval 8-15, tmask
       16-23 and tval 24-31. */
    uint8_t rmask;
    uint8_t rval;
    uint8_t tmask;
    uint8_t tval;
} RR_REG;

typedef struct {
    uint32_t ring : 4;
    uint32_t rsvd1 : 4;
    uint32_t profile : 8;
    /* The field can hold up to 255 but rrRegs has six entries, so code that uses it as a bound for
       rrRegs has to stop at 6. */
    uint32_t numMask : 8;
    uint32_t recvNotify : 1;
    /* Bit 25. The corresponding bit of READ_RCONF_VAR is reserved, so this setting has no named
       field to be read back from. */
    uint32_t recvSeq : 1;
    uint32_t rsvd2 : 6;
    uint16_t maxOrigXchg;
    uint16_t maxRespXchg;
    RR_REG rrRegs[6];
} CONFIG_RING_VAR;

typedef struct {
    /* A whole word, unlike the 4-bit ring fields of the two ring configuration variants. */
    uint32_t ring_no;
} RESET_RING_VAR;

typedef struct {
    uint32_t MaxBBC : 8;
    /* This byte is reserved in CONFIG_LINK, which otherwise shares the layout of this word. */
    uint32_t InitBBC : 8;
    uint32_t cr_count : 8;
    uint32_t cr_delay : 6;
    uint32_t ci : 1;
    uint32_t cr : 1;
    /* The 24-bit ID shares its word with topology, so a read of the raw word has to mask with
       0xFFFFFF to get the ID alone. */
    uint32_t myDid : 24;
    uint32_t topology : 8;
    uint32_t ack0 : 1;
    uint32_t rsvd1 : 29;
    uint32_t IR : 1;
    uint32_t AR : 1;
    uint32_t edtov;
    uint32_t arbtov;
    uint32_t ratov;
    uint32_t rttov;
    uint32_t altov;
    uint32_t lmt;
    uint32_t rsvd2;
    uint32_t rsvd3;
    /* The limits and the avail_ counts come in the same order, xri, iocb, rpi, so each avail_ word
       lies 12 bytes after its max_ partner, for example 44 and 56 for xri. */
    uint32_t max_xri;
    uint32_t max_iocb;
    uint32_t max_rpi;
    uint32_t avail_xri;
    uint32_t avail_iocb;
    uint32_t avail_rpi;
    uint32_t default_rpi;
} READ_CONFIG_VAR;

typedef struct {
    /* The first 32 bytes follow CONFIG_RING_VAR bit for bit, apart from bit 25 of this word, which
       is reserved here. The ring geometry is added after them. */
    uint32_t ring : 4;
    uint32_t rsvd1 : 4;
    uint32_t profile : 8;
    uint32_t numMask : 8;
    uint32_t recvNotify : 1;
    uint32_t rsvd2 : 7;
    uint16_t maxOrig;
    uint16_t maxResp;
    RR_REG rrRegs[6];
    uint16_t cmdEntryCnt;
    uint16_t cmdRingOffset;
    uint16_t rspEntryCnt;
    uint16_t rspRingOffset;
    /* The reserved half comes first in this word and in the next one, so nextCmdOffset and
       nextRspOffset are the upper halves, bits 16-31. */
    uint16_t rsvd3;
    uint16_t nextCmdOffset;
    uint16_t rsvd4;
    uint16_t nextRspOffset;
} READ_RCONF_VAR;

typedef struct {
    uint32_t rsvd1;
    uint32_t rsvd2;
    /* The descriptor starts at variant offset 8, as in the other variants that carry an sp. The
       two forms differ from their first word on: ULP_BDE begins with the address, BDE_64 with size
       and flags. Filling the wrong one puts a length where an address is expected. */
    union {
        ULP_BDE sp;
        BDE_64 sp64;
    } un;
} READ_SPARM_VAR;

typedef struct {
    uint32_t clrCounters : 1;
    uint32_t rsvd1 : 31;
    uint16_t activeRpiCnt;
    uint16_t activeXriCnt;
    /* Counters are 32 bits wide. Taking the difference of two readings in uint32_t arithmetic
       stays right over a single wrap: 5 minus 0xFFFFFFFE gives 7. */
    uint32_t xmitByteCnt;
    uint32_t rcvByteCnt;
    uint32_t xmitFrameCnt;
    uint32_t rcvFrameCnt;
    uint32_t xmitSeqCnt;
    uint32_t rcvSeqCnt;
    uint32_t totalOrigExchanges;
    uint32_t totalRespExchanges;
    uint32_t rcvPbsyCnt;
    uint32_t rcvFbsyCnt;
} READ_STATUS_VAR;

typedef struct {
    /* The low half of the first word; nextRpi is the upper half. */
    uint16_t reqRpi;
    uint16_t nextRpi;
    uint32_t DID : 24;
    uint32_t rsvd2 : 8;
    union {
        ULP_BDE sp;
        BDE_64 sp64;
    } un;
} READ_RPI_VAR;

typedef struct {
    uint16_t reqXri;
    uint16_t nextXri;
    uint16_t rpi;
    uint16_t rsvd1;
    uint32_t DID : 24;
    uint32_t rsvd2 : 8;
    uint32_t SID : 24;
    uint32_t rsvd3 : 8;
    uint32_t rsvd4;
    /* seqCount is bits 0-15 of its word and seqId is bits 24-31, with the reserved byte between
       them. */
    uint16_t seqCount;
    uint8_t rsvd5;
    uint8_t seqId;
    /* rxId precedes oxId, the reverse of their order in a Fibre Channel frame header. In a word
       read in host order this makes rxId the low half and oxId the high half. */
    uint16_t rxId;
    uint16_t oxId;
    uint32_t exchOrig : 1;
    uint32_t si : 1;
    uint32_t rsvd6 : 30;
} READ_XRI_VAR;

/* The *_rev words are encoded_rev values. */
typedef struct {
    uint32_t rsvd2 : 2;
    /* The field sits in bits 2-15, so masking the raw word with 0xFFFC gives the offset in bytes
       with no shift: word_offset 5 appears there as 20. Reading the named field gives words, which
       have to be multiplied by 4. */
    uint32_t word_offset : 14;
    uint32_t rsvd1 : 12;
    uint32_t data_present : 1;
    uint32_t offset_present : 1;
    uint32_t recognition : 1;
    uint32_t version : 1;
    uint32_t biu_rev;
    uint32_t sm_rev;
    uint32_t fw_rev;
    uint32_t endec_rev;
    uint8_t fcph_low;
    uint8_t fcph_high;
    uint8_t feature_level_low;
    uint8_t feature_level_high;
    uint32_t post_kern_rev;
    uint32_t op_fw_rev;
    /* The array is 16 bytes and the layout promises no terminating zero. Print or copy the name
       with a limit of 16, or the read may run on into sli1_fw_rev. The same holds for the two
       names below. */
    uint8_t op_fw_name[16];
    uint32_t sli1_fw_rev;
    uint8_t sli1_fw_name[16];
    uint32_t sli2_fw_rev;
    uint8_t sli2_fw_name[16];
    uint32_t rsvd3;
    uint32_t RandomData[7];
} READ_REV_VAR;

typedef struct {
    /* A reserved word comes before the nine counters, so the first counter is at variant offset 4. */
    uint32_t rsvd1;
    uint32_t linkFailureCnt;
    uint32_t lossSyncCnt;
    uint32_t lossSignalCnt;
    uint32_t primSeqErrCnt;
    uint32_t invalidXmitWord;
    uint32_t crcCnt;
    uint32_t primSeqTimeout;
    uint32_t elasticOverrun;
    uint32_t arbTimeout;
} READ_LNK_VAR;

typedef struct {
    /* The same position as rpi in UNREG_LOGIN_VAR, which has no field for the did. */
    uint16_t rpi;
    uint16_t rsvd1;
    uint32_t did : 24;
    uint32_t rsvd2 : 8;
    union {
        ULP_BDE sp;
        BDE_64 sp64;
    } un;
} REG_LOGIN_VAR;

typedef struct {
    uint16_t rpi;
    uint16_t rsvd1;
} UNREG_LOGIN_VAR;

typedef struct {
    /* CLEAR_LA_VAR has its eventTag at the same offset, so the tag of a reported event can be
       carried over into the clearing command. */
    uint32_t eventTag;
    uint32_t attType : 8;
    uint32_t il : 1;
    uint32_t pb : 1;
    uint32_t rsvd1 : 22;
    uint8_t topology;
    uint8_t lipType;
    uint8_t lipAlPs;
    uint8_t granted_AL_PA;
    /* The union takes 12 bytes whichever descriptor is used. That holds the two link words below
       at variant offsets 24 and 28 even with the 8-byte form. */
    union {
        ULP_BDE lilpBde;
        BDE_64 lilpBde64;
    } un;
    /* Two words of identical layout follow, the first with prefix D and the second with prefix U:
       speed is in bits 8-15 and the port number in bits 4-7 of each. READ_LA64_VAR ends just
       before them and has no names for these words. */
    uint32_t Drx : 2;
    uint32_t Dtx : 2;
    uint32_t DnlPort : 4;
    uint32_t DlnkSpeed : 8;
    uint32_t Drsvd2 : 14;
    uint32_t Dtf : 1;
    uint32_t Dlu : 1;
    uint32_t Urx : 2;
    uint32_t Utx : 2;
    uint32_t UnlPort : 4;
    uint32_t UlnkSpeed : 8;
    uint32_t Ursvd2 : 14;
    uint32_t Utf : 1;
    uint32_t Ulu : 1;
} READ_LA_VAR;

typedef struct {
    uint32_t eventTag;
    uint32_t rsvd1;
} CLEAR_LA_VAR;

typedef struct {
    /* A full word, where the login and read variants keep the ID in 24 bits. Assigning from one of
       those fields leaves the top byte zero. */
    uint32_t did;
} UNREG_D_ID_VAR;

typedef struct {
    uint32_t filterEnable : 1;
    /* A one-bit flag that differs only in case from the portname byte array below; nodeName and
       nodename are the same kind of pair. A slip in the case while reading yields an array address
       instead of a flag. */
    uint32_t portName : 1;
    uint32_t nodeName : 1;
    uint32_t IPEnable : 1;
    uint32_t discardFarp : 1;
    uint32_t rsvd : 27;
    /* Names are byte arrays here and pairs of 32-bit words in READ_NV_VAR. Both take 8 bytes, so a
       byte copy between them keeps the memory order. */
    uint8_t portname[8];
    uint8_t nodename[8];
    uint32_t rsvd1;
    uint32_t rsvd2;
    uint32_t rsvd3;
    uint32_t IPAddress;
} CONFIG_FARP_VAR;

/* MBX_DUMP_MEMORY. On SLI-4 boards base_adr is the receive size (bytes the host takes after the
 * block) and bits 24-31 of word 0 carry the caller's context byte; the reply gives the bytes
 * returned in varWords[5]. On SLI-2/3 boards word_cnt is words asked, bytes returned. */
typedef struct {
    uint32_t type : 4;
    uint32_t version : 1;
    uint32_t offset : 1;
    uint32_t ack : 1;
    /* Covers bits 7-31, so the context byte of SLI-4 requests has no field of its own and is
       reached through this field or through varWords[0]. In the raw word, context 0x12 is
       0x12000000. */
    uint32_t rsvd : 25;
    uint32_t region_id : 16;
    uint32_t entry_index : 16;
    uint32_t base_adr;
    /* The unit changes between request and reply on SLI-2/3 boards: asking for 16 words can bring
       back 64, already in bytes. Multiplying the reply by 4 would overstate the data fourfold. */
    uint32_t word_cnt;
    /* The last word of the structure, varWords[4]. The SLI-4 byte count in varWords[5] lies just
       past it at block offset 24, so it cannot be reached through varDmp. */
    uint32_t resp_data;
} DUMP_VAR;

typedef struct {
    /* Two 2-bit fields, each with a range of 0-3, in bits 0-1 and 2-3. */
    uint32_t list_req : 2;
    uint32_t list_rsp : 2;
    uint32_t rsvd : 28;
    PROG_ID prog_id;
} DEL_LD_ENTRY_VAR;

/* MBX_UPDATE_CFG. With Obit the data travels as extension data, byte_len at most 2048. On SLI-2/3
 * boards cfg_data is the data's byte offset inside the caller's image; on SLI-4 boards it is the
 * first word of a BDE_64 at block offset 20 (addrLow/addrHigh at block offsets 24 and 28). */
typedef struct {
    uint32_t req_type : 4;
    uint32_t Vbit : 1;
    /* Bit 5 of the first word, so the raw mask is 0x20; Vbit is 0x10 and Abit 0x40. */
    uint32_t Obit : 1;
    uint32_t Abit : 1;
    uint32_t rsvd1 : 1;
    uint32_t proc_type : 8;
    uint32_t rsvd2 : 16;
    uint32_t region_id : 16;
    uint32_t entry_len : 16;
    uint32_t rsp_info;
    /* The word could hold far more than the extension limit, so the 2048-byte bound has to be kept
       by the code that fills it in. */
    uint32_t byte_len;
    /* Variant offset 16, the last word here. On SLI-4 boards the two address words of the
       descriptor follow as varWords[5] and varWords[6], outside this structure, so clearing or
       copying only sizeof(UPDATE_CFG_VAR) misses them. */
    uint32_t cfg_data;
} UPDATE_CFG_VAR;

typedef struct {
    uint32_t load_cmplt : 1;
    uint32_t method : 1;
    uint32_t rsvd1 : 1;
    uint32_t update_flash : 1;
    uint32_t erase_or_prog : 1;
    uint32_t version : 1;
    uint32_t rsvd2 : 2;
    /* Three full bytes fill the upper part of the word: progress in bits 8-15, step in 16-23 and
       area_id in 24-31. LOAD_SM_VAR reserves that range. */
    uint32_t progress : 8;
    uint32_t step : 8;
    uint32_t area_id : 8;
    uint32_t dl_to_adr;
    uint32_t dl_len;
    /* At variant offset 12 and with the same members as the union of LOAD_SM_VAR, but named u here
       and un there. */
    union {
        uint32_t dl_from_slim_offset;
        ULP_BDE dl_from_bde;
        BDE_64 dl_from_bde64;
        PROG_ID prog_id;
    } u;
} LOAD_AREA_VAR;

typedef struct {
    /* The reserved word puts the descriptors at variant offsets 4 and 16, where the 64-bit form of
       BIU_DIAG_VAR has them too. */
    uint32_t rsvd1;
    BDE_64 xmit_bde;
    BDE_64 rcv_bde;
} BIU_DIAG_VAR64;

typedef struct {
    uint32_t pcbLen;
    /* The address is split into low and high halves, low first, as in BDE_64. */
    uint32_t pcbLow;
    uint32_t pcbHigh;
    uint32_t hbainit[5];
} CONFIG_PORT_VAR;

typedef struct {
    uint32_t rsvd1;
    uint32_t rsvd2;
    /* Fixed to the 12-byte descriptor, at the offset where READ_SPARM_VAR has its sp64. */
    BDE_64 sp;
} READ_SPARM64_VAR;

typedef struct {
    uint16_t reqRpi;
    uint16_t nextRpi;
    uint32_t DID : 24;
    uint32_t rsvd2 : 8;
    BDE_64 sp;
} READ_RPI64_VAR;

typedef struct {
    uint16_t rpi;
    uint16_t rsvd1;
    uint32_t did : 24;
    uint32_t rsvd2 : 8;
    BDE_64 sp;
} REG_LOGIN64_VAR;

typedef struct {
    uint32_t eventTag;
    uint32_t attType : 8;
    /* Bits 8 and 9 carry the same positions as the two one-bit flags of READ_LA_VAR, under other
       names. */
    uint32_t implLogout : 1;
    uint32_t pbeRcvd : 1;
    uint32_t rsvd1 : 22;
    uint8_t topology;
    uint8_t lipType;
    uint8_t lipAL_PS;
    uint8_t grantedAL_PA;
    BDE_64 lilpBde;
} READ_LA64_VAR;

typedef struct {
    uint32_t rsvd1 : 8;
    /* progress and step are at the bit positions they have in LOAD_AREA_VAR, but the byte above
       them is reserved here. */
    uint32_t progress : 8;
    uint32_t step : 8;
    uint32_t rsvd2 : 8;
    uint32_t dl_to_adr;
    uint32_t rsvd3;
    /* Only 8 bytes, as no buffer descriptor is offered; word gives raw access to the two words
       that prog_id splits into fields. */
    union {
        uint32_t word[2];
        PROG_ID prog_id;
    } u;
} LOAD_EXP_ROM_VAR;

typedef struct {
    uint32_t uniq_code;
    uint32_t read_enable : 1;
    uint32_t write_select : 3;
    uint32_t rsvd : 18;
    /* Ten bits at the top of the word, so the range is 0-1023. In the raw word the value is
       shifted left by 22: 100 is stored as 0x19000000. The critical threshold has the same
       position in the next word. */
    uint32_t over_temp_warn_thsld : 10;
    uint32_t rsvd2 : 22;
    uint32_t over_temp_crit_thsld : 10;
    uint32_t rsvd3;
} setvar_var;

/* MBX_READ_EVENT_LOG. With MODE clear the reply data goes to the caller's buffer of rcv_bde64. */
typedef struct {
    uint32_t rsvd1 : 29;
    /* Bit 29, with CLR at bit 30 and RD at bit 31. A zeroed block has MODE clear, so a request
       built from one needs rcv_bde64 filled in unless MODE is set. */
    uint32_t MODE : 1;
    uint32_t CLR : 1;
    uint32_t RD : 1;
    uint32_t offset;
    BDE_64 rcv_bde64;
} READ_EVENT_LOG_VAR;

typedef struct {
    uint32_t rsvd1 : 29;
    uint32_t s : 1;
    uint32_t l : 1;
    uint32_t w : 1;
    /* The low 24 bits of the word, with version in the top byte. */
    uint32_t src_vendor : 24;
    uint32_t version : 8;
    uint32_t evt_id : 12;
    uint32_t evt_type : 4;
    uint32_t src_sub : 8;
    uint32_t adl : 8;
    /* Eleven words, 44 bytes, bring the variant to 56 bytes. Code that derives a copy length from
       a header field has to keep it within this array. */
    uint32_t add_data[11];
} WRITE_EVENT_LOG_VAR;

/* SLI_CONFIG request header. emb 1: the sub-command lies in the block; emb 0: it lies in the first
 * external buffer, and sge_count names the buffer descriptors. */
typedef struct {
    uint32_t emb : 1;
    uint32_t rsvd1 : 2;
    /* Bits 3-7, so the field can hold 31 while the non-embedded layout has room for 19
       descriptors. A non-embedded command with three buffers has 3 shifted left by 3, that is
       0x18, in this word; an embedded one without a count has 1. */
    uint32_t sge_count : 5;
    uint32_t rsvd2 : 16;
    uint32_t special : 8;
    uint32_t payload_length;
    uint32_t tag_lo;
    uint32_t tag_hi;
    uint32_t rsvd3;
    /* Block offset 24. The four qb_ bytes and the words after them mean this only when emb is 1;
       in a non-embedded command the same bytes hold the address of the first buffer descriptor. */
    uint8_t qb_op_code;
    uint8_t qb_subsystem;
    uint8_t qb_port_number;
    uint8_t qb_domain;
    uint32_t qb_timeout;
    uint32_t qb_request_length;
    uint32_t rsvd4;
} SLI4_CONFIG;

typedef union {
    /* The raw view sets the size of the union: 31 words, 124 bytes. varWords[i] lies at block
       offset 4 + 4*i, so varWords[5] is at 24. Clearing this array clears whichever variant is
       used next. */
    uint32_t varWords[31];
    /* Nothing in the union tells which member is valid; that follows from mbxCommand of the
       enclosing block. Reading another member just reinterprets the same bytes. */
    LOAD_SM_VAR varLdSM;
    READ_NV_VAR varRDnvp;
    WRITE_NV_VAR varWTnvp;
    BIU_DIAG_VAR varBIUdiag;
    INIT_LINK_VAR varInitLnk;
    DOWN_LINK_VAR varDwnLnk;
    CONFIG_LINK varCfgLnk;
    CONFIG_RING_VAR varCfgRing;
    RESET_RING_VAR varRstRing;
    READ_CONFIG_VAR varRdConfig;
    READ_RCONF_VAR varRdRConfig;
    READ_SPARM_VAR varRdSparm;
    READ_STATUS_VAR varRdStatus;
    READ_RPI_VAR varRdRPI;
    READ_XRI_VAR varRdXRI;
    READ_REV_VAR varRdRev;
    READ_LNK_VAR varRdLnk;
    REG_LOGIN_VAR varRegLogin;
    UNREG_LOGIN_VAR varUnregLogin;
    READ_LA_VAR varReadLA;
    CLEAR_LA_VAR varClearLA;
    UNREG_D_ID_VAR varUnregDID;
    CONFIG_FARP_VAR varCfgFarp;
    DUMP_VAR varDmp;
    DEL_LD_ENTRY_VAR varDeleteLoadEntry;
    UPDATE_CFG_VAR varUpdateCfg;
    LOAD_AREA_VAR varLdArea;
    BIU_DIAG_VAR64 varBIUdiag64;
    CONFIG_PORT_VAR varCfgPort;
    READ_SPARM64_VAR varRdSparm64;
    READ_RPI64_VAR varRdRPI64;
    REG_LOGIN64_VAR varRegLogin64;
    READ_LA64_VAR varReadLA64;
    LOAD_EXP_ROM_VAR varLdExpRom;
    setvar_var varSetVar;
    READ_EVENT_LOG_VAR varRdEventLog;
    WRITE_EVENT_LOG_VAR varWrEventLog;
    SLI4_CONFIG varSli4Cfg;
} MAILVARIANTS;

/* ---- SLI-2 ring descriptor area ---------------------------------------------------------------- */

typedef struct {
    /* Host and port each have a pair of indices. On the command side the host puts and the port
       gets; on the response side the roles are swapped, so each side writes its own pair and reads
       the other. */
    uint32_t cmdPutInx;
    uint32_t rspGetInx;
} HGP;

typedef struct {
    uint32_t cmdGetInx;
    uint32_t rspPutInx;
} PGP;

typedef struct {
    HGP host[4];
    /* These 64 bytes keep port at offset 96 of the area. For ring 2, host[2] is at block offset
       144 and port[2] at 240. */
    uint32_t reserved[16];
    PGP port[4];
} SLI2_DESC;

typedef union {
    SLI2_DESC s2;
} SLI_VAR;

/* ---- the block --------------------------------------------------------------------------------- */

/* The 256-byte mailbox block. MAILBOX_t is volatile, as the firmware owns the block while a command
 * runs; code that builds or copies blocks in ordinary memory may use struct MAILBOX. */
typedef volatile struct MAILBOX {
    /* The three bit-fields add up to 8 bits, which lets mbxCommand follow at byte 1. Storing to a
       bit-field reads and rewrites its neighbours, so ownership should be handed over last, after
       the command and its parameters are in place. */
    uint32_t mbxOwner : 1; /* enum mbox_owner; bit 0 of byte 0 */
    uint32_t mbxHc : 1;
    uint32_t mbxReserved : 6;
    uint8_t mbxCommand; /* enum mbox_commands */
    /* Sixteen bits hold every region status up to 0xFFFE, but MBX_BUSY would be cut to 0xFFFF and
       no longer compare equal. */
    uint16_t mbxStatus; /* enum mbox_status, or enum dli_error_codes for region commands */
    MAILVARIANTS un;
    /* The second half of the block, from offset 128. The SLI_CONFIG overlays run across this
       boundary: non-embedded descriptor 8 covers block offsets 120 to 131, so this member has no
       meaning for such a command. */
    SLI_VAR us;
} MAILBOX_t;

/* ---- SLI_CONFIG overlays of the multi-buffer path ---------------------------------------------- */

/* Buffer descriptor of a non-embedded command; bits 0-23 of buf_len are the length (at most 3840). */
typedef struct tfcd_sli_config_mse {
    uint32_t pa_lo;
    uint32_t pa_hi;
    /* Comes last here but first in tfcd_sli_config_hbd, so the two descriptors cannot be copied
       onto each other although both take 12 bytes. Mask with 0xFFFFFF to get the length. */
    uint32_t buf_len;
} tfcd_sli_config_mse;

/* Host buffer descriptor of an embedded object command; bits 0-23 of buf_len are the length. */
typedef struct tfcd_sli_config_hbd {
    /* Length first, then the address halves: the same order of words as in BDE_64. */
    uint32_t buf_len;
    uint32_t pa_lo;
    uint32_t pa_hi;
} tfcd_sli_config_hbd;

typedef struct tfcd_sli_config_hdr {
    /* The buffer count is (word1 >> 3) & 0x1F. The value 0x18 means three buffers with emb clear.
       The names of the numbered words count 32-bit words from the start of the block, so this is
       block offset 4. */
    uint32_t word1; /* SLI4_CONFIG word 0: emb bit 0, buffer count bits 3-7 */
    uint32_t payload_length;
    uint32_t tag_lo;
    uint32_t tag_hi;
    uint32_t reserved5;
} tfcd_sli_config_hdr;

/* Nineteen descriptors of 12 bytes take 228 bytes, which with the 20-byte header and two trailing
   words makes 256. At 3840 bytes each they describe at most 72960 bytes. The count field reaches
   31, so check it against this limit before indexing. */
#define TFCD_SLI_CONFIG_MAX_MSE 19
/* Eight descriptors end at block offset 252, still inside the 256-byte block. */
#define TFCD_SLI_CONFIG_MAX_HBD 8

/* Non-embedded layout: descriptor i at block offset 24 + 12*i. */
typedef struct tfcd_sli_config_emb0_subsys {
    tfcd_sli_config_hdr sli_config_hdr;
    tfcd_sli_config_mse mse[TFCD_SLI_CONFIG_MAX_MSE];
    uint32_t reserved;
    /* Word 64 counted from the block start is byte 256, the first one behind the block. */
    uint32_t word64;
} tfcd_sli_config_emb0_subsys;

/* Embedded layout with host buffer descriptors (object commands): opcode at block offset 24,
 * subsystem at 25, hbd_count at 152, descriptor i at 156 + 12*i. */
typedef struct tfcd_sli_config_emb1_subsys {
    tfcd_sli_config_hdr sli_config_hdr;
    /* The opcode is word6 & 0xFF and the subsystem (word6 >> 8) & 0xFF; they are the same bytes as
       qb_op_code and qb_subsystem of SLI4_CONFIG. */
    uint32_t word6; /* opcode bits 0-7, subsystem bits 8-15 */
    uint32_t timeout;
    uint32_t request_length;
    uint32_t word9;
    uint32_t word10;
    uint32_t rd_offset;
    uint32_t obj_name[26];
    /* A full 32-bit count with no limit from its width, so compare it with TFCD_SLI_CONFIG_MAX_HBD
       before walking hbd. */
    uint32_t hbd_count;
    tfcd_sli_config_hbd hbd[TFCD_SLI_CONFIG_MAX_HBD];
} tfcd_sli_config_emb1_subsys;

/* Laid over the block and the first word after it (260 bytes). */
typedef struct tfcd_sli_config_mbox {
    /* Owner is bit 0, command bits 8-15 and status bits 16-31. MBX_SLI_CONFIG owned by the chip
       with status 0 reads as 0x9B01. */
    uint32_t word0; /* owner, command, status */
    /* The non-embedded form is the larger and makes the overlay 260 bytes. Storage declared as a
       bare MAILBOX_t is 4 bytes too short for a copy of the whole overlay or for an access to
       word64. */
    union {
        tfcd_sli_config_emb0_subsys sli_config_emb0_subsys;
        tfcd_sli_config_emb1_subsys sli_config_emb1_subsys;
    } un;
} tfcd_sli_config_mbox;

/* ---- codes ------------------------------------------------------------------------------------- */

enum mbox_owner { OWN_HOST = 0, OWN_CHIP = 1 };

/* The numbering has gaps, such as 31, 34 and 36, so a table indexed by command needs an answer for
   unassigned entries. */
enum mbox_commands {
    MBX_SHUTDOWN = 0,
    MBX_LOAD_SM = 1,
    MBX_READ_NV = 2,
    MBX_WRITE_NV = 3,
    MBX_RUN_BIU_DIAG = 4,
    MBX_INIT_LINK = 5,
    MBX_DOWN_LINK = 6,
    MBX_CONFIG_LINK = 7,
    MBX_PART_SLIM = 8,
    MBX_CONFIG_RING = 9,
    MBX_RESET_RING = 10,
    MBX_READ_CONFIG = 11,
    MBX_READ_RCONFIG = 12,
    MBX_READ_SPARM = 13,
    MBX_READ_STATUS = 14,
    MBX_READ_RPI = 15,
    MBX_READ_XRI = 16,
    MBX_READ_REV = 17,
    MBX_READ_LNK_STAT = 18,
    MBX_REG_LOGIN = 19,
    MBX_UNREG_LOGIN = 20,
    MBX_READ_LA = 21,
    MBX_CLEAR_LA = 22,
    MBX_DUMP_MEMORY = 23,
    MBX_DUMP_CONTEXT = 24,
    MBX_RUN_DIAGS = 25,
    MBX_RESTART = 26,
    MBX_UPDATE_CFG = 27,
    MBX_DOWN_LOAD = 28,
    MBX_DEL_LD_ENTRY = 29,
    MBX_RUN_PROGRAM = 30,
    MBX_SET_MASK = 32,
    MBX_SET_VARIABLE = 33,
    MBX_UNREG_D_ID = 35,
    MBX_CONFIG_FARP = 37,
    MBX_BEACON = 42,
    MBX_WRITE_VPARMS = 50,
    MBX_READ_EVENT_LOG_STATUS = 55,
    MBX_READ_EVENT_LOG = 56,
    MBX_WRITE_EVENT_LOG = 57,
    MBX_PORT_CAPABILITIES = 59,
    MBX_LOAD_AREA = 129,
    MBX_RUN_BIU_DIAG64 = 132,
    MBX_CONFIG_PORT = 136,
    MBX_READ_SPARM64 = 141,
    MBX_READ_RPI64 = 143,
    MBX_REG_LOGIN64 = 147,
    MBX_READ_LA64 = 149,
    MBX_WRITE_WWN = 152,
    MBX_SET_DEBUG = 153,
    MBX_SLI_CONFIG = 155,
    MBX_LOAD_EXP_ROM = 156,
    /* Usable as the size of a table indexed by command. It is not a command itself, and
       mbxCommand, being a byte, can hold values above it, so check before indexing. */
    MBX_MAX_CMDS = 157, /* one past the highest code */
    /* Bit 7 of the command code. Several codes are an older one with this bit added, such as
       MBX_READ_SPARM64, 128 + 13, and MBX_REG_LOGIN64, 128 + 19. It is no general rule: 136 is
       MBX_CONFIG_PORT while 8 is MBX_PART_SLIM. */
    MBX_SLI2_CMD_MASK = 128
};

enum mbox_status {
    MBX_SUCCESS = 0,
    MBXERR_NUM_RINGS = 1,
    MBXERR_NUM_IOCBS = 2,
    MBXERR_IOCBS_EXCEEDED = 3,
    MBXERR_BAD_RING_NUMBER = 4,
    MBXERR_MASK_ENTRIES_RANGE = 5,
    MBXERR_MASKS_EXCEEDED = 6,
    MBXERR_BAD_PROFILE = 7,
    MBXERR_BAD_DEF_CLASS = 8,
    MBXERR_BAD_MAX_RESPONDER = 9,
    MBXERR_BAD_MAX_ORIGINATOR = 10,
    MBXERR_RPI_REGISTERED = 11,
    MBXERR_RPI_FULL = 12,
    MBXERR_NO_RESOURCES = 13,
    MBXERR_BAD_RCV_LENGTH = 14,
    MBXERR_DMA_ERROR = 15,
    MBXERR_ERROR = 16,
    MBX_STATUS_INTERNAL_DRIVER_ERROR = 252, /* never reached the firmware */
    MBX_STATUS_BUSY_RETRY = 253,
    MBX_STATUS_TIMEOUT = 254,
    MBX_NOT_FINISHED = 255,
    MBX_BUSY = 0xFFFFFF,   /* wider than mbxStatus: never stored in it */
    MBX_TIMEOUT = 0xFFFFFE /* likewise */
};

/* Statuses of the configuration-region commands MBX_DUMP_MEMORY and MBX_UPDATE_CFG. */
enum dli_error_codes {
    /* Compare these with the unsigned mbxStatus as it stands. Once stored in a signed 16-bit
       variable, 0xFFF6 becomes -10 and no longer matches. */
    CONFIG_DATA_NO_VALID_ENTRY = 0xFFF6,
    CONFIG_DATA_NO_ENTRY = 0xFFF7,
    CONFIG_DATA_INVALID_REGION_ID = 0xFFFC,
    CONFIG_DATA_NOT_INITIALIZED = 0xFFFD,
    CONFIG_DATA_INVALID_HEADER = 0xFFFE
};

/* Direction of a multi-buffer SLI_CONFIG exchange. */
enum mailbox_type { MAILBOX_WRITE = 1, MAILBOX_READ = 2 };

/* Descriptor layout of a multi-buffer SLI_CONFIG exchange. */
enum mailbox_format {
    MAILBOX_NONEMBEDDED = 1, /* tfcd_sli_config_emb0_subsys, count in sge_count */
    MAILBOX_EMBEDDED_HBD = 2 /* tfcd_sli_config_emb1_subsys, count in hbd_count */
};

/* ---- layout checks ----------------------------------------------------------------------------- */

VSK_LAYOUT_ASSERT(sizeof(encoded_rev) == 4);
VSK_LAYOUT_ASSERT(sizeof(REVCOMPAT) == 4);
/* Two 4-byte halves with no padding, which is what allows an identifier to be embedded directly in
   the load variants. */
VSK_LAYOUT_ASSERT(sizeof(PROG_ID) == 8);
VSK_LAYOUT_ASSERT(offsetof(PROG_ID, Type) == 3);
VSK_LAYOUT_ASSERT(offsetof(PROG_ID, u) == 4);

VSK_LAYOUT_ASSERT(sizeof(ULP_BDE) == 8);
VSK_LAYOUT_ASSERT(sizeof(ULP_BDE_TUS) == 4);
VSK_LAYOUT_ASSERT(sizeof(BDE_64) == 12);
VSK_LAYOUT_ASSERT(offsetof(BDE_64, addrLow) == 4);
VSK_LAYOUT_ASSERT(offsetof(BDE_64, addrHigh) == 8);

/* 4 bytes of header, 124 of parameters and 128 of ring area. Any field that grows or gains padding
   shows up here at compile time. */
VSK_LAYOUT_ASSERT(sizeof(struct MAILBOX) == 256);
VSK_LAYOUT_ASSERT(sizeof(MAILBOX_t) == 256);
VSK_LAYOUT_ASSERT(offsetof(struct MAILBOX, mbxCommand) == 1);
VSK_LAYOUT_ASSERT(offsetof(struct MAILBOX, mbxStatus) == 2);
VSK_LAYOUT_ASSERT(offsetof(struct MAILBOX, un) == 4);
VSK_LAYOUT_ASSERT(offsetof(struct MAILBOX, us) == 128);
/* The ceiling for any variant. One longer than 31 words would enlarge the union and push the ring
   area off offset 128. */
VSK_LAYOUT_ASSERT(sizeof(MAILVARIANTS) == 124);
VSK_LAYOUT_ASSERT(sizeof(SLI_VAR) == 128);
VSK_LAYOUT_ASSERT(sizeof(SLI2_DESC) == 128);
VSK_LAYOUT_ASSERT(sizeof(HGP) == 8);
VSK_LAYOUT_ASSERT(sizeof(PGP) == 8);
VSK_LAYOUT_ASSERT(offsetof(SLI2_DESC, reserved) == 32);
VSK_LAYOUT_ASSERT(offsetof(SLI2_DESC, port) == 96);

/* variant sizes */
VSK_LAYOUT_ASSERT(sizeof(LOAD_SM_VAR) == 24);
/* Leaves only 4 of the 124 bytes unused; READ_REV_VAR is equally long. */
VSK_LAYOUT_ASSERT(sizeof(READ_NV_VAR) == 120);
VSK_LAYOUT_ASSERT(sizeof(WRITE_NV_VAR) == 120);
VSK_LAYOUT_ASSERT(sizeof(BIU_DIAG_VAR) == 28);
VSK_LAYOUT_ASSERT(sizeof(INIT_LINK_VAR) == 12);
VSK_LAYOUT_ASSERT(sizeof(DOWN_LINK_VAR) == 4);
VSK_LAYOUT_ASSERT(sizeof(CONFIG_LINK) == 44);
VSK_LAYOUT_ASSERT(sizeof(CONFIG_RING_VAR) == 32);
VSK_LAYOUT_ASSERT(sizeof(RESET_RING_VAR) == 4);
VSK_LAYOUT_ASSERT(sizeof(READ_CONFIG_VAR) == 72);
VSK_LAYOUT_ASSERT(sizeof(READ_RCONF_VAR) == 48);
VSK_LAYOUT_ASSERT(sizeof(READ_SPARM_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(READ_STATUS_VAR) == 48);
VSK_LAYOUT_ASSERT(sizeof(READ_RPI_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(READ_XRI_VAR) == 32);
VSK_LAYOUT_ASSERT(sizeof(READ_REV_VAR) == 120);
VSK_LAYOUT_ASSERT(sizeof(READ_LNK_VAR) == 40);
VSK_LAYOUT_ASSERT(sizeof(REG_LOGIN_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(UNREG_LOGIN_VAR) == 4);
VSK_LAYOUT_ASSERT(sizeof(READ_LA_VAR) == 32);
VSK_LAYOUT_ASSERT(sizeof(CLEAR_LA_VAR) == 8);
VSK_LAYOUT_ASSERT(sizeof(UNREG_D_ID_VAR) == 4);
VSK_LAYOUT_ASSERT(sizeof(CONFIG_FARP_VAR) == 36);
VSK_LAYOUT_ASSERT(sizeof(DUMP_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(DEL_LD_ENTRY_VAR) == 12);
VSK_LAYOUT_ASSERT(sizeof(UPDATE_CFG_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(LOAD_AREA_VAR) == 24);
VSK_LAYOUT_ASSERT(sizeof(BIU_DIAG_VAR64) == 28);
VSK_LAYOUT_ASSERT(sizeof(CONFIG_PORT_VAR) == 32);
VSK_LAYOUT_ASSERT(sizeof(READ_SPARM64_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(READ_RPI64_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(REG_LOGIN64_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(READ_LA64_VAR) == 24);
VSK_LAYOUT_ASSERT(sizeof(LOAD_EXP_ROM_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(setvar_var) == 16);
VSK_LAYOUT_ASSERT(sizeof(READ_EVENT_LOG_VAR) == 20);
VSK_LAYOUT_ASSERT(sizeof(WRITE_EVENT_LOG_VAR) == 56);
VSK_LAYOUT_ASSERT(sizeof(SLI4_CONFIG) == 36);

/* byte offsets inside the variants */
VSK_LAYOUT_ASSERT(offsetof(LOAD_SM_VAR, dl_to_adr) == 4);
VSK_LAYOUT_ASSERT(offsetof(LOAD_SM_VAR, dl_len) == 8);
VSK_LAYOUT_ASSERT(offsetof(LOAD_SM_VAR, un) == 12);
VSK_LAYOUT_ASSERT(offsetof(READ_NV_VAR, rsvd2) == 12);
VSK_LAYOUT_ASSERT(offsetof(READ_NV_VAR, portname) == 16);
VSK_LAYOUT_ASSERT(offsetof(READ_NV_VAR, nodename) == 24);
VSK_LAYOUT_ASSERT(offsetof(READ_NV_VAR, rsvd3) == 36);
VSK_LAYOUT_ASSERT(offsetof(BIU_DIAG_VAR, un) == 4);
VSK_LAYOUT_ASSERT(offsetof(BIU_DIAG_VAR, un.s1.rcv_bde) == 12);
/* Compared with 12 for the other form one line above, this pins down the place where the two
   descriptor sizes diverge. */
VSK_LAYOUT_ASSERT(offsetof(BIU_DIAG_VAR, un.s2.rcv_bde64) == 16);
VSK_LAYOUT_ASSERT(offsetof(INIT_LINK_VAR, link_flags) == 4);
VSK_LAYOUT_ASSERT(offsetof(INIT_LINK_VAR, rsvd2) == 6);
VSK_LAYOUT_ASSERT(offsetof(INIT_LINK_VAR, fabric_AL_PA) == 7);
VSK_LAYOUT_ASSERT(offsetof(INIT_LINK_VAR, link_speed) == 8);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, myId) == 4);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, rsvd2) == 8);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, edtov) == 12);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, arbtov) == 16);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, ratov) == 20);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, rttov) == 24);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, altov) == 28);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, crtov) == 32);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_LINK, citov) == 36);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_RING_VAR, maxOrigXchg) == 4);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_RING_VAR, maxRespXchg) == 6);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_RING_VAR, rrRegs) == 8);
VSK_LAYOUT_ASSERT(sizeof(RR_REG) == 4);
/* offsetof cannot be applied to a bit-field, so bit-field words are checked through the next
   ordinary member. An offset of 12 here proves that the words before edtov occupy exactly three
   times 4 bytes. */
VSK_LAYOUT_ASSERT(offsetof(READ_CONFIG_VAR, edtov) == 12);
VSK_LAYOUT_ASSERT(offsetof(READ_CONFIG_VAR, lmt) == 32);
VSK_LAYOUT_ASSERT(offsetof(READ_CONFIG_VAR, max_xri) == 44);
VSK_LAYOUT_ASSERT(offsetof(READ_CONFIG_VAR, avail_xri) == 56);
VSK_LAYOUT_ASSERT(offsetof(READ_CONFIG_VAR, default_rpi) == 68);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, maxOrig) == 4);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, maxResp) == 6);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, rrRegs) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, cmdEntryCnt) == 32);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, cmdRingOffset) == 34);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, rspEntryCnt) == 36);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, rspRingOffset) == 38);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, rsvd3) == 40);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, nextCmdOffset) == 42);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, rsvd4) == 44);
VSK_LAYOUT_ASSERT(offsetof(READ_RCONF_VAR, nextRspOffset) == 46);
VSK_LAYOUT_ASSERT(offsetof(READ_SPARM_VAR, un) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_STATUS_VAR, activeRpiCnt) == 4);
VSK_LAYOUT_ASSERT(offsetof(READ_STATUS_VAR, activeXriCnt) == 6);
VSK_LAYOUT_ASSERT(offsetof(READ_STATUS_VAR, xmitByteCnt) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_STATUS_VAR, rcvFbsyCnt) == 44);
VSK_LAYOUT_ASSERT(offsetof(READ_RPI_VAR, nextRpi) == 2);
VSK_LAYOUT_ASSERT(offsetof(READ_RPI_VAR, un) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, nextXri) == 2);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, rpi) == 4);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, rsvd1) == 6);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, rsvd4) == 16);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, seqCount) == 20);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, rsvd5) == 22);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, seqId) == 23);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, rxId) == 24);
VSK_LAYOUT_ASSERT(offsetof(READ_XRI_VAR, oxId) == 26);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, biu_rev) == 4);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, sm_rev) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, fw_rev) == 12);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, endec_rev) == 16);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, fcph_low) == 20);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, fcph_high) == 21);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, feature_level_low) == 22);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, feature_level_high) == 23);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, post_kern_rev) == 24);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, op_fw_rev) == 28);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, op_fw_name) == 32);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, sli1_fw_rev) == 48);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, sli1_fw_name) == 52);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, sli2_fw_rev) == 68);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, sli2_fw_name) == 72);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, rsvd3) == 88);
VSK_LAYOUT_ASSERT(offsetof(READ_REV_VAR, RandomData) == 92);
VSK_LAYOUT_ASSERT(offsetof(READ_LNK_VAR, linkFailureCnt) == 4);
VSK_LAYOUT_ASSERT(offsetof(READ_LNK_VAR, arbTimeout) == 36);
VSK_LAYOUT_ASSERT(offsetof(REG_LOGIN_VAR, rsvd1) == 2);
VSK_LAYOUT_ASSERT(offsetof(REG_LOGIN_VAR, un) == 8);
VSK_LAYOUT_ASSERT(offsetof(UNREG_LOGIN_VAR, rsvd1) == 2);
VSK_LAYOUT_ASSERT(offsetof(READ_LA_VAR, topology) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_LA_VAR, lipType) == 9);
VSK_LAYOUT_ASSERT(offsetof(READ_LA_VAR, lipAlPs) == 10);
VSK_LAYOUT_ASSERT(offsetof(READ_LA_VAR, granted_AL_PA) == 11);
VSK_LAYOUT_ASSERT(offsetof(READ_LA_VAR, un) == 12);
VSK_LAYOUT_ASSERT(offsetof(CLEAR_LA_VAR, rsvd1) == 4);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_FARP_VAR, portname) == 4);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_FARP_VAR, nodename) == 12);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_FARP_VAR, rsvd1) == 20);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_FARP_VAR, IPAddress) == 32);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_PORT_VAR, pcbLow) == 4);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_PORT_VAR, pcbHigh) == 8);
VSK_LAYOUT_ASSERT(offsetof(CONFIG_PORT_VAR, hbainit) == 12);
VSK_LAYOUT_ASSERT(offsetof(READ_SPARM64_VAR, sp) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_RPI64_VAR, sp) == 8);
VSK_LAYOUT_ASSERT(offsetof(REG_LOGIN64_VAR, sp) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_LA64_VAR, topology) == 8);
VSK_LAYOUT_ASSERT(offsetof(READ_LA64_VAR, grantedAL_PA) == 11);
VSK_LAYOUT_ASSERT(offsetof(READ_LA64_VAR, lilpBde) == 12);
VSK_LAYOUT_ASSERT(offsetof(DUMP_VAR, base_adr) == 8);
VSK_LAYOUT_ASSERT(offsetof(DUMP_VAR, word_cnt) == 12);
VSK_LAYOUT_ASSERT(offsetof(DUMP_VAR, resp_data) == 16);
VSK_LAYOUT_ASSERT(offsetof(DEL_LD_ENTRY_VAR, prog_id) == 4);
VSK_LAYOUT_ASSERT(offsetof(UPDATE_CFG_VAR, rsp_info) == 8);
VSK_LAYOUT_ASSERT(offsetof(UPDATE_CFG_VAR, byte_len) == 12);
VSK_LAYOUT_ASSERT(offsetof(UPDATE_CFG_VAR, cfg_data) == 16);
VSK_LAYOUT_ASSERT(offsetof(LOAD_AREA_VAR, dl_to_adr) == 4);
VSK_LAYOUT_ASSERT(offsetof(LOAD_AREA_VAR, dl_len) == 8);
VSK_LAYOUT_ASSERT(offsetof(LOAD_AREA_VAR, u) == 12);
VSK_LAYOUT_ASSERT(offsetof(BIU_DIAG_VAR64, xmit_bde) == 4);
VSK_LAYOUT_ASSERT(offsetof(BIU_DIAG_VAR64, rcv_bde) == 16);
VSK_LAYOUT_ASSERT(offsetof(LOAD_EXP_ROM_VAR, dl_to_adr) == 4);
VSK_LAYOUT_ASSERT(offsetof(LOAD_EXP_ROM_VAR, rsvd3) == 8);
VSK_LAYOUT_ASSERT(offsetof(LOAD_EXP_ROM_VAR, u) == 12);
/* sizeof does not evaluate its operand, so the null pointer is never followed. It serves only to
   name the type of the unnamed union. */
VSK_LAYOUT_ASSERT(sizeof(((LOAD_EXP_ROM_VAR*)0)->u) == 8);
VSK_LAYOUT_ASSERT(offsetof(setvar_var, rsvd3) == 12);
VSK_LAYOUT_ASSERT(offsetof(READ_EVENT_LOG_VAR, offset) == 4);
VSK_LAYOUT_ASSERT(offsetof(READ_EVENT_LOG_VAR, rcv_bde64) == 8);
VSK_LAYOUT_ASSERT(offsetof(WRITE_EVENT_LOG_VAR, add_data) == 12);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, payload_length) == 4);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, tag_lo) == 8);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, tag_hi) == 12);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, rsvd3) == 16);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, qb_op_code) == 20);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, qb_subsystem) == 21);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, qb_port_number) == 22);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, qb_domain) == 23);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, qb_timeout) == 24);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, qb_request_length) == 28);
VSK_LAYOUT_ASSERT(offsetof(SLI4_CONFIG, rsvd4) == 32);

/* SLI_CONFIG overlays */
VSK_LAYOUT_ASSERT(sizeof(tfcd_sli_config_mse) == 12);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_mse, buf_len) == 8);
VSK_LAYOUT_ASSERT(sizeof(tfcd_sli_config_hbd) == 12);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_hbd, pa_lo) == 4);
VSK_LAYOUT_ASSERT(sizeof(tfcd_sli_config_hdr) == 20);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_hdr, reserved5) == 16);
/* One word more than fits behind word0 in the 256-byte block; the excess is word64. */
VSK_LAYOUT_ASSERT(sizeof(tfcd_sli_config_emb0_subsys) == 256);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb0_subsys, mse) == 20);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb0_subsys, reserved) == 248);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb0_subsys, word64) == 252);
VSK_LAYOUT_ASSERT(sizeof(tfcd_sli_config_emb1_subsys) == 248);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, word6) == 20);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, timeout) == 24);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, request_length) == 28);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, word9) == 32);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, word10) == 36);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, rd_offset) == 40);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, obj_name) == 44);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, hbd_count) == 148);
/* Variant offset 152 plus the 4 bytes of word0 gives the block offset of 156. */
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_emb1_subsys, hbd) == 152);
/* 4 bytes of word0 plus 256 for the larger layout; the embedded one needs only 248. */
VSK_LAYOUT_ASSERT(sizeof(tfcd_sli_config_mbox) == 260);
VSK_LAYOUT_ASSERT(offsetof(tfcd_sli_config_mbox, un) == 4);

#ifdef __cplusplus
}
#endif

#undef VSK_LAYOUT_ASSERT

#endif

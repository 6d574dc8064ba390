/* Compiled as C: the exported headers must stay valid C. The fills below give the C++ layout test
 * the C compiler's view of the same fields, so both languages are held to one layout. */
#include "libvoska_api.h"
#include "vsk_mbox.h"

#include <string.h>

void vsk_c_fill_block(int which, void* block);

void vsk_c_fill_block(int which, void* block) {
    struct MAILBOX* mb = (struct MAILBOX*)block;
    memset(mb, 0, sizeof *mb);
    switch (which) {
    case 0: /* region dump on an SLI-4 board */
        mb->mbxOwner = OWN_CHIP;
        mb->mbxCommand = MBX_DUMP_MEMORY;
        mb->un.varDmp.type = 2;
        mb->un.varDmp.rsvd = 0xABu << 17; /* context byte in bits 24-31 of the word */
        mb->un.varDmp.region_id = 0x1234;
        mb->un.varDmp.entry_index = 0x5678;
        mb->un.varDmp.base_adr = 3840;
        break;
    case 1: /* region write with the data outside the block */
        mb->mbxCommand = MBX_UPDATE_CFG;
        mb->un.varUpdateCfg.req_type = 4;
        mb->un.varUpdateCfg.Obit = 1;
        mb->un.varUpdateCfg.proc_type = 0x5A;
        mb->un.varUpdateCfg.region_id = 23;
        mb->un.varUpdateCfg.entry_len = 0x100;
        mb->un.varUpdateCfg.byte_len = 2048;
        mb->un.varUpdateCfg.cfg_data = 0xC0DE;
        break;
    case 2: /* non-embedded SLI_CONFIG header */
        mb->mbxCommand = MBX_SLI_CONFIG;
        mb->mbxStatus = MBX_STATUS_BUSY_RETRY;
        mb->un.varSli4Cfg.emb = 0;
        mb->un.varSli4Cfg.sge_count = 19;
        mb->un.varSli4Cfg.special = 0xEE;
        mb->un.varSli4Cfg.payload_length = 0x1000;
        mb->un.varSli4Cfg.qb_op_code = 0xAC;
        mb->un.varSli4Cfg.qb_subsystem = 1;
        break;
    case 3: /* event log read into the caller's buffer */
        mb->mbxCommand = MBX_READ_EVENT_LOG;
        mb->un.varRdEventLog.MODE = 1;
        mb->un.varRdEventLog.RD = 1;
        mb->un.varRdEventLog.offset = 7;
        mb->un.varRdEventLog.rcv_bde64.tus.f.bdeSize = 0xABCDEF;
        mb->un.varRdEventLog.rcv_bde64.tus.f.bdeFlags = 0x12;
        mb->un.varRdEventLog.rcv_bde64.addrLow = 0x89ABCDEF;
        mb->un.varRdEventLog.rcv_bde64.addrHigh = 0x01234567;
        break;
    case 4: /* revision answer */
        mb->mbxCommand = MBX_READ_REV;
        mb->un.varRdRev.version = 1;
        mb->un.varRdRev.word_offset = 0x3FFF;
        mb->un.varRdRev.fw_rev = 0x02123456;
        mb->un.varRdRev.feature_level_high = 0x77;
        mb->un.varRdRev.sli2_fw_name[15] = 'Z';
        mb->un.varRdRev.RandomData[6] = 0xFEEDFACE;
        break;
    default:
        break;
    }
}

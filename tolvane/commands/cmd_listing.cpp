// Listing commands of the front end: VERSION, LISTWWN and LISTMAC, and the I/O base list.
// Each list gathers a board's values first, then formats its lines.
#include "CommandHandlers.h"
#include "Listing.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "CommonCode.h"
#include "EngineServices.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <cstring>
#include <string>

using namespace tolvane_code;

namespace {

constexpr uint8_t kReadNv = MBX_READ_NV;
// Byte offsets into the read mailbox. Each name is two 32-bit words, so the port name covers bytes
// 20 to 27 and the node name follows directly at 28 to 35.
constexpr size_t kPortNameOffset = 20;
constexpr size_t kNodeNameOffset = 28;

// Copies instead of casting the pointer, which keeps the read valid at an unaligned address. The
// result is in host byte order; callers swap it for SLI4.
uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The trailing space is part of the result, so two calls joined together give a readable name:
// 0x10000000 and 0xC9ABCDEF become "10000000 C9ABCDEF ".
std::string Hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lX ", static_cast<unsigned long>(v));
    return text;
}

// displayMAC tests this text against "00-00-00-00-00-00", so a change of the separator or digit
// count here would break its zero-address check.
std::string MacText(const uint8_t (&mac)[6])
{
    char text[24];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

bool Zero(const uint32_t (&w)[2])
{
    return w[0] == 0 && w[1] == 0;
}

// The stored port and node names (region 0), or the factory name standing in for the port name
// and the current node name for the node name when region 0 cannot be read.
// False when neither place of the stored names could be read: there is then nothing to compare.
bool StoredNames(uint32_t index, bool sli4, const uint32_t (&currentNode)[2], uint32_t (&port)[2], uint32_t (&node)[2])
{
    uint8_t data[16] = {};
    uint32_t length = sizeof data;
    // SLI4 words are swapped here just as displayAdapterWWN swaps the current names, so both sides
    // of its comparison have the same byte order.
    auto word = [&](size_t at) { return sli4 ? __builtin_bswap32(Word(data + at)) : Word(data + at); };
    // A read that succeeds but delivers fewer than 16 bytes counts as unreadable, since it cannot
    // hold both names.
    if (DumpConfigRegion(index, 0, 0, &length, data) == 0 && length >= sizeof data) {
        port[0] = word(0);
        port[1] = word(4);
        node[0] = word(8);
        node[1] = word(12);
        return true;
    }
    // The first call may have changed the length and part of the buffer, so both are set afresh
    // before the second region is read.
    length = 8;
    std::memset(data, 0, sizeof data);
    if (DumpConfigRegion(index, 16, 0, &length, data) != 0 || length < 8) {
        return false;
    }
    port[0] = word(0);
    port[1] = word(4);
    // Region 16 supplies one name only. Copying the current node name makes the node comparison in
    // the caller match, which leaves the port name alone to decide the label.
    node[0] = currentNode[0];
    node[1] = currentNode[1];
    return true;
}

}  // namespace

uint32_t displayAdapterWWN(uint32_t index, uint32_t currentPort[2], uint32_t currentNode[2], uint32_t factory[2],
                           uint32_t& code)
{
    const AdapterListEntry& e = gAdapters[index];
    char model[80] = "";
    // The model text is written into an 80-byte buffer that starts empty.
    getAdapterModel(static_cast<uint8_t>(index), model);
    Report("adapter %u: %s", index + 1, model);

    std::string line;
    if (e.ieeeAddress[0] == 0 && e.ieeeAddress[1] == 0) {
        line += "  No Factory IEEE ";
        factory[0] = factory[1] = 0;
        // The code belongs to the caller and is shared by the adapters of one listing. A zero
        // address overwrites whatever it holds, while a failed read is entered only if it is still
        // kOk.
        code = kZeroAddress;
    } else {
        factory[0] = e.ieeeAddress[0];
        factory[1] = e.ieeeAddress[1];
        line += "  Factory IEEE: " + Hex8(factory[0]) + Hex8(factory[1]);
    }

    bool sli4 = isSLI4(index) != 0;
    uint8_t mailbox[384] = {};
    mailbox[1] = kReadNv;
    uint32_t status;
    if (sli4) {
        status = IssueMbox4(index, MailboxBuffer(mailbox));
    } else {
        std::memset(mailbox + 4, 0xFF, 12);
        status = IssueMbox1(index, MailboxBuffer(mailbox));
    }
    // The failure is held back until the line has been reported and the zero checks have run.
    bool pendingReadFailure = false;
    if (status != 0) {
        line += "\n  No Current WWPN and WWNN";
        pendingReadFailure = true;
    } else {
        uint32_t port[2] = {Word(mailbox + kPortNameOffset), Word(mailbox + kPortNameOffset + 4)};
        uint32_t node[2] = {Word(mailbox + kNodeNameOffset), Word(mailbox + kNodeNameOffset + 4)};
        if (sli4) {
            // Brings the four words into display order: a word read as 0x78563412 becomes
            // 0x12345678.
            for (uint32_t* w : {&port[0], &port[1], &node[0], &node[1]}) {
                *w = __builtin_bswap32(*w);
            }
        }
        uint32_t storedPort[2];
        uint32_t storedNode[2];
        // Names that could not be read are never compared: the label stays the plain one and the
        // command answers the failed read.
        const bool stored = StoredNames(index, sli4, node, storedPort, storedNode);
        pendingReadFailure = !stored;
        bool same = !stored || (port[0] == storedPort[0] && port[1] == storedPort[1] &&
                                node[0] == storedNode[0] && node[1] == storedNode[1]);
        line += same ? "\n  Non-Volatile WWPN: " : "\n  Volatile WWPN: ";
        char nodeText[32];
        std::snprintf(nodeText, sizeof nodeText, "%08lX %08X ", static_cast<unsigned long>(node[0]), node[1]);
        line += Hex8(port[0]) + Hex8(port[1]) + ", WWNN: " + nodeText;
        if (Zero(port) || Zero(node)) {
            code = kZeroAddress;
        }
        currentPort[0] = port[0];
        currentPort[1] = port[1];
        currentNode[0] = node[0];
        currentNode[1] = node[1];
    }
    Report("%s", line.c_str());
    // With one adapter unreadable and a later one holding a zero name, the listing returns
    // kZeroAddress; in the other order the read failure leaves kZeroAddress in place.
    if (pendingReadFailure && code == kOk) {
        code = kReadNvFailed;
    }
    return code;
}

// A selection equal to gAdapterCount means the whole list, a smaller one a single adapter: with
// three adapters, 3 lists them all and 1 lists just the second. A larger value matches no entry.
uint32_t displayWWN(uint32_t selection)
{
    if (gTotalHBAs == 0) {
        Report("%s", "No Vantry adapter detected in the system");
        return kNoAdapters;
    }
    uint32_t code = kOk;
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        if (selection != gAdapterCount && selection != i) {
            continue;
        }
        // Required by the call but not used afterwards; what counts here is the printed text and
        // the code.
        uint32_t port[2] = {};
        uint32_t node[2] = {};
        uint32_t factory[2] = {};
        displayAdapterWWN(i, port, node, factory, code);
    }
    return code;
}

// The value for the whole list is gTotalHBAs here, not gAdapterCount as in displayWWN, because
// this loop runs over the full adapter total. CmdListMac passes the matching one.
uint32_t displayMAC(uint32_t selection)
{
    if (gTotalHBAs == 0) {
        Report("%s", "No Vantry adapter detected in the system");
        return kNoAdapters;
    }
    if (gNICCount == 0) {
        Report("%s", "No NIC adapter detected in the system");
        return kNoNicAdapter;
    }
    uint32_t code = kOk;
    for (uint32_t i = 0; i < gTotalHBAs && i < gAdapters.size(); ++i) {
        if (selection != gTotalHBAs && selection != i) {
            continue;
        }
        const AdapterListEntry& e = gAdapters[i];
        if (!isHBATypeStrandcoreNIC(i)) {
            // Reported for information: the entry is passed over without changing the returned
            // code.
            Report("adapter %u: not a NIC HBA", i + 1);
            continue;
        }
        std::string permanent = MacText(e.factoryMacAddress);
        std::string current = MacText(e.macAddress);
        if (permanent == "00-00-00-00-00-00" || current == "00-00-00-00-00-00") {
            code = kZeroAddress;
        }
        Report("adapter %u: NIC Permanent MAC %s  MAC %s", i + 1, permanent.c_str(), current.c_str());
    }
    return code;
}

uint32_t displayIoBase()
{
    if (gAdapterCount == 0) {
        Report("%s", "No Vantry adapter detected in the system");
        return kNoAdapters;
    }
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        Report("adapter %u: %08lX ", i + 1, static_cast<unsigned long>(gAdapters[i].ioBase));
    }
    // The success value is the number of adapters, not kOk, so callers must not test it as a plain
    // status.
    return gAdapterCount;
}

uint32_t CmdVersion(CommandContext&)
{
    ShowAppRevision();
    return kOk;
}

uint32_t CmdListWwn(CommandContext& ctx)
{
    // Without an adapter argument the count itself is passed, which displayWWN takes as the whole
    // list.
    return displayWWN(ctx.hasAdapter ? ctx.index : gAdapterCount);
}

uint32_t CmdListMac(CommandContext& ctx)
{
    return displayMAC(ctx.hasAdapter ? ctx.index : gTotalHBAs);
}

void ShowAppRevision()
{
    Report("%s %d.%d.%d.%d released on %s", "tolvane", 12, 0, 1280, 5, "August 7, 2017");
    if (gKOVA == 1) {
        // The precision limits the printed version text to 230 characters.
        Report("KOVA Service Version %.230s", static_cast<const char*>(KOVA_ServiceVersion));
    } else {
        Report("%s", "KOVA Service Version N/A");
    }
}

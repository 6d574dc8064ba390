// LISTREV and the encoded-revision texts. The READ_REV reply is gathered into a record first, then
// turned into lines; only displayRev and displayRev4 touch the adapter.
#include "CommandHandlers.h"
#include "Revision.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "AdapterModelLookup.h"
#include "CommonCode.h"
#include "FamilyLetters.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"
#include "diaglib.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Prints an adapter's chip and firmware revisions and turns packed revision words into readable
// text. CmdListRev picks the SLI-4 or the older path; each issues one mailbox read, decodes the
// reply with ReadRevReplyOf, has a formatter build the lines and then prints them. The formatters
// work only on the decoded record, the family and the model text, so they can be called without an
// adapter. The encoded-revision helpers serve these formatters and also callers that want one
// revision written into their own buffer.
constexpr uint32_t kReadRevFailed = 29;
constexpr uint16_t kFamily0Device = 0xF180;
// Tested in word 0 of the reply: when set, the revision words are read as encoded_rev, otherwise
// as the digit layout of OldRevText.
constexpr uint32_t kNewerLayoutBit = 1u << 30;
// Also in word 0; it moves the SLI labels up by one and adds the feature line.
constexpr uint32_t kSli3FirmwareBit = 1u << 26;
constexpr int kLabelWidth = 38;
// Equals kLabelWidth plus eight hex digits, so the firmware kind ends in the same column as the
// hex values above and below it.
constexpr size_t kCurrentFwWidth = 46;

// Kind letters by the low three bits of an image id; slot 4 depends on the family.
struct IdFamily {
    uint8_t family;
    // A low value whose bit is clear makes ImageIdCode answer XX.
    uint8_t kinds;   // bit k set: low bits k have a code
    char fourth;     // kind letter of low bits 4
};
// Builds the mask at compile time: K({1, 2, 7}) is 2 + 4 + 128 = 134. Bits must lie in 0 to 7,
// since the cast to eight bits drops anything higher.
constexpr uint8_t K(std::initializer_list<int> bits)
{
    uint8_t m = 0;
    for (int b : bits) {
        m = static_cast<uint8_t>(m | (1u << b));
    }
    return m;
}
constexpr uint8_t kAll7 = K({1, 2, 3, 4, 5, 6, 7});
constexpr uint8_t kTo6 = K({1, 2, 3, 4, 5, 6});
constexpr uint8_t kNo4No7 = K({1, 2, 3, 5, 6});
constexpr uint8_t kNo4 = K({1, 2, 3, 5, 6, 7});
// The family is the image id divided by 8. Each family has one row at most, and a family without a
// row, such as 1 or 7, has no code.
constexpr IdFamily kIdFamilies[] = {
    {0, K({1}), 'R'},  {2, kTo6, 'R'},  {3, kAll7, 'L'},   {4, kTo6, 'R'},  {5, kAll7, 'L'},  {6, kNo4No7, 'R'},
    {8, kTo6, 'R'},    {9, kAll7, 'L'}, {10, kNo4No7, 'R'}, {11, K({1, 2, 7}), 'R'}, {12, kAll7, 'R'},
    {14, kNo4, 'R'},   {15, kAll7, 'L'}, {16, kNo4, 'R'},  {18, kNo4, 'R'},  {20, kNo4, 'R'},
    {21, kAll7, 'L'},  {22, kNo4, 'R'},  {24, kNo4, 'R'},  {26, kNo4, 'R'},  {28, kNo4, 'R'},  {30, kNo4, 'R'},
};
// Slot 0 is empty because no mask sets bit 0, and slot 4 because that letter comes from the
// family's row.
constexpr char kKindLetters[8] = {'\0', 'B', 'O', 'C', '\0', 'E', 'P', 'U'};
// Id 128 carries the code of id 73.
constexpr uint8_t kAliasId = 128;
// Id 73 is family 9 with low bits 1. Without the alias, id 128 would be family 16 with low bits 0
// and would come out as XX.
constexpr uint8_t kAliasOf = 73;

// Families whose boards show only the hardware and sequence-manager firmware words.
constexpr uint32_t kShortHwFamilies[] = {
    0xE131, 0xF011, 0xF015, 0xF095, 0xF098, 0xF0A5, 0xF0D1, 0xF0D5, 0xF0E1, 0xF0E5,
    0xF0F5, 0xF0F6, 0xF0F7, 0xF100, 0xF180, 0xF800, 0xF802, 0xF900, 0xF980, 0xF98D,
    0xFA00, 0xFB00, 0xFD00, 0xFD11, 0xFD12, 0xFE00, 0xFE05, 0xFE11, 0xFE12,
};

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // A result longer than 255 characters is cut.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Value(const char* label, uint32_t word)
{
    // The label is padded on the right to the fixed width; a longer label is not cut and pushes
    // the value along.
    return Format("%-*s%08lX", kLabelWidth, label, static_cast<unsigned long>(word));
}

std::string Value(const char* label, const std::string& text)
{
    return Format("%-*s%s", kLabelWidth, label, text.c_str());
}

std::string NameOf(std::span<const uint8_t> bytes, bool swap)
{
    // One byte more than the name, so the zero fill ends a name that uses all 16. The span must
    // hold at least 16 bytes, because both branches read that many.
    std::array<char, 17> name{};
    if (swap) {
        SwapBytes(bytes.data(), name.data(), 16);
    } else {
        std::memcpy(name.data(), bytes.data(), 16);
    }
    return std::string(name.data(), strnlen(name.data(), 16));
}

// The text of a revision word of the older layout.
std::string OldRevText(uint32_t w)
{
    // The top byte is the major number, the next two nibbles are digits, then a character and a
    // final number: 0x02914103 gives 2.91A3.
    return Format("%d.%d%d%c%d", static_cast<int>(w >> 24), static_cast<int>((w >> 20) & 0xF),
                  static_cast<int>((w >> 16) & 0xF), static_cast<char>((w >> 8) & 0xFF), static_cast<int>(w & 0xFF));
}

const char* CurrentFirmware(uint8_t type)
{
    switch (type) {
    case 0:
        return "None (Warm Start)";
    case 2:
        return "Initial FW";
    case 6:
        return "SLI-1 Overlay";
    case 7:
        return "SLI-2 Overlay";
    case 11:
    case 14:
        return "SLI-3 Overlay";
    default:
        return "Unknown";
    }
}

void ReportLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        Report("%s", line.c_str());
    }
}

std::string ModelOf(uint32_t index)
{
    std::array<char, 80> model{};
    // The index is narrowed to eight bits here. The zeroed array gives an empty model if the call
    // writes nothing.
    getAdapterModel(static_cast<uint8_t>(index), model);
    return std::string(model.data(), strnlen(model.data(), model.size()));
}

void CopyOut(const std::string& text, std::span<char> out)
{
    // An empty span is left alone; otherwise the text is cut to fit and is always terminated.
    if (!out.empty()) {
        std::snprintf(out.data(), out.size(), "%s", text.c_str());
    }
}

}  // namespace

encoded_rev EncodedRevOf(uint32_t word)
{
    encoded_rev rev{};
    static_assert(sizeof rev == sizeof word);
    // Copying the bytes reinterprets the word without breaking the aliasing rules; the assertion
    // above keeps the two sizes equal.
    std::memcpy(&rev, &word, sizeof rev);
    return rev;
}

encoded_rev EncodedRevOf(const PROG_ID& id)
{
    encoded_rev rev{};
    // Takes the leading bytes of the id, so PROG_ID must be at least as long as encoded_rev.
    std::memcpy(&rev, &id, sizeof rev);
    return rev;
}

std::string RevisionText(const encoded_rev& rev, bool upperCase)
{
    static constexpr char kUpper[4] = {'N', 'A', 'B', 'X'};
    static constexpr char kLower[4] = {'n', 'a', 'b', 'x'};
    std::string text = Format("%u.%u%u", static_cast<unsigned>(rev.version), static_cast<unsigned>(rev.revision),
                              static_cast<unsigned>(rev.fixlevel));
    // Type 3 with count 0 is the one case without a suffix. Version 3, revision 9, fix level 2
    // then reads 3.92; with type 1 and count 4 it reads 3.92A4, or 3.92a4 in lower case.
    if (!(rev.dist_type == 3 && rev.dist_cnt == 0)) {
        text += (upperCase ? kUpper : kLower)[rev.dist_type & 3];
        text += std::to_string(static_cast<unsigned>(rev.dist_cnt));
    }
    return text;
}

std::string ImageIdCode(uint8_t id)
{
    if (id == kAliasId) {
        id = kAliasOf;
    }
    // Id 28 splits into family 3 and low bits 4, whose kind letter is L from the row. Id 52 splits
    // into family 6 and low bits 4, which that row's mask leaves out, so the answer is XX.
    const unsigned family = id / 8;
    const unsigned low = id % 8;
    for (const IdFamily& f : kIdFamilies) {
        if (f.family != family || (f.kinds & (1u << low)) == 0) {
            continue;
        }
        const char letter = familyLetter(static_cast<int>(family));
        const char kind = low == 4 ? f.fourth : kKindLetters[low];
        // A missing letter ends the search rather than returning a string with a NUL in it.
        if (letter == '\0' || kind == '\0') {
            break;
        }
        return std::string{letter, kind};
    }
    return "XX";
}

// The markers carry their own spaces, so ModelRevText can join model, marker and revision
// directly; an unlisted type still leaves one space between them.
std::string_view ImageKindMarker(uint8_t type)
{
    switch (type) {
    case 2:
        return " Init Load ";
    case 6:
    case 7:
    case 11:
    case 14:
        return " Overlay ";
    default:
        return " ";
    }
}

const char* FcphVersionText(uint8_t value)
{
    switch (value) {
    case 0:
        return "None";
    case 6:
        return "4.0";
    case 7:
        return "4.1";
    case 8:
        return "4.2";
    case 9:
        return "4.3";
    default:
        return "UNKNOWN";
    }
}

std::string ModelRevText(const std::string& model, uint32_t word)
{
    const encoded_rev rev = EncodedRevOf(word);
    return model + std::string(ImageKindMarker(static_cast<uint8_t>(rev.type))) + RevisionText(rev, false);
}

void show_encoded_rev(uint32_t index, const encoded_rev& rev, std::span<char> out)
{
    // ModelRevText takes the raw word, so the structure is copied back into one first.
    uint32_t word = 0;
    std::memcpy(&word, &rev, sizeof word);
    CopyOut(ModelRevText(ModelOf(index), word), out);
}

void show_encoded_rev1(uint32_t index, const encoded_rev& rev, std::span<char> out)
{
    std::string code = ImageIdCode(static_cast<uint8_t>(rev.id));
    if (index < gAdapters.size() && gAdapters[index].pciDeviceId == kFamily0Device) {
        // Replacing the first character is possible because ImageIdCode returns two characters
        // even for an unknown id, whose XX then keeps only its second X.
        code[0] = familyLetter(0);
    }
    CopyOut(code + RevisionText(rev, true), out);
}

ReadRevReply ReadRevReplyOf(std::span<const uint8_t> mailbox, bool swapNames)
{
    // The field offsets count from the start of the variant part, so this base is added to each.
    // The mailbox must reach to the end of the last field read.
    constexpr size_t v = mbx::kVar;
    auto word = [&](size_t at) { return GetWord(mailbox, v + at); };
    ReadRevReply r;
    r.word0 = word(0);
    r.biuRev = word(offsetof(READ_REV_VAR, biu_rev));
    r.smRev = word(offsetof(READ_REV_VAR, sm_rev));
    r.fwRev = word(offsetof(READ_REV_VAR, fw_rev));
    r.endecRev = word(offsetof(READ_REV_VAR, endec_rev));
    r.fcphLow = mailbox[v + offsetof(READ_REV_VAR, fcph_low)];
    r.fcphHigh = mailbox[v + offsetof(READ_REV_VAR, fcph_high)];
    r.postKernRev = word(offsetof(READ_REV_VAR, post_kern_rev));
    r.opFwRev = word(offsetof(READ_REV_VAR, op_fw_rev));
    r.sli1FwRev = word(offsetof(READ_REV_VAR, sli1_fw_rev));
    r.sli2FwRev = word(offsetof(READ_REV_VAR, sli2_fw_rev));
    r.rsvd3 = word(offsetof(READ_REV_VAR, rsvd3));
    r.opFwName = NameOf(mailbox.subspan(v + offsetof(READ_REV_VAR, op_fw_name), 16), swapNames);
    r.sli1FwName = NameOf(mailbox.subspan(v + offsetof(READ_REV_VAR, sli1_fw_name), 16), swapNames);
    r.sli2FwName = NameOf(mailbox.subspan(v + offsetof(READ_REV_VAR, sli2_fw_name), 16), swapNames);
    return r;
}

std::vector<std::string> FormatRev4Lines(const ReadRevReply& r, const std::string& model)
{
    // The record's fields have other roles here than in FormatRevLines: opFwRev and its name
    // describe the service processor, sli1FwRev and its name the ULP. Each of these words is shown
    // twice, raw in hex and then decoded.
    return {
        Value(" 1st HW:", r.biuRev),
        Value(" 2nd HW:", r.smRev),
        "Service Processor:",
        Value(" Kernel ID:", r.opFwRev),
        Value(" Kernel Rev:", ModelRevText(model, r.opFwRev)),
        Value(" Service Processor FW Name:", r.opFwName),
        "ULP:",
        Value(" Kernel ID:", r.sli1FwRev),
        Value(" Kernel Rev:", ModelRevText(model, r.sli1FwRev)),
        Value(" ULP FW Name:", r.sli1FwName),
        "FC-PH Version Supported:",
        Format(" Highest FC-PH Version Supported = %s", FcphVersionText(r.fcphHigh)),
        Format(" Lowest FC-PH Version Supported  = %s", FcphVersionText(r.fcphLow)),
    };
}

std::vector<std::string> FormatRevLines(const ReadRevReply& r, uint32_t family, const std::string& model)
{
    std::vector<std::string> lines;
    if (std::find(std::begin(kShortHwFamilies), std::end(kShortHwFamilies), family) != std::end(kShortHwFamilies)) {
        lines.push_back(Value(" HW:", r.biuRev));
        lines.push_back(Value(" SM FW:", r.fwRev));
    } else {
        lines.push_back(Value(" BIU:", r.biuRev));
        lines.push_back(Value(" SM:", r.smRev));
        lines.push_back(Value(" SM FW:", r.fwRev));
        lines.push_back(Value(" ENDEC:", r.endecRev));
    }
    lines.emplace_back("FW Rev:");
    const bool sli3 = (r.word0 & kSli3FirmwareBit) != 0;
    if ((r.word0 & kNewerLayoutBit) != 0) {
        const std::string label = " Current FW:";
        const std::string kind = CurrentFirmware(static_cast<uint8_t>(EncodedRevOf(r.fwRev).type));
        // The comparison comes before the subtraction because the sizes are unsigned and would
        // wrap. With SLI-2 Overlay the pad is 46 - 12 - 13 = 21.
        const size_t pad = kCurrentFwWidth > label.size() + kind.size() ? kCurrentFwWidth - label.size() - kind.size() : 0;
        lines.push_back(label + std::string(pad, ' ') + kind);
        lines.push_back(Value(" Kernel Rev:", r.postKernRev));
        // Nine characters of label and a field of 37 make 46, the same right edge as the lines
        // above.
        lines.push_back(Format(" Kernel: %37s", ModelRevText(model, r.postKernRev).c_str()));
        lines.push_back(" Init FW: " + ModelRevText(model, r.opFwRev) + " (" + r.opFwName + ")");
        // The sli1 and sli2 fields keep their places in the reply; only their labels change, to
        // SLI-2 and SLI-3, when the firmware bit is set.
        lines.push_back(std::string(sli3 ? " SLI-2: " : " SLI-1: ") + ModelRevText(model, r.sli1FwRev) + " (" +
                        r.sli1FwName + ")");
        lines.push_back(std::string(sli3 ? " SLI-3: " : " SLI-2: ") + ModelRevText(model, r.sli2FwRev) + " (" +
                        r.sli2FwName + ")");
    } else {
        lines.push_back(Format(" Operational FW Rev: 0x%lX (%s)", static_cast<unsigned long>(r.fwRev),
                               OldRevText(r.fwRev).c_str()));
        // A zero word is shown as 1.0, where decoding it would give 0.00; the hex value on the
        // line remains 0x0.
        const std::string diag = r.postKernRev == 0 ? std::string("1.0") : OldRevText(r.postKernRev);
        lines.push_back(Format(" Diagnostic FW Rev: 0x%lX (%s)", static_cast<unsigned long>(r.postKernRev),
                               diag.c_str()));
    }
    lines.emplace_back("FC-PH Version Supported:");
    lines.push_back(Format(" Highest FC-PH Version Supported = %s", FcphVersionText(r.fcphHigh)));
    lines.push_back(Format(" Lowest FC-PH Version Supported = %s", FcphVersionText(r.fcphLow)));
    // Depends on the firmware bit alone, so this line can follow either layout.
    if (sli3) {
        lines.push_back(Format(" Feature Availability = %08lx", static_cast<unsigned long>(r.rsvd3)));
    }
    return lines;
}

uint32_t displayRev4(uint32_t index)
{
    // The heading is printed before the read, so it also stands above the failure message.
    Report("%s", "Chipset Rev:");
    MailboxBuf mailbox;
    if (ReadRev4(index, mailbox.span()) != 0) {
        Report("%s", "Read Rev fails");
        return kReadRevFailed;
    }
    // The names are taken in the byte order of the reply here, while displayRev has them swapped.
    ReportLines(FormatRev4Lines(ReadRevReplyOf(mailbox.bytes, false), ModelOf(index)));
    return tolvane_code::kOk;
}

uint32_t displayRev(uint32_t index)
{
    Report("%s", "Chipset Rev:");
    const uint32_t family = AdapterFamily(index);
    MailboxBuf mailbox;
    if (ReadRev(index, mailbox.span()) != 0) {
        Report("%s", "Read Rev fails");
        return kReadRevFailed;
    }
    // The family only decides which hardware lines appear; the layout of the firmware lines comes
    // from the reply itself.
    ReportLines(FormatRevLines(ReadRevReplyOf(mailbox.bytes, true), family, ModelOf(index)));
    return tolvane_code::kOk;
}

uint32_t CmdListRev(CommandContext& ctx)
{
    return isSLI4(ctx.index) ? displayRev4(ctx.index) : displayRev(ctx.index);
}

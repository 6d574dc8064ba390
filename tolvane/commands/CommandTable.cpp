// The command table: every word tolvane accepts, in dispatch order, with its parameter rules.
#include "CommandTable.h"

#include "CommandHandlers.h"
#include "CommonCode.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"

#include <strings.h>

#include <cstdint>
#include <initializer_list>

namespace {

// Holds the whole command set as constant data: for each word the permitted number of words, the
// parameter rules, the adapter checks, the flags and the handler. The small builder functions make
// the rules, Row packs them into a CommandRow, and the finished table is fixed at compile time,
// where assertions check its size and the uniqueness of its words. At run time FindCommand picks
// the row of a word, and ParseParameters applies its rules, calling back into the few check
// functions defined here. Nothing in the table changes while the program runs.
constexpr uint32_t kAny = UINT32_MAX;

// Has no text of its own for a value that is not a number, so the parser uses its general message,
// with or without a line end as the row's flags say.
constexpr ParamRule N()
{
    return ParamRule{.key = Key::N, .kind = Kind::Adapter};
}
// The given text is printed exactly as it stands, whatever the row's flags, so it must bring its
// own line end.
constexpr ParamRule NText(const char* nonNumeric)
{
    return ParamRule{.key = Key::N, .kind = Kind::Adapter, .nonNumericText = nonNumeric};
}
// Both bounds stay 0, which ParseNumber takes as "no range": any 32-bit number is stored. An
// upper-case key such as I= is not matched and so does not count as a parameter.
constexpr ParamRule DecLower(Key k)
{
    return ParamRule{.key = k, .kind = Kind::Decimal, .lowerOnly = true};
}
// Both bounds are included. kAny as the upper one leaves only a lower limit: l= of READCONFIG
// accepts 4 and refuses 3 with 55. The text is used as a format with the typed number as its
// argument, so a literal percent sign in it would have to be doubled.
constexpr ParamRule Range(Key k, uint32_t lo, uint32_t hi, const char* text, uint16_t code)
{
    return ParamRule{.key = k, .kind = Kind::Decimal, .lo = lo, .hi = hi, .rangeText = text, .rangeCode = code};
}
// Here a and b are the only two values accepted, not the ends of a range: LOADIMAGE takes t=1 and
// t=225 and refuses t=100 with 68.
constexpr ParamRule Pair(Key k, uint32_t a, uint32_t b, const char* text, uint16_t code)
{
    return ParamRule{.key = k,
                     .kind = Kind::Decimal,
                     .lo = a,
                     .hi = b,
                     .rangeText = text,
                     .rangeCode = code,
                     .pairOnly = true};
}
// A text value; `maxLen` is the room of the field it goes to, less the terminator.
constexpr ParamRule Txt(Key k, const char* emptyText, uint16_t maxLen = 254, const char* tooLong = "Invalid Input Value",
                        uint16_t code = 55)
{
    // The too-long text and its code also serve for a value that an accepts function turns down. A
    // word has 256 bytes with its terminator, so behind a two-character key at most 253 characters
    // remain, and the default limit of 254 refuses nothing by itself.
    return ParamRule{.key = k,
                     .kind = Kind::Text,
                     .rangeText = tooLong,
                     .rangeCode = code,
                     .maxLen = maxLen,
                     .emptyText = emptyText};
}
// l= of the boot-device commands: a LUN the boot regions hold in one byte.
constexpr ParamRule Lun()
{
    // l=255 is the last number accepted; l=256 prints "Invalid LUN number: 256" and gives 36.
    return Range(Key::L, 0, 255, "Invalid LUN number: %u", 36);
}
// Needs no bounds or texts: the parser of this kind demands exactly eight hexadecimal digits and
// brings its own messages.
constexpr ParamRule W(Key k)
{
    return ParamRule{.key = k, .kind = Kind::Hex8};
}
// The parser of this kind stores the address in macHigh and macLow, so a handler must read it
// there and not through Number(Key::M).
constexpr ParamRule M()
{
    return ParamRule{.key = Key::M, .kind = Kind::Mac12};
}
// WRITEFFV's i=: an FFV name, else "Invalid Input Value" and 55.
constexpr ParamRule FfvText()
{
    // Txt has no argument for the accepts function, so it is set on the finished rule. It is
    // called only after the length has passed.
    ParamRule rule = Txt(Key::I, "No Input Parameters");
    rule.accepts = isValidFFVString;
    return rule;
}

// NETWORKBOOT's t=: PXE in any case.
int IsPxe(const char* text)
{
    // strcasecmp gives 0 for equal texts, but an accepts function must give 0 for a refusal, so
    // the result is turned round.
    return strcasecmp(text, "PXE") == 0 ? 1 : 0;
}

constexpr ParamRule PxeType()
{
    // An empty, an overlong and a wrong type all print the same text and give 55. The length limit
    // of 6 only saves the comparison, since nothing but the three letters of PXE is accepted.
    ParamRule rule = Txt(Key::T, "Invalid network boot type\n", 6, "Invalid network boot type\n");
    rule.accepts = IsPxe;
    return rule;
}

// A word bound of 0 sets no limit: READBOOTDEVICE has 2 and 0, meaning at least two words. The
// command word itself is counted, so a maximum of 1 allows no parameter at all. Rows with both
// bounds 0 can never break them and therefore carry no syntax text.
constexpr CommandRow Row(std::string_view word, uint8_t minWords, uint8_t maxWords, const char* syntax,
                         std::initializer_list<ParamRule> params, uint8_t minParams, Check check, KindRule kinds,
                         uint16_t flags, Handler handler)
{
    // The values are given by position and must follow the order of CommandRow's members.
    // checkCombination is not among them and keeps its default, which WithCombination can replace.
    CommandRow row{word, minWords, maxWords, syntax, {}, 0, minParams, check, kinds, flags, handler};
    for (const ParamRule& p : params) {
        // paramCount ends as the number of rules, and ParseParameters reads no further than that.
        // A list longer than the row has room for fails to compile, because the table is evaluated
        // as a constant.
        row.params[row.paramCount++] = p;
    }
    return row;
}

// JUMPER: s=2 takes r= as well, s=0 and s=1 take n= and s= only; without s= it names no change.
uint32_t JumperCombination(const ParsedParams& p)
{
    // n= and r= together already satisfy the row's minimum of two parameters, so a missing s= is
    // noticed only here. The test must also come before the value of s= is read below.
    if (!p.Has(Key::S)) {
        Report("%s", "Incorrect Input Symbols");
        return tolvane_code::kMissingParameters;
    }
    const bool selectsRegion = p.Number(Key::S) == 2;
    // The count alone is not enough, because a repeated key counts again: "n=1 n=1 s=2" has three
    // values but no r=. In the other direction, "n=1 r=6 s=1" has three where two are allowed and
    // is refused as well.
    if (p.count != (selectsRegion ? 3u : 2u) || (selectsRegion && !p.Has(Key::R))) {
        Report("%s", "jumper syntax error");
        return tolvane_code::kSyntax;
    }
    return tolvane_code::kOk;
}

// Takes the row by value and returns the changed copy, so it can wrap a Row call inside the
// constant table. The check runs last, after every value has passed its own rule and the minimum
// count is met.
constexpr CommandRow WithCombination(CommandRow row, uint32_t (*check)(const ParsedParams&))
{
    row.checkCombination = check;
    return row;
}

constexpr const char* kNoInput = "No Input Parameters";
// For the text parameters of rows with kPrintfVariants, whose other messages end the line too.
constexpr const char* kNoInputNl = "No Input Parameters\n";

// Flags of the one-adapter commands whose only parameter is word 1's n=.
constexpr uint16_t kOne = kWord1Only | kNeedsAdapter;
constexpr uint16_t kPf = kPrintfVariants | kNeedsAdapter;
// Used by every row with Check::Nic and by no other. A new command for NIC functions should follow
// them in this.
constexpr uint16_t kPf32 = kPrintfVariants | kIndex32 | kNeedsAdapter;

// Words must be written in upper case, because FindCommand compares them exactly. A row with
// kParsedByHandler lists no rules, since its handler reads the words itself. Where
// kNoAdapterMeansAll is set, minParams is 0, so the line may leave out n=. As an example, "JUMPER
// n=1 s=2 r=7" has four words against a minimum of three, passes the ranges 6 to 7 and 0 to 2,
// reaches a count of 3 and satisfies JumperCombination; with r=8 it would stop at the range and
// give 5.
constexpr CommandRow kRows[] = {
    WithCombination(Row("JUMPER", 3, 0, "jumper syntax error",
                        {N(), Range(Key::R, 6, 7, "config region %u value out of range", 5),
                         Range(Key::S, 0, 2, "selection value of %u: out of range", 12)},
                        2, Check::Port, KindRule::NoConvergedNoFenrowAtN, kNeedsAdapter, CmdJumper),
                    JumperCombination),
    Row("SETBOOTDEVICE", 6, 0, "setbootdevice syntax error",
        {N(), Lun(), Range(Key::T, 0, 3, "Invalid Topology input: %u", 52), W(Key::W0), W(Key::W1)}, 5, Check::Port,
        KindRule::NoFenrowAtN, kNeedsAdapter, CmdSetBootDevice),
    Row("SETALTBOOT", 6, 0, "setAltBoot syntax error",
        {N(), Range(Key::I, 1, 7, "Index out of range", 35), Lun(), W(Key::W0), W(Key::W1)}, 5, Check::PortKind,
        KindRule::NoFenrowAtN, kNeedsAdapter, CmdSetAltBoot),
    Row("SCRIPTWWPN", 4, 0, "scriptWWPN syntax error", {N(), W(Key::W0), W(Key::W1)}, 3, Check::PortKind, KindRule::Any,
        kNeedsAdapter, CmdScriptWwpn),
    Row("SCRIPTWWNN", 4, 0, "scriptWWNN syntax error", {N(), W(Key::W0), W(Key::W1)}, 3, Check::PortKind, KindRule::Any,
        kNeedsAdapter, CmdScriptWwnn),
    Row("SCRIPTVWWPN", 4, 0, "scriptVWWPN syntax error", {N(), W(Key::W0), W(Key::W1)}, 3, Check::PortKind,
        KindRule::Any, kNeedsAdapter, CmdScriptVwwpn),
    Row("SCRIPTVWWNN", 4, 0, "scriptVWWNN syntax error", {N(), W(Key::W0), W(Key::W1)}, 3, Check::PortKind,
        KindRule::Any, kNeedsAdapter, CmdScriptVwwnn),
    Row("READCONFIG", 4, 0, "readconfig syntax error",
        {N(), Range(Key::R, 0, 32, "config region %u value out of range", 5),
         Range(Key::L, 4, kAny, "Byte Length too small", 55)},
        3, Check::PortKind, KindRule::Any, kNeedsAdapter, CmdReadConfig),
    Row("DOWNLOAD", 3, 0, "download syntax error", {N(), Txt(Key::A, kNoInput), Txt(Key::I, kNoInput)}, 2, Check::Entry,
        KindRule::NoFenrowAtN, kModelAfterAdapter, CmdDownload),
    Row("LOADIMAGE", 4, 0, "loadimage syntax error",
        {N(), Txt(Key::I, kNoInput), Pair(Key::T, 1, 225, "Image Type Not Supported", 68)}, 3, Check::None,
        KindRule::NoConvergedNoTorvikFCAtN, kNeedsAdapter, CmdLoadImage),
    Row("READVITESSE", 4, 0, "readvitesse syntax error", {}, 0, Check::None, KindRule::Any, kParsedByHandler,
        CmdReadVitesse),
    Row("RESET", 2, 0, "reset syntax error", {N()}, 1, Check::PortKind, KindRule::Any, kAllowAll | kNeedsAdapter,
        CmdReset),
    Row("WRITEFFV", 0, 3, "writeffv syntax error", {N(), FfvText()}, 2, Check::Entry, KindRule::TorvikFCOrPellan,
        kNeedsAdapter, CmdWriteFfv),
    Row("QZRT918SETMACADR", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, 0, CmdFactoryAddress),
    Row("WRITEWWN", 2, 0, "writewwn syntax error", {N()}, 1, Check::PortKind, KindRule::Any,
        kAllowAll | kRowNotInScript | kNeedsAdapter, CmdWriteWwn),
    Row("PCILOOPBACK", 4, 0, "pciloopback syntax error", {}, 0, Check::None, KindRule::Any, kParsedByHandler,
        CmdPciLoopback),
    Row("DMATEST", 5, 0, "DmaTest syntax error",
        {N(),
         ParamRule{.key = Key::P, .kind = Kind::Text,
                   .rangeText = "Pattern string longer than 8 bytes or shorter than 3 bytes", .rangeCode = 55,
                   .maxLen = 8, .emptyText = "Pattern string longer than 8 bytes or shorter than 3 bytes",
                   .minLen = 3},
         Range(Key::C, 64, 4096, "Byte Count out of range 64 - 4096", 55),
         Range(Key::R, 1, kAny, "No Repeat Count", 55)},
        4, Check::Entry, KindRule::ConvergedNotTorvikCNA, kNeedsAdapter, CmdDmaTest),
    Row("INTLOOPBACK", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, kParsedByHandler, CmdIntLoopback),
    Row("PHYLOOPBACK", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, kParsedByHandler, CmdPhyLoopback),
    Row("MACLOOPBACK", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, kParsedByHandler, CmdMacLoopback),
    Row("EXTLOOPBACK", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, kParsedByHandler, CmdExtLoopback),
    Row("LOGFILE", 2, 0, "logfile syntax error", {}, 0, Check::None, KindRule::Any, kRowScriptOnly | kParsedByHandler,
        CmdLogFile),
    Row("LISTATTR", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, 0, CmdListAttr),
    Row("HBAATTR", 0, 2, "hbaattr syntax error", {N()}, 0, Check::Entry, KindRule::Any,
        kAllowAll | kBoundAfterParams | kNoAdapterMeansAll, CmdHbaAttr),
    Row("LISTFW", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, 0, CmdListFw),
    Row("PCIDATA", 0, 0, nullptr, {N()}, 0, Check::Entry, KindRule::Any, kOne, CmdPciData),
    Row("PCIDATAEXT", 0, 0, nullptr, {N()}, 0, Check::Entry, KindRule::Any, kOne, CmdPciData),
    // Any second word is a syntax error: LISTHBA takes none.
    Row("LISTHBA", 0, 1, "listhba syntax error", {}, 0, Check::None, KindRule::Any, 0, CmdListHba),
    Row("LISTHBAS", 0, 1, "listhba syntax error", {}, 0, Check::None, KindRule::Any, 0, CmdListHba),
    Row("LISTCNA", 0, 2, "listcna syntax error", {}, 0, Check::None, KindRule::Any, 0, CmdListCna),
    Row("LISTWWN", 0, 2, "listwwn syntax error", {N()}, 0, Check::Port, KindRule::Any, kAllowAll | kNoAdapterMeansAll,
        CmdListWwn),
    Row("LISTMAC", 0, 2, "listmac syntax error", {N()}, 0, Check::NicListing, KindRule::Any,
        kAllowAll | kNoAdapterMeansAll, CmdListMac),
    Row("VERSION", 0, 2, "version syntax error", {}, 0, Check::None, KindRule::Any, 0, CmdVersion),
    Row("READBOOTDEVICE", 2, 0, "readbootdevice syntax error", {N()}, 1, Check::PortKind, KindRule::Any, kOne,
        CmdReadBootDevice),
    Row("READALTBOOT", 2, 0, "readaltboot syntax error", {N()}, 1, Check::PortKind, KindRule::Any, kOne, CmdReadAltBoot),
    Row("LISTBOOT", 2, 0, "lisboot syntax error", {N()}, 1, Check::Entry, KindRule::NoFenrowAtN, kOne, CmdListBoot),
    Row("DISABLEBOOTDEVICE", 2, 0, "disableBootDevice syntax error", {N()}, 1, Check::Port, KindRule::Any, kOne,
        CmdDisableBootDevice),
    Row("ENABLEBOOTDEVICE", 2, 0, "enableBootDevice syntax error", {N()}, 1, Check::Port, KindRule::Any, kOne,
        CmdEnableBootDevice),
    Row("READNVLOG", 2, 0, "readNVlog syntax error", {N()}, 1, Check::Port, KindRule::Any, kOne, CmdReadNvLog),
    Row("LISTFFV", 0, 2, "listffv syntax error", {N()}, 1, Check::Entry, KindRule::TorvikFCOrPellan, kOne,
        CmdListFfv),
    Row("LISTREV", 2, 0, "listrev syntax error", {N()}, 1, Check::PortKind, KindRule::Any, kOne, CmdListRev),
    Row("RESTORENVWWN", 0, 0, nullptr, {N()}, 1, Check::PortKind, KindRule::Any, kOne, CmdRestoreNvWwn),
    Row("RESTOREDEFWWN", 0, 0, nullptr, {N()}, 1, Check::PortKind, KindRule::Any, kOne, CmdRestoreDefWwn),
    Row("WRITEVPD", 3, 0, "writeVPD syntax error", {N(), Txt(Key::C, kNoInput)}, 2, Check::PortKind, KindRule::Any,
        kNeedsAdapter, CmdWriteVpd),
    Row("SAVEVPD", 3, 0, "saveVPD syntax error", {N(), Txt(Key::I, "No Output file")}, 2, Check::PortKind,
        KindRule::Any, kNeedsAdapter, CmdSaveVpd),
    Row("SAVEWWN", 3, 0, "saveWWN syntax error", {N(), Txt(Key::C, kNoInput)}, 2, Check::PortKind, KindRule::Any,
        kNeedsAdapter, CmdSaveWwn),
    Row("RESTOREWWN", 3, 0, "restoreWWN syntax error", {N(), Txt(Key::C, kNoInput)}, 2, Check::PortKind,
        KindRule::Any, kNeedsAdapter, CmdRestoreWwn),
    Row("VPD", 2, 0, "vpd syntax error", {N()}, 1, Check::Entry, KindRule::Any, kOne, CmdVpd),
    Row("PERSONALITYINFO", 2, 0, "PersonalityInfo syntax error", {N()}, 1, Check::Entry, KindRule::OrsoloOrQuillet,
        kOne, CmdPersonalityInfo),
    Row("CHANGEPERSONALITY", 3, 0, "changePersonality syntax error", {N(), Txt(Key::P, kNoInput, 19)}, 2, Check::Entry,
        KindRule::OrsoloOrQuillet, kNeedsAdapter, CmdChangePersonality),
    Row("FACTORYDEFAULTS", 2, 0, "factoryDefaults syntax error\n", {N()}, 1, Check::Entry, KindRule::Any,
        kPf | kAllowAll, CmdFactoryDefaults),
    Row("GETBOOTPARAMS", 3, 0, "getbootparams syntax error\n",
        {N(), ParamRule{.key = Key::P, .kind = Kind::Text, .lowerOnly = true, .rangeText = "Invalid Input Value",
                        .rangeCode = 55, .maxLen = 254, .emptyText = kNoInputNl}},
        2, Check::Entry, KindRule::Zandor, kPf, CmdGetBootParams),
    Row("SETDEFBOOTPARAMS", 3, 0, "setdefbootparams syntax error\n",
        {N(), ParamRule{.key = Key::P, .kind = Kind::Text, .lowerOnly = true, .rangeText = "Invalid Input Value",
                        .rangeCode = 55, .maxLen = 254, .emptyText = kNoInputNl}},
        2, Check::Entry, KindRule::Zandor, kPf, CmdSetDefBootParams),
    Row("SCREENDISPLAY", 2, 0, "screendisplay syntax error", {}, 0, Check::None, KindRule::Any,
        kRowScriptOnlyFirst | kParsedByHandler, CmdScreenDisplay),
    Row("DUMP", 2, 0, "dump syntax error", {N()}, 1, Check::Entry, KindRule::Converged, kNeedsAdapter, CmdDump),
    Row("WRITESVMAC", 3, 0, "writesvmac syntax error\n", {N(), M()}, 2, Check::Nic, KindRule::Any, kPf32,
        CmdWriteSvMac),
    Row("RESTOREDEFSVMAC", 2, 0, "restoredefsvmac syntax error\n", {N()}, 1, Check::Nic, KindRule::Any, kPf32,
        CmdRestoreDefSvMac),
    Row("WRITEVLANPROPS", 4, 0, "writevlanprops syntax error\n", {N(), DecLower(Key::I), DecLower(Key::P)}, 3,
        Check::Nic, KindRule::Any, kPf32, CmdWriteVlanProps),
    Row("READVLANPROPS", 2, 0, "readvlanprops syntax error\n", {N()}, 1, Check::Nic, KindRule::Any, kPf32,
        CmdReadVlanProps),
    Row("RESTOREDEFVLANPROPS", 2, 0, "restoredefvlanprops syntax error", {N()}, 1, Check::Nic, KindRule::Any, kPf32,
        CmdRestoreDefVlanProps),
    Row("READMAC", 2, 0, "readmacs syntax error\n", {N()}, 1, Check::Nic, KindRule::Any, kPf32, CmdReadMac),
    Row("NETWORKBOOT", 4, 0, "networkboot syntax error\n",
        {NText("Non-Numeric Input!\n"), PxeType(),
         Range(Key::S, 0, 1, "Invalid network boot setting\n", 55)},
        3, Check::Nic, KindRule::Any, kPf32, CmdNetworkBoot),
    Row("HELP", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, kParsedByHandler, CmdHelp),
    Row("?", 0, 0, nullptr, {}, 0, Check::None, KindRule::Any, kParsedByHandler, CmdHelp),
};

// Adding or removing a row means changing this number too, so a row lost in an edit stops the
// build.
static_assert(std::size(kRows) == 64, "tolvane has 64 command words");

// Every word is unique, so the first match is the only match.
constexpr bool WordsUnique()
{
    for (size_t i = 0; i < std::size(kRows); ++i) {
        // Starting at i + 1 compares each pair once and never a row with itself.
        for (size_t j = i + 1; j < std::size(kRows); ++j) {
            if (kRows[i].word == kRows[j].word) {
                return false;
            }
        }
    }
    return true;
}
// With a word entered twice, FindCommand would return the first row and the second could never be
// reached. The assertion turns that into a build error.
static_assert(WordsUnique());

}  // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it and have nothing to free.
std::span<const CommandRow> CommandRows()
{
    return kRows;
}

// The caller must pass the word in upper case and test the result before using it. An empty word,
// as a script line with a leading blank produces, matches no row and gives null like any unknown
// word. The returned pointer stays valid for the whole run.
const CommandRow* FindCommand(std::string_view word)
{
    for (const CommandRow& row : kRows) {
        if (row.word == word) {
            return &row;
        }
    }
    return nullptr;
}

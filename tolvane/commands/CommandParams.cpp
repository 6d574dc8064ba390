// Reading a command line's parameters by the rules of its table row: keys, numbers with their
// ranges, texts with their lengths, world-wide-name and MAC words. Every refusal writes its message
// and gives its code; nothing is silently replaced by a default.
#include "CommandTable.h"

#include "AdapterClass.h"
#include "CommonCode.h"
#include "Report.h"
#include "TolvaneErrorCodes.h"

#include <cctype>
#include <cstring>
#include <string>

using namespace tolvane_code;

namespace {

// Turns the words of a command line into a ParsedParams record under the rules of one CommandRow.
// ParseParameters offers each word after the command word to the row's rules, cuts the value out
// behind the key and passes it to the parser of the rule's kind, which either stores it or prints
// a message and returns a code. The first refusal ends the parsing, with the values read before it
// left in the record. When the words are used up, the number of accepted values is held against
// the row's minimum and the row's own combination check, if it has one, decides last.
struct KeySpelling {
    const char* lower;
    const char* upper;
    // True: the word must open with the key. False: the key may stand anywhere in it.
    bool mustStart;
    size_t valueAt;  // index of the value's first character
};

// Indexed by the Key value, so the entries must stand in the order of the enum. The assertion
// below compares only the number of entries and does not notice two that are swapped.
constexpr KeySpelling kSpelling[] = {
    {"n=", "N=", false, 2}, {"r=", "R=", false, 2}, {"s=", "S=", false, 2}, {"l=", "L=", false, 2},
    {"t=", "T=", false, 2}, {"i=", "I=", false, 2}, {"a=", "A=", false, 2}, {"c=", "C=", false, 2},
    {"p=", "P=", false, 2}, {"o=", "O=", false, 2}, {"w0=", "W0=", true, 3}, {"w1=", "W1=", true, 3},
    {"m=", "M=", true, 2},
};
static_assert(std::size(kSpelling) == static_cast<size_t>(Key::Count));

bool WordHasKey(std::string_view word, const ParamRule& rule)
{
    const KeySpelling& k = kSpelling[static_cast<size_t>(rule.key)];
    auto found = [&](const char* key) {
        return k.mustStart ? word.starts_with(key) : word.find(key) != std::string_view::npos;
    };
    // Only the two listed spellings count, and lowerOnly drops the second: with it, P=x is not
    // seen as p= at all.
    return found(k.lower) || (!rule.lowerOnly && found(k.upper));
}

std::string_view ValueOf(std::string_view word, const ParamRule& rule)
{
    size_t at = kSpelling[static_cast<size_t>(rule.key)].valueAt;
    // substr throws when its start lies past the end, hence the test. A bare "n=" gives an empty
    // value, which the parsers then refuse.
    return word.size() > at ? word.substr(at) : std::string_view{};
}

// Rows with this flag get several of the messages below with a line end, the others without.
bool Printf(const CommandRow& row)
{
    return (row.flags & kPrintfVariants) != 0;
}

uint32_t NonNumeric(const CommandRow& row, const ParamRule& rule)
{
    if (rule.nonNumericText != nullptr) {
        Report("%s", rule.nonNumericText);
    } else {
        Report("%s", Printf(row) ? "Non-Numeric Input\n" : "Non-Numeric Input");
    }
    return kNonNumeric;
}

// The converged and family refusals that the n= word of some rows makes at once.
bool RefusedAtN(KindRule kinds, uint32_t index)
{
    // Only these three rules are decided while the n= word is read; a row with another rule passes
    // here.
    switch (kinds) {
    case KindRule::NoFenrowAtN:
        return isFenrow(index) != 0;
    case KindRule::NoConvergedNoFenrowAtN:
        return isHBATypeStrandcore(index) != 0 || isFenrow(index) != 0;
    case KindRule::NoConvergedNoTorvikFCAtN:
        return isHBATypeStrandcore(index) != 0 || isTorvikFC(index) != 0;
    default:
        return false;
    }
}

// A number too large for any field is refused as typed, never shown saturated.
uint32_t TooLarge(const CommandRow& row, std::string_view value)
{
    // A string_view need not end in a NUL, so the length goes along as the precision, which must
    // be an int.
    Report(Printf(row) ? "Value out of range: %.*s\n" : "Value out of range: %.*s", static_cast<int>(value.size()),
           value.data());
    return kBadValue;
}

uint32_t ParseAdapter(const CommandRow& row, const ParamRule& rule, std::string_view value, ParsedParams& out)
{
    // Only the start is compared, so "allx" means all as well, while "All" falls through to the
    // number test and is refused.
    if (value.starts_with("all") || value.starts_with("ALL")) {
        if ((row.flags & kAllowAll) == 0) {
            Report("%s\n", "Command does not support All Adapters option");
            return kNoAllOption;
        }
        out.all = true;
        return kOk;
    }
    std::optional<uint32_t> number = ParseDecimal(value);
    if (!number) {
        return NonNumeric(row, rule);
    }
    // ParseDecimal saturates instead of failing, so the size has to be asked for separately, and
    // only once the text is known to be all digits.
    if (DecimalTooLarge(value)) {
        return TooLarge(row, value);
    }
    // A later n= with a number overrides an earlier n=all on the same line.
    out.all = false;
    out.adapterNumber = *number;
    // The command line counts adapters from 1, the adapter queries from 0: n=1 asks about index 0.
    if (RefusedAtN(row.kinds, *number - 1)) {
        PrintThree("Command not supported on Adapter Number: %u\n", *number);
        return kNotSupported;
    }
    return kOk;
}

uint32_t ParseNumber(const CommandRow& row, const ParamRule& rule, std::string_view value, ParsedParams& out)
{
    std::optional<uint32_t> number = ParseDecimal(value);
    if (!number) {
        return NonNumeric(row, rule);
    }
    if (DecimalTooLarge(value)) {
        return TooLarge(row, value);
    }
    // A rule with both bounds 0 has no range, and any 32-bit number passes. With pairOnly the
    // bounds are the two permitted values: for 1 and 225, 2 is refused.
    bool ranged = rule.lo != 0 || rule.hi != 0;
    bool inside = rule.pairOnly ? (*number == rule.lo || *number == rule.hi)
                                : (*number >= rule.lo && *number <= rule.hi);
    if (ranged && !inside) {
        // The range text is itself the format, with the typed number as its only argument. It may
        // hold one %u or none, and a rule with a range must have such a text.
        Report(rule.rangeText, *number);
        return rule.rangeCode;
    }
    out.number[static_cast<size_t>(rule.key)] = *number;
    return kOk;
}

uint32_t ParseText(const ParamRule& rule, std::string_view value, ParsedParams& out)
{
    if (value.empty()) {
        Report("%s", rule.emptyText != nullptr ? rule.emptyText : "No Input Parameters");
        return kBadValue;
    }
    // accepts takes a C string, so the value is copied to give it a terminator.
    std::string text(value);
    if (value.size() > rule.maxLen || value.size() < rule.minLen ||
        (rule.accepts != nullptr && rule.accepts(text.c_str()) == 0)) {
        Report("%s", rule.rangeText != nullptr ? rule.rangeText : "Invalid Input Value");
        return rule.rangeCode != 0 ? rule.rangeCode : kBadValue;
    }
    out.text[static_cast<size_t>(rule.key)] = std::move(text);
    return kOk;
}

// w0= and w1=: exactly eight hexadecimal digits, upper-cased in the word table as they are checked.
uint32_t ParseWwnWord(const CommandRow& row, const ParamRule& rule, char* word, ParsedParams& out)
{
    // Works on the word itself and not on a view, because IsHexNumeric changes its letters in
    // place.
    char* value = word + kSpelling[static_cast<size_t>(rule.key)].valueAt;
    size_t len = std::strlen(value);
    while (len > 0 && (value[len - 1] == '\n' || value[len - 1] == '\r')) {
        --len;
    }
    if (len < 8) {
        Report("%s", "Input for WWN too short");
        return kSyntax;
    }
    if (len > 8) {
        Report("%s", "Input for WWN too long");
        return kSyntax;
    }
    if (!IsHexNumeric(value)) {
        return NonNumeric(row, rule);
    }
    // Eight hexadecimal digits fill exactly 32 bits, so this cannot overflow: w0=10000000 stores
    // 0x10000000.
    out.number[static_cast<size_t>(rule.key)] = static_cast<uint32_t>(std::strtoul(std::string(value, 8).c_str(), nullptr, 16));
    return kOk;
}

uint32_t ParseMac(const CommandRow& row, const ParamRule& rule, char* word, ParsedParams& out)
{
    char* value = word + kSpelling[static_cast<size_t>(rule.key)].valueAt;
    size_t len = std::strlen(value);
    if (len < 12) {
        Report("%s", "Input for MAC too short\n");
        return kSyntax;
    }
    if (len > 12) {
        Report("%s", "Input for MAC too long\n");
        return kSyntax;
    }
    if (!IsHexNumeric(value)) {
        return NonNumeric(row, rule);
    }
    // The first 4 digits go to macHigh and the other 8 to macLow: m=020000112233 gives 0x0200 and
    // 0x00112233.
    std::string digits(value, 12);
    out.macHigh = static_cast<uint32_t>(std::strtoul(digits.substr(0, 4).c_str(), nullptr, 16));
    out.macLow = static_cast<uint32_t>(std::strtoul(digits.substr(4).c_str(), nullptr, 16));
    return kOk;
}

}  // namespace

// Accepts digits only: an empty text, a sign or a blank gives no value. A number above 4294967295
// still gives one, the saturated maximum, and DecimalTooLarge tells the two apart.
std::optional<uint32_t> ParseDecimal(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Cannot overflow 64 bits, since value is at most 4294967295 before each step.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            value = UINT32_MAX;  // saturate: still far outside every list and range
        }
    }
    return static_cast<uint32_t>(value);
}

bool DecimalTooLarge(std::string_view text)
{
    size_t first = text.find_first_not_of('0');
    if (first == std::string_view::npos) {
        return false;
    }
    std::string_view digits = text.substr(first);
    // Without leading zeros, two texts of ten digits compare as their numbers do: "4294967295"
    // fits, "4294967296" does not. A text with a non-digit is not called too large; the number
    // test refuses it.
    return ParseDecimal(digits).has_value() && (digits.size() > 10 || (digits.size() == 10 && digits > "4294967295"));
}

uint32_t ParseParameters(const CommandRow& row, std::span<char[256]> words, int wordCount, ParsedParams& out)
{
    // With kWord1Only, words after the first parameter are not even looked at.
    int last = (row.flags & kWord1Only) != 0 ? std::min(wordCount, 2) : wordCount;
    for (int w = 1; w < last && static_cast<size_t>(w) < words.size(); ++w) {
        char* word = words[w];
        for (uint8_t p = 0; p < row.paramCount; ++p) {
            const ParamRule& rule = row.params[p];
            // A word that fits no rule is passed over silently; it shows only when the count falls
            // short of minParams.
            if (!WordHasKey(word, rule)) {
                continue;
            }
            std::string_view value = ValueOf(word, rule);
            uint32_t code = kOk;
            switch (rule.kind) {
            case Kind::Adapter:
                code = ParseAdapter(row, rule, value, out);
                break;
            case Kind::Decimal:
                code = ParseNumber(row, rule, value, out);
                break;
            case Kind::Text:
                code = ParseText(rule, value, out);
                break;
            case Kind::Hex8:
                code = ParseWwnWord(row, rule, word, out);
                break;
            case Kind::Mac12:
                code = ParseMac(row, rule, word, out);
                break;
            }
            if (code != kOk) {
                return code;
            }
            out.has[static_cast<size_t>(rule.key)] = true;
            // Counts accepted values, not different keys: n=1 n=2 counts two, and the later one
            // stays. The count is only added to here, so the caller must pass a fresh record.
            ++out.count;
        }
    }
    if (out.count < row.minParams) {
        Report("%s", Printf(row) ? "Incorrect Input Symbols\n" : "Incorrect Input Symbols");
        return kMissingParameters;
    }
    return row.checkCombination != nullptr ? row.checkCombination(out) : kOk;
}

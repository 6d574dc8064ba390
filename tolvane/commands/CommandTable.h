// tolvane's command words: one constexpr row per word with its word-count bound, parameter rules,
// adapter check and handler. The dispatcher (Dispatcher.cpp) reads only this table.
#ifndef TOLVANE_COMMAND_TABLE_H
#define TOLVANE_COMMAND_TABLE_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Parameter keys. The one-letter keys are found anywhere in a word; w0=, w1= and m= must start it.
enum class Key : uint8_t { N, R, S, L, T, I, A, C, P, O, W0, W1, M, Count };

enum class Kind : uint8_t {
    Adapter,  // n=: decimal adapter number, or "all" where the row accepts it
    Decimal,  // decimal number, optionally range-checked
    Text,     // text, non-empty, bounded length
    Hex8,     // one 32-bit world-wide-name word: exactly eight hexadecimal digits
    Mac12,    // a MAC address: exactly twelve hexadecimal digits
};

struct ParamRule {
    Key key;
    Kind kind;
    bool lowerOnly = false;            // only the lower-case key counts
    uint32_t lo = 0;                   // Decimal: accepted range (both 0: any value)
    uint32_t hi = 0;
    const char* rangeText = nullptr;   // Decimal out of range / Text too long: message (may take the value)
    uint16_t rangeCode = 0;
    uint16_t maxLen = 255;             // Text: longest accepted value
    const char* emptyText = nullptr;   // Text: message for an empty value (with 55)
    uint16_t minLen = 0;               // Text: shortest accepted value (else rangeText)
    bool pairOnly = false;             // Decimal: only lo or hi, nothing between
    const char* nonNumericText = nullptr;  // replaces the row's "Non-Numeric Input" text
    int (*accepts)(const char*) = nullptr; // Text: the form the value must have (else rangeText)
};

// Adapter checks applied after the parameters.
enum class Check : uint8_t {
    None,
    Port,          // an FC-driver port: "Invalid Adapter Number: %d", 1
    PortKind,      // as Port; a converged function gets 71
    Entry,         // any entry of the adapter list
    Nic,           // a converged NIC function (32-bit index)
    NicListing,    // LISTMAC: the entry must be a converged NIC function, else 1
};

// Kinds a row accepts, tested after the adapter check (or at n= for the refusals marked AtN).
enum class KindRule : uint8_t {
    Any,
    NoFenrowAtN,                 // n= refuses the Fenrow board
    NoConvergedNoFenrowAtN,      // n= refuses converged functions and the Fenrow board
    NoConvergedNoTorvikFCAtN,    // n= refuses converged functions and Torvik FC ports
    TorvikFCOrPellan,
    OrsoloOrQuillet,
    ConvergedNotTorvikCNA,
    Converged,
    Zandor,
};

enum RowFlag : uint16_t {
    kWord1Only = 1 << 0,        // parameters only from word 1
    kAllowAll = 1 << 1,         // n=all accepted
    kIndex32 = 1 << 2,          // adapter index computed with 32 bits (MAC, VLAN, network boot)
    kPrintfVariants = 1 << 3,   // the generic messages end in a line feed and go through PrintThree
    kRowScriptOnly = 1 << 4,       // refused outside a script (after the word count)
    kRowScriptOnlyFirst = 1 << 5,  // refused outside a script before anything else
    kRowNotInScript = 1 << 6,      // refused inside a script
    kBoundAfterParams = 1 << 7, // the word-count bound is checked after the parameters
    kNoAdapterMeansAll = 1 << 8,// without n= the command acts on every entry
    kParsedByHandler = 1 << 9,  // the handler reads the word table itself
    kNeedsAdapter = 1 << 10,    // the command acts on one named adapter: refuse when none was given
    kModelAfterAdapter = 1 << 11,  // an a= word after the last n= word names a model: no adapter is checked
};

struct CommandContext;
struct ParsedParams;
using Handler = uint32_t (*)(CommandContext&);

struct CommandRow {
    std::string_view word;         // upper-case keyword
    uint8_t minWords;              // word count bound, keyword included (0: none)
    uint8_t maxWords;              // (0: none)
    const char* syntaxText;        // shown outside the bound, with 27
    std::array<ParamRule, 5> params;
    uint8_t paramCount;
    uint8_t minParams;
    Check check;
    KindRule kinds;
    uint16_t flags;
    Handler handler;               // does the word's work once its parameters and adapter are checked
    // Rules between the parameters (which ones go together), checked before the adapter: 0 or the
    // code of the refusal after its message was written.
    uint32_t (*checkCombination)(const ParsedParams&) = nullptr;
};

// What the parameters of one line gave.
struct ParsedParams {
    std::array<bool, static_cast<size_t>(Key::Count)> has{};
    std::array<uint32_t, static_cast<size_t>(Key::Count)> number{};
    std::array<std::string, static_cast<size_t>(Key::Count)> text{};
    unsigned count = 0;            // recognised parameters
    bool all = false;              // n=all
    uint32_t adapterNumber = 0;    // as typed (1-based); saturates far above any list
    uint32_t macHigh = 0;          // m=: first four digits
    uint32_t macLow = 0;           // m=: last eight digits

    bool Has(Key k) const { return has[static_cast<size_t>(k)]; }
    uint32_t Number(Key k) const { return number[static_cast<size_t>(k)]; }
    const std::string& Text(Key k) const { return text[static_cast<size_t>(k)]; }
};

struct CommandContext {
    const CommandRow& row;
    int wordCount;
    ParsedParams params;
    uint32_t index = 0;            // 0-based adapter index when an adapter was named
    bool hasAdapter = false;
};

// The table, in dispatch order.
std::span<const CommandRow> CommandRows();
// The row of a command word (already upper-cased), compared exactly; nullptr for an unknown word.
const CommandRow* FindCommand(std::string_view word);

// Reads the parameters of `words` (word 0 the command word) by the row's rules. 0, or the code of
// the first refusal after its message was written.
uint32_t ParseParameters(const CommandRow& row, std::span<char[256]> words, int wordCount, ParsedParams& out);

// The value of a decimal text: empty or non-digit texts give nullopt; values past 32 bits saturate.
std::optional<uint32_t> ParseDecimal(std::string_view text);
// A text of digits only whose value does not fit 32 bits.
bool DecimalTooLarge(std::string_view text);

#endif

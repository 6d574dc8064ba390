// Pattern, Matcher: a small regular-expression kit for the kit's query lines and the release files.
//
// Supported: literals, ".", "\w \W \d \D \s \S", escaped punctuation, classes "[...]" (ranges, negation,
// the escapes above), groups "(...)" (capturing) and "(?:...)", alternation "|", the greedy quantifiers
// "* + ? {n} {n,} {n,m}", and the anchors "^ $". Matching is leftmost-greedy like Perl's, by a
// backtracker that never visits the same (instruction, position) pair twice, so time and memory are
// bounded by pattern size times text length whatever the text holds. Texts longer than kMaxText bytes
// never match, nor does a text for which the work would exceed a fixed bound.
#ifndef SELKRAN_PATTERN_H
#define SELKRAN_PATTERN_H

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Pattern {
public:
    enum Flag : unsigned {
        kNone = 0,
        kCaseInsensitive = 1u << 0,  // ASCII letters only
        kDotAll = 1u << 1,           // "." also matches a line feed
        kMultiline = 1u << 2,        // "^" and "$" also match at line feeds inside the text
    };

    static constexpr std::size_t kMaxText = 64 * 1024;

    // Compiles an expression; on a syntax error returns nothing and, when error is given, says why.
    static std::optional<Pattern> Compile(std::string_view expr, unsigned flags = kNone,
                                          std::string* error = nullptr);

    int GroupCount() const { return groups_; }
    unsigned Flags() const { return flags_; }

private:
    friend class Matcher;
    friend class PatternCompiler;

    enum class Op : unsigned char { Char, Any, Class, Split, Jmp, Save, Bol, Eol, Match };
    struct Inst {
        Op op = Op::Match;
        unsigned char ch = 0;
        int x = 0;  // Split: preferred branch; Jmp: target; Save: slot; Class: class index
        int y = 0;  // Split: other branch
    };

    Pattern() = default;

    std::vector<Inst> prog_;
    std::vector<std::bitset<256>> classes_;
    int groups_ = 0;
    unsigned flags_ = kNone;
};

class Matcher {
public:
    // The matcher keeps a view of the text: the text must outlive it.
    Matcher(const Pattern& pattern, std::string_view text);

    // True when the whole text matches; the groups are then readable.
    bool Matches();

    // Text of group n (0 is the whole match); empty when the group took no part or there was no match.
    std::string Group(int n) const;
    bool GroupMatched(int n) const;

private:
    const Pattern& pattern_;
    std::string_view text_;
    std::vector<int> caps_;
    bool matched_ = false;
};

#endif

// Pattern, Matcher: compiler (expression -> small instruction program) and bounded backtracking matcher.
#include "Pattern.h"

#include <cstdint>
#include <utility>

namespace {

// Translates a regular expression into a list of simple instructions and runs them against a text
// with an explicit stack. PatternCompiler first parses the expression into a Node tree, then walks
// the tree to append instructions and character classes to the Pattern that Compile returns.
// Matcher executes that program: a Split leaves one path on the stack and follows the other, and a
// visited bit for each instruction and position keeps repeated work and endless loops out. Matches
// has to succeed before GroupMatched or Group can report anything.
constexpr int kMaxDepth = 64;       // nesting of groups
constexpr int kMaxRepeat = 1000;    // bound of {n,m}
// Counted in instructions. Counted repeats copy their body, so nested ones such as (a{1000}){1000}
// would otherwise grow to a million.
constexpr std::size_t kMaxProg = 20000;

// One tree node for all kinds; which fields count depends on kind. Char uses ch, Class uses cls as
// an index into the pattern's class list, Group and Repeat hold their body in kids[0], Cat and Alt
// hold any number of kids.
struct Node {
    enum Kind { Empty, Char, Any, Class, Bol, Eol, Cat, Alt, Group, Repeat } kind = Empty;
    unsigned char ch = 0;
    int cls = 0;
    int group = -1;  // Group: capture number, -1 for (?:...)
    int min = 0;
    int max = 0;  // -1: no upper bound
    std::vector<Node> kids;
};

bool IsWord(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::bitset<256> ClassOf(bool (*pred)(unsigned char), bool negate) {
    std::bitset<256> set;
    for (int c = 0; c < 256; ++c) {
        // Comparing with negate inverts the predicate when negate is true, so \W is built from the
        // same test as \w.
        set[c] = pred(static_cast<unsigned char>(c)) != negate;
    }
    return set;
}

// If either case of an ASCII letter is in the set, both are afterwards; other bytes stay as they
// are.
std::bitset<256> FoldCase(std::bitset<256> set) {
    for (int c = 'a'; c <= 'z'; ++c) {
        const int u = c - 'a' + 'A';
        if (set[c] || set[u]) {
            set[c] = true;
            set[u] = true;
        }
    }
    return set;
}

}  // namespace

class PatternCompiler {
public:
    PatternCompiler(std::string_view expr, unsigned flags, Pattern& out)
        : expr_(expr), flags_(flags), out_(out) {}

    bool Run(std::string* error) {
        Node root;
        if (!ParseAlt(root, 0)) {
            return Fail(error);
        }
        // Parsing at the top level stops early only at a ')', since '|' is consumed by ParseAlt
        // and the rest by ParseCat.
        if (pos_ != expr_.size()) {
            error_ = "unbalanced ')'";
            return Fail(error);
        }
        // Group 0 is the whole match.
        Emit({Pattern::Op::Save, 0, 0, 0});
        if (!EmitNode(root)) {
            return Fail(error);
        }
        Emit({Pattern::Op::Save, 0, 1, 0});
        Emit({Pattern::Op::Match, 0, 0, 0});
        // EmitNode tests the size only on entry, so the last instructions added are counted here.
        if (out_.prog_.size() > kMaxProg) {
            error_ = "expression too large";
            return Fail(error);
        }
        out_.groups_ = groups_;
        out_.flags_ = flags_;
        return true;
    }

private:
    bool Fail(std::string* error) {
        if (error != nullptr) {
            *error = error_.empty() ? "invalid expression" : error_;
        }
        return false;
    }

    bool AtEnd() const { return pos_ >= expr_.size(); }
    // Needs a character to be left; callers test AtEnd first.
    char Peek() const { return expr_[pos_]; }

    // Returns the index that a Class instruction carries. Case folding happens here, so the
    // matcher needs no case handling of its own.
    int AddClass(std::bitset<256> set) {
        if ((flags_ & Pattern::kCaseInsensitive) != 0) {
            set = FoldCase(set);
        }
        out_.classes_.push_back(set);
        return static_cast<int>(out_.classes_.size() - 1);
    }

    bool ParseAlt(Node& node, int depth) {
        // The outermost level is 0, so 64 nested groups pass and the 65th is refused, which bounds
        // the recursion through groups.
        if (depth > kMaxDepth) {
            error_ = "nesting too deep";
            return false;
        }
        Node first;
        if (!ParseCat(first, depth)) {
            return false;
        }
        // Without a '|' the sequence is passed up directly and no Alt node is made.
        if (AtEnd() || Peek() != '|') {
            node = std::move(first);
            return true;
        }
        node = Node{};
        node.kind = Node::Alt;
        node.kids.push_back(std::move(first));
        while (!AtEnd() && Peek() == '|') {
            ++pos_;
            Node next;
            if (!ParseCat(next, depth)) {
                return false;
            }
            node.kids.push_back(std::move(next));
        }
        return true;
    }

    bool ParseCat(Node& node, int depth) {
        node = Node{};
        node.kind = Node::Cat;
        // Stops at '|' or ')' without consuming it; the caller decides what it means. An empty
        // sequence is valid and matches empty text, as the second branch of "a|" does.
        while (!AtEnd() && Peek() != '|' && Peek() != ')') {
            Node atom;
            if (!ParseAtom(atom, depth)) {
                return false;
            }
            if (!ParseQuantifier(atom)) {
                return false;
            }
            node.kids.push_back(std::move(atom));
        }
        return true;
    }

    bool ParseNumber(int& value) {
        if (AtEnd() || !IsDigit(static_cast<unsigned char>(Peek()))) {
            return false;
        }
        value = 0;
        while (!AtEnd() && IsDigit(static_cast<unsigned char>(Peek()))) {
            value = value * 10 + (Peek() - '0');
            // Tested after every digit, so a long number is refused long before it could overflow
            // an int.
            if (value > kMaxRepeat) {
                return false;
            }
            ++pos_;
        }
        return true;
    }

    bool ParseQuantifier(Node& atom) {
        // Loops because quantifiers may be stacked, each wrapping the result so far. "a+?" is thus
        // an optional "a+", not a lazy repeat.
        while (!AtEnd()) {
            int min = 0;
            int max = 0;
            const char c = Peek();
            if (c == '*') {
                min = 0, max = -1, ++pos_;
            } else if (c == '+') {
                min = 1, max = -1, ++pos_;
            } else if (c == '?') {
                min = 0, max = 1, ++pos_;
            } else if (c == '{') {
                ++pos_;
                // The lower bound is required: "{,5}" is an error.
                if (!ParseNumber(min)) {
                    error_ = "bad repetition count";
                    return false;
                }
                max = min;
                if (!AtEnd() && Peek() == ',') {
                    ++pos_;
                    // Stays -1, meaning no upper bound, when '}' follows the comma directly:
                    // "{3,}" is three or more, while "{3}" leaves max equal to min.
                    max = -1;
                    if (!AtEnd() && Peek() != '}' && !ParseNumber(max)) {
                        error_ = "bad repetition count";
                        return false;
                    }
                }
                if (AtEnd() || Peek() != '}' || (max >= 0 && max < min)) {
                    error_ = "bad repetition count";
                    return false;
                }
                ++pos_;
            } else {
                return true;
            }
            // Anchors take up no text, so repeating them is refused.
            if (atom.kind == Node::Bol || atom.kind == Node::Eol || atom.kind == Node::Empty) {
                error_ = "nothing to repeat";
                return false;
            }
            Node rep;
            rep.kind = Node::Repeat;
            rep.min = min;
            rep.max = max;
            // The atom is moved into the new node before that node takes its place.
            rep.kids.push_back(std::move(atom));
            atom = std::move(rep);
        }
        return true;
    }

    // An escape after '\' (already consumed): a class (\w ...) or one literal byte.
    bool ParseEscape(bool& isClass, std::bitset<256>& set, unsigned char& ch) {
        if (AtEnd()) {
            error_ = "trailing '\\'";
            return false;
        }
        const unsigned char c = static_cast<unsigned char>(expr_[pos_++]);
        isClass = true;
        switch (c) {
        case 'w': set = ClassOf(IsWord, false); return true;
        case 'W': set = ClassOf(IsWord, true); return true;
        case 'd': set = ClassOf(IsDigit, false); return true;
        case 'D': set = ClassOf(IsDigit, true); return true;
        case 's': set = ClassOf(IsSpace, false); return true;
        case 'S': set = ClassOf(IsSpace, true); return true;
        default: break;
        }
        isClass = false;
        switch (c) {
        case 'n': ch = '\n'; return true;
        case 't': ch = '\t'; return true;
        case 'r': ch = '\r'; return true;
        default: break;
        }
        // Refuses unknown letters, digits and '_', so "\b" or "\1" gives an error and is not read
        // as a plain character. Escaped punctuation stands for itself.
        if (IsWord(c)) {
            error_ = "unsupported escape";
            return false;
        }
        ch = c;
        return true;
    }

    bool ParseClass(Node& node) {
        std::bitset<256> set;
        bool negate = false;
        if (!AtEnd() && Peek() == '^') {
            negate = true;
            ++pos_;
        }
        bool first = true;
        while (true) {
            if (AtEnd()) {
                error_ = "missing ']'";
                return false;
            }
            // A ']' in first place, also after '^', is an ordinary member: "[]a]" holds ']' and
            // 'a'.
            if (Peek() == ']' && !first) {
                ++pos_;
                break;
            }
            first = false;
            unsigned char lo = static_cast<unsigned char>(expr_[pos_++]);
            if (lo == '\\') {
                bool isClass = false;
                std::bitset<256> esc;
                if (!ParseEscape(isClass, esc, lo)) {
                    return false;
                }
                if (isClass) {
                    set |= esc;
                    // A class such as \d cannot start a range, so the range test below is skipped.
                    continue;
                }
            }
            // A '-' directly before the closing ']' is literal: "[a-]" holds 'a' and '-'.
            if (pos_ + 1 < expr_.size() && Peek() == '-' && expr_[pos_ + 1] != ']') {
                ++pos_;
                unsigned char hi = static_cast<unsigned char>(expr_[pos_++]);
                if (hi == '\\') {
                    bool isClass = false;
                    std::bitset<256> esc;
                    // The upper end must be a single byte; "[a-\d]" is refused.
                    if (!ParseEscape(isClass, esc, hi) || isClass) {
                        error_ = "bad class range";
                        return false;
                    }
                }
                if (hi < lo) {
                    error_ = "bad class range";
                    return false;
                }
                // The counter is an int, because an unsigned char could never pass an upper end of
                // 255 and the loop would not finish.
                for (int c = lo; c <= hi; ++c) {
                    set[c] = true;
                }
            } else {
                set[lo] = true;
            }
        }
        if (negate) {
            set.flip();
        }
        node.kind = Node::Class;
        node.cls = AddClass(set);
        return true;
    }

    bool ParseAtom(Node& node, int depth) {
        // Consumes a character unchecked; ParseCat calls this only when one is left.
        const unsigned char c = static_cast<unsigned char>(expr_[pos_++]);
        switch (c) {
        case '(': {
            int group = -1;
            if (pos_ + 1 < expr_.size() && Peek() == '?' && expr_[pos_ + 1] == ':') {
                pos_ += 2;
            } else if (!AtEnd() && Peek() == '?') {
                error_ = "unsupported group";
                return false;
            } else {
                // Numbered before the body is parsed, so groups count by their opening
                // parenthesis: in "(a(b))(c)" the numbers are 1, 2 and 3.
                group = ++groups_;
            }
            Node body;
            if (!ParseAlt(body, depth + 1)) {
                return false;
            }
            if (AtEnd() || Peek() != ')') {
                error_ = "missing ')'";
                return false;
            }
            ++pos_;
            node.kind = Node::Group;
            node.group = group;
            node.kids.push_back(std::move(body));
            return true;
        }
        case '[':
            return ParseClass(node);
        case '.':
            node.kind = Node::Any;
            return true;
        case '^':
            node.kind = Node::Bol;
            return true;
        case '$':
            node.kind = Node::Eol;
            return true;
        case '*':
        case '+':
        case '?':
        case '{':
            // A quantifier reaches this point only with no atom before it, as at the start of an
            // expression or after '(' or '|'.
            error_ = "nothing to repeat";
            return false;
        case '\\': {
            bool isClass = false;
            std::bitset<256> set;
            unsigned char ch = 0;
            if (!ParseEscape(isClass, set, ch)) {
                return false;
            }
            if (isClass) {
                node.kind = Node::Class;
                node.cls = AddClass(set);
            } else {
                node.kind = Node::Char;
                node.ch = ch;
            }
            return true;
        }
        default:
            node.kind = Node::Char;
            node.ch = c;
            return true;
        }
    }

    int Emit(Pattern::Inst inst) {
        out_.prog_.push_back(inst);
        return static_cast<int>(out_.prog_.size() - 1);
    }
    // The index the next instruction will get, used as a jump target.
    int Here() const { return static_cast<int>(out_.prog_.size()); }

    bool EmitNode(const Node& node) {
        // Checked at every node, so copying a repeated body stops soon after the limit is passed.
        if (out_.prog_.size() > kMaxProg) {
            error_ = "expression too large";
            return false;
        }
        using Op = Pattern::Op;
        switch (node.kind) {
        case Node::Empty:
            return true;
        case Node::Char: {
            const unsigned char c = node.ch;
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter && (flags_ & Pattern::kCaseInsensitive) != 0) {
                std::bitset<256> set;
                set[c] = true;
                // Under case folding a letter becomes a class, which AddClass widens to both
                // cases.
                Emit({Op::Class, 0, AddClass(set), 0});
            } else {
                Emit({Op::Char, c, 0, 0});
            }
            return true;
        }
        case Node::Any:
            Emit({Op::Any, 0, 0, 0});
            return true;
        case Node::Class:
            Emit({Op::Class, 0, node.cls, 0});
            return true;
        case Node::Bol:
            Emit({Op::Bol, 0, 0, 0});
            return true;
        case Node::Eol:
            Emit({Op::Eol, 0, 0, 0});
            return true;
        case Node::Cat:
            for (const Node& kid : node.kids) {
                if (!EmitNode(kid)) {
                    return false;
                }
            }
            return true;
        case Node::Alt: {
            std::vector<int> jumps;
            for (std::size_t i = 0; i < node.kids.size(); ++i) {
                const bool last = i + 1 == node.kids.size();
                int split = -1;
                if (!last) {
                    split = Emit({Op::Split, 0, 0, 0});
                    // Instructions are patched by index, not through a kept reference, because
                    // appending may move the vector.
                    out_.prog_[split].x = Here();
                }
                if (!EmitNode(node.kids[i])) {
                    return false;
                }
                if (!last) {
                    jumps.push_back(Emit({Op::Jmp, 0, 0, 0}));
                    // Set after the jump, so a failed branch resumes at the next one. For "ab|c"
                    // the split at 1 has x = 2 and y = 5, and the jump at 4 goes to 6.
                    out_.prog_[split].y = Here();
                }
            }
            // Only after the last branch is the common end known, so the jumps are filled in here.
            for (int j : jumps) {
                out_.prog_[j].x = Here();
            }
            return true;
        }
        case Node::Group:
            if (node.group >= 0) {
                // Group n uses slots 2n and 2n + 1 for start and end. In a repeated group every
                // copy writes the same slots, so the last pass remains.
                Emit({Op::Save, 0, 2 * node.group, 0});
            }
            if (!EmitNode(node.kids[0])) {
                return false;
            }
            if (node.group >= 0) {
                Emit({Op::Save, 0, 2 * node.group + 1, 0});
            }
            return true;
        case Node::Repeat: {
            const Node& body = node.kids[0];
            // The required passes are written out as plain copies of the body.
            for (int i = 0; i < node.min; ++i) {
                if (!EmitNode(body)) {
                    return false;
                }
            }
            if (node.max < 0) {
                // loop: split(body, out); body; jmp loop
                const int loop = Emit({Op::Split, 0, 0, 0});
                // x enters the body and y leaves the loop. As x is tried first, the repeat is
                // greedy.
                out_.prog_[loop].x = Here();
                if (!EmitNode(body)) {
                    return false;
                }
                Emit({Op::Jmp, 0, loop, 0});
                out_.prog_[loop].y = Here();
                return true;
            }
            // Optional copies: each may be skipped straight to the end (nested greedy form).
            std::vector<int> splits;
            // One split for each pass beyond the minimum: "a{2,4}" becomes two plain 'a' and then
            // two times a split and an 'a', with both splits leading to the same end.
            for (int i = node.min; i < node.max; ++i) {
                const int split = Emit({Op::Split, 0, 0, 0});
                out_.prog_[split].x = Here();
                splits.push_back(split);
                if (!EmitNode(body)) {
                    return false;
                }
            }
            for (int s : splits) {
                out_.prog_[s].y = Here();
            }
            return true;
        }
        }
        return false;
    }

    std::string_view expr_;
    unsigned flags_;
    Pattern& out_;
    std::size_t pos_ = 0;
    int groups_ = 0;
    std::string error_;
};

// The compiler writes straight into the new pattern, which is dropped when compilation fails;
// error, if given, then holds the reason.
std::optional<Pattern> Pattern::Compile(std::string_view expr, unsigned flags, std::string* error) {
    Pattern pattern;
    PatternCompiler compiler(expr, flags, pattern);
    if (!compiler.Run(error)) {
        return std::nullopt;
    }
    return pattern;
}

// Two slots per group plus two for the whole match: three groups need 8. A value of -1 marks a
// slot as unset.
Matcher::Matcher(const Pattern& pattern, std::string_view text)
    : pattern_(pattern), text_(text), caps_(2 * (pattern.groups_ + 1), -1) {}

bool Matcher::Matches() {
    matched_ = false;
    // Clears the previous result, so the same matcher can run again.
    std::fill(caps_.begin(), caps_.end(), -1);
    // Too long a text is reported as no match, which callers cannot tell from a real mismatch.
    if (text_.size() > Pattern::kMaxText) {
        return false;
    }
    using Op = Pattern::Op;
    const auto& prog = pattern_.prog_;
    const std::size_t len = text_.size();
    const std::size_t width = len + 1;
    // One bit per (instruction, position): refuse rather than take more than 8 MiB for it.
    constexpr std::size_t kMaxVisitBits = std::size_t{64} << 20;
    // Dividing the limit avoids the overflow that multiplying the two sizes could bring.
    if (prog.size() > kMaxVisitBits / width) {
        return false;
    }
    // Rounded up to whole 64-bit words: 40 instructions on 1000 characters need 40 * 1001 = 40040
    // bits, or 626 words.
    std::vector<std::uint64_t> visited((prog.size() * width + 63) / 64, 0);
    const bool dotAll = (pattern_.flags_ & Pattern::kDotAll) != 0;
    const bool multiline = (pattern_.flags_ & Pattern::kMultiline) != 0;

    // A job either continues at (pc, pos) or, when slot >= 0, puts a capture back while unwinding.
    struct Job {
        int pc;
        int pos;
        int slot;
        int value;
    };
    std::vector<Job> stack;
    // Starts at the first instruction and position; slot -1 marks a job that continues matching.
    stack.push_back({0, 0, -1, 0});
    while (!stack.empty()) {
        const Job job = stack.back();
        stack.pop_back();
        if (job.slot >= 0) {
            // Restore jobs lie above the alternatives pushed before them, so each older
            // alternative sees the captures as they were when it was set aside.
            caps_[job.slot] = job.value;
            continue;
        }
        int pc = job.pc;
        std::size_t pos = static_cast<std::size_t>(job.pos);
        while (true) {
            const std::size_t bit = static_cast<std::size_t>(pc) * width + pos;
            // This state was already tried without success or is being tried now, so a second
            // visit cannot help. It also ends loops whose body matches empty text.
            if ((visited[bit / 64] >> (bit % 64)) & 1u) {
                break;
            }
            visited[bit / 64] |= std::uint64_t{1} << (bit % 64);
            const Pattern::Inst& in = prog[pc];
            // The 0 past the end is only a filler; the cases test pos, so a zero byte inside the
            // text is not taken for the end.
            const unsigned char c = pos < len ? static_cast<unsigned char>(text_[pos]) : 0;
            bool ok = true;
            switch (in.op) {
            case Op::Char:
                ok = pos < len && c == in.ch;
                if (ok) ++pc, ++pos;
                break;
            case Op::Any:
                ok = pos < len && (dotAll || c != '\n');
                if (ok) ++pc, ++pos;
                break;
            case Op::Class:
                ok = pos < len && pattern_.classes_[in.x][c];
                if (ok) ++pc, ++pos;
                break;
            case Op::Split:
                // The second way waits on the stack while the first is followed, which gives
                // earlier alternatives and longer repeats priority.
                stack.push_back({in.y, static_cast<int>(pos), -1, 0});
                pc = in.x;
                break;
            case Op::Jmp:
                pc = in.x;
                break;
            case Op::Save:
                // The old value is pushed before the slot is overwritten, so that unwinding can
                // bring it back.
                stack.push_back({0, 0, in.x, caps_[in.x]});
                caps_[in.x] = static_cast<int>(pos);
                ++pc;
                break;
            case Op::Bol:
                // At position 0 the preceding byte is not read; in multiline mode a line start
                // after '\n' counts too.
                ok = pos == 0 || (multiline && text_[pos - 1] == '\n');
                if (ok) ++pc;
                break;
            case Op::Eol:
                ok = pos == len || (multiline && c == '\n');
                if (ok) ++pc;
                break;
            case Op::Match:
                // Reaching the end of the program is not enough: text left over makes this path
                // fail and the search goes on, so the whole text has to match.
                if (pos == len) {
                    matched_ = true;
                    return true;
                }
                ok = false;
                break;
            }
            if (!ok) {
                break;
            }
        }
    }
    std::fill(caps_.begin(), caps_.end(), -1);
    return false;
}

bool Matcher::GroupMatched(int n) const {
    // False before a successful Matches, for a negative number and for a group the expression does
    // not have.
    if (!matched_ || n < 0 || 2 * n + 1 >= static_cast<int>(caps_.size())) {
        return false;
    }
    // A group on a branch not taken still holds -1; equal start and end mean a group that matched
    // empty text.
    return caps_[2 * n] >= 0 && caps_[2 * n + 1] >= caps_[2 * n];
}

std::string Matcher::Group(int n) const {
    // An unmatched group and one that matched nothing both give an empty string; GroupMatched
    // tells them apart.
    if (!GroupMatched(n)) {
        return {};
    }
    return std::string(text_.substr(static_cast<std::size_t>(caps_[2 * n]),
                                    static_cast<std::size_t>(caps_[2 * n + 1] - caps_[2 * n])));
}

// Parser of the "kova" sections of a server description into the node tree.
#include "kova_model.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kova {

namespace {

// Turns description text into a tree of groups, properties and actions held in one vector, where a
// node's tag is its index. ParseDescription works in two passes: it reads the lines in order,
// adding nodes at once and queueing keys that refer to other nodes, then expands slots and last
// applies fail, result, choices and range to the finished tree. Slots must come before the rest
// because they create nodes that the later keys may name. Adding a node can move the whole vector,
// so code here holds tags across additions, not references.
constexpr const char* kStatusTexts[15] = {
    "Success",
    "Failed",
    "Version mismatch",
    "Not Implemented",
    "Resource Busy",
    "Unknown Error",
    "Invalid Value",
    "Value out of range",
    "Invalid number of characters",
    "Parameter Missing",
    "Read only property",
    "Array length small",
    ("Hierarchy Not initialisedThe IPAddress for the \"lo\" interface should be \"127.0.0.1\" for KOVA "
     "daemon to start."),
    "Failed to execute command because adapter is in busy state.",
    "Last Error",
};

// Strips '\r' as well, so descriptions with CRLF line ends parse the same. The result is a view
// into the caller's storage and lives no longer than it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Refuses the characters the description syntax gives a meaning to, such as '/' in paths, ':'
// after a kind and ',' in lists, so an accepted name can be joined into a path and split out
// again. '?' is allowed here, which is why the action parser has to strip its optional mark first.
bool ValidName(std::string_view n) {
    if (n.empty() || n.size() >= KOVA_NODE_NAME_SIZE) return false;
    for (char c : n) {
        if (c <= ' ' || c == '/' || c == ':' || c == '=' || c == '[' || c == ']' || c == ',' || c == ';' ||
            c == 0x7F)
            return false;
    }
    return true;
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. The copy into a
// string supplies the terminator strtol needs. On failure `out` keeps its former value.
bool ParseInt(std::string_view s, int& out) {
    std::string t(Trim(s));
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 0);
    // The `*end` test refuses trailing text such as "12ab". The INT limits matter where long is
    // wider than int, since strtol then reports no overflow for such values.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Takes the first word off `s` and leaves the trimmed remainder there: "1 236 already on" returns
// "1" and leaves "236 already on". An empty `s` yields an empty word, which callers see as a
// failed parse or comparison.
std::string_view NextWord(std::string_view& s) {
    s = Trim(s);
    size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
    std::string_view w = s.substr(0, n);
    s = Trim(s.substr(n));
    return w;
}

// Removes one surrounding pair of quotes and handles no escapes. Callers trim first, so quotes are
// the way to keep blanks at the ends of a value.
std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Appends a node and links it to its parent; `parent` must be a valid tag, and duplicates are for
// the caller to rule out. Children of the root get their bare name as path, deeper ones "A/B".
KovaTag AddNode(Tree& tree, KovaTag parent, std::string_view name, KovaNodeType type) {
    Node n;
    n.tag = static_cast<KovaTag>(tree.nodes.size());
    n.parent = parent;
    n.type = type;
    n.name = std::string(name);
    const Node& p = tree.nodes[static_cast<size_t>(parent)];
    n.path = p.path.empty() ? n.name : p.path + "/" + n.name;
    // `p` may dangle after this push, so the path is built before it and the parent is indexed
    // afresh afterwards.
    tree.nodes.push_back(std::move(n));
    tree.nodes[static_cast<size_t>(parent)].children.push_back(tree.nodes.back().tag);
    return tree.nodes.back().tag;
}

// Keys that name other nodes of their section, resolved once the whole description is read.
enum class PendingKind { Fail, Result, Choices, Range, Slots };

struct Pending {
    // Kept so that an error found in the second pass still names the line the key stood on.
    int line;
    KovaTag group;
    std::string name;
    PendingKind kind;
    std::string text;
};

const char* PendingKindName(PendingKind k) {
    switch (k) {
        case PendingKind::Fail: return "fail";
        case PendingKind::Result: return "result";
        case PendingKind::Choices: return "choices";
        case PendingKind::Range: return "range";
        case PendingKind::Slots: return "slots";
    }
    return "";
}

// Copies the subtree of `from` below `parent` under the name `name`: groups, properties with their
// values, actions with their parameters, settings and slot instances. Lines that name nodes
// (fail:, result:, choices:, range:) are resolved later and belong to the original only.
KovaTag CloneSubtree(Tree& tree, KovaTag parent, KovaTag from, const std::string& name) {
    const Node src = tree.nodes[static_cast<size_t>(from)];  // a copy: adding nodes moves them
    KovaTag g = AddNode(tree, parent, name, src.type);
    // This reference is good only until the recursion below adds nodes, so every field is copied
    // before the loop.
    Node& n = tree.nodes[static_cast<size_t>(g)];
    n.value = src.value;
    n.writable = src.writable;
    n.params = src.params;
    n.settings = src.settings;
    n.slot = src.slot;
    // Nested slot instances keep their own presence this way; for the topmost copy ExpandSlots
    // overrides it.
    n.presentByDefault = src.presentByDefault;
    for (KovaTag c : src.children) {
        const std::string childName = tree.nodes[static_cast<size_t>(c)].name;
        CloneSubtree(tree, g, c, childName);
    }
    return g;
}

// "slots:NAME = COUNT prop, prop, ...": instance groups NAME0 .. NAME<COUNT-1> that actions add
// and delete. Described instances are present at first (unless their section says
// "set:present = no"); the others are made here, absent, with the listed properties.
// "slots:NAME = COUNT like INSTANCE": the others are made as copies of the described INSTANCE.
bool ExpandSlots(Tree& tree, const Pending& p, std::string& why) {
    // With "slots:Port = 3 a, b" and only Port1 described, Port1 keeps its contents, while Port0
    // and Port2 are created absent, each with empty properties a and b. On failure, instances made
    // so far stay in the tree.
    std::string_view rest = p.text;
    std::string_view countText = NextWord(rest);
    int count = 0;
    if (!ParseInt(countText, count) || count < 1 || count > 1024) {
        why = "bad slot count";
        return false;
    }
    KovaTag like = -1;
    // Works on a copy of the remainder, so when the first word is not "like" the property list is
    // still whole.
    if (std::string_view r = rest; NextWord(r) == "like") {
        std::string_view templ = Trim(r);
        like = FindChild(tree, p.group, templ, KOVA_NODE_GROUP);
        if (like < 0) {
            why = "no group '" + std::string(templ) + "' to copy slots from";
            return false;
        }
        rest = {};
    }
    std::vector<std::string> props;
    // A trailing comma is accepted, but an empty entry between two commas fails ValidName.
    while (!Trim(rest).empty()) {
        size_t comma = rest.find(',');
        std::string_view one = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (!ValidName(one)) {
            why = "bad property name '" + std::string(one) + "'";
            return false;
        }
        props.emplace_back(one);
    }
    for (int i = 0; i < count; ++i) {
        std::string name = p.name + std::to_string(i);
        // The base name was already checked, so only the appended digits can break the limit; a
        // name may fit with index 9 and be too long with 10.
        if (!ValidName(name)) {
            why = "slot name too long";
            return false;
        }
        // Looks for any kind, so that a property or action already using the name is reported
        // instead of being shadowed by a new group.
        KovaTag g = FindChild(tree, p.group, name, KOVA_NODE_ANY);
        if (g >= 0 && tree.nodes[static_cast<size_t>(g)].type != KOVA_NODE_GROUP) {
            why = "'" + name + "' is not a group";
            return false;
        }
        if (g >= 0) {
            auto& settings = tree.nodes[static_cast<size_t>(g)].settings;
            auto it = settings.find("present");
            tree.nodes[static_cast<size_t>(g)].presentByDefault = it == settings.end() || it->second != "no";
        } else if (like >= 0) {
            g = CloneSubtree(tree, p.group, like, name);
            tree.nodes[static_cast<size_t>(g)].presentByDefault = false;
        } else {
            g = AddNode(tree, p.group, name, KOVA_NODE_GROUP);
            tree.nodes[static_cast<size_t>(g)].presentByDefault = false;
            for (const std::string& prop : props) AddNode(tree, g, prop, KOVA_NODE_PROPERTY);
        }
        // Set for described and created instances alike. A "like" template whose name is not among
        // NAME0 .. NAME<COUNT-1> is not marked.
        tree.nodes[static_cast<size_t>(g)].slot = true;
    }
    return true;
}

}  // namespace

// "7" gives status 7, code 7 and the standard text; "1 236 already on" gives status 1, code 236
// and that text; "5 none" gives code -1 and sets noStatus. Text must follow a code, as the second
// word has to be a number or "none". On failure `o` may be partly filled.
bool ParseOutcome(std::string_view s, Outcome& o) {
    std::string_view st = NextWord(s);
    if (!ParseInt(st, o.status)) return false;
    o.code = o.status;
    if (!s.empty()) {
        std::string_view cd = NextWord(s);
        if (cd == "none") {
            o.noStatus = true;
            o.code = -1;
        } else if (!ParseInt(cd, o.code)) {
            return false;
        }
    }
    o.text = s.empty() ? std::string(StatusText(o.status)) : std::string(s);
    if (o.text.size() >= KOVA_STATUS_TEXT_SIZE) return false;
    return true;
}

const char* StatusText(int status) {
    // The bounds must match the size of kStatusTexts, which is indexed directly by status.
    if (status >= 0 && status <= 14) return kStatusTexts[status];
    return "Unknown status";
}

// Both spellings have ten characters, so the length never changes; SameNodeName relies on this to
// skip names of unequal size.
std::string CanonicalName(std::string_view name) {
    std::string s(name);
    for (size_t at = s.find("MacAddress"); at != std::string::npos; at = s.find("MacAddress", at + 1))
        s.replace(at, 10, "MACAddress");
    return s;
}

bool SameNodeName(std::string_view a, std::string_view b) {
    return a == b || (a.size() == b.size() && CanonicalName(a) == CanonicalName(b));
}

// Returns the first match in child order. A parent tag outside the tree gives -1 as well, so a
// failed lookup can be passed on as a parent.
KovaTag FindChild(const Tree& tree, KovaTag parent, std::string_view name, KovaNodeType type) {
    if (parent < 0 || static_cast<size_t>(parent) >= tree.nodes.size()) return -1;
    for (KovaTag c : tree.nodes[static_cast<size_t>(parent)].children) {
        const Node& n = tree.nodes[static_cast<size_t>(c)];
        if ((type == KOVA_NODE_ANY || n.type == type) && SameNodeName(n.name, name)) return c;
    }
    return -1;
}

// Discards what `tree` held before. After a failure it holds whatever had been built up to that
// point, so callers should use it only on success.
bool ParseDescription(std::string_view text, Tree& tree, std::string& error) {
    tree = Tree{};
    Node root;
    root.tag = 0;
    root.type = KOVA_NODE_GROUP;
    tree.nodes.push_back(root);

    std::vector<Pending> pending;
    KovaTag current = -1;  // -1: not inside a kova section
    int lineNo = 0;
    // Reads lineNo by reference, which lets the second pass redirect messages by assigning it.
    auto fail = [&](const std::string& msg) {
        error = "line " + std::to_string(lineNo) + ": " + msg;
        return false;
    };

    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        std::string_view line = Trim(raw);
        // Comment marks count only at the start of a line; a '#' or ';' later on is part of the
        // value.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        if (line.front() == '[') {
            if (line.back() != ']') return fail("unterminated section header");
            std::string_view sec = Trim(line.substr(1, line.size() - 2));
            if (sec == "kova") {
                current = 0;
                tree.hasKovaSections = true;
            } else if (sec.substr(0, 5) == "kova " || sec.substr(0, 5) == "kova\t") {
                // [kova Strandcore0/PCI]: groups from the root, joined by '/'
                tree.hasKovaSections = true;
                current = 0;
                std::string_view path = Trim(sec.substr(5));
                while (!path.empty()) {
                    size_t sl = path.find('/');
                    std::string_view el = path.substr(0, sl);
                    path = sl == std::string_view::npos ? std::string_view{} : path.substr(sl + 1);
                    if (!ValidName(el)) return fail("bad group name '" + std::string(el) + "'");
                    KovaTag g = FindChild(tree, current, el, KOVA_NODE_ANY);
                    if (g >= 0 && tree.nodes[static_cast<size_t>(g)].type != KOVA_NODE_GROUP)
                        return fail("'" + std::string(el) + "' is not a group");
                    // Existing groups are reused, so a section may be reopened and a parent need
                    // not be described before its child.
                    current = g >= 0 ? g : AddNode(tree, current, el, KOVA_NODE_GROUP);
                }
            } else {
                current = -1;  // another component's section
            }
            continue;
        }
        // Lines of other sections are skipped before any syntax check, so they need not be key =
        // value.
        if (current < 0) continue;

        // Splits at the first '=', so the value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail("expected key = value");
        std::string_view key = Trim(line.substr(0, eq));
        std::string value = Unquote(Trim(line.substr(eq + 1)));
        std::string_view kind;
        if (size_t colon = key.find(':'); colon != std::string_view::npos) {
            kind = key.substr(0, colon);
            key = key.substr(colon + 1);
        }
        if (kind == "set") {
            if (key.empty()) return fail("empty setting name");
            // Setting names bypass ValidName, and a repeated one replaces the earlier value.
            tree.nodes[static_cast<size_t>(current)].settings[std::string(key)] = value;
            continue;
        }
        // Handled before the ValidName check on the whole key, because a list like "A,B" contains
        // a comma and would be refused there.
        if (kind == "choices" || kind == "range") {
            // choices:A,B = on|off   range:A,B = 0..100
            std::string_view names = key;
            while (!names.empty()) {
                size_t comma = names.find(',');
                std::string_view one = Trim(names.substr(0, comma));
                names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
                if (!ValidName(one)) return fail("bad node name '" + std::string(one) + "'");
                pending.push_back({lineNo, current, std::string(one),
                                   kind == "choices" ? PendingKind::Choices : PendingKind::Range, value});
            }
            continue;
        }
        if (!ValidName(key)) return fail("bad node name '" + std::string(key) + "'");
        if (kind == "fail" || kind == "result" || kind == "slots") {
            PendingKind pk = kind == "fail" ? PendingKind::Fail : kind == "result" ? PendingKind::Result : PendingKind::Slots;
            pending.push_back({lineNo, current, std::string(key), pk, value});
            continue;
        }
        if (!kind.empty() && kind != "rw" && kind != "action") return fail("unknown key kind '" + std::string(kind) + "'");
        // Groups, properties and actions of one parent share a single name space, so queued keys
        // can later find their node by name alone.
        if (FindChild(tree, current, key, KOVA_NODE_ANY) >= 0)
            return fail("'" + std::string(key) + "' defined twice");
        if (kind == "action") {
            std::vector<ActionParam> params;
            std::string_view list = value;
            while (!Trim(list).empty()) {
                size_t comma = list.find(',');
                std::string_view p = Trim(list.substr(0, comma));
                list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
                ActionParam ap;
                if (!p.empty() && p.back() == '?') {
                    ap.required = false;
                    p.remove_suffix(1);
                }
                if (!ValidName(p) || p.size() >= KOVA_PARAM_NAME_SIZE) return fail("bad parameter name");
                ap.name = std::string(p);
                params.push_back(std::move(ap));
            }
            if (params.size() > KOVA_PARAM_SLOTS) return fail("an action has at most six parameters");
            KovaTag t = AddNode(tree, current, key, KOVA_NODE_ACTION);
            tree.nodes[static_cast<size_t>(t)].params = std::move(params);
        } else {
            if (value.size() >= KOVA_PARAM_SLOT_SIZE) return fail("value longer than 255 characters");
            KovaTag t = AddNode(tree, current, key, KOVA_NODE_PROPERTY);
            tree.nodes[static_cast<size_t>(t)].value = value;
            tree.nodes[static_cast<size_t>(t)].writable = kind == "rw";
        }
    }

    // Slots first: the instances they make may carry choices of their own. Deeper groups first,
    // so that a copied instance carries the slots of its own subtree.
    std::vector<const Pending*> slotLines;
    // Storing pointers is sound because `pending` no longer grows from here on.
    for (const Pending& p : pending) {
        if (p.kind == PendingKind::Slots) slotLines.push_back(&p);
    }
    // The root counts 0, "A" 1 and "A/B" 2.
    auto depth = [&tree](const Pending* p) {
        const std::string& path = tree.nodes[static_cast<size_t>(p->group)].path;
        return std::count(path.begin(), path.end(), '/') + (path.empty() ? 0 : 1);
    };
    // The stable sort keeps description order among groups of equal depth.
    std::stable_sort(slotLines.begin(), slotLines.end(),
                     [&depth](const Pending* a, const Pending* b) { return depth(a) > depth(b); });
    for (const Pending* sp : slotLines) {
        const Pending& p = *sp;
        lineNo = p.line;
        std::string why;
        if (!ExpandSlots(tree, p, why)) return fail(why);
    }
    for (const Pending& p : pending) {
        if (p.kind == PendingKind::Slots) continue;
        lineNo = p.line;
        KovaTag t = FindChild(tree, p.group, p.name, KOVA_NODE_ANY);
        if (t < 0) {
            // "fail:" on a group name in its parent's section
            return fail("no node '" + p.name + "' for this " + PendingKindName(p.kind));
        }
        // No nodes are added in this loop, so the reference stays valid through the iteration.
        Node& n = tree.nodes[static_cast<size_t>(t)];
        if (p.kind == PendingKind::Range) {
            if (n.type != KOVA_NODE_PROPERTY) return fail("ranges belong to properties");
            // "-5..5" splits into -5 and 5; equal ends are allowed and leave a single value.
            size_t dots = p.text.find("..");
            int lo = 0;
            int hi = 0;
            if (dots == std::string::npos || !ParseInt(std::string_view(p.text).substr(0, dots), lo) ||
                !ParseInt(std::string_view(p.text).substr(dots + 2), hi) || lo > hi)
                return fail("bad range '" + p.text + "'");
            n.ranged = true;
            n.rangeLo = lo;
            n.rangeHi = hi;
            continue;
        }
        if (p.kind == PendingKind::Choices) {
            if (n.type != KOVA_NODE_PROPERTY) return fail("choices belong to properties");
            // A later choices line for the same property replaces the earlier list, whereas
            // repeated result lines append to the script.
            n.choices.clear();
            std::string_view list = p.text;
            while (!list.empty()) {
                size_t bar = list.find('|');
                n.choices.emplace_back(Trim(list.substr(0, bar)));
                list = bar == std::string_view::npos ? std::string_view{} : list.substr(bar + 1);
            }
            continue;
        }
        if (p.kind == PendingKind::Fail) {
            if (!ParseOutcome(p.text, n.fail)) return fail("bad outcome '" + p.text + "'");
            if (n.fail.status == 0) return fail("a fail outcome needs a nonzero status");
            n.failing = true;
        } else {
            if (n.type != KOVA_NODE_ACTION) return fail("results belong to actions");
            std::string_view list = p.text;
            // "0; 1 151 busy" queues a success and then a failure with code 151. An outcome's text
            // cannot contain ';', and an empty entry between two of them is an error, though a
            // trailing one is not.
            while (!Trim(list).empty()) {
                size_t semi = list.find(';');
                std::string_view one = list.substr(0, semi);
                list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
                Outcome o;
                if (!ParseOutcome(one, o)) return fail("bad outcome '" + std::string(Trim(one)) + "'");
                n.script.push_back(std::move(o));
            }
        }
    }
    return true;
}

}  // namespace kova

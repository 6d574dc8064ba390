// The stand-in management library: the exported KOVA_ calls over the described node tree.
#include "kova.h"
#include "kova_actions.h"
#include "kova_faults.h"
#include "kova_model.h"
#include "kova_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace kova {

namespace {

// State shared by the exported calls of this process. Each of them locks mutex before touching the
// rest, and the helpers that take a Library& rely on that lock being held already. The last status
// fields are also used while up is false, so the reason for a failed KOVA_init can still be
// fetched.
struct Library {
    std::mutex mutex;
    bool up = false;
    Tree tree;
    StateStore store;
    int lastCode = 0;
    std::string lastText = "Success";
    bool lastStatusLost = false;  // scripted: the fetch after the latest call fails
    int journalFd = -1;           // STATE/kova/journal: one line per call that named a node
};

// The static is built on the first call, and the language makes that construction happen once even
// when threads race to it.
Library& Lib() {
    static Library lib;
    return lib;
}

// Records the result that KOVA_get_last_status will report and hands status back, so a caller can
// return it in one expression. Clearing lastStatusLost here limits a lost fetch to the call that
// asked for it.
KovaStatus Finish(Library& lib, int status, int code, std::string text) {
    lib.lastStatusLost = false;
    lib.lastCode = code;
    // One byte is held back for the terminator, so the text fits the buffer that
    // KOVA_get_last_status fills.
    if (text.size() >= KOVA_STATUS_TEXT_SIZE) text.resize(KOVA_STATUS_TEXT_SIZE - 1);
    lib.lastText = std::move(text);
    return status;
}

KovaStatus Ok(Library& lib) { return Finish(lib, 0, 0, "Success"); }

// The status doubles as the code here. Outcomes whose code differs from their status go through
// Answer instead.
KovaStatus Fail(Library& lib, int status, const std::string& detail = {}) {
    std::string text = StatusText(status);
    if (!detail.empty()) text += ": " + detail;
    return Finish(lib, status, status, text);
}

// lastStatusLost has to be set after Finish, which clears it.
KovaStatus Answer(Library& lib, const Outcome& o) {
    KovaStatus st = Finish(lib, o.status, o.code, o.text);
    lib.lastStatusLost = o.noStatus;
    return st;
}

// The path a journal line and a fault rule name: "/" for the root, else the names from the root.
std::string PathOf(const Library& lib, KovaTag tag) {
    if (tag == 0) return "/";
    if (tag < 0 || static_cast<size_t>(tag) >= lib.tree.nodes.size()) return "?";
    return lib.tree.nodes[static_cast<size_t>(tag)].path;
}

// Paths below the root carry no leading slash: "/" and "A" give "A", while "A" and "B" give "A/B".
std::string ChildPath(const std::string& parent, const char* name) {
    return parent == "/" ? std::string(name) : parent + "/" + name;
}

// One call's line of the journal, "CALL PATH" (" fault" added when an injected rule took it),
// written when the call returns; a call that never named a node leaves no line.
class CallRecord {
public:
    // Only the pointer to the call name is kept, so it must outlive the record; the callers pass
    // string literals.
    CallRecord(Library& lib, const char* call) : lib_(lib), call_(call) {}
    // A copy would write the same line a second time from its own destructor.
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;
    // Writing from the destructor covers each return path of a call. The exported functions
    // declare the record after the lock guard, so it is destroyed first and the line is written
    // while the mutex is still held.
    ~CallRecord() { Write(); }

    void At(std::string path) { path_ = std::move(path); }
    // The fault the test injected for this call, if a rule takes it.
    bool Take(InjectedFault& f) {
        // Without a path there is nothing for a rule to match, so the rules are not consulted.
        if (path_.empty()) return false;
        injected_ = TakeInjectedFault(lib_.store, call_, path_, f);
        return injected_;
    }
    // A fault that ends the call before it runs (a failing status): its answer in `status`.
    bool Fails(KovaStatus& status) {
        InjectedFault f;
        // A corrupting fault, or one with status 0, does not end the call here, yet the journal
        // line still gets " fault" because Take has noted it.
        if (!Take(f) || f.corrupt || f.outcome.status == 0) return false;
        status = Answer(lib_, f.outcome);
        return true;
    }
    // Clearing the path makes a second call do nothing, so KOVA_init can write its line early and
    // leave the destructor with no work.
    void Write() {
        if (path_.empty() || lib_.journalFd < 0) return;
        // The line goes out in a single write, and the descriptor is opened with O_APPEND, so it
        // lands at the end of the journal even when another process has added lines meanwhile.
        std::string line = std::string(call_) + " " + path_ + (injected_ ? " fault" : "") + "\n";
        path_.clear();
        // A journal that cannot be written costs the test its list, never the call its answer.
        ssize_t n = write(lib_.journalFd, line.data(), line.size());
        (void)n;
    }

private:
    Library& lib_;
    const char* call_;
    std::string path_;
    bool injected_ = false;
};

// The node behind `tag`, when it is there (an instance an action deleted is not).
const Node* NodeAt(Library& lib, KovaTag tag) {
    // The range is tested before the cast, since a negative tag would turn into a huge index. The
    // pointer returned points into the tree and is good until KOVA_exit replaces it.
    if (tag < 0 || static_cast<size_t>(tag) >= lib.tree.nodes.size()) return nullptr;
    const Node* n = &lib.tree.nodes[static_cast<size_t>(tag)];
    return NodePresent(lib.tree, lib.store, *n) ? n : nullptr;
}

// The property node `prop` below the group `parent`, or null.
const Node* PropertyBelow(Library& lib, KovaTag parent, KovaTag prop) {
    const Node* n = NodeAt(lib, prop);
    // The parent must match as well as the type, so a valid property tag paired with the wrong
    // group is refused. Tag 0 is the root and can never be a property below a group.
    if (n == nullptr || n->type != KOVA_NODE_PROPERTY || n->parent != parent || prop == 0) return nullptr;
    return n;
}

KovaStatus NoPropertyBelow(Library& lib, KovaTag parent, KovaTag prop) {
    return Fail(lib, KOVA_STATUS_INVALID_VALUE,
                "tag " + std::to_string(prop) + " is no property below " + std::to_string(parent));
}

// Resetting the descriptor to -1 makes a repeated close harmless and tells CallRecord::Write that
// there is no journal.
void CloseJournal(Library& lib) {
    if (lib.journalFd >= 0) close(lib.journalFd);
    lib.journalFd = -1;
}

// Appends the whole file to out. After a read error it returns false, and out may then hold the
// part read so far.
bool ReadFile(const char* path, std::string& out) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any data arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

}  // namespace

}  // namespace kova

using namespace kova;

extern "C" {

// The description is parsed into a local tree that moves into the library only at the end, so an
// init that fails leaves up false and lib.tree as it was.
KovaStatus KOVA_init(void) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    // A repeated init succeeds without reading the description again. Nothing counts the inits, so
    // a single KOVA_exit ends them all.
    if (lib.up) return Ok(lib);
    const char* server = std::getenv("SIMHOST_SERVER");
    if (server == nullptr || *server == '\0')
        return Fail(lib, KOVA_STATUS_NOT_INITIALISED, "no KOVA service on this machine");
    std::string text;
    if (!ReadFile(server, text))
        return Fail(lib, KOVA_STATUS_NOT_INITIALISED, std::string("cannot read ") + server);
    std::string error;
    Tree tree;
    if (!ParseDescription(text, tree, error))
        return Fail(lib, KOVA_STATUS_UNKNOWN_ERROR, std::string(server) + ": " + error);
    if (!tree.hasKovaSections)
        return Fail(lib, KOVA_STATUS_NOT_INITIALISED, "no converged controllers on this machine");
    // A root setting "init" scripts a refusal: "init" of 5 makes this call return status 5. Text
    // that is no number reads as 0 and lets the init go on.
    if (auto it = tree.nodes[0].settings.find("init"); it != tree.nodes[0].settings.end()) {
        int st = std::atoi(it->second.c_str());
        if (st != 0) return Fail(lib, st, "KOVA service refused the client");
    }
    const char* stateDir = std::getenv("SIMHOST_STATE");
    // With SIMHOST_STATE unset or empty, dir stays empty: the store is opened with an empty path
    // and no journal is created.
    std::string dir = stateDir != nullptr && *stateDir != '\0' ? std::string(stateDir) + "/kova" : std::string();
    if (!lib.store.Open(dir, error)) return Fail(lib, KOVA_STATUS_UNKNOWN_ERROR, error);
    // A failed open leaves -1, which Write skips, so a missing journal does not fail the init.
    if (!dir.empty())
        lib.journalFd = open((dir + "/journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    // The fault check waits until the store is open, because the injected rules are looked up
    // through it. The earlier failures above therefore leave no journal line.
    CallRecord rec(lib, "KOVA_init");
    rec.At("/");
    if (KovaStatus st = 0; rec.Fails(st)) {
        // The line must be written before the journal closes; the destructor would find the
        // descriptor at -1 and drop it.
        rec.Write();
        CloseJournal(lib);
        lib.store.Close();
        return st;
    }
    lib.tree = std::move(tree);
    lib.up = true;
    return Ok(lib);
}

KovaStatus KOVA_exit(void) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    {
        // The inner block ends the record while the journal is still open, so the line of this
        // call is written before CloseJournal.
        CallRecord rec(lib, "KOVA_exit");
        rec.At("/");
        // An injected failure returns before anything is torn down, so the library stays up and
        // the exit can be tried again.
        if (KovaStatus st = 0; rec.Fails(st)) return st;
    }
    CloseJournal(lib);
    lib.up = false;
    lib.tree = Tree{};
    lib.store.Close();
    return Ok(lib);
}

KovaStatus KOVA_get_node_tag(KovaTag parent, const char* name, KovaTag* tag, KovaNodeType type) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (name == nullptr || tag == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    if (type < KOVA_NODE_ANY || type > KOVA_NODE_ACTION) return Fail(lib, KOVA_STATUS_INVALID_VALUE, "node type");
    // A node that is absent and one that is no group get the same answer, and neither reaches the
    // journal.
    const Node* p = NodeAt(lib, parent);
    if (p == nullptr || p->type != KOVA_NODE_GROUP)
        return Fail(lib, KOVA_STATUS_INVALID_VALUE, "tag " + std::to_string(parent) + " is not a group");
    CallRecord rec(lib, "KOVA_get_node_tag");
    // The path is built from the name asked for, so a lookup of a node that does not exist is
    // journaled too and can be matched by a fault rule.
    rec.At(ChildPath(PathOf(lib, parent), name));
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    KovaTag t = FindChild(lib.tree, parent, name, type);
    // FindChild searches the tree alone, so NodeAt is needed to hide an instance that an action
    // has deleted. The caller's tag is written only on success.
    if (t < 0 || NodeAt(lib, t) == nullptr) return Fail(lib, KOVA_STATUS_INVALID_VALUE, std::string("no node named ") + name);
    *tag = t;
    return Ok(lib);
}

KovaStatus KOVA_get_property_val(KovaTag parent, KovaTag prop, char* value, int length) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (value == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    const Node* n = PropertyBelow(lib, parent, prop);
    if (n == nullptr) return NoPropertyBelow(lib, parent, prop);
    CallRecord rec(lib, "KOVA_get_property_val");
    rec.At(n->path);
    // A failure set in the description comes before the injected rules, which are then not
    // consulted; the journal line is written without " fault".
    if (n->failing) return Answer(lib, n->fail);
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    std::string v = CurrentValue(lib.store, *n);
    // The terminator counts: a value of 7 characters needs a length of at least 8. When the buffer
    // is too small, nothing is copied into it.
    if (length <= 0 || v.size() + 1 > static_cast<size_t>(length))
        return Fail(lib, KOVA_STATUS_ARRAY_SMALL, "value needs " + std::to_string(v.size() + 1) + " bytes");
    std::memcpy(value, v.c_str(), v.size() + 1);
    return Ok(lib);
}

KovaStatus KOVA_set_property_val(KovaTag parent, KovaTag prop, const char* value, int length) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (value == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    const Node* n = PropertyBelow(lib, parent, prop);
    if (n == nullptr) return NoPropertyBelow(lib, parent, prop);
    CallRecord rec(lib, "KOVA_set_property_val");
    rec.At(n->path);
    if (n->failing) return Answer(lib, n->fail);
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    // The read-only answer comes before the length and value checks, so a bad value for a
    // read-only property still reports KOVA_STATUS_READ_ONLY.
    if (!n->writable) return Fail(lib, KOVA_STATUS_READ_ONLY, n->name);
    if (length < 0 || length >= KOVA_PARAM_SLOT_SIZE) return Fail(lib, KOVA_STATUS_INVALID_LENGTH);
    // The value ends at its terminator or after length bytes, whichever comes first: "abcdef" with
    // length 3 sets "abc". The caller's text therefore need not be terminated.
    std::string v(value, strnlen(value, static_cast<size_t>(length)));
    std::string why;
    if (int st = CheckPropertyValue(*n, v, why); st != 0) return Fail(lib, st, why);
    // Only a value that passed the property's own checks gets here; RefusedWrite then also sees
    // the tree and the store, and can refuse with an outcome of its own.
    if (Outcome refused; RefusedWrite(lib.tree, lib.store, *n, v, refused)) return Answer(lib, refused);
    std::string error;
    // CurrentValue reads this same key, so the "P " prefix and the path must stay alike in both
    // places.
    const std::string key = "P " + n->path;
    if (!lib.store.Update([&](StateStore::Map& m) { m[key] = v; }, error))
        return Fail(lib, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Ok(lib);
}

// On entry count is the room in instances, on success the number written there. The numbers are
// those that follow the group prefix in the child names, in rising order.
KovaStatus KOVA_get_valid_instances(KovaTag parent, const char* group, uint32_t* instances, uint32_t* count) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (group == nullptr || instances == nullptr || count == nullptr)
        return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    const Node* p = NodeAt(lib, parent);
    if (p == nullptr || p->type != KOVA_NODE_GROUP)
        return Fail(lib, KOVA_STATUS_INVALID_VALUE, "tag " + std::to_string(parent) + " is not a group");
    CallRecord rec(lib, "KOVA_get_valid_instances");
    rec.At(ChildPath(PathOf(lib, parent), group));
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    const size_t glen = std::strlen(group);
    std::vector<uint32_t> found;
    for (KovaTag c : p->children) {
        const Node& n = lib.tree.nodes[static_cast<size_t>(c)];
        // The name must be longer than the prefix, so a child named exactly like group, with no
        // number, is skipped.
        if (n.type != KOVA_NODE_GROUP || n.name.size() <= glen || n.name.compare(0, glen, group) != 0) continue;
        if (!NodePresent(lib.tree, lib.store, n)) continue;
        std::string digits = n.name.substr(glen);
        if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
        // Only the plain spelling of a number counts: with the prefix "Port", "Port0" and "Port12"
        // are found but "Port01" is not. Nine digits are at most 999999999, which fits in
        // uint32_t.
        if ((digits.size() > 1 && digits[0] == '0') || digits.size() > 9) continue;
        found.push_back(static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10)));
    }
    std::sort(found.begin(), found.end());
    // When the room is too small, count gets the number needed and instances is left untouched, so
    // the caller can retry with a larger array.
    if (found.size() > *count) {
        *count = static_cast<uint32_t>(found.size());
        return Fail(lib, KOVA_STATUS_ARRAY_SMALL, "room for " + std::to_string(found.size()) + " instances needed");
    }
    std::copy(found.begin(), found.end(), instances);
    *count = static_cast<uint32_t>(found.size());
    return Ok(lib);
}

// Changes no node or property value. It checks the tag and gives scripted and injected failures
// their chance to answer.
KovaStatus KOVA_refresh_group(KovaTag group) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    const Node* n = NodeAt(lib, group);
    if (n == nullptr || n->type != KOVA_NODE_GROUP)
        return Fail(lib, KOVA_STATUS_INVALID_VALUE, "tag " + std::to_string(group) + " is not a group");
    CallRecord rec(lib, "KOVA_refresh_group");
    rec.At(PathOf(lib, group));
    if (n->failing) return Answer(lib, n->fail);
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    return Ok(lib);
}

// Arguments are checked first, then a failure from the description, an injected failure and a
// scripted failure can each end the call before RunAction changes anything.
KovaStatus KOVA_do_action(KovaTag parent, KovaTag action, const KalActionParams* params, KalActionResult* result) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (params == nullptr || result == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    const Node* n = NodeAt(lib, action);
    if (n == nullptr || n->type != KOVA_NODE_ACTION || n->parent != parent)
        return Fail(lib, KOVA_STATUS_INVALID_VALUE,
                    "tag " + std::to_string(action) + " is no action below " + std::to_string(parent));

    CallRecord rec(lib, "KOVA_do_action");
    rec.At(n->path);

    // Decode the slots: a first byte of 0xFF leaves the parameter unset.
    ActionArgs args;
    for (size_t i = 0; i < KOVA_PARAM_SLOTS; ++i) {
        const char* s = params->slot[i];
        // The cast matters where char is signed: the byte 0xFF would otherwise compare as -1 and
        // never match.
        if (static_cast<unsigned char>(s[0]) == KOVA_NO_VALUE) continue;
        size_t len = strnlen(s, KOVA_PARAM_SLOT_SIZE);
        // strnlen returns the slot size only when no terminator was found, so a text that fills
        // the slot completely is refused.
        if (len == KOVA_PARAM_SLOT_SIZE) return Fail(lib, KOVA_STATUS_INVALID_LENGTH, "parameter " + std::to_string(i));
        args.given[i] = true;
        args.value[i].assign(s, len);
    }
    for (size_t i = 0; i < n->params.size(); ++i) {
        // An empty string counts as given; only a slot marked as unset fails this test.
        if (n->params[i].required && !args.given[i])
            return Fail(lib, KOVA_STATUS_PARAMETER_MISSING, n->params[i].name);
    }
    if (n->failing) return Answer(lib, n->fail);
    InjectedFault injected;
    const bool haveFault = rec.Take(injected);
    // An injected failure returns before the script is looked at, so it uses up no scripted
    // outcome.
    if (haveFault && !injected.corrupt && injected.outcome.status != 0) return Answer(lib, injected.outcome);
    args.corrupt = haveFault && injected.corrupt;

    // A scripted outcome is used once, in order, by whichever process runs the action next.
    Outcome scripted;
    bool haveScript = false;
    if (!n->script.empty()) {
        std::string error;
        const std::string key = "R " + n->path;
        size_t used = 0;
        // The counter is read and advanced inside one Update, so both belong to the same change of
        // the store. With two scripted outcomes, the first run sees 0 and stores 1, the second
        // sees 1 and stores 2, and a third sees 2, stores nothing and runs unscripted.
        if (!lib.store.Update(
                [&](StateStore::Map& m) {
                    used = m.count(key) != 0 ? std::strtoul(m[key].c_str(), nullptr, 10) : 0;
                    if (used < n->script.size()) m[key] = std::to_string(used + 1);
                },
                error))
            return Fail(lib, KOVA_STATUS_UNKNOWN_ERROR, error);
        if (used < n->script.size()) {
            scripted = n->script[used];
            haveScript = true;
        }
    }
    // A scripted failure skips the action, while a scripted success still lets it run and take
    // effect.
    if (haveScript && scripted.status != 0) return Answer(lib, scripted);

    Outcome o = RunAction(lib.tree, lib.store, *n, args, *result);
    // A scripted success replaces only a successful outcome, changing its code and text. If the
    // action itself failed, that failure is what the caller gets.
    if (o.status == 0 && haveScript) o = scripted;
    // The status of this fault is 0, as failing ones returned above; it overrides a scripted
    // success as well.
    if (o.status == 0 && haveFault && !injected.corrupt) o = injected.outcome;
    return Answer(lib, o);
}

// Returns its own status without Finish, so fetching does not replace the recorded result and can
// be repeated.
KovaStatus KOVA_get_last_status(int* code, char* text) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (code == nullptr || text == nullptr) return KOVA_STATUS_PARAMETER_MISSING;
    CallRecord rec(lib, "KOVA_get_last_status");
    // Before init and after exit the record has no path: no rule applies and no line is written,
    // but the recorded status can still be read.
    if (lib.up) rec.At("/");
    // An injected failure leaves the latest call's status to a later fetch.
    if (InjectedFault f; rec.Take(f) && !f.corrupt && f.outcome.status != 0) return f.outcome.status;
    if (lib.lastStatusLost) {
        // The loss is used up by one fetch, so the next one returns the recorded status.
        lib.lastStatusLost = false;
        return KOVA_STATUS_UNKNOWN_ERROR;
    }
    *code = lib.lastCode;
    std::snprintf(text, KOVA_STATUS_TEXT_SIZE, "%s", lib.lastText.c_str());
    return KOVA_STATUS_SUCCESS;
}

// No room is passed in, so the caller's array must hold KOVA_MAX_CHILDREN tags. The tags come in
// the order of the tree.
KovaStatus KOVA_get_child_tags(KovaTag tag, KovaTag* tags, uint32_t* count, KovaNodeType type) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (tags == nullptr || count == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    if (type < KOVA_NODE_ANY || type > KOVA_NODE_ACTION) return Fail(lib, KOVA_STATUS_INVALID_VALUE, "node type");
    const Node* p = NodeAt(lib, tag);
    if (p == nullptr || p->type != KOVA_NODE_GROUP)
        return Fail(lib, KOVA_STATUS_INVALID_VALUE, "tag " + std::to_string(tag) + " is not a group");
    CallRecord rec(lib, "KOVA_get_child_tags");
    rec.At(PathOf(lib, tag));
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    uint32_t k = 0;
    for (KovaTag c : p->children) {
        const Node& child = lib.tree.nodes[static_cast<size_t>(c)];
        if (type != KOVA_NODE_ANY && child.type != type) continue;
        if (!NodePresent(lib.tree, lib.store, child)) continue;
        // Reached only when one more matching child exists than fits. The array has been filled by
        // then, but count is not written.
        if (k == KOVA_MAX_CHILDREN) return Fail(lib, KOVA_STATUS_ARRAY_SMALL);
        tags[k++] = c;
    }
    *count = k;
    return Ok(lib);
}

// The buffer must hold KOVA_NODE_NAME_SIZE bytes, and a longer name is cut to fit.
KovaStatus KOVA_get_node_name(KovaTag tag, char* name, KovaNodeType type) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (name == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    const Node* n = NodeAt(lib, tag);
    if (n == nullptr || (type != KOVA_NODE_ANY && n->type != type))
        return Fail(lib, KOVA_STATUS_INVALID_VALUE, "tag " + std::to_string(tag));
    CallRecord rec(lib, "KOVA_get_node_name");
    rec.At(PathOf(lib, tag));
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    std::snprintf(name, KOVA_NODE_NAME_SIZE, "%s", n->name.c_str());
    return Ok(lib);
}

KovaStatus KOVA_get_param_info(KovaTag action, KovaParamInfo* info) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> g(lib.mutex);
    if (!lib.up) return Fail(lib, KOVA_STATUS_NOT_INITIALISED);
    if (info == nullptr) return Fail(lib, KOVA_STATUS_PARAMETER_MISSING);
    const Node* n = NodeAt(lib, action);
    if (n == nullptr || n->type != KOVA_NODE_ACTION)
        return Fail(lib, KOVA_STATUS_INVALID_VALUE, "tag " + std::to_string(action) + " is not an action");
    CallRecord rec(lib, "KOVA_get_param_info");
    rec.At(PathOf(lib, action));
    if (KovaStatus st = 0; rec.Fails(st)) return st;
    // Clearing the whole struct leaves the entries past count with an empty name and required at
    // 0.
    std::memset(info, 0, sizeof *info);
    info->count = static_cast<uint32_t>(n->params.size());
    for (size_t i = 0; i < n->params.size(); ++i) {
        info->param[i].required = n->params[i].required ? 1 : 0;
        std::snprintf(info->param[i].name, sizeof info->param[i].name, "%s", n->params[i].name.c_str());
    }
    return Ok(lib);
}

}  // extern "C"

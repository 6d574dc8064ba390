// The stand-in's node tree, built from the "kova" sections of a server description.
#ifndef SIM_KOVA_MODEL_H
#define SIM_KOVA_MODEL_H

#include "kova.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// An outcome the description imposes: a library status, the backend code and its text.
struct Outcome {
    int status = 0;
    int code = 0;
    std::string text;
    bool noStatus = false;  // the next KOVA_get_last_status fails (code written "none")
};

struct ActionParam {
    std::string name;
    bool required = true;
};

struct Node {
    KovaTag tag = 0;
    KovaTag parent = 0;
    KovaNodeType type = KOVA_NODE_GROUP;
    std::string name;
    std::string path;                           // names from the root joined by '/'; "" for the root
    std::vector<KovaTag> children;              // in description order
    std::string value;                          // property: value as described
    bool writable = false;                      // property: KOVA_set_property_val accepts it
    bool failing = false;                       // every read/write/refresh/run fails with `fail`
    Outcome fail;
    std::vector<ActionParam> params;            // action: parameters in slot order
    std::vector<Outcome> script;                // action: scripted outcomes, used in order
    std::map<std::string, std::string> settings;  // group: "set:" keys
    std::vector<std::string> choices;           // property: the only values a write may give ("choices:")
    bool ranged = false;                        // property: a write must be a decimal within [rangeLo, rangeHi]
    long rangeLo = 0;
    long rangeHi = 0;
    bool slot = false;                          // group: an instance that actions add and delete
    bool presentByDefault = true;               // slot group: present before any action changed it
};

struct Tree {
    std::vector<Node> nodes;  // index is the tag; node 0 is the root
    bool hasKovaSections = false;
};

// Text of a library status 0..14; "Unknown status" beyond.
const char* StatusText(int status);

// Names compare equal when they differ only in the spelling "MacAddress" / "MACAddress".
bool SameNodeName(std::string_view a, std::string_view b);

// Parses an outcome "<status> [<code>|none [text]]": code defaults to the status, text to the
// status text.
bool ParseOutcome(std::string_view s, Outcome& o);

// Parses the description text. On error returns false with a message naming the line.
bool ParseDescription(std::string_view text, Tree& tree, std::string& error);

// The child of `parent` named `name` of kind `type` (KOVA_NODE_ANY: any kind), or -1.
KovaTag FindChild(const Tree& tree, KovaTag parent, std::string_view name, KovaNodeType type);

}  // namespace kova

#endif

// Logs of a controller in the stand-in: the event log ("EventLog", entries as slot instances
// "EventLogEntry<N>" that "ClearEventLog" removes) and the FAT data ("FATData", written into a file
// by "RetrieveFATData" and marked invalid by "ClearFATData").
#include "kova_actions.h"

#include <cstdlib>
#include <string>

namespace kova {

bool LogAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    std::string error;
    if (group.name == "EventLog" && n.name == "ClearEventLog") {
        for (const Node* entry : Instances(tree, store, group, "EventLogEntry")) {
            if (entry->slot && !SetPresent(store, *entry, false, error))
                return out = Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error), true;
        }
        out = Success();
    } else if (group.name == "FATData" && n.name == "RetrieveFATData") {
        const Node& controller = tree.nodes[static_cast<size_t>(group.parent)];
        out = WriteDumpFile(args.value[0], "KOVA FAT data of " + controller.path + "\n",
                            static_cast<size_t>(std::strtoul(Setting(group, "fat.size", "8192").c_str(), nullptr, 0)));
    } else if (group.name == "FATData" && n.name == "ClearFATData") {
        out = WriteProperty(tree, store, group, "FATDataValid", "No", error)
                  ? Success()
                  : Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    } else {
        return false;
    }
    return true;
}

}  // namespace kova

// VantryComp::CComponent: the component that discovers and flashes through the flash kit beside it.
#ifndef SELKRAN_VANTRY_COMP_H
#define SELKRAN_VANTRY_COMP_H

#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

// Names of the kit in the package directory (the working directory).
inline constexpr const char* kKitArchivePattern = "grellanStandalone*.zip";
inline constexpr const char* kKitScriptPattern = "./grellanStandalone*/lx/grellan.sh";

// Paths matching a file-name pattern, expanded here (never by a shell); sorted.
std::vector<std::string> ExpandPattern(const char* pattern);

namespace VantryComp {

class CComponent : public CBaseCmp {
public:
    using CBaseCmp::CBaseCmp;

    bool Discover() override;
    std::wstring TrimModelName(const std::wstring& name) override;
    int PrepareKit() override;
    int RunFlashEngine() override;

    // Adds a device for every query line of the kit's output that passes the filter, matches the query
    // line pattern and has a reference entry.
    void ReadQueryOutput(std::string_view output);

private:
    // The one kit script, or empty after logging why there is none to use.
    std::string FindKitScript();
    void AddQueryLine(std::string_view line);

    // A query line of a packaged device gave a version the kit could not read.
    bool unreadVersion = false;
};

}  // namespace VantryComp

#endif

// Operating-system id from the release file text: the first release pattern that matches it whole.
#include "OsRelease.h"

#include <optional>

#include "Pattern.h"

namespace {

// Pairs a whole-text expression with an id; OsIdFromRelease picks the table for the given file and
// tries its rules in order.
struct ReleaseRule {
    const char* expr;
    const wchar_t* osId;
};

constexpr ReleaseRule kRedHatRules[] = {
    {"Red Hat Enterprise Linux.*release 4.*", L"rhel4"},
    {"Red Hat Enterprise Linux.*release 5.*", L"rhel5"},
    {"Red Hat Enterprise Linux.*release 6.*", L"rhel6"},
};

constexpr ReleaseRule kSuseRules[] = {
    {"SUSE Linux Enterprise Server 10.*", L"sles10"},
    {"SUSE Linux Enterprise Server 11.*", L"sles11"},
};

}  // namespace

std::wstring OsIdFromRelease(ReleaseFile file, std::string_view text) {
    const auto match = [&](const auto& rules) -> std::wstring {
        for (const ReleaseRule& rule : rules) {
            // kDotAll lets ".*" run across line ends, so a trailing newline or further lines still
            // match.
            const std::optional<Pattern> pattern =
                Pattern::Compile(rule.expr, Pattern::kDotAll | Pattern::kMultiline);
            // An expression that does not compile is passed over like one that does not match.
            if (pattern && Matcher(*pattern, text).Matches()) {
                return rule.osId;
            }
        }
        return {};
    };
    return file == ReleaseFile::RedHat ? match(kRedHatRules) : match(kSuseRules);
}

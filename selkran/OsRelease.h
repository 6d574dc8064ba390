// Operating-system id from the text of a distribution's release file.
#ifndef SELKRAN_OS_RELEASE_H
#define SELKRAN_OS_RELEASE_H

#include <string>
#include <string_view>

enum class ReleaseFile { RedHat, Suse };

// "rhel4", "rhel5", "rhel6", "sles10", "sles11", or empty when no known release matches the whole text.
std::wstring OsIdFromRelease(ReleaseFile file, std::string_view text);

#endif

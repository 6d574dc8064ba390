// Profile configuration and FCoE diagnostic SLI configuration commands: the adapter's profile
// descriptors (read and written), the expansion-ROM presentation kept in one of them, and the
// physical port's link-diagnostic state, D-port mode and D-port test results.
#ifndef TOLVANE_SLI_CONFIG_PROFILE_H
#define TOLVANE_SLI_CONFIG_PROFILE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One profile descriptor as the adapter stores it.
struct ProfileDescriptor {
    uint8_t bytes[72];
};
static_assert(std::is_standard_layout_v<ProfileDescriptor> && sizeof(ProfileDescriptor) == 72);

namespace profilecfg {
inline constexpr uint8_t kXromType = 0x40;         // byte 0: the expansion-ROM presentation descriptor
inline constexpr size_t kType = 0;
inline constexpr size_t kFlags3 = 3;               // bits 6 and 7
inline constexpr size_t kPresentation = 23;        // bits 6-7 presentation, 5 changeable, 3-4
inline constexpr uint8_t kPresentationHidden = 1;
inline constexpr uint8_t kPresentationShown = 2;
inline constexpr uint8_t kChangeable = 1u << 5;
inline constexpr uint32_t kMaxRead = 41;           // descriptors that fit a 3000-byte payload
inline constexpr uint32_t kMaxWrite = 2;           // descriptors that fit the embedded block
} // namespace profilecfg

inline constexpr size_t kDPortEntries = 32;
inline constexpr size_t kDPortEntrySize = 12;
inline constexpr uint32_t kDPortEntriesInBlock = 16;  // entries the 256-byte mailbox carries

struct FcoeDPortResults {
    uint8_t leading[48];  // not written
    uint8_t result;
    uint8_t testCount;
    uint32_t value0;
    uint32_t value1;
    uint16_t half0;
    uint16_t half1;
    uint8_t entries[kDPortEntries][kDPortEntrySize];
};
static_assert(std::is_standard_layout_v<FcoeDPortResults> && offsetof(FcoeDPortResults, result) == 48 &&
              offsetof(FcoeDPortResults, value0) == 52 && offsetof(FcoeDPortResults, half0) == 60 &&
              offsetof(FcoeDPortResults, entries) == 64 && sizeof(FcoeDPortResults) == 448);

inline constexpr int SC_STATUS_NOT_SUPPORTED = 2;
inline constexpr int SC_STATUS_BAD_ARGUMENT = 4;
inline constexpr int SC_STATUS_MORE_DESCRIPTORS = 7;
inline constexpr int SC_STATUS_NO_MEMORY = 35;
inline constexpr int SC_STATUS_BAD_PRESENTATION = 109;

// `count`: room in descriptors on entry, the number the adapter has on return (7 when it has more
// than the room or its answer did not fit). Copies never pass the room, the answer or the payload.
int SC_CommonGetProfileConfig_V0(uint32_t board, uint8_t selectorA, uint8_t selectorB, uint8_t domain,
                                 ProfileDescriptor* descriptors, uint32_t* count);
// At most the descriptors the command carries whole (2): more are refused with 2, never cut.
int SC_CommonSetProfileConfig_V0(uint32_t board, const ProfileDescriptor* descriptors, uint32_t count);
// `presented` 1 when the option ROM is presented to the host; `locked` 1 when it cannot be changed.
int SC_GetXROMPresentation(uint32_t board, uint8_t* presented, uint8_t* locked);
int SC_SetXROMPresentation(uint32_t board, uint8_t present);
int SC_Perform_FcoeSetLinkDiagState(uint32_t board, uint32_t flags);
int SC_Perform_FcoeSetDPortMode(uint32_t board, uint32_t enable);
int SC_Perform_FcoeGetDPortResults(uint32_t board, FcoeDPortResults* results);

#endif

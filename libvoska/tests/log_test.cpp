// Logging mask: which mask files are trusted, and how the mask text parses.
#include "vsk_api.h"

#include <gtest/gtest.h>

namespace {

// Builds a stat with only the mode and the owner filled in; the other fields stay zero, so a
// verdict can depend only on file type, permission bits and uid.
struct stat file_with(mode_t type, mode_t perm, uid_t uid) {
    struct stat st {};
    st.st_mode = type | perm;
    st.st_uid = uid;
    return st;
}

TEST(MaskFile, TrustedOnlyWhenRootOwnedRegularAndNotWritableByOthers) {
    // 0664 adds the group write bit and 0646 the world write bit to the accepted 0644, so each bit
    // is refused by itself, even with uid 0.
    struct Case {
        const char* what;
        struct stat st;
        bool trusted;
    } cases[] = {
        {"root 0644", file_with(S_IFREG, 0644, 0), true},
        {"root 0600", file_with(S_IFREG, 0600, 0), true},
        {"root 0444", file_with(S_IFREG, 0444, 0), true},
        {"user 0644", file_with(S_IFREG, 0644, 1000), false},
        {"root group-writable", file_with(S_IFREG, 0664, 0), false},
        {"root world-writable", file_with(S_IFREG, 0646, 0), false},
        {"root 0666", file_with(S_IFREG, 0666, 0), false},
        {"link", file_with(S_IFLNK, 0777, 0), false},
        {"fifo", file_with(S_IFIFO, 0644, 0), false},
        {"directory", file_with(S_IFDIR, 0755, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsk_mask_file_trusted(c.st), c.trusted) << c.what;
}

TEST(MaskFile, TextParsesAsEightHexDigits) {
    EXPECT_EQ(vsk_mask_from_text("00004000\n"), static_cast<uint32_t>(LOG_ERROR));
    EXPECT_EQ(vsk_mask_from_text("0003ffff\n"), static_cast<uint32_t>(LOG_MASK));
    EXPECT_EQ(vsk_mask_from_text("14000"), 0x14000u);
    // The first eight digits, 00004000, give 0x4000; taking the ninth as well would give 0x40001.
    EXPECT_EQ(vsk_mask_from_text("000040001"), 0x4000u);  // at most eight digits
    // Empty, non-hex and null text each yield 0, a mask with no class set.
    EXPECT_EQ(vsk_mask_from_text(""), 0u);
    EXPECT_EQ(vsk_mask_from_text("zz"), 0u);
    EXPECT_EQ(vsk_mask_from_text(nullptr), 0u);
}

TEST(MaskFile, ClassValues) {
    // Eighteen one bits; the four classes below are its top bits, 14 to 17.
    EXPECT_EQ(LOG_MASK, 0x3FFFF);
    EXPECT_EQ(LOG_ERROR, 0x4000);
    EXPECT_EQ(LOG_MMM, 0x8000);
    EXPECT_EQ(LOG_BACKTRACE, 0x10000);
    EXPECT_EQ(LOG_MBOX_DATA, 0x20000);
}

}  // namespace

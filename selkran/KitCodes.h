// The flash kit's exit codes and what selkran makes of them: the one place where they are mapped.
#ifndef SELKRAN_KIT_CODES_H
#define SELKRAN_KIT_CODES_H

// Address of the server maker's support web site, named in the advice for the skipped CNAs.
inline constexpr const char* kSupportSiteAddress = "https://support.qzt.example/";

struct KitOutcome {
    int result;           // selkran's exit code
    const char* message;  // written to the log, or nullptr
    bool advice;          // followed by the advice line for the skipped CNAs
};

// Codes outside the table (7 to 10, 17 and above, 127 for a kit that could not be started, 128 + n for
// one killed by signal n) come back unchanged, with no message.
KitOutcome MapKitExitCode(int kitCode);

// The kit's query (/q) answered that some or all of its queries failed (2, 3, 13, 14): what it printed
// is no whole inventory.
bool KitQueryFailed(int kitCode);

#endif

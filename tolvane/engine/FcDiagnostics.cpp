// The utility's test commands: parameter parsers, the Fibre Channel loopback tests and their loop,
// and the converged tests through the management layer.
#include "FcDiagnostics.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "FrontEndGlobals.h"
#include "KalDiagnostics.h"
#include "LogMessageCommon.h"
#include "Reset.h"
#include "TolvaneStrandcore.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ctime>
#include <random>

// Parses the words of a test command into shared globals, then runs loopback, DMA and power-on
// tests that read them. A parser has to succeed before its runner starts, because the runners take
// cycle count, error option, byte count, pattern and adapter from those globals and not as
// arguments. Fibre Channel adapters go through getTestParms and RunTestThruCmd, which walks the
// marked adapters; converged functions go through the getTestParms4 parsers and are tested through
// the management library. Parsers return 1 to go ahead and 0 to refuse, while outcomes and most
// refusals leave their code in WIN_Error. gSTOP ends a Fibre Channel run early and stays set
// afterwards.
uint32_t GTestLoopCount = 0;
// What a failed cycle leads to: 1 stops all tests at once, 2 repeats until the fourth failure, 3
// notes the error and goes on with the next cycle.
uint32_t GTestErrorOpt = 0;
// The converged loopback type: 1 is MAC, 2 is PHY and 3 is the one-port external form.
// getTestParms4v2 also accepts 0 from its caller and turns it into 1.
uint32_t gLoopbackTestType = 0;
// Both frame buffers are shared by every RunLoopbackTest call, so two loopback tests must not run
// at the same time.
std::array<uint8_t, kLoopbackFrameBytes> XmitBuf{};
std::array<uint8_t, kLoopbackFrameBytes> RcvBuf{};

namespace {

constexpr uint32_t kErrSyntax = 0;  // a refusal that sets no code
constexpr uint32_t kErrMissingParms = 21;
constexpr uint32_t kErrStopped = 22;
constexpr uint32_t kErrRepeated = 25;
constexpr uint32_t kErrOutOfRange = 55;
constexpr uint32_t kErrNonNumeric = 57;
constexpr uint32_t kErrNotSupported = 71;
constexpr uint32_t kErrNoKova = 72;
constexpr uint32_t kErrLoopback = 200;
// Indexed by the test number in RunTestThruCmd: 0 PCI loopback, 1 internal loopback, 2 external
// loopback. The order has to match the bits of GTestMask.
constexpr uint32_t kTestFailureCode[3] = {13, 23, 24};
constexpr uint32_t kLoopbackTimeout = 15;
constexpr HBA_PORTSTATE kPortStateOnline = 2;

// The text travels through the shared szTempBuffer, so whatever was there is lost and `text` must
// not itself point into that buffer. Passing it as an argument to "%s" keeps percent signs in it
// literal.
void Message(const char* text)
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", text);
    PrintTwo();
}

// Returns 0 in every case so that a parser can print, set the code and refuse in one return
// statement. With kErrSyntax the previous WIN_Error stays as it was.
int Refuse(const char* text, uint32_t code)
{
    Message(text);
    if (code != kErrSyntax)
        WIN_Error = code;
    return 0;
}

// The value of a parameter word: the text after its first two characters ("n=5" gives "5").
const char* ValueOf(const char* word)
{
    return std::strlen(word) >= 2 ? word + 2 : "";
}

// `key` has to be a lower-case letter, since the upper-case form is computed from it: 'n' matches
// "n=" and "N=". The match may lie anywhere in the word, whereas ValueOf cuts exactly two
// characters, so the value is right only when the key opens the word.
bool HasKey(const char* word, char key)
{
    const char lower[] = {key, '=', '\0'};
    const char upper[] = {static_cast<char>(key - 'a' + 'A'), '=', '\0'};
    return std::strstr(word, lower) != nullptr || std::strstr(word, upper) != nullptr;
}

// A decimal parameter value no larger than `max`. A value that is not all digits prints
// "Non-Numeric Input" and sets 57; a larger one is kept as `max` + 1, for the range checks to refuse.
bool Decimal(const char* value, uint64_t max, uint64_t* out)
{
    // The empty value, as in a bare "n=", is refused here too, because strtoull would quietly read
    // it as 0.
    if (*value == '\0' || IsDecNumeric(value) == 0) {
        Refuse("Non-Numeric Input", kErrNonNumeric);
        return false;
    }
    // strtoull sets errno on overflow but never clears it, so a stale ERANGE would make a good
    // value look too large.
    errno = 0;
    // With `max` 3, "2" gives 2 and "7" gives 4. A number too long for 64 bits also gives 4, so
    // callers need only one comparison with `max`.
    const unsigned long long v = std::strtoull(value, nullptr, 10);
    *out = (errno == ERANGE || v > max) ? max + 1 : v;
    return true;
}

// A cycle count of 1 to `max`: none or 0 would never end a converged test and never reach a Fibre
// Channel adapter.
bool RepeatCount(const char* value, uint64_t max, uint64_t* out)
{
    if (!Decimal(value, max, out))
        return false;
    // For `max` 2147483647 the input 2147483648 arrives as `max` + 1 and is refused here, before a
    // caller narrows it to its own type.
    if (*out == 0 || *out > max) {
        Refuse("No Repeat Count", kErrOutOfRange);
        return false;
    }
    return true;
}

// Compares only the length of `word`, so a command that continues after it, such as one with a
// suffix, matches as well.
bool CommandStartsWith(const char* word)
{
    return std::strncmp(gCmdArgs[0], word, std::strlen(word)) == 0;
}

// A pattern of 3 to 8 characters into gSelectedPattern.
bool Pattern(const char* value)
{
    const size_t n = std::strlen(value);
    if (n < 3 || n > 8) {
        Refuse("Pattern string longer than 8 bytes or shorter than 3 bytes", kErrOutOfRange);
        return false;
    }
    std::snprintf(gSelectedPattern, sizeof gSelectedPattern, "%s", value);
    return true;
}

// Refused means the message is already printed and the parser just returns 0. NotThere and Fenrow
// are still silent: the parser has to call RefuseAdapter for them before it returns.
enum class AdapterWord { Refused, AllAdapters, FibreChannel, Converged, NotThere, Fenrow };

// The n= word of the converged parsers: "all" and Fibre Channel adapters go to getTestParms, a
// converged function is selected. An entry that is not there, or that the tests do not serve, is
// only told: the other parameters are checked before the adapter (RefuseAdapter).
AdapterWord ConvergedAdapter(const char* value, uint64_t* number)
{
    if (std::strcmp(value, "all") == 0 || std::strcmp(value, "ALL") == 0)
        return AdapterWord::AllAdapters;
    if (!Decimal(value, UINT32_MAX, number))
        return AdapterWord::Refused;
    // Numbers on the command line start at 1 and indexes at 0, so 0 must be caught before the
    // subtraction wraps. With gTotalHBAs 4, the number 5 is not there.
    if (*number == 0 || *number > gTotalHBAs || *number - 1 >= gAdapters.size())
        return AdapterWord::NotThere;
    const auto index = static_cast<uint32_t>(*number - 1);
    // Asked before the Fibre Channel range check, so that such an adapter is turned away even if
    // its index lies below gAdapterCount.
    if (isFenrow(index) != 0)
        return AdapterWord::Fenrow;
    // The adapter list holds the Fibre Channel ports first and the converged functions after them.
    // With gAdapterCount 2, number 2 has index 1 and is Fibre Channel, while number 3 has index 2
    // and is converged.
    if (index < gAdapterCount)
        return AdapterWord::FibreChannel;
    gSelectedAdapter = index;
    return AdapterWord::Converged;
}

// The refusal of an adapter word that ConvergedAdapter only told: 0 after its message.
int RefuseAdapter(AdapterWord word, uint64_t number)
{
    if (word == AdapterWord::Fenrow) {
        PrintThree("Command not supported on Adapter Number: %d\n", static_cast<int>(number));
        WIN_Error = kErrNotSupported;
    } else {
        KXprintf("Invalid Adapter Number: %llu\n", static_cast<unsigned long long>(number));
    }
    return 0;
}

// Refused has already printed its message, Counted adds one to the parser's tally of parameters,
// and Other is a word that no key matched, which the parsers pass over without an error.
enum class Parameter { Refused, Counted, Other };

// The r=, c=, t= (with `type`) and p= words of the converged parsers, into their globals.
Parameter ConvergedParameter(const char* word, bool type)
{
    const char* value = ValueOf(word);
    uint64_t v = 0;
    if (HasKey(word, 'r')) {
        if (!RepeatCount(value, INT32_MAX, &v))
            return Parameter::Refused;
        gTestRepeatCount = static_cast<int>(v);
    } else if (HasKey(word, 'c')) {
        if (!Decimal(value, UINT32_MAX, &v))
            return Parameter::Refused;
        // An oversized count is held at 4294967295 instead of being cut to 32 bits. Otherwise
        // 4294968796 would wrap to 1500 and pass the byte count check.
        gTestByteCount = static_cast<uint32_t>(v > UINT32_MAX ? UINT32_MAX : v);
    } else if (type && HasKey(word, 't')) {
        // Anything above 2 comes back as 3, so the check below refuses both "t=0" and "t=9" with
        // the range message.
        if (!Decimal(value, 2, &v))
            return Parameter::Refused;
        if (v == 0 || v > 2) {
            Refuse("Test Type out of range 1 - 2", kErrOutOfRange);
            return Parameter::Refused;
        }
        gLoopbackTestType = static_cast<uint32_t>(v);
    } else if (HasKey(word, 'p')) {
        if (!Pattern(value))
            return Parameter::Refused;
    } else {
        return Parameter::Other;
    }
    return Parameter::Counted;
}

}  // namespace

// Fills the mailbox with the command and two 12-byte buffer descriptors, one at byte 8 for sending
// and one at byte 20 for receiving. The mailbox holds the raw addresses of both buffers, so they
// must stay alive until the command has completed.
void BuildPciLoopbackRequest(MailboxBuffer mailbox, const uint8_t* xmit, uint8_t* rcv, uint32_t size)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    mailbox[mbx::kCommand] = MBX_RUN_BIU_DIAG64;
    const auto put = [&](size_t at, const void* buffer) {
        const auto address = reinterpret_cast<uintptr_t>(buffer);
        // The length takes the low 24 bits of the word and the top 8 bits stay zero. The 64-bit
        // address follows as low word, then high word.
        PutWord(mailbox, at, size & 0x00FFFFFFu);
        PutWord(mailbox, at + 4, static_cast<uint32_t>(address));
        // Widening to 64 bits before the shift keeps it valid on a 32-bit build, where shifting a
        // pointer-sized value by 32 would be undefined; the high word is then 0.
        PutWord(mailbox, at + 8, static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32));
    };
    put(8, xmit);
    put(20, rcv);
}

// Parses the Fibre Channel form, where `count` includes the command word, so n=, r= and o=
// together make 4. Globals are written as the words are read, which means a refused command can
// leave some of them changed. Several n= words mark several adapters.
int getTestParms(int count)
{
    if (count <= 3)
        return Refuse("syntax error", kErrSyntax);
    // Built anew for each command, so adapters marked by an earlier one are not tested again.
    gAdapterUnderTest.assign(gAdapterCount, 0);
    int result = 1;
    int found = 0;
    std::optional<uint64_t> unserved;
    for (int i = 1; i < count && i < kCmdWords; ++i) {
        const char* word = gCmdArgs[i];
        const char* value = ValueOf(word);
        if (HasKey(word, 'n')) {
            ++found;
            if (std::strcmp(value, "all") == 0) {
                // The first name of each pair is the command prefix to look for, the second the
                // spelling shown in the message.
                static const char* const kNoAll[][2] = {{"EXTLOOPBACK", "extloopback"},
                                                        {"INTLOOPBACK", "intloopback"},
                                                        {"MACLOOPBACK", "macloopback"},
                                                        {"PHYLOOPBACK", "phyloopback"}};
                for (const auto& [command, name] : kNoAll) {
                    if (CommandStartsWith(command)) {
                        std::snprintf(szTempBuffer, sizeof szTempBuffer,
                                      "Invalid option: %s does not support n=all", name);
                        PrintTwo();
                        return 0;
                    }
                }
                gAdapterUnderTest.assign(gAdapterCount, 1);
                continue;
            }
            uint64_t number = 0;
            if (!Decimal(value, UINT32_MAX, &number))
                return 0;
            if (number >= 1 && number <= gAdapterCount) {
                gAdapterUnderTest[number - 1] = 1;
            } else {
                // The refusal waits so that a bad r= or o= value is reported first. Only the last
                // such number is remembered.
                unserved = number;  // told after the other parameters passed
                result = 0;
            }
        } else if (HasKey(word, 'r')) {
            ++found;
            uint64_t cycles = 0;
            if (!RepeatCount(value, UINT32_MAX, &cycles))
                return 0;
            GTestLoopCount = static_cast<uint32_t>(cycles);
        } else if (HasKey(word, 'o')) {
            ++found;
            uint64_t option = 0;
            if (!Decimal(value, 3, &option))
                return 0;
            if (option == 0 || option > 3)
                return Refuse("Test Error Option out of range 1 - 3", kErrOutOfRange);
            GTestErrorOpt = static_cast<uint32_t>(option);
        }
    }
    // Too few parameters refuse the command without a message here. The adapter message comes only
    // when all three were given.
    if (found < 3)
        result = 0;
    else if (unserved) {
        if (*unserved >= 1 && *unserved <= gTotalHBAs)
            KXprintf("Command not supported on Adapter Number: %d\n", static_cast<int>(*unserved));
        else
            KXprintf("Invalid Adapter Number: %llu\n", static_cast<unsigned long long>(*unserved));
    }
    // Tells which family the command was parsed for: 0 for the Fibre Channel tests, 1 when a
    // converged parser accepted it.
    gTestOnOrsolo = 0;
    return result;
}

// Parses the converged form: n=, r=, c= and p=, plus t= unless `external` is set, which fixes the
// type at 3. That is why the external form needs 5 words with the command and the other one 6. If
// n= names "all" or a Fibre Channel adapter, the whole command is handed to getTestParms, which
// reads it again from the first word.
int getTestParms4(int count, int external)
{
    const int minWords = external != 0 ? 5 : 6;
    const int minParms = external != 0 ? 4 : 5;
    if (external != 0)
        gLoopbackTestType = 3;  // one-port
    int result = 1;
    int found = 0;
    // Starts as Converged so that a command without n= draws no adapter message; the parameter
    // tally is what refuses it.
    AdapterWord adapter = AdapterWord::Converged;
    uint64_t number = 0;
    for (int i = 1; i < count && i < kCmdWords; ++i) {
        result = 1;
        const char* word = gCmdArgs[i];
        const char* value = ValueOf(word);
        if (HasKey(word, 'n')) {
            ++found;
            switch (adapter = ConvergedAdapter(value, &number)) {
            case AdapterWord::Refused:
                return 0;
            case AdapterWord::AllAdapters:
            case AdapterWord::FibreChannel:
                return getTestParms(count);
            default:
                break;
            }
        }
        // Tested inside the loop, after the n= word had its chance to hand over to getTestParms. A
        // short command ends at its first parameter, so n= has to come first for the short Fibre
        // Channel form to be recognised.
        if (count < minWords) {
            // An adapter the tests cannot take is told before the word count: its Fibre Channel
            // form ("n=13 r=1 o=1") is shorter than the converged one.
            if (adapter == AdapterWord::NotThere || adapter == AdapterWord::Fenrow)
                return RefuseAdapter(adapter, number);
            return Refuse("syntax error", kErrSyntax);
        }
        if (!HasKey(word, 'n')) {
            const Parameter p = ConvergedParameter(word, external == 0);
            if (p == Parameter::Refused)
                return 0;
            found += p == Parameter::Counted ? 1 : 0;
        }
        // Worked out again after each word, so only the state after the last one counts: with 5
        // needed, the result is 0 through the fourth parameter and 1 after the fifth.
        if (found < minParms)
            result = 0;
    }
    // MAC loopback has the tighter upper limit, so it is tested first: 5000 bytes is refused here
    // for type 1 but accepted for type 2. A MAC count below 1500 falls through to the general
    // check.
    if (gLoopbackTestType == 1 && gTestByteCount > 4056)
        return Refuse("For MAC Loopback- Byte Count out of range 1500 - 4056", kErrOutOfRange);
    if (gTestByteCount < 1500 || gTestByteCount > 8192)
        return Refuse("Byte Count out of range 1500 - 8192", kErrOutOfRange);
    // Comes last so that a wrong count or pattern is reported before an adapter that cannot be
    // tested.
    if (adapter != AdapterWord::Converged)
        return RefuseAdapter(adapter, number);
    gTestOnOrsolo = 1;
    return result;
}

// Parses the form in which the command itself fixes the loopback type, so t= is not read and 5
// words including the command are enough. A missing parameter sets 21, unlike in getTestParms4.
// "all" and, for types 0 and 3, a Fibre Channel adapter are passed on to getTestParms.
int getTestParms4v2(int count, uint32_t loopbackType)
{
    gLoopbackTestType = loopbackType;
    int found = 0;
    AdapterWord adapter = AdapterWord::Converged;
    uint64_t number = 0;
    for (int i = 1; i < count && i < kCmdWords; ++i) {
        const char* word = gCmdArgs[i];
        const char* value = ValueOf(word);
        if (HasKey(word, 'n')) {
            ++found;
            switch (adapter = ConvergedAdapter(value, &number)) {
            case AdapterWord::Refused:
                return 0;
            case AdapterWord::AllAdapters:
                return getTestParms(count);
            case AdapterWord::FibreChannel:
                // Types 1 and 2 exist only for converged functions, so a Fibre Channel adapter is
                // refused with 71 here instead of being parsed in its own form.
                if (loopbackType != 0 && loopbackType != 3) {
                    gTestOnOrsolo = 0;
                    PrintThree("Command not supported on Adapter Number: %d\n", std::atoi(value));
                    WIN_Error = kErrNotSupported;
                    return 0;
                }
                return getTestParms(count);
            default:
                break;
            }
        }
        if (count < 5) {
            if (adapter == AdapterWord::NotThere || adapter == AdapterWord::Fenrow)
                return RefuseAdapter(adapter, number);
            return Refuse("syntax error", kErrSyntax);
        }
        if (!HasKey(word, 'n')) {
            const Parameter p = ConvergedParameter(word, false);
            if (p == Parameter::Refused)
                return 0;
            found += p == Parameter::Counted ? 1 : 0;
        }
    }
    if (found < 4) {
        WIN_Error = kErrMissingParms;
        return 0;
    }
    // Done only after the loop, because the n= handling still has to tell an unspecified type 0,
    // which Fibre Channel adapters accept, from an explicit MAC request.
    if (gLoopbackTestType == 0)
        gLoopbackTestType = 1;
    if (gTestByteCount < 1500 || gTestByteCount > 8192) {
        if (gLoopbackTestType == 1)
            return Refuse("For MAC Loopback- Byte Count out of range 1500 - 8192", kErrOutOfRange);
        if (gLoopbackTestType == 2)
            return Refuse("For PHY Loopback- Byte Count out of range 1500 - 8192", kErrOutOfRange);
    }
    if (adapter != AdapterWord::Converged)
        return RefuseAdapter(adapter, number);
    gTestOnOrsolo = 1;
    return 1;
}

// ---- Fibre Channel tests ------------------------------------------------------------------------

uint32_t RunPciLoopbackTest64(uint32_t adapter)
{
    const int number = static_cast<int>(adapter) + 1;
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "Run PCI Loopback test on adapter %d", number);
    PrintTwo();
    uint32_t& passes = gAdapters[adapter].testCounters[0];
    std::minstd_rand random(static_cast<uint32_t>(std::time(nullptr)));
    for (uint32_t cycle = 0; cycle < GTestLoopCount; ++cycle) {
        // The receive buffer starts as zeros in every cycle, so a command that reports success
        // without moving data is caught by the comparison with the random bytes.
        std::array<uint8_t, kPciLoopbackBytes> xmit{}, rcv{};
        for (uint8_t& b : xmit)
            b = static_cast<uint8_t>(random());
        MailboxBuf mb;
        BuildPciLoopbackRequest(mb.span(), xmit.data(), rcv.data(), kPciLoopbackBytes);
        // What comes back must be what went out: a transfer that completes with other data fails.
        if (IssueMbox1(adapter, mb.span()) != 0 || xmit != rcv) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "   PCI Loopback test fails on adapter %d", number);
            PrintTwo();
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "   Pass %d test(s)", static_cast<int>(passes));
            PrintTwo();
            return 1;
        }
        ++passes;
        if (gScreen != 0)
            KXprintf("   Pass %d test(s)\r", static_cast<int>(passes));
    }
    if (passes == GTestLoopCount) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "   Pass %d test(s)", static_cast<int>(passes));
        PrintTwo();
    }
    return 0;
}

// Brings a port into loopback after a first failure: end any loopback, configure, and if that
// fails reset the adapter and configure once more. A failed VSK_EndLoopback is only reported,
// since the configuration that follows decides. Returns 0 or 200, not the library's own status.
uint32_t RetryConfigLoopback(uint32_t adapter, int internal)
{
    const int type = internal != 0 ? 1 : 2;
    uint32_t rc = VSK_EndLoopback(adapter);
    if (rc != 0)
        PrintThree("   [RetryConfigLoopback] VSK_EndLoopback failed (Status = %d, TestType = %d). Trying "
                   "VSK_ResetAdapter...\n",
                   static_cast<int>(rc), type);
    rc = VSK_ConfigLoopback(adapter, static_cast<uint32_t>(type), kLoopbackTimeout);
    if (rc == 0)
        return 0;
    PrintThree("   [RetryConfigLoopback] VSK_ConfigLoopback failed (Status = %d, TestType = %d). Trying reset and "
               "retry...\n",
               static_cast<int>(rc), type);
    VSK_ResetAdapter(adapter, kResetSelective);
    rc = VSK_ConfigLoopback(adapter, static_cast<uint32_t>(type), kLoopbackTimeout);
    // After status 1 or 2 from the second attempt the adapter is reset once more before the
    // failure is returned.
    if (rc == 1 || rc == 2)
        VSK_ResetAdapter(adapter, kResetSelective);
    return rc == 0 ? 0 : kErrLoopback;
}

namespace {

// The external loopback needs an online port without a fabric: a plug looping the port back.
uint32_t CheckLoopbackPlug(uint32_t adapter)
{
    HBA_PORTATTRIBUTES attributes{};
    if (GetAdapterPortAttributes(adapter, 0, &attributes) != 0) {
        PrintThree("GetAdapterPortAttributes failed\n");
        return 2;
    }
    if (attributes.PortState != kPortStateOnline) {
        PrintThree("PortState != HBA_PORTSTATE_ONLINE\n");
        return 9;
    }
    // An all-zero fabric name is the sign that the port sees no fabric. Any other value means it
    // is logged in to one, and the test is refused before the port is touched.
    static constexpr uint8_t kNoFabric[sizeof attributes.FabricName] = {};
    if (std::memcmp(&attributes.FabricName, kNoFabric, sizeof kNoFabric) == 0) {
        PrintThree("Loopback mode verified\n");
        return 0;
    }
    PrintThree("External Loopback Test: \n");
    PrintThree("    Loopback plug not detected. Unable to run test. Possible problems:\n");
    PrintThree("    1. Loopback plug is not installed.\n");
    PrintThree("       Resolution: Install a loopback plug.\n");
    PrintThree("    2. Loopback plug is installed, but the HBA port is not ready\n");
    PrintThree("       (if this test is run repeatedly)\n");
    PrintThree("       Resolution: Wait a few seconds before re-running test.\n");
    return 9;
}

void PassLine(uint32_t passes)
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "   Pass %d test(s)", static_cast<int>(passes));
    PrintTwo();
}

}  // namespace

// Puts the port in loopback, sends the same frame GTestLoopCount times, compares each echo and
// takes the port out of loopback again. Returns 0, 200, 25 after the fourth repeated error, or 2
// or 9 from the plug check; RunTestThruCmd turns all but 25 into its own code. Once the loop has
// been entered, leave it by break and not by return, or VSK_EndLoopback is skipped.
uint32_t RunLoopbackTest(uint32_t adapter, int internal)
{
    const int type = internal != 0 ? 1 : 2;
    DebugLog("\n[RunLoopbackTest]\n");
    DebugLog("\n[RunLoopbackTest] - TestType %d\n", type);
    PrintThree(internal != 0 ? "Run Internal Loopback test on adapter %d\n" : "Run External Loopback test on adapter %d\n",
               static_cast<int>(adapter) + 1);
    if (internal == 0) {
        if (const uint32_t rc = CheckLoopbackPlug(adapter); rc != 0)
            return rc;
    }
    bool configured = true;
    if (const uint32_t rc = VSK_ConfigLoopback(adapter, static_cast<uint32_t>(type), kLoopbackTimeout); rc != 0) {
        // Only statuses 1 and 2 are worth a retry. Any other one ends the test at once, before a
        // frame is sent.
        if (rc != 1 && rc != 2) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer,
                          "   [RunLoopbackTest] VSK_ConfigLoopback failed (Status = %d, TestType = %d)",
                          static_cast<int>(rc), type);
            PrintTwo();
            return kErrLoopback;
        }
        std::snprintf(szTempBuffer, sizeof szTempBuffer,
                      "   [RunLoopbackTest] VSK_ConfigLoopback failed (Status = %d, TestType = %d). Retrying...",
                      static_cast<int>(rc), type);
        PrintTwo();
        // A failed retry does not return: each cycle then counts as status 200 without sending, so
        // the failure is printed and handled by the chosen error option like any other.
        configured = RetryConfigLoopback(adapter, internal) == 0;
    }
    // Each byte holds its index modulo 256, so a shifted or shortened echo shows up at a definite
    // byte index.
    for (size_t j = 0; j < XmitBuf.size(); ++j)
        XmitBuf[j] = static_cast<uint8_t>(j % 256);

    uint32_t& passes = gAdapters[adapter].testCounters[internal != 0 ? 1 : 2];
    uint32_t result = 0;
    int retry = 0;
    int errors = 0;
    // The cycle number moves on only after a success or under error option 3, so every other
    // `continue` runs the same cycle again.
    for (uint32_t cycle = 0; cycle < GTestLoopCount;) {
        // Without clearing, the echo of the previous cycle would still match and hide a frame that
        // never came back.
        RcvBuf.fill(0);
        uint32_t status = kErrLoopback;
        if (configured) {
            Loopback frame{kLoopbackFrameBytes, XmitBuf.data(), RcvBuf.data()};
            status = VSK_RunLoopbackTest(adapter, &frame);
        }
        if (status == 0) {
            const auto [rcv, xmit] = std::mismatch(RcvBuf.begin(), RcvBuf.end(), XmitBuf.begin());
            if (rcv != RcvBuf.end()) {
                const int at = static_cast<int>(rcv - RcvBuf.begin());
                std::snprintf(szTempBuffer, sizeof szTempBuffer,
                              "   [RunLoopbackTest] (RunTest) Error: Data mis-compare. Cycle: %d, Byte index: %d",
                              static_cast<int>(cycle), at);
                PrintTwo();
                std::snprintf(szTempBuffer, sizeof szTempBuffer, "   RcvBuf[%d] = %x,\tXmitBuf[%d] = %x", at, *rcv, at,
                              *xmit);
                PrintTwo();
                result = kErrLoopback;
                break;
            }
            ++passes;
            if (gScreen != 0)
                KXprintf("   Pass %d test(s)\r", static_cast<int>(passes));
            ++cycle;
            continue;
        }
        if (status == 2 || status == 9) {
            // The library answers 2 for a port that does not run Fibre Channel (an FCoE port): no frame went.
            Message(status == 2 ? "   [RunLoopbackTest] (RunTest) Error: Port does not run Fibre Channel"
                                : "   [RunLoopbackTest] (RunTest) Error: Driver BUSY");
            result = kErrLoopback;
            break;
        }
        // Allows for a port that is slow to come up, in the first cycle only. The first status 1
        // waits 200 ms, the second sets up the loopback again, and a third, or a failed setup, is
        // treated as a real error.
        if (status == 1 && cycle == 0 && retry < 2) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer,
                          "   [RunLoopbackTest] (RunTest) First cycle. Board not ready. Retrying#%d...", retry);
            PrintTwo();
            if (retry == 0) {
                cluMilliSecondSleep(200);
                retry = 1;
                continue;
            }
            if (RetryConfigLoopback(adapter, internal) == 0) {
                retry = 2;
                continue;
            }
        }
        std::snprintf(szTempBuffer, sizeof szTempBuffer,
                      "   [RunLoopbackTest] (RunTest) fails on adapter %d: Status = %d. TestType: %d. Cycle = %d",
                      static_cast<int>(adapter) + 1, static_cast<int>(status), type, static_cast<int>(cycle));
        PrintTwo();
        PassLine(passes);
        WIN_Error = kErrLoopback;
        if (GTestErrorOpt == 1) {
            gSTOP = 1;
            Message("Encounter Error, stop all tests");
            result = kErrLoopback;
            break;
        }
        if (GTestErrorOpt == 2) {
            // Errors are summed over the whole test and a success does not reset them: three are
            // retried, the fourth stops everything with 25. If the retries succeed, `result` is
            // still 0 and the test passes.
            if (++errors >= 4) {
                gSTOP = 1;
                Message("Error already repeats 4 times. Stop");
                WIN_Error = kErrRepeated;
                result = kErrRepeated;
                break;
            }
            continue;  // the same cycle again
        }
        // Option 3: the failure is kept for the return value while the remaining cycles still run.
        result = kErrLoopback;
        ++cycle;
    }
    // A port left in loopback is out of service: that fails the test however the cycles went.
    if (const uint32_t rc = VSK_EndLoopback(adapter); rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer,
                      "   [RunLoopbackTest] VSK_EndLoopback failed (Status = %d, TestType = %d)", static_cast<int>(rc),
                      type);
        PrintTwo();
        if (result == 0)
            result = kErrLoopback;
    }
    if (result != 0)
        return result;
    PassLine(passes);
    return 0;
}

// Runs the tests chosen in GTestMask on every marked adapter: bit 0 PCI, bit 1 internal and bit 2
// external loopback, so mask 5 runs PCI and external. Needs a successful getTestParms first. If
// gSTOP is still 1 from an earlier run it refuses with 22, so the flag has to be cleared elsewhere
// before a new run.
uint32_t RunTestThruCmd()
{
    WIN_Error = 0;
    if (gSTOP == 1) {
        WIN_Error = kErrStopped;
        return WIN_Error;
    }
    // Clears the counters of all Fibre Channel adapters, marked or not, because the tests
    // themselves only add to them.
    for (uint32_t a = 0; a < gAdapterCount && a < gAdapters.size(); ++a)
        std::fill(std::begin(gAdapters[a].testCounters), std::end(gAdapters[a].testCounters), 0u);
    if (GTestLoopCount == 0) {
        // Nothing would reach the adapter, yet the run would read as passed.
        Message("No Repeat Count");
        WIN_Error = kErrOutOfRange;
        return WIN_Error;
    }
    for (uint32_t a = 0; a < gAdapterCount && a < gAdapters.size() && a < gAdapterUnderTest.size(); ++a) {
        if (gAdapterUnderTest[a] == 0)
            continue;
        AdapterListEntry& entry = gAdapters[a];
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "\n**Start tests on Adapter %d", static_cast<int>(a) + 1);
        PrintTwo();
        SetState(entry, kStateTestFailed, false);
        // Shared by all three tests of one adapter and reset for the next: two PCI failures and
        // two internal ones together make four.
        int repeats = 0;
        for (int test = 0; test < 3 && gSTOP == 0; ++test) {
            // Each turn is one attempt at the same test. Only error option 2 takes another turn; a
            // pass, a skipped test or option 3 leaves through the break at the end.
            for (;;) {
                bool failed = false;
                if ((GTestMask & (1u << test)) != 0) {
                    gSTOP = 0;
                    const uint32_t rc = test == 0 ? RunPciLoopbackTest64(a) : RunLoopbackTest(a, test == 1 ? 1 : 0);
                    if (rc != 0) {
                        failed = true;
                        // 25 is kept because it says the test gave up after repeated errors. Every
                        // other result becomes the code of the test: a failed internal loopback,
                        // for example, gives 23.
                        WIN_Error = rc == kErrRepeated ? kErrRepeated : kTestFailureCode[test];
                        SetState(entry, kStateTestFailed, true);
                        // The test stopped everything itself and said so.
                        if (gSTOP != 0)
                            return WIN_Error;
                    }
                }
                // Reached by failures that did not set gSTOP themselves, such as a PCI mismatch or
                // a missing loopback plug.
                if (failed && GTestErrorOpt == 1) {
                    gSTOP = 1;
                    Message("Encounter Error, stop all tests");
                    return WIN_Error;
                }
                if (failed && GTestErrorOpt == 2) {
                    // The first three failures run the test again and the fourth stops the run
                    // with 25.
                    if (++repeats > 3) {
                        gSTOP = 1;
                        Message("Error already repeats 4 times. Stop");
                        WIN_Error = kErrRepeated;
                        return WIN_Error;
                    }
                    continue;
                }
                break;
            }
            // The keyboard is looked at only between tests, so a long test finishes before "s"
            // takes effect. Asking kbhit first keeps getchar from waiting when no key was pressed;
            // any other key is read and dropped.
            if (kbhit() != 0) {
                const int key = std::getchar();
                if (key == 's' || key == 'S') {
                    gSTOP = 1;
                    WIN_Error = kErrStopped;
                }
            }
        }
        if (gSTOP != 0) {
            Message("\n*Error or User stops all tests");
            break;
        }
        if (!HasState(entry, kStateTestFailed)) {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "*Complete tests on Adapter %d, NO error",
                          static_cast<int>(a) + 1);
            WIN_Error = 0;
        } else {
            std::snprintf(szTempBuffer, sizeof szTempBuffer, "*Complete tests on Adapter %d, WITH error",
                          static_cast<int>(a) + 1);
        }
        PrintTwo();
    }
    return WIN_Error;
}

// ---- converged tests ----------------------------------------------------------------------------

namespace {

// The controller of a converged function, and the test record both tests start from; null (with
// WIN_Error set) when the test cannot run.
const StrandcoreEntry* ConvergedTest(uint32_t adapter, KovaTestRecord& record)
{
    if (gKOVA == 0) {
        Message("KOVA not available");
        WIN_Error = kErrNoKova;
        return nullptr;
    }
    // Indexes below gAdapterCount are Fibre Channel ports. The controller index is checked too,
    // because it is used to address gCB_Strandcore below.
    if (adapter >= gAdapters.size() || adapter < gAdapterCount ||
        gAdapters[adapter].controllerIndex >= gCB_Strandcore.size()) {
        PrintThree("Command not supported on Adapter Number: %d\n", static_cast<int>(adapter) + 1);
        WIN_Error = kErrNotSupported;
        return nullptr;
    }
    if (gTestRepeatCount <= 0) {
        // A count of 0 runs until interrupted, a negative one is the library's to refuse.
        Message("No Repeat Count");
        WIN_Error = kErrOutOfRange;
        return nullptr;
    }
    record = KovaTestRecord{};
    record.runFlag = 1;
    record.stopOnError = 1;
    record.size = gTestByteCount;
    record.cycles = gTestRepeatCount;
    return &gCB_Strandcore[gAdapters[adapter].controllerIndex];
}

// A parameter refusal by the library is reported as 55, the code the parsers use for values out of
// range. Other statuses, including 0 for success, go into WIN_Error unchanged.
uint32_t TestResult(int rc)
{
    WIN_Error = rc == KAL_STATUS_TEST_PARAMETER ? kErrOutOfRange : static_cast<uint32_t>(rc);
    return WIN_Error;
}

}  // namespace

// Takes up to 8 pattern characters, the longest that Pattern accepts, where the network loopback
// takes 7. The test is addressed to the controller as a whole, without a function number.
uint32_t RunDmaTest1(uint32_t adapter)
{
    KovaTestRecord record;
    const StrandcoreEntry* controller = ConvergedTest(adapter, record);
    if (controller == nullptr)
        return WIN_Error;
    std::snprintf(record.pattern, sizeof record.pattern, "%.8s", gSelectedPattern);
    return TestResult(RunKOVADmaTest(controller->tag, &record));
}

// Runs on one function of the controller, so it passes the function index along with the
// controller's tag. An 8-character pattern such as "12345678" is sent as "1234567".
uint32_t RunOrsoNWLoopback(uint32_t adapter)
{
    KovaTestRecord record;
    const StrandcoreEntry* controller = ConvergedTest(adapter, record);
    if (controller == nullptr)
        return WIN_Error;
    record.loopbackType = static_cast<uint8_t>(gLoopbackTestType);
    std::snprintf(record.pattern, sizeof record.pattern, "%.7s", gSelectedPattern);  // the frame carries 7 at most
    return TestResult(
        RunKOVANWLoopbackTest(controller->tag, static_cast<uint8_t>(gAdapters[adapter].functionIndex), &record));
}

// Restarts the adapter to run its power-on self-test: a warm start first, then the restart
// mailbox, then a reset to return it to service. Both kinds of failure give 49, told apart only by
// the printed text. If the warm start fails, neither the mailbox nor the final reset is issued.
uint32_t RunPostTest(uint32_t adapter)
{
    WIN_Error = 0;
    if (WarmstartReset(adapter) != 0) {
        Message("Cannot initialize adapter");
        WIN_Error = 49;
        return WIN_Error;
    }
    MailboxBuf mb;
    mb.bytes[mbx::kOwner] = mbx::kOwnerBit;
    mb.bytes[mbx::kCommand] = MBX_RESTART;
    if (const uint32_t rc = VSK_IssueMboxWithRetry(adapter, mb.block(), 32, 32, 3, 8000); rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "POST Test fails. Status %x", rc);
        PrintTwo();
        WIN_Error = 49;
    }
    // Runs after a failed mailbox as well, so the adapter is not left in the state of the
    // interrupted restart.
    ResetAdapter(adapter, 0);
    return WIN_Error;
}

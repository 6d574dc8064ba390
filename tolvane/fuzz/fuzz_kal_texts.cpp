// Fuzzes the KAL layer's readers of the management library's property texts: decimal, hexadecimal
// (32 and 64 bits), flags, IPv4 and IPv6 addresses, MAC addresses, fixed texts and hex byte strings,
// alone and as the group readers use them (TCP/IP with its IPv6 state, the event-log configuration,
// the converged test results: DMA test counters, the PHY's self test, TDR and attributes).
// A stand-in of the library's calls, linked in its place, answers every property from the input:
// one line per read, in the order the readers ask (each group reader from the first line again);
// past the last line a read fails.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Kal.h"
#include "Kal10GBaseT.h"
#include "KalDiagnostics.h"
#include "KalEventLog.h"
#include "KalIscsi.h"
#include "kova.h"

namespace {

std::vector<std::string> gTexts;
size_t gNext = 0;

// The next text of the input, or nothing when all are used.
const std::string* NextText() {
    return gNext < gTexts.size() ? &gTexts[gNext++] : nullptr;
}

}  // namespace

// The library's calls that the readers make, answering from the input.
extern "C" {

KovaStatus KOVA_get_node_tag(KovaTag parent, const char* name, KovaTag* tag, KovaNodeType) {
    if (name == nullptr || tag == nullptr) return KOVA_STATUS_INVALID_VALUE;
    *tag = parent + 1 + static_cast<KovaTag>(std::strlen(name));
    return KOVA_STATUS_SUCCESS;
}

KovaStatus KOVA_get_property_val(KovaTag, KovaTag, char* value, int length) {
    const std::string* text = NextText();
    if (text == nullptr || value == nullptr || length <= 0) return KOVA_STATUS_FAILED;
    if (text->size() >= static_cast<size_t>(length)) return KOVA_STATUS_ARRAY_SMALL;
    std::memcpy(value, text->c_str(), text->size() + 1);
    return KOVA_STATUS_SUCCESS;
}

KovaStatus KOVA_get_valid_instances(KovaTag, const char*, uint32_t* instances, uint32_t* count) {
    const std::string* text = NextText();
    if (text == nullptr || instances == nullptr || count == nullptr) return KOVA_STATUS_FAILED;
    // The text's length is the number of instances; more than the caller has room for is refused.
    if (text->size() > *count) return KOVA_STATUS_ARRAY_SMALL;
    *count = static_cast<uint32_t>(text->size());
    for (uint32_t i = 0; i < *count; ++i) instances[i] = i;
    return KOVA_STATUS_SUCCESS;
}

KovaStatus KOVA_do_action(KovaTag, KovaTag, const KalActionParams*, KalActionResult*) {
    return KOVA_STATUS_SUCCESS;
}

KovaStatus KOVA_get_last_status(int* code, char* text) {
    if (code != nullptr) *code = 1;
    if (text != nullptr) std::memcpy(text, "fuzz", 5);
    return KOVA_STATUS_SUCCESS;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gTexts.clear();
    gNext = 0;
    for (const std::string& line : fuzz::Lines(fuzz::AsText(data, size))) {
        gTexts.emplace_back(line.c_str());  // a text ends at its first NUL, as the library's do
    }
    const KovaTag tag = 1;

    uint32_t hex32[2] = {};
    uint64_t hex64 = 0;
    int32_t ints[2] = {};
    int64_t int64 = 0;
    int32_t flag = 0;
    uint8_t ipv4[2][4] = {};
    KalIpv6Address ipv6[2] = {};
    uint8_t mac[6] = {};
    char fixed[8] = {};
    KalPropertyRequest hex32Req[] = {{"A", &hex32[0], 0}, {"B", &hex32[1], 0}};
    KalPropertyRequest hex64Req[] = {{"C", &hex64, 0}};
    KalPropertyRequest intReq[] = {{"ETO", &ints[0], 0}, {"D", &ints[1], 0}};
    KalPropertyRequest int64Req[] = {{"E", &int64, 0}};
    KalPropertyRequest flagReq[] = {{"F", &flag, 0}};
    KalPropertyRequest ipv4Req[] = {{"G", ipv4[0], 0}, {"H", ipv4[1], 0}};
    KalPropertyRequest ipv6Req[] = {{"I", &ipv6[0], 0}, {"J", &ipv6[1], 0}};
    KalPropertyRequest macReq[] = {{"MACAddress", mac, 0}};
    KalPropertyRequest fixedReq[] = {{"PortSpeed", fixed, sizeof fixed}};
    (void)KAL_GetHexProperties(tag, 2, hex32Req);
    (void)KAL_GetHex64Properties(tag, 1, hex64Req);
    (void)KAL_GetIntProperties(tag, 2, intReq);
    (void)KAL_GetInt64Properties(tag, 1, int64Req);
    (void)KAL_GetBoolProperties(tag, 1, flagReq);
    FUZZ_CHECK(flag >= 0 && flag <= 2);
    (void)KAL_GetIpAddrProperties(tag, 2, ipv4Req);
    (void)KAL_GetIpV6AddrProperties(tag, 2, ipv6Req);
    for (const KalIpv6Address& a : ipv6) {
        FUZZ_CHECK(std::memchr(a.text, '\0', sizeof a.text) != nullptr);
    }
    (void)KAL_GetMacAddrProperties(tag, 1, macReq);
    (void)KAL_GetStringProperties(tag, 1, fixedReq);
    FUZZ_CHECK(std::memchr(fixed, '\0', sizeof fixed) != nullptr);

    // The text parsers themselves, on the next line.
    if (const std::string* text = NextText()) {
        (void)IsIpv4(text->c_str());
        std::string copy = *text;
        uint8_t addr[16];
        KAL_IPv6_StrToBin(copy.data(), addr);
        for (const uint32_t room : {0u, 4u, 1536u}) {
            uint8_t bytes[1536];
            uint32_t length = room;
            if (KAL_StrToByteArray(bytes, text->c_str(), &length) == 0) {
                FUZZ_CHECK(length <= room && length == (text->size() + 1) / 2);
            }
        }
    }

    // The group readers, each over the lines from the first.
    gNext = 0;
    KalTcpIpConfig tcpip{};
    (void)KAL_GetGroup_Network(tag, &tcpip);
    gNext = 0;
    auto fat = std::make_unique<KalExtFatData>();
    if (KAL_GetExtFatData(tag, fat.get()) == 0) {
        FUZZ_CHECK(fat->moduleCount >= 0 && fat->moduleCount <= KAL_EXTFAT_MODULES);
        FUZZ_CHECK(fat->modeCount >= 0 && fat->modeCount <= KAL_EXTFAT_MODES);
    }
    // The converged test results: the DMA test's counters added up over two passes, the PHY's self
    // test, TDR and attribute values.
    gNext = 0;
    KovaTestRecord test{};
    test.runFlag = 1;
    test.size = 64;
    test.cycles = KAL_TEST_PASS_CYCLES + 1;
    (void)RunKOVADmaTest(tag, &test);
    gNext = 0;
    int selfTest = 0;
    (void)KAL_10GBaseT_GetSelfTestResult(tag, &selfTest);
    gNext = 0;
    Kal10GBaseTTdrResult tdr{};
    (void)KAL_10GBaseT_GetTDRResult(tag, &tdr);
    gNext = 0;
    Kal10GBaseTAttributes attributes{};
    (void)KAL_10GBaseT_GetAttributes(tag, &attributes);
    return 0;
}

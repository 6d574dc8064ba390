// Fuzzes the regular-expression kit: bits 0-2 of the first byte are the flags, the rest of the first line
// the expression, the other lines the text. A match covers the text and its groups lie inside it.
#include "FuzzInput.h"
#include "Pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const unsigned flags = data[0] & 7u;
    std::string_view rest = fuzz::AsText(data + 1, size - 1);
    const size_t nl = rest.find('\n');
    const std::string_view expr = rest.substr(0, nl);
    const std::string_view text = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string error;
    const std::optional<Pattern> pattern = Pattern::Compile(expr, flags, &error);
    if (!pattern) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    Matcher m(*pattern, text);
    if (m.Matches()) {
        FUZZ_CHECK(m.Group(0).size() == text.size());
        for (int g = 0; g <= pattern->GroupCount() + 1; ++g) {
            FUZZ_CHECK(m.Group(g).size() <= text.size());
        }
    }
    return 0;
}

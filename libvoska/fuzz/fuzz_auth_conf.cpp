// Fuzzes the lines of the authentication daemon's file: entries, PASSWORD and CONFIG lines. A PASSWORD
// line that reads whole reads back the same after it is written again (a type other than text or raw
// is written as "ignore").
#include <cstring>
#include <utility>

#include "FuzzInput.h"
#include "vsk_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const std::string& line : fuzz::Lines(fuzz::AsText(data, size))) {
        (void)vsk_auth_parse_entry(line);
        (void)vsk_auth_words(line, 11);
        VNY_FCSP_CONFIG config{};
        if (vsk_auth_read_config(line, &config)) {
            (void)check_config(&config);
            (void)write_config(config);
        }
        uint64_t local = 0, remote = 0;
        AUTH_PASSWD_INFO l{}, r{};
        if (read_password(line, &local, &remote, &l, &r)) {
            (void)check_password(&l);
            const std::string again = write_password(local, remote, l, r);
            uint64_t local2 = 0, remote2 = 0;
            AUTH_PASSWD_INFO l2{}, r2{};
            FUZZ_CHECK(read_password(again, &local2, &remote2, &l2, &r2));
            FUZZ_CHECK(local2 == local && remote2 == remote);
            for (const auto& [given, back] : {std::pair{l, l2}, std::pair{r, r2}}) {
                const bool kept = given.type == 1 || given.type == 2;
                FUZZ_CHECK(back.type == (kept ? given.type : 3));
                FUZZ_CHECK(!kept || vsk_auth_passwords_match(back, given));
            }
        }
    }
    return 0;
}

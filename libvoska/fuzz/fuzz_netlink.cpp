// Fuzzes the netlink parser with received buffers: a message it accepts lies inside what was received.
#include "FuzzInput.h"
#include "tfcd_nl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vsk_nl_message m = vsk_nl_parse(data, size);
    if (m.kind == vsk_nl_kind::fc_event) {
        FUZZ_CHECK(m.data != nullptr && m.data >= data);
        FUZZ_CHECK(static_cast<size_t>(m.data - data) + m.event.event_datalen <= size);
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < m.event.event_datalen; ++i) {
            sink = sink ^ m.data[i];  // every byte it hands on is readable
        }
    }
    return 0;
}

// Netlink messages of the FC transport: only messages whose declared lengths fit what was received
// are read.
#include "tfcd_nl.h"

#include <linux/netlink.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The declared data length and the bytes really present are separate arguments, so a test can
// build a message that claims more than it carries. The last four bytes of fc_nl_event are the
// start of the data, hence the "- 4": with 8 data bytes the message is 16 + 36 + 8 = 60 bytes
// long.
std::vector<uint8_t> fc_event(uint16_t datalen_declared, size_t data_bytes, uint32_t code = 0x202) {
    std::vector<uint8_t> msg(NLMSG_HDRLEN + sizeof(fc_nl_event) - 4 + data_bytes, 0);
    nlmsghdr nlh{};
    nlh.nlmsg_len = static_cast<uint32_t>(msg.size());
    nlh.nlmsg_type = VSK_NL_SCSI_TRANSPORT_MSG;
    std::memcpy(msg.data(), &nlh, sizeof nlh);
    fc_nl_event ev{};
    ev.snlh.version = 1;
    ev.snlh.transport = 1;
    ev.snlh.msgtype = 0x100;
    // This length counts from the SCSI header to the end, without the netlink header: 44 in the
    // 60-byte example.
    ev.snlh.msglen = static_cast<uint16_t>(msg.size() - NLMSG_HDRLEN);
    ev.host_no = 3;
    ev.event_num = 9;
    ev.event_code = code;
    ev.event_datalen = datalen_declared;
    ev.event_data = 0xFFFF;
    // With fewer than four data bytes the struct is longer than the room left, so the copy is cut
    // to the buffer.
    std::memcpy(msg.data() + NLMSG_HDRLEN, &ev, std::min(sizeof ev, msg.size() - NLMSG_HDRLEN));
    return msg;
}

TEST(NetlinkParse, WellFormedEvent) {
    const std::vector<uint8_t> msg = fc_event(8, 8);
    const vsk_nl_message m = vsk_nl_parse(msg.data(), msg.size());
    ASSERT_EQ(m.kind, vsk_nl_kind::fc_event);
    EXPECT_EQ(m.event.host_no, 3);
    EXPECT_EQ(m.event.event_num, 9u);
    EXPECT_EQ(m.event.event_code, 0x202u);
    // The data pointer leads into the received buffer, not to a copy, so the buffer must outlive
    // the parsed message.
    EXPECT_EQ(m.data, msg.data() + NLMSG_HDRLEN + 36);
}

TEST(NetlinkParse, DeclaredLengthsMustFit) {
    std::vector<uint8_t> msg = fc_event(64, 8);  // claims more data than arrived
    EXPECT_EQ(vsk_nl_parse(msg.data(), msg.size()).kind, vsk_nl_kind::bad_length);

    // This message is 56 bytes long, and the next check passes 55.
    msg = fc_event(4, 4);
    EXPECT_EQ(vsk_nl_parse(msg.data(), msg.size() - 1).kind, vsk_nl_kind::bad_length);  // nlmsg_len too long
    EXPECT_EQ(vsk_nl_parse(msg.data(), 8).kind, vsk_nl_kind::bad_length);
    EXPECT_EQ(vsk_nl_parse(nullptr, 0).kind, vsk_nl_kind::bad_length);

    nlmsghdr nlh{};
    std::memcpy(&nlh, msg.data(), sizeof nlh);
    nlh.nlmsg_len = 20;  // room for the SCSI header but not the event
    std::memcpy(msg.data(), &nlh, sizeof nlh);
    EXPECT_EQ(vsk_nl_parse(msg.data(), msg.size()).kind, vsk_nl_kind::bad_length);
    nlh.nlmsg_len = 8;  // shorter than its own header
    std::memcpy(msg.data(), &nlh, sizeof nlh);
    EXPECT_EQ(vsk_nl_parse(msg.data(), msg.size()).kind, vsk_nl_kind::bad_length);

    // The header was overwritten above, so a fresh message is needed for the inner length to be
    // the only wrong one.
    msg = fc_event(4, 4);
    fc_nl_event ev{};
    std::memcpy(&ev, msg.data() + NLMSG_HDRLEN, sizeof ev);
    ev.snlh.msglen = 200;  // declares more than arrived
    std::memcpy(msg.data() + NLMSG_HDRLEN, &ev, sizeof ev);
    EXPECT_EQ(vsk_nl_parse(msg.data(), msg.size()).kind, vsk_nl_kind::bad_length);
}

TEST(NetlinkParse, ForeignHeadersAreNamed) {
    struct Case {
        // Offsets 0 and 1 hit the version and transport bytes, offset 5 the second byte of the
        // message type; on a little-endian machine that turns 0x100 into 0x200. The lengths stay
        // right, so the result names the header field.
        size_t offset;
        uint8_t value;
        vsk_nl_kind kind;
    } cases[] = {
        {NLMSG_HDRLEN + 0, 2, vsk_nl_kind::bad_version},
        {NLMSG_HDRLEN + 1, 5, vsk_nl_kind::bad_transport},
        {NLMSG_HDRLEN + 5, 0x02, vsk_nl_kind::bad_msgtype},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> msg = fc_event(4, 4);
        msg[c.offset] = c.value;
        EXPECT_EQ(vsk_nl_parse(msg.data(), msg.size()).kind, c.kind) << c.offset;
    }
}

TEST(NetlinkParse, ErrorAndUnknownMessagesAndOnlyTheFirstMessage) {
    // An error message carries its code in the four bytes behind the header, and the parser
    // returns it with its sign.
    std::vector<uint8_t> msg(NLMSG_HDRLEN + 4, 0);
    nlmsghdr nlh{};
    nlh.nlmsg_len = static_cast<uint32_t>(msg.size());
    nlh.nlmsg_type = VSK_NL_ERROR;
    std::memcpy(msg.data(), &nlh, sizeof nlh);
    const int32_t code = -22;
    std::memcpy(msg.data() + NLMSG_HDRLEN, &code, sizeof code);
    vsk_nl_message m = vsk_nl_parse(msg.data(), msg.size());
    EXPECT_EQ(m.kind, vsk_nl_kind::error_message);
    EXPECT_EQ(m.error, -22);

    nlh.nlmsg_type = 0x33;
    std::memcpy(msg.data(), &nlh, sizeof nlh);
    m = vsk_nl_parse(msg.data(), msg.size());
    EXPECT_EQ(m.kind, vsk_nl_kind::unknown_type);
    EXPECT_EQ(m.type, 0x33);

    // A buffer with two messages: the first decides.
    std::vector<uint8_t> two = fc_event(4, 4, 0x2);
    const std::vector<uint8_t> second = fc_event(4, 4, 0x3);
    // The second message starts at byte 56; its event 0x3 is not reported, nor does it make the
    // first one invalid.
    two.insert(two.end(), second.begin(), second.end());
    m = vsk_nl_parse(two.data(), two.size());
    ASSERT_EQ(m.kind, vsk_nl_kind::fc_event);
    EXPECT_EQ(m.event.event_code, 0x2u);
}

}  // namespace

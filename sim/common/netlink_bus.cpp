// The server's stand-in for the SCSI-transport netlink multicast group.
#include "netlink_bus.h"

#include "wire.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

// Delivers datagrams to local receivers found through a registry directory, and lays out Fibre
// Channel event messages. An entry's file name is also the tail of its receiver's abstract socket
// address, so a receiver must register and bind under the same name. Injection walks the directory
// with one sending socket and removes entries whose receiver has gone. The message builder touches
// neither sockets nor files; it returns bytes that can be handed to injection.
std::string netlinkDir(const std::string& stateDir) { return stateDir + "/netlink"; }

std::string netlinkAbstractName(const std::string& entry) { return "simhost-nl/" + entry; }

int netlinkInject(const std::string& stateDir, const std::vector<uint8_t>& bytes) {
    const std::string dir = netlinkDir(stateDir);
    DIR* d = ::opendir(dir.c_str());
    // A missing directory means that nobody has registered yet, which is zero receivers and not an
    // error.
    if (!d) return errno == ENOENT ? 0 : -1;
    int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        ::closedir(d);
        return -1;
    }
    // A receiver whose queue is full gets the event once it has read some: a burst loses nothing.
    // One that does not read for 2 s is passed over.
    timeval patience{2, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    int reached = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string name = netlinkAbstractName(e->d_name);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // The name must leave room for the leading NUL; an entry too long for the address is
        // skipped.
        if (name.size() + 1 > sizeof sa.sun_path) continue;
        // Byte 0 stays zero from the initialization, which marks the address as abstract.
        memcpy(sa.sun_path + 1, name.data(), name.size());
        // The length must be exact, because an abstract name includes every byte it covers;
        // passing the full structure size would address a different name.
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        ssize_t sent;
        do {
            sent = ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), len);
        } while (sent < 0 && errno == EINTR);
        // A timeout is not counted, but it leaves the entry registered, so the next injection
        // tries that receiver again.
        if (sent >= 0) {
            ++reached;
        } else if (errno == ECONNREFUSED || errno == ENOENT) {
            ::unlink((dir + "/" + e->d_name).c_str());  // the receiver is gone
        }
    }
    ::close(sock);
    ::closedir(d);
    return reached;
}

std::vector<uint8_t> buildFcEvent(uint16_t host, uint32_t eventNum, uint32_t eventCode, uint64_t vendorId,
                                  const std::vector<uint8_t>& data, uint64_t seconds) {
    // fc_nl_event carries the first data word itself; further bytes follow it.
    size_t extra = data.size() > 4 ? data.size() - 4 : 0;
    // With 12 bytes of data, 4 fit in the event's own word and 8 are added here.
    size_t scsiLen = wire::kFcNlEventSize + extra;
    size_t total = wire::kNlMsgHdrSize + scsiLen;
    // Rounds up to the 4-byte netlink alignment: 45 becomes 48, and 44 stays 44. The header
    // carries the unpadded total, and the padding bytes are zero.
    size_t aligned = (total + 3) & ~static_cast<size_t>(3);
    std::vector<uint8_t> m(aligned, 0);
    uint8_t* p = m.data();
    wire::put32(p + wire::kNlMsgLen, static_cast<uint32_t>(total));
    wire::put16(p + wire::kNlMsgType, wire::kScsiTransportMsg);
    wire::put16(p + wire::kNlMsgFlags, 0);
    wire::put32(p + wire::kNlMsgSeq, 0);
    wire::put32(p + wire::kNlMsgPid, 0);
    uint8_t* s = p + wire::kNlMsgHdrSize;
    s[wire::kSnlVersion] = 1;
    s[wire::kSnlTransport] = 1;  // Fibre Channel
    wire::put16(s + wire::kSnlMagic, 0xA1B2);
    wire::put16(s + wire::kSnlMsgType, wire::kFcNlAsyncEvent);
    wire::put16(s + wire::kSnlMsgLen, static_cast<uint16_t>(scsiLen));
    wire::put64(s + wire::kFcEvSeconds, seconds);
    wire::put64(s + wire::kFcEvVendorId, vendorId);
    wire::put16(s + wire::kFcEvHostNo, host);
    // Without data the event still reports 4 bytes, the zeroed word it always contains.
    wire::put16(s + wire::kFcEvDataLen, static_cast<uint16_t>(data.empty() ? 4 : data.size()));
    wire::put32(s + wire::kFcEvNum, eventNum);
    wire::put32(s + wire::kFcEvCode, eventCode);
    // Data beyond the first 4 bytes runs on into the extra space reserved above.
    if (!data.empty()) memcpy(s + wire::kFcEvData, data.data(), data.size());
    return m;
}

}  // namespace sim

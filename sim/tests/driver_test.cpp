// The simulated driver seen through the wire: bsg vendor requests, mailbox commands, faults,
// active attributes, sleeps and the netlink socket. Runs inside simhost with simtest.srv:
// host 0 is an SLI-4 FCoE function of adapter "cna", host 1 an SLI-3 FC port of adapter "hba".
#include "wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace sim::wire;

namespace {

// Exercises the simulated driver from the outside, as a client process would: command() builds a
// zeroed mailbox block, sendMbox() wraps it in a vendor request, and sendBsg() issues it as one
// SG_IO and unpacks the reply frame. dump4() and update4() sit on top of these for region access
// on host 0. Tests then compare the reply with sysfs files and with the state directory, which
// holds the journal, the fault rules and the adapters' stored data. Several tests assert exact
// journal counts or initial region contents, so each needs a state directory that no other test
// has used.
std::string stateDir() {
    const char* s = getenv("SIMHOST_STATE");
    return s ? s : "";
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Appending by
// byte count keeps zero bytes, which the region files contain.
std::string readText(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Replaces the whole file, so a caller that wants to append must read the old text first.
// ASSERT_NE needs a void function and leaves only this helper, not the calling test.
void writeText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// Keeps the failure levels apart: ioctlResult and err describe the system call, result is the
// driver's verdict inside the reply frame, and the mailbox status is read separately through Mbox.
// err means something only when ioctlResult is -1.
struct Reply {
    int ioctlResult = 0;
    int err = 0;
    int32_t result = 0;
    uint32_t rcvLen = 0;
    uint32_t responseLen = 0;
    uint8_t vendor[8] = {};
};

// One SG_IO on /dev/bsg/<node> with the given request frame and data buffers.
Reply sendBsg(const std::string& node, std::vector<uint8_t> request, uint8_t* dout, uint32_t doutLen, uint8_t* din,
              uint32_t dinLen, int guard = 'Q') {
    Reply r;
    int fd = open(("/dev/bsg/" + node).c_str(), O_RDWR);
    EXPECT_GE(fd, 0) << node;
    // The function returns a value, so it cannot use ASSERT; the EXPECT above has already failed
    // the test when the default Reply goes back.
    if (fd < 0) return r;
    uint8_t reply[kRepSize] = {};
    SgIoV4 h{};
    h.guard = guard;
    h.protocol = 0;
    h.subprotocol = 2;
    h.request_len = static_cast<uint32_t>(request.size());
    h.request = reinterpret_cast<uintptr_t>(request.data());
    h.max_response_len = sizeof reply;
    h.response = reinterpret_cast<uintptr_t>(reply);
    h.dout_xfer_len = doutLen;
    h.dout_xferp = reinterpret_cast<uintptr_t>(dout);
    h.din_xfer_len = dinLen;
    h.din_xferp = reinterpret_cast<uintptr_t>(din);
    h.timeout = 60000;
    r.ioctlResult = ioctl(fd, kSgIo, &h);
    // Saved before close(), which may overwrite errno.
    r.err = errno;
    close(fd);
    // The frame stores the result as an unsigned word; the cast turns 0xFFFFFFEA back into -22, so
    // tests can compare with -EINVAL.
    r.result = static_cast<int32_t>(get32(reply + kRepResult));
    r.rcvLen = get32(reply + kRepRcvLen);
    r.responseLen = h.response_len;
    memcpy(r.vendor, reply + kRepVendor, sizeof r.vendor);
    return r;
}

// The size becomes the request length the driver sees, which lets FrameChecks build a mailbox
// request that is too short. It must at least cover the vendor command word, because the writes
// here are not bounds-checked.
std::vector<uint8_t> vendorHeader(uint32_t cmd, size_t size) {
    std::vector<uint8_t> q(size, 0);
    put32(q.data() + kReqMsgcode, kMsgHostVendor);
    put64(q.data() + kReqVendorId, kVendorId);
    put32(q.data() + kReqVendorCmd, cmd);
    return q;
}

// Request and reply live in separate buffers, so a block can be sent again unchanged. status() and
// data() look only at the reply buffer; a test that passes its own inBuf to sendMbox() must read
// the answer there instead.
struct Mbox {
    std::vector<uint8_t> out = std::vector<uint8_t>(kMboxBufferSize, 0);
    std::vector<uint8_t> in = std::vector<uint8_t>(kMboxBufferSize, 0);
    Reply reply;
    uint8_t* block() { return out.data(); }
    uint16_t status() const { return get16(in.data() + kMbStatus); }
    uint8_t* data() { return in.data() + kMbSize; }
};

// Vendor command 7 with the block (and extension data) in m.out.
void sendMbox(int host, Mbox& m, uint32_t mbOffset = 0, uint32_t inExt = 0, uint32_t outExt = 0, uint32_t tag = 0,
              uint32_t seq = 0, uint8_t* inBuf = nullptr) {
    // The two extension lengths count 32-bit words, not bytes. The defaults describe a plain
    // command that has no extension and is not part of a multi-buffer sequence.
    auto q = vendorHeader(kCmdMbox, kMboxReqSize);
    put32(q.data() + kMboxReqMbOffset, mbOffset);
    put32(q.data() + kMboxReqInExtWLen, inExt);
    put32(q.data() + kMboxReqOutExtWLen, outExt);
    put32(q.data() + kMboxReqTag, tag);
    put32(q.data() + kMboxReqSeq, seq);
    // Both transfers announce the full kMboxBufferSize whatever the command uses, so a caller's
    // inBuf must have that much room.
    m.reply = sendBsg("fc_host" + std::to_string(host), q, m.out.data(), kMboxBufferSize, inBuf ? inBuf : m.in.data(),
                      kMboxBufferSize);
}

// Everything but the owner bit and the code is zero, so a test sets only the fields its command
// needs.
Mbox command(uint8_t code) {
    Mbox m;
    m.block()[kMbWord0] = 1;  // owned by the chip
    m.block()[kMbCommand] = code;
    return m;
}

// SLI-4 region dump: type 2, region and byte offset, receive size in base_adr.
Mbox dump4(int region, uint16_t offset, uint32_t want) {
    Mbox m = command(23);
    put32(m.block() + kDumpWord0, 2);
    // The region takes the low half of the word and the offset the high half: region 14 at offset
    // 4 becomes 0x0004000E.
    put32(m.block() + kDumpRegion, static_cast<uint32_t>(region) | static_cast<uint32_t>(offset) << 16);
    put32(m.block() + kDumpBaseAdr, want);
    sendMbox(0, m);
    return m;
}

// SLI-4 region write with the data after the block.
Mbox update4(int region, const std::vector<uint8_t>& data) {
    Mbox m = command(27);
    put32(m.block() + kUpdWord0, 2 | 0x10 | kUpdObit);
    // The byte count shares a word with the region, so 300 bytes for region 30 become 0x012C001E.
    // It has to fit in 16 bits, and the copy below needs it to fit in the buffer after the block.
    put32(m.block() + kUpdRegion, static_cast<uint32_t>(region) | static_cast<uint32_t>(data.size()) << 16);
    put32(m.block() + kUpdByteLen, static_cast<uint32_t>(data.size()));
    put32(m.block() + kUpdCfgData, static_cast<uint32_t>(data.size()));
    memcpy(m.block() + kMbSize, data.data(), data.size());
    // Rounds up to whole words: 300 bytes give 75, and 5 bytes would give 2.
    sendMbox(0, m, 5, static_cast<uint32_t>((data.size() + 3) / 4), 0);
    return m;
}

std::string journal() { return readText(stateDir() + "/journal"); }

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(SimDriver, RunsInsideTheServer) {
    // Without the state directory the later checks would look at paths under the root, so this
    // stops the test at once.
    ASSERT_FALSE(stateDir().empty()) << "run inside simhost";
    EXPECT_EQ(readText("/sys/class/scsi_host/host0/fwrev"), "10.2.370.15, sli-4:2:a\n");
    EXPECT_EQ(readText("/sys/class/scsi_host/host1/fwrev"), "2.80.0.5, sli-3\n");
}

TEST(SimDriver, ManagementVersion) {
    auto q = vendorHeader(kCmdGetMgmtRev, 24);
    // This command has no data buffers; both version numbers come back in the vendor bytes of the
    // reply frame, major first.
    Reply r = sendBsg("fc_host0", q, nullptr, 0, nullptr, 0);
    ASSERT_EQ(r.ioctlResult, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.responseLen, kRepSize);
    EXPECT_EQ(get32(r.vendor), 1u);
    EXPECT_EQ(get32(r.vendor + 4), 1u);
    EXPECT_NE(journal().find("node=fc_host0 req=vendor cmd=6 major=1 minor=1 result=0"), std::string::npos) << journal();
}

TEST(SimDriver, FrameChecks) {
    auto q = vendorHeader(kCmdGetMgmtRev, 24);
    // A wrong guard fails the system call itself and sets errno. The bad requests that follow get
    // through the call and are refused by a negative result in the reply.
    Reply bad = sendBsg("fc_host0", q, nullptr, 0, nullptr, 0, 'S');
    EXPECT_EQ(bad.ioctlResult, -1);
    EXPECT_EQ(bad.err, EINVAL);

    auto wrongVendor = q;
    put64(wrongVendor.data() + kReqVendorId, 0x1234);
    Reply r = sendBsg("fc_host0", wrongVendor, nullptr, 0, nullptr, 0);
    EXPECT_EQ(r.ioctlResult, 0);
    EXPECT_EQ(r.result, -ESRCH);

    auto unknown = vendorHeader(11, 24);
    EXPECT_EQ(sendBsg("fc_host0", unknown, nullptr, 0, nullptr, 0).result, -EINVAL);

    // Extension lengths beyond the 4096-byte buffers.
    Mbox m = command(17);
    // 1000 words are 4000 bytes, which pass the 4096-byte limit only together with the block in
    // front of them.
    sendMbox(0, m, 5, 1000, 0);
    EXPECT_EQ(m.reply.result, -EINVAL);

    // A mailbox request shorter than 44 bytes.
    Mbox s = command(17);
    auto shortReq = vendorHeader(kCmdMbox, 24);
    // Goes straight to sendBsg() because sendMbox() builds a full-size request. The buffers are
    // valid, which leaves the request length as the reason for the refusal.
    Reply rs = sendBsg("fc_host0", shortReq, s.out.data(), kMboxBufferSize, s.in.data(), kMboxBufferSize);
    EXPECT_EQ(rs.result, -EINVAL);

    // No such host.
    int fd = open("/dev/bsg/fc_host9", O_RDWR);
    EXPECT_LT(fd, 0);
}

// A kernel's SG_IO is no cancellation point: a thread with a cancellation pending gets the driver's
// answer (its journal line written), and ends at its next cancellation point, not inside ioctl (which
// may not throw: a cancellation there would end the process).
struct CancelledIo {
    int fd = -1;
    uint8_t* request = nullptr;
    uint32_t requestLen = 0;
    Mbox* m = nullptr;
    // Neither 0 nor -1, so a thread that ended before ioctl returned cannot be taken for one that
    // got an answer.
    int ioctlResult = -2;
    bool passedTheCall = false;
};

// Fills the header itself instead of calling sendBsg(), whose open() and close() are cancellation
// points and would end the thread there. Results go into the shared struct because a cancelled
// thread has no return value of its own.
void* ioWithCancelPending(void* arg) {
    auto& c = *static_cast<CancelledIo*>(arg);
    uint8_t reply[kRepSize] = {};
    SgIoV4 h{};
    h.guard = 'Q';
    h.subprotocol = 2;
    h.request_len = c.requestLen;
    h.request = reinterpret_cast<uintptr_t>(c.request);
    h.max_response_len = sizeof reply;
    h.response = reinterpret_cast<uintptr_t>(reply);
    h.dout_xfer_len = kMboxBufferSize;
    h.dout_xferp = reinterpret_cast<uintptr_t>(c.m->out.data());
    h.din_xfer_len = kMboxBufferSize;
    h.din_xferp = reinterpret_cast<uintptr_t>(c.m->in.data());
    h.timeout = 60000;
    // With the default deferred type this only marks the cancellation as pending; it acts at the
    // next cancellation point.
    pthread_cancel(pthread_self());
    c.ioctlResult = ioctl(c.fd, kSgIo, &h);
    // Set before pthread_testcancel(), which ends the thread, so a true value proves that ioctl
    // returned normally.
    c.passedTheCall = true;
    pthread_testcancel();
    return nullptr;
}

TEST(SimDriver, ACancellationPendingDoesNotActInsideSgIo) {
    const size_t before = countOf(journal(), "cmd=READ_REV code=17");
    for (int i = 0; i < 20; ++i) {
        Mbox m = command(17);
        auto q = vendorHeader(kCmdMbox, kMboxReqSize);
        CancelledIo c;
        // Opened and closed by the main thread, which keeps those cancellation points out of the
        // cancelled one. The block, request and struct stay in scope until the join.
        c.fd = open("/dev/bsg/fc_host0", O_RDWR | O_CLOEXEC);
        ASSERT_GE(c.fd, 0);
        c.request = q.data();
        c.requestLen = static_cast<uint32_t>(q.size());
        c.m = &m;
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, nullptr, ioWithCancelPending, &c), 0);
        void* ret = nullptr;
        ASSERT_EQ(pthread_join(t, &ret), 0);
        close(c.fd);
        EXPECT_EQ(ret, PTHREAD_CANCELED);
        EXPECT_TRUE(c.passedTheCall);
        EXPECT_EQ(c.ioctlResult, 0);
        EXPECT_EQ(m.status(), 0);
    }
    // Measured against the count taken at the start: 20 requests must add exactly 20 lines, so
    // none was lost to the cancellation.
    EXPECT_EQ(countOf(journal(), "cmd=READ_REV code=17") - before, 20u);
}

TEST(SimDriver, ReadRevAnswersFromTheDescription) {
    Mbox m = command(17);
    // Nonzero flags in the request make an echoed first word visible; the check further down
    // expects 0 in the reply.
    put32(m.block() + kRevWord0, 0x88000000u);
    sendMbox(0, m);
    ASSERT_EQ(m.reply.ioctlResult, 0);
    EXPECT_EQ(m.reply.result, 0);
    EXPECT_EQ(m.reply.rcvLen, kMboxBufferSize);
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(m.in[kMbCommand], 17);
    EXPECT_EQ(m.in[kMbWord0] & 1, 0) << "owner bit returns to the host";
    EXPECT_EQ(get32(m.in.data() + kRevBiu), 2u);
    EXPECT_EQ(get32(m.in.data() + kRevSm), 7u);
    // The same version as in host 0's fwrev: 0x0A is 10, 0x02 is 2 and 0x0172 is 370.
    EXPECT_EQ(get32(m.in.data() + kRevFw), 0x0A020172u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.in.data() + kRevOpFwName), 9), "OPFW-10.2");
    EXPECT_EQ(get32(m.in.data() + kRevWord0), 0u) << "the request's flags are not the reply's first word";
    EXPECT_NE(journal().find("cmd=READ_REV code=17 fw_rev=0xa020172 status=0x0"), std::string::npos) << journal();
}

// The first reply word is the adapter's: from the description (the newer layout with SLI-3
// firmware on "hba"), then from the state once a download or a test has set it there.
TEST(SimDriver, ReadRevFirstWordFromTheDescriptionThenTheState) {
    Mbox m = command(17);
    put32(m.block() + kRevWord0, 0x88000000u);
    sendMbox(1, m);
    ASSERT_EQ(m.reply.ioctlResult, 0);
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(get32(m.in.data() + kRevWord0), 0x44000000u);
    EXPECT_EQ(m.in[kMbWord0] & 1, 0) << "owner bit returns to the host";

    const std::string path = stateDir() + "/adapters/hba/state";
    std::string state = readText(path);
    // The old text is written back with the new line at its end, because writeText() truncates.
    // The next request must pick the value up without a restart.
    writeText(path, state + "read_rev.word0 = 0x40000000\n");
    Mbox again = command(17);
    // The same request flags as before, so the different reply word can only come from the state
    // file.
    put32(again.block() + kRevWord0, 0x88000000u);
    sendMbox(1, again);
    EXPECT_EQ(again.status(), 0);
    EXPECT_EQ(get32(again.in.data() + kRevWord0), 0x40000000u);
}

// A region the function holds for itself answers for its host and takes that host's writes; the
// adapter's regions stay apart.
TEST(SimDriver, FunctionRegionServesItsHost) {
    Mbox m = dump4(32, 0, 64);
    EXPECT_EQ(m.status(), 0);
    ASSERT_EQ(get32(m.in.data() + kDumpSli4Returned), 8u);
    EXPECT_EQ(std::vector<uint8_t>(m.data(), m.data() + 8), (std::vector<uint8_t>{0x10, 0, 0, 0x90, 0xfa, 0, 0, 1}));
    Mbox u = update4(32, {0x10, 0, 0, 0x90, 0xfa, 0, 0, 9});
    EXPECT_EQ(u.status(), 0);
    // The explicit length of 8 is needed because the expected bytes contain zeros, which would
    // otherwise end the string early.
    EXPECT_EQ(readText(stateDir() + "/adapters/cna/fn2/region-32.bin"), std::string("\x10\0\0\x90\xfa\0\0\x09", 8));
    EXPECT_EQ(readText(stateDir() + "/adapters/cna/region-32.bin"), "") << "not the adapter's";
    // The region holds 8 bytes, so reading from offset 7 yields 1 byte although 64 are asked for.
    Mbox again = dump4(32, 7, 64);
    ASSERT_EQ(get32(again.in.data() + kDumpSli4Returned), 1u);
    EXPECT_EQ(again.data()[0], 9);
}

TEST(SimDriver, RegionDumpSli4) {
    // Asking for more than the region holds is no error: the count returned is the region's own 20
    // bytes.
    Mbox m = dump4(14, 0, 1024);
    EXPECT_EQ(m.status(), 0);
    ASSERT_EQ(get32(m.in.data() + kDumpSli4Returned), 20u);
    EXPECT_EQ(m.data()[0], 0x82);
    EXPECT_EQ(m.data()[19], 0x78);

    Mbox part = dump4(14, 4, 6);
    ASSERT_EQ(get32(part.in.data() + kDumpSli4Returned), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(part.data()), 6), "QE-710");

    // Two different failures: a region that is known but not initialised, and one with no entry.
    // Both must also report zero bytes returned.
    struct { int region; uint16_t status; } cases[] = {{23, kCfgNotInitialised}, {99, kCfgNoEntry}};
    for (const auto& c : cases) {
        Mbox d = dump4(c.region, 0, 64);
        EXPECT_EQ(d.status(), c.status) << "region " << c.region;
        EXPECT_EQ(get32(d.in.data() + kDumpSli4Returned), 0u);
    }
}

TEST(SimDriver, RegionDumpSli3InPieces) {
    // 32 words asked per piece, bytes returned in word_cnt, data in the extension.
    std::vector<uint8_t> all;
    // The region is 128 bytes long. The first pass reads all of it at offset 0, and the second, at
    // offset 128, succeeds with 0 bytes and ends the loop.
    for (uint16_t off = 0; off < 160; off += 128) {
        Mbox m = command(23);
        put32(m.block() + kDumpWord0, 2 | 0x10 | 0x20);
        put32(m.block() + kDumpRegion, 4u | static_cast<uint32_t>(off) << 16);
        put32(m.block() + kDumpWordCnt, 32);
        sendMbox(1, m, 5, 0, 32);
        ASSERT_EQ(m.status(), 0);
        uint32_t n = get32(m.in.data() + kDumpWordCnt);
        all.insert(all.end(), m.data(), m.data() + n);
        if (n < 128) break;
    }
    ASSERT_EQ(all.size(), 128u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i) << i;
}

TEST(SimDriver, MemoryDump) {
    Mbox m = command(23);
    put32(m.block() + kDumpWord0, 0);
    // In this dump type the field is a memory address, while dump4() uses it for the receive size.
    // The count is in words, and the data comes back inside the block instead of after it.
    put32(m.block() + kDumpBaseAdr, 0x788);
    put32(m.block() + kDumpWordCnt, 2);
    sendMbox(0, m);
    EXPECT_EQ(m.status(), 0);
    EXPECT_EQ(get32(m.in.data() + kDumpRespData), 0x00100000u);
    EXPECT_EQ(get32(m.in.data() + kDumpRespData + 4), 0x00080000u);
}

TEST(SimDriver, UpdateCfgFromOneProcessIsReadByAnother) {
    std::vector<uint8_t> data(300);
    // The product wraps at 256, so byte 37 is 259 - 256 = 3. The pattern repeats only after 256
    // bytes, so shifted or cut data shows up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Mbox m = update4(30, data);
        // The child reports through its exit code and uses _exit() so that it does not run on into
        // the parent's test run. Since the write happened in another process, the parent's dump
        // cannot be answered from its own memory.
        _exit(m.reply.result == 0 && m.status() == 0 && get32(m.in.data() + kUpdByteLen) == 300 ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    Mbox d = dump4(30, 0, 1024);
    ASSERT_EQ(d.status(), 0);
    ASSERT_EQ(get32(d.in.data() + kDumpSli4Returned), 300u);
    EXPECT_EQ(std::vector<uint8_t>(d.data(), d.data() + 300), data);

    // A second write replaces the region; an uninitialised region becomes readable.
    ASSERT_EQ(update4(23, {1, 2, 3, 4}).status(), 0);
    Mbox r23 = dump4(23, 0, 1024);
    EXPECT_EQ(r23.status(), 0);
    EXPECT_EQ(get32(r23.in.data() + kDumpSli4Returned), 4u);
}

TEST(SimDriver, UpdateCfgWithoutItsData) {
    Mbox m = command(27);
    put32(m.block() + kUpdWord0, 2 | kUpdObit);
    put32(m.block() + kUpdRegion, 31);
    put32(m.block() + kUpdByteLen, 4000);  // more than the request carries
    // The block announces 4000 bytes, but the extension length is 0. The write must fail and leave
    // no region 31 behind, which the dump below confirms.
    sendMbox(0, m, 5, 0, 0);
    EXPECT_NE(m.status(), 0);
    EXPECT_EQ(dump4(31, 0, 16).status(), kCfgNoEntry);
}

TEST(SimDriver, BusyTwiceThenSuccess) {
    // The rule covers the first two READ_REV commands and the third goes through. Busy answers are
    // journalled as well, hence three lines in total, two of them with status 0xfd.
    writeText(stateDir() + "/faults", "mbox READ_REV count=2 busy\n");
    uint16_t seen[3];
    for (auto& s : seen) {
        Mbox m = command(17);
        sendMbox(0, m);
        s = m.status();
    }
    EXPECT_EQ(seen[0], kStatusBusy);
    EXPECT_EQ(seen[1], kStatusBusy);
    EXPECT_EQ(seen[2], 0);
    std::string j = journal();
    EXPECT_EQ(countOf(j, "cmd=READ_REV"), 3u) << j;
    EXPECT_EQ(countOf(j, "status=0xfd"), 2u) << j;
}

TEST(SimDriver, FaultOutcomes) {
    writeText(stateDir() + "/faults",
              "# outcomes by command and occurrence\n"
              "mbox READ_NV empty\n"
              "mbox DUMP_MEMORY skip=1 short=16\n"
              "mbox UPDATE_CFG status=0xFFF5 rsp_info=-17\n"
              "mbox READ_CONFIG errno=EIO\n"
              "vendor 6 result=-5\n");
    Mbox nv = command(2);
    sendMbox(0, nv);
    EXPECT_EQ(nv.reply.rcvLen, 0u);

    // The two dumps run from left to right, which matters here: skip=1 lets the first through
    // whole, and the second is cut to 16 bytes.
    Mbox first = dump4(14, 0, 64), second = dump4(14, 0, 64);
    EXPECT_EQ(first.reply.rcvLen, kMboxBufferSize);
    EXPECT_EQ(second.reply.rcvLen, 16u);

    Mbox upd = update4(40, {9, 9, 9, 9});
    EXPECT_EQ(upd.status(), 0xFFF5);
    // The status and the extra response code are separate fields, both set by the rule; the code
    // is signed, hence the cast.
    EXPECT_EQ(static_cast<int32_t>(get32(upd.in.data() + kUpdRspInfo)), -17);
    EXPECT_EQ(dump4(40, 0, 8).status(), kCfgNoEntry) << "a failed write changes nothing";

    Mbox rc = command(11);
    sendMbox(0, rc);
    // An errno rule fails the system call itself, unlike the status and result rules, which answer
    // through the reply.
    EXPECT_EQ(rc.reply.ioctlResult, -1);
    EXPECT_EQ(rc.reply.err, EIO);

    EXPECT_EQ(sendBsg("fc_host0", vendorHeader(kCmdGetMgmtRev, 24), nullptr, 0, nullptr, 0).result, -5);
}

TEST(SimDriver, ConfiguredStatusAndOtherCommands) {
    Mbox beacon = command(42);
    sendMbox(0, beacon);
    // No fault rule is set here, so this nonzero status belongs to the simulator's normal answer
    // for the command.
    EXPECT_EQ(beacon.status(), 0x10);
    Mbox other = command(14);  // READ_STATUS: carried out with status 0
    sendMbox(0, other);
    EXPECT_EQ(other.status(), 0);
}

TEST(SimDriver, WriteNvTakesEffectAtReset) {
    Mbox w = command(3);
    const uint8_t wwpn[8] = {0x10, 0, 0, 0x90, 0xfa, 0x11, 0x22, 0x33};
    const uint8_t wwnn[8] = {0x20, 0, 0, 0x90, 0xfa, 0x11, 0x22, 0x33};
    memcpy(w.block() + kNvPortName, wwpn, 8);
    memcpy(w.block() + kNvNodeName, wwnn, 8);
    sendMbox(0, w);
    ASSERT_EQ(w.status(), 0);
    // Must be read before the restart: the new names are stored already, but the host keeps its
    // old one until command 26.
    EXPECT_EQ(readText("/sys/class/fc_host/host0/port_name"), "0x10000090fa000001\n");

    Mbox restart = command(26);
    sendMbox(0, restart);
    ASSERT_EQ(restart.status(), 0);
    EXPECT_EQ(readText("/sys/class/fc_host/host0/port_name"), "0x10000090fa112233\n");
    Mbox r = command(2);
    sendMbox(0, r);
    EXPECT_EQ(memcmp(r.in.data() + kNvPortName, wwpn, 8), 0);
    EXPECT_EQ(memcmp(r.in.data() + kNvNodeName, wwnn, 8), 0);
}

TEST(SimDriver, NamesInTheByteOrderOfEachSliLevel) {
    // Host 1 (SLI-3): two little-endian words whose top byte is the name's first.
    Mbox w = command(3);
    // put32 stores this as the bytes 00 00 00 10, so the name's first byte, 0x10, comes last in
    // the word. Host 0 takes the bytes in name order instead, as in the test above.
    put32(w.block() + kNvPortName, 0x10000000);
    put32(w.block() + kNvPortName + 4, 0xc9abcdef);
    put32(w.block() + kNvNodeName, 0x20000000);
    put32(w.block() + kNvNodeName + 4, 0xc9abcdef);
    sendMbox(1, w);
    ASSERT_EQ(w.status(), 0);
    Mbox r = command(2);
    sendMbox(1, r);
    EXPECT_EQ(get32(r.in.data() + kNvPortName), 0x10000000u);
    EXPECT_EQ(get32(r.in.data() + kNvPortName + 4), 0xc9abcdefu);
    // Volatile names are in force after a reset, until cleared.
    Mbox v = command(50);
    put32(v.block() + kNvPortName, 0x10000000);
    put32(v.block() + kNvPortName + 4, 0xc9000077);
    sendMbox(1, v);
    ASSERT_EQ(v.status(), 0);
    Mbox restart = command(26);
    sendMbox(1, restart);
    EXPECT_EQ(readText("/sys/class/fc_host/host1/port_name"), "0x10000000c9000077\n");
    Mbox clear = command(50);
    sendMbox(1, clear);
    // The restart block can be sent again because the reply went to the other buffer. The zero
    // names sent just before clear the volatile ones, but the stored name returns only with this
    // reset.
    sendMbox(1, restart);
    EXPECT_EQ(readText("/sys/class/fc_host/host1/port_name"), "0x10000000c9abcdef\n");
}

TEST(SimDriver, WriteWwnReadsAndWritesTheFactoryAddress) {
    Mbox bad = command(152);
    // A first word other than the expected one is refused with status 0x10.
    put32(bad.block() + 4, 0x12345678);
    sendMbox(0, bad);
    EXPECT_EQ(bad.status(), 0x10);
    // Host 0 (SLI-4): its region 32 holds the address in name order; the words come as host words.
    Mbox r = command(152);
    put32(r.block() + 4, 0x57574E01);
    // Both address words are left zero, which makes this a read; the request below fills them in
    // and so writes.
    sendMbox(0, r);
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(get32(r.in.data() + 8), 0x10000090u);
    EXPECT_EQ(get32(r.in.data() + 12), 0xfa000001u);
    Mbox w = command(152);
    put32(w.block() + 4, 0x57574E01);
    put32(w.block() + 8, 0x10000090);
    // In the request this word is laid out as aa 00 00 fa, yet region 32 must show fa 00 00 aa,
    // the name's own order.
    put32(w.block() + 12, 0xfa0000aa);
    sendMbox(0, w);
    ASSERT_EQ(w.status(), 0);
    Mbox d = dump4(32, 0, 8);
    const uint8_t expected[8] = {0x10, 0, 0, 0x90, 0xfa, 0, 0, 0xaa};
    EXPECT_EQ(memcmp(d.data(), expected, 8), 0);
}

TEST(SimDriver, MultiBufferSliConfigRead) {
    // Non-embedded SLI_CONFIG, subsystem 1 opcode 0x79, two buffers of 300 and 100 bytes.
    std::vector<uint8_t> image(kMbSize + 400, 0);
    image[kMbCommand] = 155;
    put32(image.data() + kSliWord1, 2u << 3);  // emb 0, sge_count 2
    // The payload is the sum of the two buffers, 300 + 100.
    put32(image.data() + kSliPayloadLen, 400);
    put32(image.data() + kSliMseBase + 8, 300);
    put32(image.data() + kSliMseBase + kSliMseSize + 8, 100);
    image[kMbSize] = 0x79;
    image[kMbSize + 1] = 1;
    image[kMbSize + 300] = 0xEE;  // request bytes of buffer 1 are not the answer

    std::vector<uint8_t> buf(kMboxBufferSize, 0);
    memcpy(buf.data(), image.data(), kMbSize + 300);
    Mbox carrier;
    carrier.out = buf;
    // Passing the request buffer as inBuf lets the reply overwrite it, so the checks read
    // carrier.out and not status(). The tag 7 ties the requests together, and the sequence number
    // starts at 1.
    sendMbox(0, carrier, 5, 0, 0, 7, 1, carrier.out.data());
    ASSERT_EQ(carrier.reply.result, 0);
    EXPECT_EQ(carrier.reply.rcvLen, kMbSize + 300);
    EXPECT_EQ(get16(carrier.out.data() + kMbStatus), 0);
    EXPECT_EQ(carrier.out[kMbWord0] & 1, 0);

    sendMbox(0, carrier, 5, 0, 0, 7, 2, carrier.out.data());
    ASSERT_EQ(carrier.reply.result, 0);
    // Only the first reply has the mailbox block in front; the second is the bare 100 bytes of
    // buffer 1.
    EXPECT_EQ(carrier.reply.rcvLen, 100u);
    EXPECT_EQ(carrier.out[0], 0) << "buffer 1 carries the reply, not the request";

    // A sequence number nobody waits for.
    sendMbox(0, carrier, 5, 0, 0, 7, 3, carrier.out.data());
    EXPECT_EQ(carrier.reply.result, -EINVAL);
    EXPECT_NE(journal().find("tag=7 seq=1 cmd=SLI_CONFIG code=155 emb=0 subsystem=1 opcode=0x79 bufs=2 dir=read"),
              std::string::npos)
        << journal();
}

TEST(SimDriver, MultiBufferSliConfigWrite) {
    // Embedded object write (subsystem 1, opcode 0xAC) with two host buffers.
    std::vector<uint8_t> block(kMbSize, 0);
    block[kMbCommand] = 155;
    put32(block.data() + kSliWord1, 1);
    block[kSliEmbOpcode] = 0xAC;
    block[kSliEmbSubsystem] = 1;
    put32(block.data() + kSliHbdCount, 2);
    put32(block.data() + kSliHbdBase, 64);
    put32(block.data() + kSliHbdBase + kSliMseSize, 32);
    Mbox m;
    memcpy(m.out.data(), block.data(), kMbSize);
    sendMbox(0, m, 5, 0, 0, 9, 1, m.out.data());
    ASSERT_EQ(m.reply.result, 0);
    // Filled with 0x5A so that the command byte checked below can be 155 only if the reply block
    // was written over it.
    std::vector<uint8_t> second(kMboxBufferSize, 0x5A);
    m.out = second;
    sendMbox(0, m, 5, 0, 0, 9, 2, m.out.data());
    ASSERT_EQ(m.reply.result, 0);
    EXPECT_EQ(m.out[kMbCommand], 155) << "the reply block comes back with the last buffer";
    EXPECT_EQ(get16(m.out.data() + kMbStatus), 0);
    // The write is journalled at sequence 2, once its last buffer has arrived, while the read
    // above is journalled at sequence 1.
    EXPECT_NE(journal().find("tag=9 seq=2 cmd=SLI_CONFIG code=155 emb=1 subsystem=1 opcode=0xac bufs=2 dir=write"),
              std::string::npos)
        << journal();
}

TEST(SimDriver, ActiveAttributes) {
    const std::string dir = "/sys/class/scsi_host/host0/";
    writeText(stateDir() + "/faults", "attr board_mode errno=EPERM\n");
    FILE* f = fopen((dir + "board_mode").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("fw_reset", f);
    // fputs() only fills the stdio buffer; the refusal surfaces when the flush performs the write,
    // so errno is checked right after it.
    EXPECT_EQ(fflush(f), EOF);
    EXPECT_EQ(errno, EPERM);
    fclose(f);
    EXPECT_EQ(readText(dir + "board_mode"), "online\n") << "a refused write changes nothing";

    int fd = open((dir + "issue_reset").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "selective", 9), 9);
    EXPECT_EQ(write(fd, "sideways", 8), -1);
    EXPECT_EQ(errno, EINVAL);
    close(fd);

    fd = open((dir + "board_mode").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // The same attribute accepts a write now, because the fault rule was used up by the first
    // attempt.
    EXPECT_EQ(write(fd, "offline", 7), 7);
    close(fd);
    EXPECT_EQ(readText(dir + "board_mode"), "offline\n");
    fd = open((dir + "board_mode").c_str(), O_WRONLY);
    EXPECT_EQ(write(fd, "fw_reset", 8), 8);
    close(fd);
    EXPECT_EQ(readText(dir + "board_mode"), "online\n");

    std::string state = readText(stateDir() + "/adapters/cna/state");
    // The two resets are the selective one and the fw_reset that succeeded; the refused writes and
    // the switch to offline do not count.
    EXPECT_NE(state.find("resets = 2"), std::string::npos) << state;
    EXPECT_NE(state.find("resets.fw_reset = 1"), std::string::npos) << state;
    EXPECT_NE(journal().find("attr=board_mode value=\"fw_reset\" fault=\"attr board_mode errno=EPERM\" errno=1"),
              std::string::npos)
        << journal();
}

TEST(SimDriver, SleepsAreFastForwarded) {
    EXPECT_EQ(sleep(30), 0u);
    EXPECT_EQ(usleep(250000), 0);
    // 30 s and 250000 us add up to 30250000 us. Both calls return at once but are recorded in
    // full.
    EXPECT_EQ(readText(stateDir() + "/sleep"), "total_us = 30250000\ncount = 2\n");
}

TEST(SimDriver, NetlinkEventArrivesFromTheKernel) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 18);
    ASSERT_GE(fd, 0) << strerror(errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_pid = static_cast<uint32_t>(getpid());
    local.nl_groups = 0xFFFFFFFF;
    // Bound before the event is sent, since a multicast message does not wait for sockets that
    // join later.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_nl got{};
    socklen_t len = sizeof got;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&got), &len), 0);
    EXPECT_EQ(len, sizeof got);
    EXPECT_EQ(got.nl_family, AF_NETLINK);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(SIMHOST_PATH, "simhost", "event", "--host", "0", "--code", "0x0202", "--num", "9", static_cast<char*>(nullptr));
        // Reached only if execl() fails; the parent then sees a nonzero exit code and stops before
        // the blocking recvmsg() below.
        _exit(127);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    uint8_t buf[4096];
    sockaddr_nl from{};
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    // Holds the room available on the way in and the sender address's real length on return, which
    // is checked below.
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = recvmsg(fd, &msg, 0);
    ASSERT_GE(n, static_cast<ssize_t>(kNlMsgHdrSize + kFcNlEventSize));
    EXPECT_EQ(msg.msg_namelen, sizeof(sockaddr_nl));
    EXPECT_EQ(from.nl_family, AF_NETLINK);
    EXPECT_EQ(from.nl_pid, 0u) << "events come from the kernel";
    EXPECT_EQ(get32(buf + kNlMsgLen), static_cast<uint32_t>(kNlMsgHdrSize + kFcNlEventSize));
    EXPECT_EQ(get16(buf + kNlMsgType), kScsiTransportMsg);
    const uint8_t* s = buf + kNlMsgHdrSize;
    EXPECT_EQ(s[kSnlVersion], 1);
    EXPECT_EQ(s[kSnlTransport], 1);
    EXPECT_EQ(get16(s + kSnlMsgType), kFcNlAsyncEvent);
    // The host number, event number and code must match the arguments given to the simhost command
    // above.
    EXPECT_EQ(get16(s + kFcEvHostNo), 0);
    EXPECT_EQ(get32(s + kFcEvNum), 9u);
    EXPECT_EQ(get32(s + kFcEvCode), 0x0202u);
    close(fd);
}

TEST(SimDriver, JournalListsTheRequests) {
    Mbox a = command(17);
    sendMbox(0, a);
    dump4(14, 0, 32);
    std::string j = journal();
    // The journal records both the 32 bytes wanted and the 20 the region could supply. Comparing
    // the two positions shows that lines are appended in request order.
    size_t rr = j.find("cmd=READ_REV"), dm = j.find("cmd=DUMP_MEMORY code=23 type=2 region=14 offset=0 want=32 returned=20");
    ASSERT_NE(rr, std::string::npos) << j;
    ASSERT_NE(dm, std::string::npos) << j;
    EXPECT_LT(rr, dm) << "in order";
    EXPECT_NE(j.find("prog=sim_driver_test"), std::string::npos);
}

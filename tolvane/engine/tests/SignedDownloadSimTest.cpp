// Signed downloads on the signed-only family (0xF180) with the key chain walked against the simulated
// adapter of absdl.srv. The library's mailbox allow-list does not carry the security command (0xF9), so
// this program hands that one command to the adapter's bsg node itself, beneath the library, as the
// driver would carry it; every other command goes through the library as in the utility.
#include "AbsDownloadFixture.h"
#include "AbsoluteDownload.h"
#include "FcDownload.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "wire.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <tuple>
#include <utility>

namespace {

namespace wire = sim::wire;

constexpr uint8_t kSecurityCommand = 0xF9;

// Returns 1 when the command could not be carried, 2 when the adapter answered with a nonzero
// status, and 0 otherwise. The block serves as both request and answer, so its contents are
// replaced once the ioctl succeeds.
uint32_t SendBeneathTheLibrary(uint32_t board, uint8_t* block, uint32_t inWords, uint32_t outBytes)
{
    // The two limits use different units but the same size: 64 words and 256 bytes. Board must
    // index gBoardHost, which maps it to the host number in the node's name.
    if (board >= absdl::gBoardHost.size() || inWords > 64 || outBytes > 256)
        return 1;
    // The driver's vendor mailbox request, as the simulated driver decodes it.
    std::vector<uint8_t> request(wire::kMboxReqSize, 0), out(wire::kMboxBufferSize, 0), in(wire::kMboxBufferSize, 0);
    wire::put32(request.data() + wire::kReqMsgcode, wire::kMsgHostVendor);
    wire::put64(request.data() + wire::kReqVendorId, wire::kVendorId);
    wire::put32(request.data() + wire::kReqVendorCmd, wire::kCmdMbox);
    // Only the words the caller counted are copied; the rest of the outgoing buffer stays zero.
    std::memcpy(out.data(), block, size_t{inWords} * 4);
    const std::string node = "/dev/bsg/fc_host" + std::to_string(absdl::gBoardHost[board]);
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 1;
    uint8_t reply[16] = {};
    sg_io_v4 h{};
    // The bsg interface identifies a version 4 header by this guard character.
    h.guard = 'Q';
    h.protocol = BSG_PROTOCOL_SCSI;
    h.subprotocol = BSG_SUB_PROTOCOL_SCSI_TRANSPORT;
    h.request_len = wire::kMboxReqSize;
    h.request = reinterpret_cast<uintptr_t>(request.data());
    h.max_response_len = sizeof reply;
    h.response = reinterpret_cast<uintptr_t>(reply);
    // Both directions transfer the full mailbox buffer whatever the caller's counts are; those
    // limit only the copies into and out of the block.
    h.dout_xfer_len = wire::kMboxBufferSize;
    h.dout_xferp = reinterpret_cast<uintptr_t>(out.data());
    h.din_xfer_len = wire::kMboxBufferSize;
    h.din_xferp = reinterpret_cast<uintptr_t>(in.data());
    h.timeout = 60000;
    // The descriptor is closed right after the call and before the result is examined, so a
    // failure does not leak it.
    const int rc = ::ioctl(fd, SG_IO, &h);
    ::close(fd);
    if (rc != 0)
        return 1;
    // The answer is copied before its status is examined, so the caller can read the status from
    // the block even when 2 is returned.
    std::memcpy(block, in.data(), outBytes);
    // Bytes 2 and 3 together hold the status; a value such as 3846, which is 0x0F06, uses both of
    // them.
    return (block[2] | block[3]) != 0 ? 2 : 0;
}

}  // namespace

// Defined under the library's own name, so calls that resolve to this program's symbol arrive here
// first. The security command is diverted, and everything else is passed on with its arguments
// unchanged.
extern "C" uint32_t VSK_IssueMboxWithRetry(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt,
                                           uint32_t retrycnt, uint32_t retrydelay)
{
    auto* block = const_cast<uint8_t*>(reinterpret_cast<volatile uint8_t*>(mb));
    // The command code is byte 1 of the block. The null test must come first, and a null block
    // goes on to the library like any ordinary call.
    if (block != nullptr && block[1] == kSecurityCommand)
        return SendBeneathTheLibrary(board, block, incnt, outcnt);
    using Fn = uint32_t (*)(uint32_t, MAILBOX_t*, uint32_t, uint32_t, uint32_t, uint32_t);
    // RTLD_NEXT searches the objects after this one; a normal lookup could return this very
    // function and recurse. Being static, the lookup is done once.
    static const auto library = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "VSK_IssueMboxWithRetry"));
    return library != nullptr ? library(board, mb, incnt, outcnt, retrycnt, retrydelay) : 1;
}

namespace absdl {
namespace {

// Positions of the journal lines, in order; npos for a missing one.
std::vector<size_t> InOrder(const std::string& j, const std::vector<std::string>& lines)
{
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string& l : lines) {
        const size_t p = j.find(l, from);
        at.push_back(p);
        if (p == std::string::npos)
            break;
        // Continues behind the match, which enforces the order and keeps a repeated line from
        // matching the same place twice.
        from = p + l.size();
    }
    return at;
}

class SignedDownloadSim : public AbsDownloadSim {
protected:
    // Builds a set with one signed program of type 2, id 0x72 that requires Key(3). The version
    // goes into both the record and the program inside it, so a second download can carry a
    // different one.
    Bytes SignedAll(uint8_t ver = 0x30)
    {
        AifSpec dwc;
        dwc.kind = simimages::kAifDwc;
        dwc.type = 2;
        dwc.id = 0x72;
        dwc.ver = ver;
        dwc.roSize = 256;
        dwc.imageBase = kBase;
        simimages::PrgSpec p;
        p.type = 2;
        p.id = 0x72;
        p.ver = ver;
        p.dataSize = 400;
        p.signedImage = true;
        p.kekId = Key(3);
        dwc.prgs.push_back(simimages::MakePrg(p));
        AllSpec s;
        s.images = {dwc};
        return simimages::MakeAll(s);
    }
};

TEST_F(SignedDownloadSim, KeysAreInstalledOldestFirstAndTheSecurityDataClearedAfterTheDownload)
{
    // The journal only grows, so its earlier length marks where the lines of this download begin.
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    const uint32_t rc = Download(rv, File(SignedAll(), "rv.all"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0u) << out;
    EXPECT_NE(out.find("Zeroize security data. It'll take a few minutes...\n"), std::string::npos) << out;
    const std::string j = Journal().substr(before.size());
    // The adapter starts with Key(1), so reaching Key(3) takes two sets. A second read confirms
    // the new key before the image is committed, and the clearing comes last.
    const std::vector<size_t> at = InOrder(j, {"sub=12 kek=" + Key(1), "sub=13 kek_set=" + Key(2),
                                               "sub=13 kek_set=" + Key(3), "sub=12 kek=" + Key(3),
                                               "committed_area=0x00100000", "sub=5 zeroize=1"});
    ASSERT_EQ(at.size(), 6u) << j;
    EXPECT_EQ(at.back() == std::string::npos, false) << j;
    EXPECT_EQ(Count(j, "sub=13"), 2u);
    // The signed-only family starts from cleared wakeup parameters: only the new firmware is named.
    const std::string region = Region4("rv");
    ASSERT_EQ(region.size(), 60u);
    // The stored word is 0x02723000 with its low byte first: version 0x30, id 0x72, type 2. The
    // explicit length is needed because the text begins with a zero byte.
    EXPECT_EQ(region.substr(0, 4), std::string("\x00\x30\x72\x02", 4));
    EXPECT_EQ(region.substr(8), std::string(52, '\0'));
    // No key material in the journal.
    for (const simimages::TestKek& k : simimages::MakeTestKeyChain(kTestKeySeed)) {
        const std::string key(k.key.begin(), k.key.end());
        // The first eight bytes are enough to detect a key written out raw.
        EXPECT_EQ(j.find(key.substr(0, 8)), std::string::npos);
    }
    // An adapter that holds the key already gets one read and no set.
    const std::string again = Journal();
    // Relies on the first download having left Key(3) installed, so the one remaining security
    // query is the read.
    ASSERT_EQ(Download(rv, File(SignedAll(0x31), "rv.all")), 0u);
    const std::string j2 = Journal().substr(again.size());
    EXPECT_EQ(Count(j2, "sub=12"), 1u);
    EXPECT_EQ(Count(j2, "sub=13"), 0u);
}

// With debug logging on, the walk to the target key leaves each of its steps in the log.
TEST_F(SignedDownloadSim, TheKeyWalkIsTraced)
{
    // Points the log directory at this test's state directory, where the lambda below looks for
    // the file.
    std::snprintf(binDIR, sizeof binDIR, "%s/", state.c_str());
    const std::string log = state + "/vnydbg.log";
    Options.logMode = kLogModeDebug;
    auto walk = [&](const std::string& target) {
        // Empties the log before each walk, so the text returned belongs to that walk alone.
        std::ofstream(log, std::ios::trunc).close();
        const int rc = ProcessKek(rv, target.c_str(), static_cast<uint32_t>(target.size()));
        return std::make_pair(rc, ReadFile(log));
    };
    auto [rc, t] = walk(Key(3));
    EXPECT_EQ(rc, 0);
    // The target is looked up among the known keys before the adapter is read, which is why an
    // unknown name further down leaves only its error line.
    const std::vector<std::string> steps = {
        "[ProcessKEK] TARGET KEK FOUND\n",         "[ProcessKEK] READ INITIAL HBA DOWNLOAD KEK\n",
        "[ProcessKEK] INITIAL HBA DOWNLOAD KEK READ\n",
        "[ProcessKEK] CALCULATE UPDATE PATH TO REACH TARGET KEK\n",
        "[ProcessKEK] UPDATE PATH FOUND\n",        "[ProcessKEK] PERFORM UPDATE STEPS\n",
        "[ProcessKEK] HBA UPDATED TO TARGET KEK\n", "[ProcessKEK] VERIFY KEK UPDATE BY READING KEK ID\n"};
    const std::vector<size_t> at = InOrder(t, steps);
    EXPECT_EQ(at.size(), steps.size()) << t;
    EXPECT_NE(at.back(), std::string::npos) << t;

    // The walk above installed Key(3), so the same target now ends after the read without a set.
    std::tie(rc, t) = walk(Key(3));
    EXPECT_EQ(rc, 0);
    EXPECT_NE(t.find("[ProcessKEK] HBA already has the required download KEK, no SET KEK operation required!\n"),
              std::string::npos)
        << t;
    std::tie(rc, t) = walk("TEST-KEK-NOT-KNOWN");
    EXPECT_EQ(rc, 93);
    // The whole log is compared, so the unknown target must not produce a read step or any other
    // line.
    EXPECT_EQ(t, "[ProcessKEK] Error: Target KEK ID for download was not known.\n");
    // The options are global; without the reset, later tests would go on logging.
    Options.logMode = 0;
}

TEST_F(SignedDownloadSim, EveryKindOfSignedRecordIsAuthenticatedAndWritten)
{
    AifSpec awc;
    awc.kind = simimages::kAifAwc;
    awc.type = 0xFF;
    awc.id = 0x72;
    awc.roSize = 1024;
    // The image base is the address the journal later reports as committed_area, and the two
    // records use different bases so they can be told apart.
    awc.imageBase = 0x200000;
    awc.familyId = 0x72;
    awc.kekId = Key(3);
    AifSpec fwc;
    fwc.kind = simimages::kAifFwc;
    fwc.type = 9;
    fwc.id = 0x30;
    fwc.imageBase = 0x300000;
    fwc.kekId = Key(3);
    AllSpec s;
    s.images = {awc, fwc};
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    const uint32_t rc = Download(rv, File(simimages::MakeAll(s), "set.all"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0u) << out;
    const std::string j = Journal().substr(before.size());
    // Both records require the same key, so the set comes ahead of both areas and the clearing
    // follows the last one.
    const std::vector<size_t> at = InOrder(j, {"sub=13 kek_set=" + Key(3), "committed_area=0x00200000",
                                               "committed_area=0x00300000", "sub=5 zeroize=1"});
    EXPECT_NE(at.back(), std::string::npos) << j;
    // The same FPGA record with the block's first word 0 is not signed.
    s.images = {fwc};
    // Changes the copy inside the set and leaves fwc as it was.
    s.images[0].signedFlagOnly = true;
    EXPECT_EQ(Download(rv, File(simimages::MakeAll(s), "unsigned.all")), 0xFFEB0000u);
}

TEST_F(SignedDownloadSim, SignedRelativeImageIsAuthenticatedNotRefused)
{
    const std::string before = Journal();
    testing::internal::CaptureStdout();
    const uint32_t rc = Download(rv, File(SignedPrg(2, 0x72, Key(3)), "rv.prg"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0u) << out;
    const std::string j = Journal().substr(before.size());
    // The committed word reads as type 2, id 0x72, version 0x20. The key has to be in place before
    // that commit.
    const std::vector<size_t> at =
        InOrder(j, {"sub=13 kek_set=" + Key(3), "committed=0x02722000", "sub=5 zeroize=1"});
    EXPECT_NE(at.back(), std::string::npos) << j;
}

TEST_F(SignedDownloadSim, SecurityCommandOutcomes)
{
    struct Case {
        const char* label;
        const char* fault;
        uint32_t status;
        size_t areas;  // committed areas
    };
    // The skip counts follow the order of the security commands: read, set, set, read, clear.
    // Skipping one hits the first set, and skipping four hits the clear. The last case needs the
    // full walk, which works because the first three leave the adapter at its starting key.
    const Case cases[] = {
        // The adapter does not know the key commands: its own signature check remains.
        {"key commands not supported", "mbox SECURITY count=1 status=3846\n", 0, 1},
        {"key read fails", "mbox SECURITY count=1 status=5\n", 1, 0},
        {"key set fails", "mbox SECURITY skip=1 count=1 status=5\n", 1, 0},
        // A security clear that fails is the download's failure, though the image is written.
        {"zeroize fails", "mbox SECURITY skip=4 count=1 status=5\n", 0xFFFF0000, 1},
    };
    for (const Case& c : cases) {
        Faults(c.fault);
        const std::string before = Journal();
        testing::internal::CaptureStdout();
        const uint32_t rc = Download(rv, File(SignedAll(), "rv.all"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.status) << c.label << "\n" << out;
        // The number of committed areas separates a failure before the write from one after it,
        // which the returned status alone does not tell.
        EXPECT_EQ(Count(Journal().substr(before.size()), "committed_area="), c.areas) << c.label;
        // Removes the rule after each case, so an unused one can't strike the next download.
        Faults("");
    }
}

}  // namespace
}  // namespace absdl

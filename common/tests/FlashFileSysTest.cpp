// Object commands, ".grp" header checks and the object firmware download, against a test adapter
// that decodes each mailbox image by its own byte offsets and keeps an object store.
#include "FlashFileSys.h"
#include "ImageGen.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// These helpers copy through memcpy because a byte buffer promises no alignment for wider types.
// Values are in host byte order, which the ByteOrder test at the end expects to be little-endian.
uint32_t Rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Wr32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
uint16_t Rd16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Wr16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

// One command as the test adapter decoded it.
struct Seen {
    uint8_t opcode = 0;
    uint32_t words = 0;
    uint32_t requestLength = 0;
    uint32_t length = 0; // bits 0-23 of word 40
    // Bits 31 and 30 of word 40, above the 24-bit length.
    bool endOfFile = false, noCommit = false;
    uint32_t offset = 0; // word 44
    // The descriptor count is at byte 152. The buffer length is taken from byte 156 only when that
    // count is not zero, and is 0 otherwise.
    uint32_t descriptors = 0, bufferLength = 0;
    std::string name;
    uint32_t waitMs = 0;
};

// Plays the adapter's side of the mailbox. Issue decodes a request, carries it out on the object
// store and writes the answer over the same buffer, while seen keeps what was asked for the test
// to examine.
struct TestAdapter {
    // Answer of the support query that the object functions make before they send anything; false
    // makes them return 2.
    bool extended = true;
    uint32_t library = 0; // library status to answer
    std::map<std::string, Bytes> objects;
    // Pieces of the write in progress, kept from one command to the next until end of file. A test
    // that breaks off a write must clear it, or the next write's offset 0 will not match its size.
    Bytes pending;
    uint8_t changeStatus = 0;
    std::vector<Seen> seen;
    // Changes an answer after the adapter's own handling: (command index, decoded command, buffer).
    std::function<void(size_t, const Seen&, uint8_t*)> answer;
    size_t limit = 100000; // commands before the test gives up (a loop that never ends)

    // Failure has two channels: the return value is the library's status, while a sub-command
    // failure is left in bytes 28 and 29 of the buffer.
    uint32_t Issue(uint8_t* b, uint32_t words, uint32_t waitMs)
    {
        Seen s;
        s.words = words;
        s.waitMs = waitMs;
        EXPECT_EQ(b[1], 0x9B);
        EXPECT_EQ(b[4] & 1, 1);
        EXPECT_EQ(Rd32(b + 8), 232u);
        EXPECT_EQ(b[25], 1);
        s.opcode = b[24];
        s.requestLength = Rd32(b + 32);
        s.length = Rd32(b + 40) & 0xFFFFFF;
        s.endOfFile = (Rd32(b + 40) >> 31) & 1;
        s.noCommit = (Rd32(b + 40) >> 30) & 1;
        s.offset = Rd32(b + 44);
        // The name field runs from byte 48 to the descriptor count at 152, so the search for its
        // end stops after 104 bytes even without a terminator.
        s.name.assign(reinterpret_cast<const char*>(b + 48), strnlen(reinterpret_cast<const char*>(b + 48), 104));
        s.descriptors = Rd32(b + 152);
        s.bufferLength = s.descriptors ? Rd32(b + 156) & 0xFFFFFF : 0;
        // The data follow a 256-byte command, so a 1024-byte buffer makes 1280 bytes, or 320
        // words.
        EXPECT_EQ(words * 4, 256 + s.bufferLength);
        // Recorded before the command is handled, so commands that fail are counted too and the
        // answer hook can use seen.size() - 1 as the index.
        seen.push_back(s);
        // Returning a library failure gives the calling loop a reason to stop, so a runaway loop
        // becomes a failed test and not a hang.
        if (seen.size() > limit) {
            ADD_FAILURE() << "command loop does not end";
            return 1;
        }
        uint8_t* data = b + 256;
        switch (s.opcode) {
        case 0xAB: { // READ_OBJECT
            auto it = objects.find(s.name);
            if (it == objects.end()) {
                // Status 1 with additional status 0xA0 is the pair that ObjectCommandFailure turns
                // into 3, the result for an object that does not exist.
                b[28] = 1;
                b[29] = 0xA0;
                break;
            }
            const Bytes& o = it->second;
            // A read without a descriptor has nowhere to put data and is the size query; the whole
            // object's size goes into word 40.
            if (s.descriptors == 0) {
                Wr32(b + 40, static_cast<uint32_t>(o.size()));
                break;
            }
            // The piece is cut to what remains. For 3000 bytes at offset 2048, a request for 1024
            // gives 952; an offset at or past the end gives 0.
            uint32_t n = s.offset < o.size() ? std::min<uint32_t>(s.length, o.size() - s.offset) : 0;
            std::memcpy(data, o.data() + s.offset, n);
            Wr32(b + 40, n);
            // Word 44 carried the offset in the request. In the answer its top bit marks the end
            // of the object.
            Wr32(b + 44, s.offset + n >= o.size() ? 0x80000000u : 0);
            break;
        }
        case 0xAC: { // WRITE_OBJECT
            // Pieces must arrive in order without gaps or overlaps, so each offset equals the
            // number of bytes collected so far.
            EXPECT_EQ(s.offset, pending.size());
            // Takes the length from word 40, not the buffer size: a last piece of 4 bytes still
            // travels in a 1024-byte buffer.
            pending.insert(pending.end(), data, data + s.length);
            Wr32(b + 40, s.length);
            Wr32(b + 44, 0);
            if (s.endOfFile) {
                // The object appears in the store only at end of file and only when the write is
                // to be committed; otherwise the pieces are dropped.
                if (!s.noCommit) {
                    objects[s.name] = pending;
                }
                pending.clear();
                // Word 44 was cleared just above, so the change status shows on the final answer
                // alone.
                b[44] = changeStatus;
            }
            break;
        }
        case 0xAD: { // READ_OBJECT_LIST
            std::vector<std::string> names;
            for (const auto& [n, o] : objects) {
                // True when n starts with the requested text. The map keeps names sorted, so an
                // index means the same entry from one command to the next.
                if (n.rfind(s.name, 0) == 0) {
                    names.push_back(n);
                }
            }
            // Word 40 is split here: the low half asks for a number of entries, the high half
            // gives the index of the first. Asking for 0 entries is the count query.
            uint16_t wanted = Rd16(b + 40), index = Rd16(b + 42);
            if (wanted == 0) {
                Wr16(b + 40, static_cast<uint16_t>(names.size()));
            } else if (index < names.size()) {
                // Clearing the whole 160-byte entry first leaves the copied name terminated.
                std::memset(data, 0, 160);
                std::memcpy(data, names[index].data(), names[index].size());
                Wr16(b + 40, 1);
            } else {
                Wr16(b + 40, 0);
            }
            break;
        }
        case 0xAE:
            objects.erase(s.name);
            break;
        case 0x23:
            std::memset(b + 40, 'A', 32); // no terminator within the field
            // 12 bytes are the 11 characters and their terminator, in contrast to the field before
            // it.
            std::memcpy(b + 72, "12.0.193.15", 12);
            break;
        default:
            ADD_FAILURE() << "unexpected opcode " << int(s.opcode);
        }
        // Runs after normal handling, so it can replace the answer but does not undo the effect: a
        // write piece that is made to fail here is already in pending.
        if (answer) {
            answer(seen.size() - 1, s, b);
        }
        if (b[28] != 0 && library == 0) {
            return 0; // the sub-command failed; the mailbox itself completed
        }
        return library;
    }
};

// The two free functions below receive no test object, so they find the current test's adapter
// through this pointer.
TestAdapter* gAdapter = nullptr;

// Connects a new adapter for each test and disconnects it afterwards, so no objects, hooks or
// recorded commands carry over.
class ObjectCommands : public ::testing::Test {
  protected:
    void SetUp() override { gAdapter = &adapter; }
    void TearDown() override { gAdapter = nullptr; }
    TestAdapter adapter;

    // Gives 3, 10, 17 and so on. The factor 7 is odd, so the values repeat only after 256 bytes
    // and data shifted by a few bytes do not compare equal.
    static Bytes Pattern(size_t n)
    {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) {
            b[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        return b;
    }
};

} // namespace

// This function and the next stand outside the unnamed namespace because they need external
// linkage for the object functions to call them.
int IsIssueMboxV2ExtSupported(uint32_t)
{
    return gAdapter != nullptr && gAdapter->extended ? 1 : 0;
}

// Uses the adapter pointer without a check, so a test that sends commands must be built on
// ObjectCommands.
uint32_t FFS_IssueMbox(uint8_t, uint8_t* buffer, uint32_t words, uint32_t, uint32_t waitMs)
{
    return gAdapter->Issue(buffer, words, waitMs);
}

namespace {

TEST(ObjectCommandBuilder, LaysOutTheCommandAtItsOffsets)
{
    std::array<uint8_t, 256 + 1024> b;
    // Fills the buffer with nonzero bytes, so the zeros expected below prove that the builder
    // clears what it does not set.
    b.fill(0xEE);
    ObjectCommand c;
    c.opCode = kOpWriteObject;
    c.requestLength = 128;
    // 1024 is 0x400 and the no-commit flag is bit 30, which gives the 0x40000400 expected in word
    // 40.
    c.body0 = 1024 | objmb::kNoCommit;
    c.body1 = 0x2000;
    c.name = "/prg";
    c.hostBuffer = 1024;
    ASSERT_EQ(BuildObjectCommand(b, c), 320u);
    EXPECT_EQ(b[1], 0x9B);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(Rd32(&b[8]), 232u);
    EXPECT_EQ(b[24], 0xAC);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(Rd32(&b[32]), 128u);
    EXPECT_EQ(Rd32(&b[40]), 0x40000400u);
    EXPECT_EQ(Rd32(&b[44]), 0x2000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[48])), "/prg");
    // The terminator of "/prg" is at 48 + 4; the byte after it shows that the rest of the field is
    // cleared as well.
    EXPECT_EQ(b[48 + 5], 0);
    EXPECT_EQ(Rd32(&b[152]), 1u);
    EXPECT_EQ(Rd32(&b[156]), 1024u);
    EXPECT_EQ(Rd32(&b[160]), 0u); // address words left for the library
    EXPECT_EQ(b[256], 0);         // cleared

    // The result is the command's size in words: (256 + 160) / 4 = 104, and 256 / 4 = 64 without a
    // buffer. The same array is reused, so the descriptor count left at 1 must go back to 0.
    c.hostBuffer = 160;
    EXPECT_EQ(BuildObjectCommand(b, c), 104u);
    c.hostBuffer = 0;
    EXPECT_EQ(BuildObjectCommand(b, c), 64u);
    EXPECT_EQ(Rd32(&b[152]), 0u);
}

TEST(ObjectCommandBuilder, RefusesWhatDoesNotFit)
{
    std::array<uint8_t, 256 + 1024> b{};
    ObjectCommand c;
    c.opCode = kOpReadObject;
    c.name = "";
    EXPECT_EQ(BuildObjectCommand(b, c), 0u);
    // The name field has 104 bytes including the terminator, so 103 characters fit and 104 do not.
    // The directory limit set below is lower and already refuses 103.
    std::string n103(103, 'a'), n104(104, 'a');
    c.name = n103.c_str();
    EXPECT_EQ(BuildObjectCommand(b, c), 64u);
    c.nameMax = kObjectDirNameMax;
    EXPECT_EQ(BuildObjectCommand(b, c), 0u);
    c.nameMax = kObjectNameMax;
    c.name = n104.c_str();
    EXPECT_EQ(BuildObjectCommand(b, c), 0u);
    c.name = "/prg";
    // 256 + 1028 bytes would pass the end of the 1280-byte array. The last case has a permitted
    // buffer size but a span of only 1000 bytes. A refusal is 0, which no valid command returns.
    c.hostBuffer = 1028;
    EXPECT_EQ(BuildObjectCommand(b, c), 0u);
    c.hostBuffer = 1024;
    EXPECT_EQ(BuildObjectCommand(std::span<uint8_t>(b).first(1000), c), 0u);
}

TEST(ObjectStatusMaps, FailuresAndChangeStatus)
{
    EXPECT_EQ(ObjectCommandFailure(kOpReadObject, 1, 0xA0), 3);
    EXPECT_EQ(ObjectCommandFailure(kOpWriteObject, 1, 0xA0), 3);
    // The 0x17 pairs have a meaning of their own only for writes; the same pair on a read falls
    // back to 1.
    EXPECT_EQ(ObjectCommandFailure(kOpWriteObject, 0x17, 0x56), 203);
    EXPECT_EQ(ObjectCommandFailure(kOpWriteObject, 0x17, 0x57), 209);
    EXPECT_EQ(ObjectCommandFailure(kOpReadObject, 0x17, 0x56), 1);
    EXPECT_EQ(ObjectCommandFailure(kOpWriteObject, 0, 0), 1); // library failure without a status
    EXPECT_EQ(MapObjectChangeStatus(0), 0);
    // Results are ints, so these codes come back negative and the expected values need the cast.
    // Change statuses 2 and 3 share one code, and an unknown one such as 7 gives 1.
    EXPECT_EQ(MapObjectChangeStatus(1), static_cast<int>(0xFFE80000u));
    EXPECT_EQ(MapObjectChangeStatus(2), static_cast<int>(0xFFE90000u));
    EXPECT_EQ(MapObjectChangeStatus(3), static_cast<int>(0xFFE90000u));
    EXPECT_EQ(MapObjectChangeStatus(7), 1);
}

TEST_F(ObjectCommands, WriteGoesIn1024BytePiecesWithEndOfFileOnTheLast)
{
    // 1028 bytes split into 1024 and 4, the smallest last piece under the multiple-of-four rule
    // tested below.
    Bytes data = Pattern(1028);
    uint32_t written = 0;
    ASSERT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 1028, &written, 1), 0);
    EXPECT_EQ(written, 1028u);
    ASSERT_EQ(adapter.seen.size(), 2u);
    EXPECT_EQ(adapter.seen[0].length, 1024u);
    EXPECT_FALSE(adapter.seen[0].endOfFile);
    EXPECT_EQ(adapter.seen[1].offset, 1024u);
    EXPECT_EQ(adapter.seen[1].length, 4u);
    EXPECT_TRUE(adapter.seen[1].endOfFile);
    for (const auto& s : adapter.seen) {
        EXPECT_EQ(s.requestLength, 128u);
        // The last piece also goes out with a full buffer, so both commands have 320 words and
        // only the length field tells them apart.
        EXPECT_EQ(s.bufferLength, 1024u);
        EXPECT_EQ(s.words, 320u);
        EXPECT_FALSE(s.noCommit);
        EXPECT_EQ(s.waitMs, 300000u);
    }
    EXPECT_EQ(adapter.objects["/prg"], data);

    adapter.seen.clear();
    // A final argument of 0 sets the no-commit bit: the write succeeds but no object is stored.
    ASSERT_EQ(SLI_CFG_WriteObject(0, "/other", data.data(), 8, &written, 0), 0);
    EXPECT_TRUE(adapter.seen.at(0).noCommit);
    EXPECT_EQ(adapter.objects.count("/other"), 0u);
}

TEST_F(ObjectCommands, WriteRefusalsBeforeAnyCommand)
{
    Bytes data = Pattern(1025);
    // Starts at 9 so that the zero-length write, which succeeds without a command, is seen to
    // reset the count.
    uint32_t written = 9;
    // 1025 is not a multiple of four and is refused with 194, while bad arguments give 4 and an
    // adapter without the extended mailbox gives 2.
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 1025, &written, 1), 194);
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 0, &written, 1), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", nullptr, 8, &written, 1), 4);
    EXPECT_EQ(SLI_CFG_WriteObject(0, "", data.data(), 8, &written, 1), 4);
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 8, nullptr, 1), 4);
    adapter.extended = false;
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 8, &written, 1), 2);
    EXPECT_TRUE(adapter.seen.empty());
}

TEST_F(ObjectCommands, LastAnswersChangeStatusGivesTheResult)
{
    // Two pieces, so the first answer carries change status 0 and the result must come from the
    // second.
    Bytes data = Pattern(2048);
    uint32_t written = 0;
    for (auto [change, result] : {std::pair{0, 0}, {1, static_cast<int>(0xFFE80000u)},
                                   {2, static_cast<int>(0xFFE90000u)}, {3, static_cast<int>(0xFFE90000u)},
                                   {7, 1}}) {
        adapter.changeStatus = static_cast<uint8_t>(change);
        EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 2048, &written, 1), result) << change;
    }
}

TEST_F(ObjectCommands, WriteFailuresStopTheWrite)
{
    Bytes data = Pattern(4096);
    uint32_t written = 0;
    struct Case {
        uint8_t status, additional;
        int result;
    } cases[] = {{1, 0xA0, 3}, {0x17, 0x56, 203}, {0x17, 0x57, 209}, {5, 0, 1}};
    for (const auto& c : cases) {
        adapter.seen.clear();
        // The failed round left its pieces uncollected by an end of file; without this the next
        // round would fail the offset check.
        adapter.pending.clear();
        adapter.answer = [&](size_t i, const Seen&, uint8_t* b) {
            // Fails the second of four pieces, so one piece has gone through and two must never be
            // sent.
            if (i == 1) {
                b[28] = c.status;
                b[29] = c.additional;
            }
        };
        EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 4096, &written, 1), c.result);
        EXPECT_EQ(adapter.seen.size(), 2u) << "nothing is sent after a failed piece";
    }
    adapter.seen.clear();
    adapter.pending.clear();
    adapter.answer = nullptr;
    // With a library failure there is no sub-command status to map, so the result is 1 after a
    // single command.
    adapter.library = 1;
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 4096, &written, 1), 1);
    EXPECT_EQ(adapter.seen.size(), 1u);
}

TEST_F(ObjectCommands, WriteAnswersOfImpossibleLengthsEndTheWrite)
{
    Bytes data = Pattern(4096);
    uint32_t written = 0;
    adapter.limit = 10;
    // An answer of 0 bytes written would never move the offset forward, and the 2048 used below is
    // more than the 1024 sent. Either must end the write after one command.
    adapter.answer = [](size_t, const Seen&, uint8_t* b) { Wr32(b + 40, 0); };
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 4096, &written, 1), 1);
    EXPECT_EQ(adapter.seen.size(), 1u);

    adapter.seen.clear();
    adapter.pending.clear();
    adapter.answer = [](size_t, const Seen&, uint8_t* b) { Wr32(b + 40, 2048); };
    EXPECT_EQ(SLI_CFG_WriteObject(0, "/prg", data.data(), 4096, &written, 1), 1);
    EXPECT_EQ(adapter.seen.size(), 1u);
}

TEST_F(ObjectCommands, ReadTakesSizeThenPieces)
{
    adapter.objects["/vpd/fc_pf.vpd"] = Pattern(1024);
    std::vector<uint8_t> buf(2048);
    uint32_t got = 0;
    ASSERT_EQ(SLI_CFG_ReadObject(0, "/vpd/fc_pf.vpd", buf.data(), 2048, &got), 0);
    EXPECT_EQ(got, 1024u);
    ASSERT_EQ(adapter.seen.size(), 2u); // the size query and one piece
    EXPECT_EQ(adapter.seen[0].descriptors, 0u);
    EXPECT_EQ(adapter.seen[0].requestLength, 116u);
    EXPECT_EQ(adapter.seen[1].requestLength, 128u);
    EXPECT_EQ(adapter.seen[1].length, 1024u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1024, adapter.objects["/vpd/fc_pf.vpd"].begin()));

    adapter.objects["/big"] = Pattern(3000);
    adapter.seen.clear();
    // Index 0 is the size query, so index 1 is the first piece. Its end-of-file mark outranks the
    // size of 3000 announced before: the read succeeds with 1024 bytes.
    adapter.answer = [](size_t i, const Seen&, uint8_t* b) {
        if (i == 1) {
            Wr32(b + 44, 0x80000000u); // end of file on the first piece
        }
    };
    std::vector<uint8_t> big(4096);
    ASSERT_EQ(SLI_CFG_ReadObject(0, "/big", big.data(), 4096, &got), 0);
    EXPECT_EQ(got, 1024u);
    EXPECT_EQ(adapter.seen.size(), 2u);
}

TEST_F(ObjectCommands, ReadBufferRulesAndBadAnswers)
{
    adapter.objects["/o"] = Pattern(2000);
    adapter.objects["/empty"] = {};
    std::vector<uint8_t> buf(4096);
    uint32_t got = 0;
    // A buffer that is too small gives 7 and reports the size needed, so a null buffer of size 0
    // can be used to ask for it. 2002 would be large enough but is not a multiple of four, hence
    // 4.
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/o", buf.data(), 1024, &got), 7);
    EXPECT_EQ(got, 2000u);
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/o", nullptr, 0, &got), 7);
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/o", buf.data(), 2002, &got), 4);
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/empty", buf.data(), 4096, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/none", buf.data(), 4096, &got), 3);

    adapter.limit = 20;
    // Pieces that bring no data and no end of file would repeat forever; the size query has no
    // descriptor and is left alone.
    adapter.answer = [](size_t, const Seen& s, uint8_t* b) {
        if (s.descriptors != 0) {
            Wr32(b + 40, 0);
            Wr32(b + 44, 0);
        }
    };
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/o", buf.data(), 4096, &got), 1);
    // Claims 4 bytes more than were asked for, which must be refused and not added to the count.
    adapter.answer = [](size_t, const Seen& s, uint8_t* b) {
        if (s.descriptors != 0) {
            Wr32(b + 40, s.length + 4);
        }
    };
    EXPECT_EQ(SLI_CFG_ReadObject(0, "/o", buf.data(), 4096, &got), 7);
}

TEST_F(ObjectCommands, ListingCountsAndFetchesOneEntryAtATime)
{
    adapter.objects["/d/a"] = {};
    adapter.objects["/d/b"] = {};
    adapter.objects["/d/c"] = {};
    // Lies outside "/d/" and must not be counted.
    adapter.objects["/x"] = {};
    uint32_t count = 0;
    ASSERT_EQ(SLI_CFG_GetObjectListCount(0, "/d/", &count), 0);
    EXPECT_EQ(count, 3u);
    std::vector<uint8_t> entries(3 * 160);
    adapter.seen.clear();
    ASSERT_EQ(SLI_CFG_ListObjects(0, entries.data(), 3, "/d/", &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&entries[2 * 160])), "/d/c");
    // One count query and three fetches of one entry each; the last has a 160-byte buffer, so (256
    // + 160) / 4 = 104 words.
    ASSERT_EQ(adapter.seen.size(), 4u);
    EXPECT_EQ(adapter.seen[3].requestLength, 128u);
    EXPECT_EQ(adapter.seen[3].bufferLength, 160u);
    EXPECT_EQ(adapter.seen[3].words, 104u);

    // Room for two entries where three exist: nothing is cut silently, the result is 7 and count
    // tells how many are needed.
    EXPECT_EQ(SLI_CFG_ListObjects(0, entries.data(), 2, "/d/", &count), 7);
    EXPECT_EQ(count, 3u);

    // An answer without an entry while entries remain ends the listing.
    adapter.limit = 20;
    adapter.answer = [](size_t, const Seen& s, uint8_t* b) {
        if (s.descriptors != 0) {
            Wr16(b + 40, 0);
        }
    };
    EXPECT_EQ(SLI_CFG_ListObjects(0, entries.data(), 3, "/d/", &count), 1);
    // Two entries claimed where one was asked for is an error as well, since the buffer sent holds
    // a single entry.
    adapter.answer = [](size_t, const Seen& s, uint8_t* b) {
        if (s.descriptors != 0) {
            Wr16(b + 40, 2);
        }
    };
    EXPECT_EQ(SLI_CFG_ListObjects(0, entries.data(), 3, "/d/", &count), 1);
    // 103 characters are valid as an object name but too long for a directory name.
    std::string n103(103, 'd');
    EXPECT_EQ(SLI_CFG_GetObjectListCount(0, n103.c_str(), &count), 4);
}

TEST_F(ObjectCommands, SizeAndDeleteAndTheGate)
{
    adapter.objects["/o"] = Pattern(12);
    uint32_t size = 0;
    EXPECT_EQ(SLI_CFG_GetObjectSize(0, "/o", &size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(SLI_CFG_DeleteObject(0, "/o"), 0);
    EXPECT_EQ(adapter.seen.back().requestLength, 112u);
    EXPECT_EQ(SLI_CFG_GetObjectSize(0, "/o", &size), 3);
    adapter.extended = false;
    // The number of commands must not change below: each function asks for support first and
    // returns 2 without sending.
    size_t before = adapter.seen.size();
    uint32_t count = 0;
    std::array<char, 64> v{};
    EXPECT_EQ(SLI_CFG_GetObjectSize(0, "/o", &size), 2);
    EXPECT_EQ(SLI_CFG_DeleteObject(0, "/o"), 2);
    EXPECT_EQ(SLI_CFG_GetObjectListCount(0, "/", &count), 2);
    EXPECT_EQ(SLI_CFG_GetFwVersion(0, v.data()), 2);
    EXPECT_EQ(adapter.seen.size(), before);
}

TEST_F(ObjectCommands, FirmwareVersionTextsAreCut)
{
    std::array<char, 32> active{}, flash{};
    ASSERT_EQ(CLU_SLI_CFG_GetFwVersion(0, active.data(), flash.data()), 0);
    // The adapter fills all 32 bytes of this field with no terminator, so the text is cut to 31
    // characters to leave room for one.
    EXPECT_EQ(std::string(active.data()), std::string(31, 'A'));
    EXPECT_STREQ(flash.data(), "12.0.193.15");
    EXPECT_EQ(adapter.seen.at(0).opcode, kOpGetFwVersion);
    EXPECT_EQ(adapter.seen.at(0).requestLength, 64u);
    EXPECT_EQ(adapter.seen.at(0).waitMs, 100u);
    adapter.library = 1;
    EXPECT_EQ(CLU_SLI_CFG_GetFwVersion(0, active.data(), flash.data()), 1);
    EXPECT_EQ(CLU_SLI_CFG_GetFwVersion(0, nullptr, flash.data()), 4);
}

// Builds on ObjectCommands because the download tests need a connected adapter as well as files.
class GrpFiles : public ObjectCommands {
  protected:
    TempDir dir_;
    std::string Write(const simimages::GrpSpec& s, const char* name)
    {
        std::string p = dir_.dirWithSlash() + name;
        EXPECT_TRUE(simimages::WriteFile(p, simimages::MakeGrp(s)));
        return p;
    }
};

TEST_F(GrpFiles, HeaderChecks)
{
    using simimages::GrpCorruption;
    simimages::GrpSpec s;
    std::string good = Write(s, "good.grp");
    _GRP_HEADER h{};
    EXPECT_EQ(VerifyGRP_InitHeader(&h, good.c_str()), 0);
    EXPECT_EQ(h.magic, kGrpMagic);
    EXPECT_STREQ(h.version, "12.0.193.15");
    EXPECT_EQ(FFS_VerifyFirmwareV2(good.c_str()), 0);
    EXPECT_EQ(FFS_VerifyFirmware(0, good.c_str()), 0);
    // The two checks exclude each other: a file accepted by one is refused by the other with 194,
    // in both directions.
    EXPECT_EQ(FFS_VerifyFirmwareG6(good.c_str()), 194);

    s.sixthGeneration = true;
    std::string g6 = Write(s, "g6.grp");
    EXPECT_EQ(FFS_VerifyFirmwareG6(g6.c_str()), 0);
    EXPECT_EQ(FFS_VerifyFirmwareV2(g6.c_str()), 194);

    // The header reader tells a bad header, 1, from a short file, 197. The firmware check reduces
    // each of them to 194.
    struct Case {
        GrpCorruption corruption;
        int header, verify;
    } cases[] = {{GrpCorruption::BadMagic, 1, 194}, {GrpCorruption::BadSignature, 1, 194},
                 {GrpCorruption::Short, 197, 194}};
    for (const auto& c : cases) {
        simimages::GrpSpec bad;
        bad.corruption = c.corruption;
        std::string p = Write(bad, "bad.grp");
        EXPECT_EQ(VerifyGRP_InitHeader(&h, p.c_str()), c.header);
        EXPECT_EQ(FFS_VerifyFirmwareV2(p.c_str()), c.verify);
    }
    EXPECT_EQ(VerifyGRP_InitHeader(&h, (dir_.dirWithSlash() + "missing.grp").c_str()), 199);
}

// A FIFO, a directory or a link to /dev/zero is a file that cannot be opened, found at once: the
// check refuses it and the download sends nothing.
TEST_F(GrpFiles, NoRegularFileIsAFileThatCannotBeOpened)
{
    Deadline limit(10);
    _GRP_HEADER h{};
    for (const std::string& p : NoRegularFiles(dir_)) {
        // The same unreadable path gives three results: 199 from the header reader, 194 from the
        // check and 1 from the download.
        EXPECT_EQ(VerifyGRP_InitHeader(&h, p.c_str()), 199) << p;
        EXPECT_EQ(FFS_VerifyFirmwareV2(p.c_str()), 194) << p;
        EXPECT_EQ(FFS_DownloadFile(0, "/prg", p.c_str()), 1) << p;
    }
    EXPECT_TRUE(adapter.seen.empty());
}

TEST_F(GrpFiles, FirmwareIsWrittenUnchangedAsPrg)
{
    simimages::GrpSpec s;
    s.payloadSize = 2048;
    std::string p = Write(s, "fw.grp");
    // Makes the last answer carry a code that is not zero. The download passes it on as its result
    // although the object has been written, as the comparison with the store shows.
    adapter.changeStatus = 2;
    EXPECT_EQ(FFS_DownloadFirmware(0, p.c_str()), static_cast<int>(0xFFE90000u));
    ASSERT_EQ(adapter.seen.size(), 3u); // 2188 bytes: 1024, 1024, 140
    EXPECT_EQ(adapter.seen[2].length, 140u);
    EXPECT_TRUE(adapter.seen[2].endOfFile);
    EXPECT_EQ(adapter.seen[0].name, "/prg");
    // The stored object is the complete file with its header, not just the payload of 2048 bytes.
    EXPECT_EQ(adapter.objects["/prg"], simimages::MakeGrp(s));

    simimages::GrpSpec odd;
    // Refused with 194 before any command, so no part of the file reaches the adapter.
    odd.corruption = simimages::GrpCorruption::OddLength;
    adapter.seen.clear();
    EXPECT_EQ(FFS_DownloadFirmware(0, Write(odd, "odd.grp").c_str()), 194);
    EXPECT_TRUE(adapter.seen.empty());
    EXPECT_EQ(FFS_DownloadFirmware(0, (dir_.dirWithSlash() + "missing.grp").c_str()), 1);
    EXPECT_EQ(FFS_DownloadFirmware(0, ""), 4);
    EXPECT_EQ(FFS_DownloadFile(0, "/prg", nullptr), 4);
}

TEST(VpdObject, PayloadBetweenHeaderAndTrailer)
{
    // Header and trailer take 144 bytes together, so 1168 bytes hold a payload of 1024. One byte
    // more no longer fits the buffer and gives 7.
    Bytes object(1168, 0x5A);
    std::vector<uint8_t> buf(1024);
    uint32_t n = 0;
    EXPECT_EQ(FFS_ExtractVpdPayload(object, buf.data(), 1024, &n), 0);
    EXPECT_EQ(n, 1024u);
    object.push_back(0);
    EXPECT_EQ(FFS_ExtractVpdPayload(object, buf.data(), 1024, &n), 7);
    // 143 bytes cannot hold even the header and trailer; 144 hold them exactly and give an empty
    // payload with success.
    EXPECT_EQ(FFS_ExtractVpdPayload(Bytes(143), buf.data(), 1024, &n), 7);
    EXPECT_EQ(FFS_ExtractVpdPayload(Bytes(144), buf.data(), 1024, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(FFS_ExtractVpdPayload(Bytes(200), nullptr, 1024, &n), 4);
}

TEST(ByteOrder, HelpersOnThisHost)
{
    EXPECT_EQ(isBigEndian(), 0);
    uint8_t b[5] = {1, 2, 3, 4, 5};
    // Reverses only the first 4 bytes; the fifth shows that nothing beyond the given size is
    // touched.
    SwapSizeN(b, 4);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[3], 1);
    EXPECT_EQ(b[4], 5);
    _GRP_HEADER h{};
    h.magic = 0x0100AAFE;
    // Swaps without asking for the host's byte order: 01 00 AA FE becomes FE AA 00 01 here too, so
    // the decision to call it lies with the caller.
    SwapGRPHeaderForBigEndian(&h);
    EXPECT_EQ(h.magic, 0xFEAA0001u);
}

} // namespace

#include "NamedFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A directory holding one of each kind of thing a name can lead to.
class NamedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("plain", "one\ntwo\n");
        ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(at("dir").c_str(), 0700), 0);
        ASSERT_EQ(::symlink("/dev/zero", at("zero").c_str()), 0);
        ASSERT_EQ(::symlink("plain", at("link").c_str()), 0);
        ASSERT_EQ(::symlink("fifo", at("fifolink").c_str()), 0);
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", at("sock").c_str());
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    void TearDown() override { ::close(sock); }
    std::string at(const char* name) const { return (dir.path() / name).string(); }
    TempDir dir;
    int sock = -1;
};

} // namespace

// Every kind answers at once (none waits for a peer): only what the kind allows is taken.
TEST_F(NamedFileTest, KindsOfInputAndOutput) {
    struct Case {
        const char* name;
        int inputErrno;  // 0: taken
        int outputErrno; // 0: taken
    } cases[] = {
        {"plain", 0, 0},         {"link", 0, 0},         {"fifo", EINVAL, ENXIO}, {"fifolink", EINVAL, ENXIO},
        {"dir", EISDIR, EISDIR}, {"zero", EINVAL, 0},    {"sock", ENXIO, ENXIO},  {"missing", ENOENT, 0},
        {"/dev/null", EINVAL, 0},
    };
    for (const auto& c : cases) {
        std::string path = c.name[0] == '/' ? c.name : at(c.name);
        errno = 0;
        int fd = OpenNamedInput(path.c_str());
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.inputErrno) << c.name;
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
            ::close(fd);
        }
        errno = 0;
        fd = OpenNamedOutput(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.outputErrno) << c.name;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Appending created "missing" and left "plain" as it was.
    EXPECT_TRUE(dir.has("missing"));
    EXPECT_EQ(dir.read("plain"), "one\ntwo\n");
}

// A FIFO that has a reader opens for writing, and is still refused before anything is written.
TEST_F(NamedFileTest, FifoWithAReaderIsRefusedAsOutput) {
    int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    errno = 0;
    EXPECT_EQ(OpenNamedOutputStream(at("fifo").c_str(), "w"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    char c;
    EXPECT_EQ(::read(reader, &c, 1), 0);
    ::close(reader);
}

TEST_F(NamedFileTest, ExtraFlagsReachTheOpen) {
    errno = 0;
    EXPECT_LT(OpenNamedInput(at("link").c_str(), O_NOFOLLOW), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(OpenNamedOutputStream(at("link").c_str(), "a", O_NOFOLLOW), nullptr);
    EXPECT_EQ(dir.read("plain"), "one\ntwo\n");
}

// Relative to a directory descriptor: the same kinds refused, the name looked up in that directory.
TEST_F(NamedFileTest, OutputInADirectoryDescriptor) {
    int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    for (const auto& [name, want] : {std::pair{"fifo", ENXIO}, {"dir", EISDIR}, {"", ENOENT}}) {
        errno = 0;
        EXPECT_LT(OpenNamedOutputAt(dirFd, name, O_WRONLY | O_APPEND | O_CREAT), 0) << name;
        EXPECT_EQ(errno, want) << name;
    }
    int fd = OpenNamedOutputAt(dirFd, "made", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    ::close(dirFd);
    EXPECT_TRUE(dir.has("made"));
}

TEST_F(NamedFileTest, ReadWholeFile) {
    std::string text = "left over";
    EXPECT_TRUE(ReadNamedFile(at("plain").c_str(), text));
    EXPECT_EQ(text, "one\ntwo\n");
    // Past the limit, and at it.
    EXPECT_FALSE(ReadNamedFile(at("plain").c_str(), text, 7));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(ReadNamedFile(at("plain").c_str(), text, 8));
    // An endless device, a directory: refused, nothing read.
    for (const char* name : {"zero", "dir", "fifo"}) {
        text = "x";
        EXPECT_FALSE(ReadNamedFile(at(name).c_str(), text)) << name;
        EXPECT_EQ(text, "") << name;
    }
    // A larger file crosses the read buffer whole.
    std::string big(200000, 'q');
    big[123456] = 'Z';
    dir.write("big", big);
    EXPECT_TRUE(ReadNamedFile(at("big").c_str(), text));
    EXPECT_EQ(text, big);
}

// A stream whose reads fail is an error, not an empty file.
TEST_F(NamedFileTest, ReadErrorIsNotTheEnd) {
    int fd = ::open(at("dir").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::FILE* file = ::fdopen(fd, "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    errno = 0;
    EXPECT_FALSE(ReadStream(file, text));
    EXPECT_EQ(errno, EISDIR);
    std::fclose(file);
}

TEST_F(NamedFileTest, OutputErrorsCount) {
    // /dev/full takes the open and fails every write.
    std::FILE* full = OpenNamedOutputStream("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("lost\n", full);
    errno = 0;
    EXPECT_FALSE(FlushOutputStream(full));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(CloseOutputStream(full));
    // Text still buffered when the stream closes is checked too.
    full = OpenNamedOutputStream("/dev/full", "a");
    ASSERT_NE(full, nullptr);
    std::fputs("lost\n", full);
    EXPECT_FALSE(CloseOutputStream(full));

    std::FILE* out = OpenNamedOutputStream(at("plain").c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("new\n", out);
    EXPECT_TRUE(FlushOutputStream(out));
    EXPECT_TRUE(CloseOutputStream(out));
    EXPECT_EQ(dir.read("plain"), "new\n");
    EXPECT_TRUE(CloseOutputStream(nullptr));
    EXPECT_EQ(OpenNamedOutputStream(at("plain").c_str(), "r"), nullptr);
}

#include "NamedFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <thread>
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

// A name the user gave takes a pipe or FIFO too; the other kinds as before, none waiting. The FIFO
// has its peer here: the open for it waits for one (the next tests).
TEST_F(NamedFileTest, KindsOfUserInputAndOutput) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "piped\n", 6), 6);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(pipeFds[0]);
    const int peer = ::open(at("fifo").c_str(), O_RDWR | O_NONBLOCK);  // both ends, for the FIFO rows
    ASSERT_GE(peer, 0);
    struct Case {
        std::string path;
        int inputErrno;  // 0: taken
        int outputErrno; // 0: taken
    } cases[] = {
        {at("plain"), 0, 0},     {at("fifo"), 0, 0},       {at("fifolink"), 0, 0},   {pipePath, 0, 0},
        {at("dir"), EISDIR, EISDIR}, {at("zero"), EINVAL, 0}, {at("sock"), ENXIO, ENXIO}, {"/dev/null", EINVAL, 0},
        {at("missing"), ENOENT, 0},
    };
    for (const auto& c : cases) {
        errno = 0;
        int fd = OpenUserInput(c.path.c_str());
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.inputErrno) << c.path;
        if (fd >= 0) {
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
            ::close(fd);
        }
        errno = 0;
        fd = OpenUserOutput(c.path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.outputErrno) << c.path;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The pipe's text is still there for a reader that takes the stream.
    std::FILE* piped = OpenUserInputStream(pipePath.c_str());
    ::close(pipeFds[1]);
    ASSERT_NE(piped, nullptr);
    std::string text;
    EXPECT_TRUE(ReadStream(piped, text));
    EXPECT_EQ(text, "piped\n");
    std::fclose(piped);
    ::close(pipeFds[0]);
    ::close(peer);
    EXPECT_EQ(dir.read("plain"), "one\ntwo\n");
}

// A FIFO the user named whose writer comes later: the open waits for it, as any tool's does, and reads
// what it wrote; a read that started at once would have found nothing.
TEST_F(NamedFileTest, UserFifoWaitsForItsWriter) {
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int fd = ::open(at("fifo").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "late\n", 5), 5);
        ::close(fd);
    });
    std::string text;
    std::FILE* in = OpenUserInputStream(at("fifo").c_str());
    EXPECT_NE(in, nullptr) << std::strerror(errno);
    if (in != nullptr) {
        EXPECT_TRUE(ReadStream(in, text));
        std::fclose(in);
        writer.join();
    } else {
        const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
        writer.join();
        ::close(reader);
    }
    EXPECT_EQ(text, "late\n");
}

// The same for writing: the open waits for the reader, and what is written arrives.
TEST_F(NamedFileTest, UserFifoWaitsForItsReader) {
    std::string text;
    std::thread reader([this, &text] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::FILE* in = std::fopen(at("fifo").c_str(), "r");
        ASSERT_NE(in, nullptr);
        EXPECT_TRUE(ReadStream(in, text));
        std::fclose(in);
    });
    std::FILE* out = OpenUserOutputStream(at("fifo").c_str(), "w");
    EXPECT_NE(out, nullptr) << std::strerror(errno);
    if (out != nullptr) {
        std::fputs("report\n", out);
        EXPECT_TRUE(CloseOutputStream(out));
    } else {
        ::close(::open(at("fifo").c_str(), O_WRONLY));  // lets the reader go
    }
    reader.join();
    EXPECT_EQ(text, "report\n");
}

// A directory by name: only a directory opens, and nothing else is opened to find out.
TEST_F(NamedFileTest, Directories) {
    for (const auto& [name, want] : {std::pair{"dir", 0}, {"fifo", ENOTDIR}, {"plain", ENOTDIR}, {"zero", ENOTDIR},
                                     {"missing", ENOENT}, {"", ENOENT}}) {
        errno = 0;
        DIR* d = OpenNamedDirectoryStream(name[0] == '\0' ? name : at(name).c_str());
        EXPECT_EQ(d != nullptr ? 0 : errno, want) << name;
        if (d != nullptr) {
            EXPECT_NE(::fcntl(::dirfd(d), F_GETFD) & FD_CLOEXEC, 0);
            ::closedir(d);
        }
    }
    ASSERT_EQ(::symlink("dir", at("dirlink").c_str()), 0);
    const int fd = OpenNamedDirectory(at("dirlink").c_str());
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_LT(OpenNamedDirectory(at("dirlink").c_str(), O_NOFOLLOW), 0);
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

#include "NamedFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

namespace {

// The names in the fixture's directory other than the ones it made: a writer's leftovers.
std::vector<std::string> Leftovers(const std::filesystem::path& dir) {
    static const std::set<std::string> made = {"plain", "fifo", "dir", "zero", "link", "fifolink", "sock"};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (made.count(name) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// What stands at the name decides: a file is replaced whole (its mode kept), a device or a FIFO written
// as it is, anything else refused with nothing written.
TEST_F(NamedFileTest, WholeOutputByKind) {
    ASSERT_EQ(::chmod(at("plain").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
    struct Case {
        const char* name;
        int extraFlags;
        int openErrno;        // 0: taken, and committed
        const char* changed;  // the file whose content becomes "new\n", or nullptr
    } cases[] = {
        {"plain", 0, 0, "plain"},
        {"link", 0, 0, "plain"},           // the link's file replaced, the link kept
        {"link", O_NOFOLLOW, ELOOP, nullptr},
        {"dangling", 0, ENOENT, nullptr},
        {"fifo", 0, 0, nullptr},           // a FIFO the user named takes the text as it comes
        {"dir", 0, EISDIR, nullptr},
        {"zero", 0, 0, nullptr},
        {"/dev/null", 0, 0, nullptr},
        {"", 0, ENOENT, nullptr},
    };
    const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);  // the FIFO's other end
    ASSERT_GE(reader, 0);
    for (const auto& c : cases) {
        dir.write("plain", "one\ntwo\n");
        const std::string path = c.name[0] == '/' || c.name[0] == '\0' ? c.name : at(c.name);
        NamedOutputFile out;
        errno = 0;
        const bool opened = out.Open(path.c_str(), 0600, c.extraFlags);
        EXPECT_EQ(opened ? 0 : errno, c.openErrno) << c.name;
        if (opened) {
            EXPECT_TRUE(out.Write("new\n", 4)) << c.name;
            EXPECT_TRUE(out.Commit()) << c.name;
        }
        EXPECT_EQ(dir.read("plain"), c.changed != nullptr ? "new\n" : "one\ntwo\n") << c.name;
        EXPECT_EQ(ModeOf(at("plain")), 0640u) << c.name;
        EXPECT_TRUE(Leftovers(dir.path()).size() == 1 && Leftovers(dir.path())[0] == "dangling") << c.name;
    }
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "new\n");
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::lstat(at("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(at("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A new name gets the caller's mode less the umask, and only when the writer commits.
TEST_F(NamedFileTest, WholeOutputToANewName) {
    const mode_t old = ::umask(027);
    NamedOutputFile out;
    ASSERT_TRUE(out.Open(at("new").c_str(), 0666));
    EXPECT_TRUE(out.Write("abc", 3));
    EXPECT_FALSE(dir.has("new"));
    EXPECT_TRUE(out.Commit());
    ::umask(old);
    EXPECT_EQ(dir.read("new"), "abc");
    EXPECT_EQ(ModeOf(at("new")), 0640u);
    // Through the one-call form, over it.
    EXPECT_TRUE(WriteNamedFile(at("new").c_str(), "defg", 4, 0600));
    EXPECT_EQ(dir.read("new"), "defg");
    EXPECT_EQ(ModeOf(at("new")), 0640u);
    // A directory that is not there.
    errno = 0;
    EXPECT_FALSE(WriteNamedFile(at("none/new").c_str(), "x", 1));
    EXPECT_EQ(errno, ENOENT);
}

// The old file survives every way the new text can fail to arrive: a write the file size limit stops
// (a full disk answers the same way), a writer dropped before it commits, a device that takes nothing.
TEST_F(NamedFileTest, FailedWholeOutputKeepsTheOldFile) {
    const std::string old = "good old text\n";
    dir.write("plain", old);
    // In a child: the limit and the ignored signal stay there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string text(100, 'n');
        errno = 0;
        const bool written = WriteNamedFile(at("plain").c_str(), text.data(), text.size());
        ::_exit(!written && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.read("plain"), old);
    EXPECT_TRUE(Leftovers(dir.path()).empty());

    {
        NamedOutputFile out;
        ASSERT_TRUE(out.Open(at("plain").c_str()));
        EXPECT_TRUE(out.Write("partial", 7));
        EXPECT_EQ(dir.read("plain"), old);
    }
    EXPECT_EQ(dir.read("plain"), old);
    EXPECT_TRUE(Leftovers(dir.path()).empty());

    NamedOutputFile full;
    ASSERT_TRUE(full.Open("/dev/full"));
    errno = 0;
    EXPECT_FALSE(full.Write("x", 1));
    EXPECT_EQ(errno, ENOSPC);
    errno = 0;
    EXPECT_FALSE(full.Commit());
    EXPECT_EQ(errno, ENOSPC);
}

namespace {

// A child that makes writers as `work` says, tells the parent through `ready`, and waits for its end.
template <typename Work>
pid_t WriterChild(int ready, Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        const char c = 'r';
        if (::write(ready, &c, 1) != 1) {
            ::_exit(90);
        }
        for (;;) {
            ::pause();
        }
    }
    return child;
}

// Waits for the child's word, sends it `sig`, and answers how it ended.
int SignalWhenReady(pid_t child, int ready, int sig) {
    char c = 0;
    if (::read(ready, &c, 1) != 1) {
        return -1;
    }
    ::kill(child, sig);
    int status = 0;
    return ::waitpid(child, &status, 0) == child ? status : -1;
}

}  // namespace

// A terminating signal removes the new files of the writers not committed, those of this process only
// (never a file that merely looks like one), whatever the working directory became, and ends the
// process as the signal does. Before, every one of them stayed.
TEST_F(NamedFileTest, SignalRemovesTheWritersNotCommitted) {
    dir.write("plain", "old\n");
    dir.write(".plain.keepme", "someone else's\n");
    ASSERT_EQ(::mkdir(at("sub").c_str(), 0700), 0);
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const std::string base = dir.path().string();
        const pid_t child = WriterChild(pipeFds[1], [&] {
            RemoveTemporaryFilesOnSignal();
            static NamedOutputFile open;  // alive when the signal comes
            static NamedOutputFile relative;
            NamedOutputFile done;
            if (!open.Open((base + "/plain").c_str()) || !open.Write("new", 3) || ::chdir(base.c_str()) != 0 ||
                !relative.Open("sub/rel") || ::chdir("/") != 0 || !done.Open((base + "/done").c_str()) ||
                !done.Write("x", 1) || !done.Commit()) {
                ::_exit(91);
            }
        });
        ASSERT_GT(child, 0);
        const int status = SignalWhenReady(child, pipeFds[0], sig);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(dir.read("plain"), "old\n");
        EXPECT_EQ(dir.read(".plain.keepme"), "someone else's\n");
        EXPECT_EQ(dir.read("done"), "x");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "sub"));
        std::vector<std::string> left = Leftovers(dir.path());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{".plain.keepme", "done", "sub"}));
        ::unlink(at("done").c_str());
    }
}

// A signal the process was started with ignored stays ignored; and a child forked without exec that a
// signal ends leaves its parent's new file alone (the record is the parent's).
TEST_F(NamedFileTest, SignalKeepsIgnoredDispositionsAndOtherProcessesFiles) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string target = at("plain");
    const pid_t child = WriterChild(pipeFds[1], [&] {
        std::signal(SIGHUP, SIG_IGN);
        RemoveTemporaryFilesOnSignal();
        static NamedOutputFile open;
        if (!open.Open(target.c_str())) {
            ::_exit(91);
        }
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::pause();
            ::_exit(0);
        }
        int status = 0;
        ::kill(grandchild, SIGTERM);
        if (::waitpid(grandchild, &status, 0) != grandchild || !WIFSIGNALED(status) ||
            Leftovers(std::filesystem::path(target).parent_path()).size() != 1) {
            ::_exit(92);
        }
        ::raise(SIGHUP);  // ignored
    });
    ASSERT_GT(child, 0);
    const int status = SignalWhenReady(child, pipeFds[0], SIGTERM);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A standard descriptor closed at start is taken by /dev/null, so that the next file opened gets
// another number, and output to it fails as to a closed descriptor (EBADF): the program counts it as
// lost. Before, the file took the number and received what was meant for the output.
TEST(StandardDescriptors, ClosedOnesStayUnusableAndUntaken) {
    for (int closed : {0, 1, 2}) {
        SCOPED_TRACE(closed);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(closed);
            KeepStandardDescriptors();
            const int next = ::open("/dev/null", O_RDONLY);
            char c = 'x';
            errno = 0;
            const bool unusable = closed == 0 ? ::read(0, &c, 1) < 0 : ::write(closed, &c, 1) < 0;
            ::_exit(next > 2 && unusable && errno == EBADF ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// Child program for the process runner tests: one mode word, then its arguments.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::exit(3);
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::string mode = argv[1];
    if (mode == "args") { // every argument, each ended by a NUL byte
        std::string out;
        for (int i = 2; i < argc; ++i) {
            out.append(argv[i]);
            out.push_back('\0');
        }
        WriteAll(1, out);
        return 0;
    }
    if (mode == "exit") {
        return std::atoi(argv[2]);
    }
    if (mode == "signal") {
        ::raise(std::atoi(argv[2]));
        return 1;
    }
    if (mode == "lines") { // N numbered lines on stdout and on stderr, interleaved
        int count = std::atoi(argv[2]);
        std::string pad(80, 'x');
        for (int i = 0; i < count; ++i) {
            WriteAll(1, "out " + std::to_string(i) + " " + pad + "\n");
            WriteAll(2, "err " + std::to_string(i) + " " + pad + "\n");
        }
        return 0;
    }
    if (mode == "cat") { // stdin to stdout
        char buf[4096];
        ssize_t n;
        while ((n = ::read(0, buf, sizeof buf)) > 0) {
            WriteAll(1, std::string(buf, static_cast<size_t>(n)));
        }
        return 0;
    }
    if (mode == "interleave") { // alternating stdout/stderr writes
        WriteAll(1, "o1\n");
        WriteAll(2, "e1\n");
        WriteAll(1, "o2\n");
        WriteAll(2, "e2\n");
        return 0;
    }
    if (mode == "tofd") { // write the text to descriptor N
        WriteAll(std::atoi(argv[2]), argv[3]);
        return 0;
    }
    if (mode == "fds") { // the open descriptors, one per line
        DIR* d = ::opendir("/proc/self/fd");
        if (d == nullptr) {
            return 4;
        }
        int self = ::dirfd(d);
        std::string out;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != self) {
                out += std::string(e->d_name) + "\n";
            }
        }
        ::closedir(d);
        WriteAll(1, out);
        return 0;
    }
    if (mode == "hang") { // never ends on its own
        for (;;) {
            ::pause();
        }
    }
    return 2;
}

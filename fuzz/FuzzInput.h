// Helpers of the libFuzzer harnesses: the input as a file for readers that take a path, as a stream,
// split into lines, and the check that stops a run on a wrong (not only crashing) answer.
#ifndef VOSKA_FUZZ_INPUT_H
#define VOSKA_FUZZ_INPUT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// One file per process, rewritten with each input: its path.
inline const char* AsFile(const uint8_t* data, size_t size) {
    static std::string path;
    static int fd = -1;
    if (fd < 0) {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/voska-fuzz-XXXXXX";
        fd = ::mkstemp(path.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::unlink(path.c_str());  // reached through /proc/self/fd, gone when the process ends
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
        std::perror("write");
        std::abort();
    }
    return path.c_str();
}

// A private directory of the process (removed when it ends), with the '/' at its end.
inline const std::string& TempDir() {
    static std::string dir;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/voska-fuzz-XXXXXX";
        if (::mkdtemp(t.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = t + "/";
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

// The input as the file `name` of TempDir(), for readers that go by the file's name or refuse links.
inline std::string AsNamedFile(const uint8_t* data, size_t size, const char* name) {
    const std::string path = TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

// The input as a read-only stream (close it with fclose).
inline FILE* AsStream(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(AsFile(data, size), "rb");
    if (f == nullptr) {
        std::abort();
    }
    return f;
}

// The input read from the front, as a stand-in of an adapter or driver takes its answers from it.
class Cursor {
public:
    void Reset(const uint8_t* data, size_t size) {
        at_ = data;
        left_ = size;
    }
    size_t Left() const { return left_; }
    const uint8_t* At() const { return at_; }
    // The next n bytes (at most 4) as a big-endian number; what is missing reads as nothing.
    uint32_t Take(size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n && left_ > 0; ++i, ++at_, --left_) {
            v = v << 8 | *at_;
        }
        return v;
    }
    // Copies up to n bytes to `to`; the count copied.
    size_t TakeInto(uint8_t* to, size_t n) {
        const size_t k = n < left_ ? n : left_;
        for (size_t i = 0; i < k; ++i) {
            to[i] = at_[i];
        }
        at_ += k;
        left_ -= k;
        return k;
    }

private:
    const uint8_t* at_ = nullptr;
    size_t left_ = 0;
};

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return out;
}

// An error handler of libxml2 that drops its messages (a broken document is an expected input).
inline void NoXmlMessages(void*, const char*, ...) {}

// A wrong answer is a finding like a crash.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);   \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

}  // namespace fuzz

#endif

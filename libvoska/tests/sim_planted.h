// Files that are not regular, placed where the library finds one of its stores (only root can), and
// calls that must answer at once in their presence.
#ifndef VOSKA_TESTS_SIM_PLANTED_H
#define VOSKA_TESTS_SIM_PLANTED_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// One kind of file: how to place it at a name, and whether a name holds it.
struct PlantedKind {
    const char* name;
    bool (*plant)(const char* path);
    bool (*holds)(const struct stat& st);  // from lstat
};

inline const std::vector<PlantedKind>& planted_kinds() {
    static const std::vector<PlantedKind> kinds = {
        // A FIFO would hold an open until a writer came.
        {"a FIFO", [](const char* p) { return ::mkfifo(p, 0600) == 0; },
         [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
        // A link to /dev/zero reads as one endless line.
        {"a link to /dev/zero", [](const char* p) { return ::symlink("/dev/zero", p) == 0; },
         [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
        // A directory opens for reading and reads as nothing.
        {"a directory", [](const char* p) { return ::mkdir(p, 0700) == 0; },
         [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
    };
    return kinds;
}

// Removes whatever stands at path (a file, a link, an empty directory).
inline void remove_planted(const char* path) {
    if (::unlink(path) != 0)
        ::rmdir(path);
}

// Places each kind at path in turn and runs check with it there; the kind must still stand there
// after (nothing replaced it), and the name is free again at the end.
template <class Check>
void with_each_planted(const char* path, Check check) {
    for (const PlantedKind& kind : planted_kinds()) {
        SCOPED_TRACE(kind.name);
        remove_planted(path);
        ASSERT_TRUE(kind.plant(path));
        check();
        struct stat st {};
        ASSERT_EQ(::lstat(path, &st), 0);
        EXPECT_TRUE(kind.holds(st));
        remove_planted(path);
    }
}

// The answer of call, run on a thread of its own, or nothing when it has not answered within the
// time (the thread is then left to its wait, which the process's exit ends).
template <class Call>
std::optional<uint32_t> answer_within(Call call, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto done = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> answer = done->get_future();
    std::thread([done, call] { done->set_value(call()); }).detach();
    if (answer.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

#endif

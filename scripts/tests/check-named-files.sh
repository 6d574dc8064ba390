#!/usr/bin/env bash
# The check of the named-file rule over small trees of its own: it fails on every kind of call that
# reaches a file by name (opening, creating, running, renaming, removing, changing mode, owner, size or
# times, temporary files, changing directory, mounting, binding a socket, walking or expanding names, a
# raw system call, std::filesystem and libxml2 file and entity loading), in every source folder and kind
# of source file, whatever its spelling (line breaks, macros, names brought in by a header, a function's
# address, literals that look like the end of one); it names the file and line, and lets pass what
# reaches no file by name (a comment, a literal, a member call, a descriptor, an algorithm or variable
# of the same name, a function of the file's own), test code and the listed exceptions, which hold for
# their function only. Then, over a small CMake project built here, the object check: every translation
# unit built into an installed target that imports such a call is named, whatever hid it in the source;
# test programs and libraries that nothing installed takes in are not.
# Usage: check-named-files.sh CHECK WORKDIR [C++ COMPILER] (WORKDIR is made afresh)
set -u
check=$1
work=$2
cxx=${3:-c++}
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "no work directory"

# A tree with the helper (which opens by name, as it must) and one more source file holding LINE;
# OTHER, when given, is one more file of the tree holding TEXT (a header, a CMakeLists.txt, ...).
tree() {
  local file=$1 line=$2 other=${3-} text=${4-}
  rm -rf "$work/tree" && mkdir -p "$work/tree/common" && mkdir -p "$work/tree/$(dirname "$file")" || fail "tree"
  printf 'int OpenNamedInput(const char* p, int f) { return ::open(p, O_RDONLY | f); }\n' \
    >"$work/tree/common/NamedFile.cpp"
  printf '#include "NamedFile.h"\n\nvoid f(const char* path) {\n%b\n}\n' "$line" >"$work/tree/$file"
  if [ -n "$other" ]; then
    mkdir -p "$work/tree/$(dirname "$other")" && printf '%b\n' "$text" >"$work/tree/$other" || fail "tree"
  fi
}

# WANT|FILE|LINE[|OTHER|TEXT]: the check's answer (pass, or fail with FILE:4 named) for a tree holding
# LINE in FILE (and TEXT in OTHER).
while IFS='|' read -r want file line other text; do
  [ -n "$want" ] || continue
  tree "$file" "$line" "$other" "$text"
  out=$("$check" "$work/tree" 2>&1)
  rc=$?
  case $want in
  pass) [ "$rc" -eq 0 ] || fail "$file '$line': the check failed: $out" ;;
  fail)
    [ "$rc" -eq 1 ] || fail "$file '$line': the check answered $rc: $out"
    grep -qF "$file:4: " <<<"$out" || fail "$file '$line': not named: $out"
    ;;
  esac
done <<'TABLE'
fail|grellan/a.cpp|    FILE* f = fopen(path, "r");
fail|grellan/a.cpp|    FILE* f = std::fopen(path, "r");
fail|grellan/a.cpp|    std::freopen(path, "r", stdin);
fail|common/a.cpp|    int fd = ::open(path, O_RDONLY);
fail|selkran/a.cpp|    int fd = open(path, O_RDONLY | O_CLOEXEC);
fail|tolvane/engine/a.cpp|    int fd = openat(AT_FDCWD, path, O_RDONLY);
fail|tolvane/cli/a.cpp|    int fd = creat(path, 0644);
fail|tolvane/kal/a.cpp|    std::ifstream in(path);
fail|tolvane/run/a.h|    std::ofstream out(path, std::ios::trunc);
fail|grellan/a.cpp|    std::fstream io(path);
fail|grellan/a.cpp|    std::wofstream out(path);
fail|grellan/a.cpp|    DIR* d = ::opendir(path);
fail|grellan/a.cpp|    for (auto& e : std::filesystem::directory_iterator(path)) {}
fail|selkran/a.cpp|    xmlDocPtr doc = xmlReadFile(path, nullptr, XML_PARSE_NONET);
fail|selkran/a.cpp|    xmlDocPtr doc = xmlParseFile(path);
fail|selkran/a.cpp|    xmlSaveFormatFile(path, doc, 1);
fail|selkran/a.cpp|    xmlSaveFileEnc(path, doc, "UTF-8");
fail|selkran/a.cpp|    xmlTextReaderPtr r = xmlReaderForFile(path, nullptr, 0);
fail|selkran/a.cpp|    const char* s = "a string"; int fd = open(path, O_RDONLY); // fopen later
fail|selkran/main.cpp|    int fd = ::open(path, O_RDONLY);
fail|grellan/a.cpp|    FILE* p = popen(path, "r");
fail|grellan/a.cpp|    int rc = system(path);
fail|grellan/a.cpp|    int rc = std::system(path);
fail|tolvane/a.cpp|    execl(path, path, nullptr);
fail|tolvane/a.cpp|    ::execvp(path, argv);
fail|tolvane/a.cpp|    execve(path, argv, environ);
fail|tolvane/a.cpp|    posix_spawnp(&pid, path, nullptr, nullptr, argv, environ);
fail|tolvane/a.cpp|    void* h = dlopen(path, RTLD_NOW);
fail|common/a.cpp|    int fd = mkstemp(name);
fail|common/a.cpp|    int fd = ::mkostemp(name, O_CLOEXEC);
fail|common/a.cpp|    char* d = mkdtemp(name);
fail|common/a.cpp|    FILE* t = std::tmpfile();
fail|common/a.cpp|    ::chmod(path, 0600);
fail|common/a.cpp|    chown(path, 0, 0);
fail|common/a.cpp|    ::lchown(path, 0, 0);
fail|common/a.cpp|    fchmodat(AT_FDCWD, path, 0600, 0);
fail|common/a.cpp|    ::unlink(path);
fail|common/a.cpp|    unlinkat(dir, path, 0);
fail|common/a.cpp|    ::remove(path);
fail|common/a.cpp|    std::remove(path);
fail|common/a.cpp|    ::rename(path, "x");
fail|common/a.cpp|    renameat(AT_FDCWD, path, AT_FDCWD, "x");
fail|common/a.cpp|    ::link(path, "x");
fail|common/a.cpp|    symlink(path, "x");
fail|common/a.cpp|    rmdir(path);
fail|common/a.cpp|    ::mkdir(path, 0700);
fail|common/a.cpp|    mkfifo(path, 0600);
fail|common/a.cpp|    ::truncate(path, 0);
fail|common/a.cpp|    return ::unlink(path) == 0;
fail|grellan/a.cpp|    std::filesystem::rename(path, "x");
fail|grellan/a.cpp|    std::filesystem::remove(path);
fail|grellan/a.cpp|    std::filesystem::remove_all(path);
fail|grellan/a.cpp|    std::filesystem::copy(path, "x");
fail|grellan/a.cpp|    std::filesystem::copy_file(path, "x");
fail|grellan/a.cpp|    std::filesystem::create_directories(path);
fail|grellan/a.cpp|    std::filesystem::create_directory(path);
fail|grellan/a.cpp|    std::filesystem::create_symlink(path, "x");
fail|grellan/a.cpp|    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
fail|grellan/a.cpp|    std::filesystem::resize_file(path, 0);
fail|grellan/a.cpp|    namespace fs = std::filesystem; fs::remove(path);
fail|grellan/a.cpp|    using namespace std::filesystem; remove_all(path);
fail|grellan/a.cpp|    int fd = ::open\n        (path, O_RDONLY);
fail|grellan/a.cpp|    int fd = open(\n        path,\n        O_RDONLY);
fail|grellan/a.cpp|    std::ifstream\n        in(path);
fail|grellan/a.cpp|    std::filesystem::remove(\n        path);
fail|grellan/a.cpp|    ::rename(path,\n             "x");
fail|grellan/build/a.cpp|    FILE* f = fopen(path, "r");
fail|tolvane/buildinfo/a.cpp|    ::unlink(path);
fail|grellan/a.cc|    FILE* f = fopen(path, "r");
fail|common/a.hpp|    int fd = ::open(path, O_RDONLY);
fail|tolvane/a.hh|    ::unlink(path);
fail|selkran/a.cxx|    ::rename(path, "x");
fail|libvoska/src/a.cpp|    int fd = ::open(path, O_RDONLY);
fail|libvoska/src/a.h|    std::ifstream in(path);
fail|libvoska/include/a.h|    ::unlink(path);
fail|grellan/a.cpp|    #define OPEN_IT open(path, O_RDONLY)
fail|grellan/a.cpp|    #define REMOVE_IT ::unlink\n    REMOVE_IT(path);
fail|grellan/a.cpp|    long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY);
fail|grellan/a.cpp|    syscall(SYS_unlink, path);
fail|grellan/a.cpp|    fs::remove(path);|grellan/fs.h|#include <filesystem>\nnamespace fs = std::filesystem;
fail|grellan/a.cpp|    files::rename(path, "x");|common/fs.h|namespace fs = std::filesystem;\nnamespace files = fs;
fail|grellan/a.cpp|    remove_all(path);|grellan/fs.h|using namespace std::filesystem;
fail|grellan/a.cpp|    remove_all(path);|grellan/fs.h|using std::filesystem::remove_all;
fail|grellan/a.cpp|    sys::unlink(path);|grellan/sys.h|namespace sys {\nusing ::unlink;\n}
fail|grellan/a.cpp|    auto drop = ::unlink; drop(path);
fail|grellan/a.cpp|    int (*drop)(const char*) = &unlink; drop(path);
fail|grellan/a.cpp|    int (*drop)(const char*) = unlink; drop(path);
fail|grellan/a.cpp|    std::invoke(::unlink, path);
fail|grellan/a.cpp|    std::invoke(unlink, path);
fail|grellan/a.cpp|    int fd = (open)(path, O_RDONLY);
fail|grellan/a.cpp|    int fd = (::open)(path, O_RDONLY);
fail|grellan/a.cpp|    CallWith<::unlink>(path);
fail|grellan/a.cpp|    CallWith<&unlink>(path);
fail|grellan/a.cpp|    CallWith<unlink>(path);
fail|grellan/a.cpp|    const char* s = R"(a "quoted)"; ::unlink(path); const char* t = "";
fail|grellan/a.cpp|    const char* s = R"x(")x"; ::unlink(path); const char* t = "";
fail|grellan/a.cpp|    int n = 1'000; ::unlink(path); char c = 'x';
fail|grellan/a.cpp|    int n = 0x1'ff; ::unlink(path); char c = '\\'';
fail|grellan/a.inc|    ::unlink(path);
fail|grellan/a.tcc|    ::unlink(path);
fail|grellan/a.C|    ::unlink(path);
fail|grellan/a.ipp|    ::unlink(path);
fail|grellan/table.x|    ::unlink(path);|grellan/b.cpp|#include "table.x"
fail|grellan/tests/a.h|    ::unlink(path);|grellan/b.cpp|#include "a.h"
fail|tolvane/testing/a.cpp|    ::unlink(path);|tolvane/CMakeLists.txt|add_library(t STATIC\n  testing/a.cpp)
fail|selkran/fuzz/a.cpp|    ::unlink(path);|CMakeLists.txt|add_library(t STATIC selkran/fuzz/a.cpp)
fail|grellan/a.cpp|    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
fail|grellan/a.cpp|    std::filesystem::current_path(path);
fail|grellan/a.cpp|    ::chdir(path);
fail|grellan/a.cpp|    chroot(path);
fail|grellan/a.cpp|    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
fail|grellan/a.cpp|    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
fail|grellan/a.cpp|    ::setxattr(path, "user.x", "1", 1, 0);
fail|grellan/a.cpp|    ::mount(path, "/mnt", "ext4", 0, nullptr);
fail|grellan/a.cpp|    umount2(path, 0);
fail|grellan/a.cpp|    nftw(path, Visit, 8, FTW_PHYS);
fail|grellan/a.cpp|    glob_t g{}; ::glob(path, 0, nullptr, &g);
fail|selkran/a.cpp|    xmlParserInputPtr in = xmlNewInputFromFile(ctxt, path);
fail|selkran/a.cpp|    xmlXIncludeProcess(doc);
fail|selkran/a.cpp|    xmlSchemaParserCtxtPtr c = xmlSchemaNewParserCtxt(path);
fail|selkran/a.cpp|    xmlRelaxNGParserCtxtPtr c = xmlRelaxNGNewParserCtxt(path);
fail|selkran/a.cpp|    xmlDocPtr d = xmlReadMemory(text, n, path, nullptr, XML_PARSE_DTDLOAD);
fail|selkran/a.cpp|    xmlDocPtr d = xmlReadMemory(text, n, path, nullptr, XML_PARSE_NOENT \x7c XML_PARSE_NONET);
fail|selkran/a.cpp|    xmlDocPtr d = xmlCtxtReadMemory(ctxt, text, n, path, nullptr, XML_PARSE_DTDATTR);
fail|selkran/a.cpp|    xmlDocPtr d = xmlReadMemory(text, n, path, nullptr, options);
fail|selkran/a.cpp|    xmlDocPtr d = xmlReadMemory(text, n, path, nullptr, 4);
fail|selkran/a.cpp|    xmlDocPtr d = xmlReadFile(path, nullptr, XML_PARSE_NONET);
fail|selkran/a.cpp|    xmlSubstituteEntitiesDefault(1);
fail|selkran/a.cpp|    xmlLoadExtDtdDefaultValue = 1;
pass|grellan/a.cpp|    int fd = OpenNamedInput(path);
pass|grellan/a.cpp|    DIR* d = OpenNamedDirectoryStream(path);
pass|grellan/a.cpp|    // fopen(path, "r") would wait on a FIFO
pass|grellan/a.cpp|    /* opendir(path), and\n       open(path, O_RDONLY) */
pass|grellan/a.cpp|    Say("Unable to open ifstream! open(");
pass|grellan/a.cpp|    handle.open(path); lib->open(path); Library::open(path);
pass|grellan/a.cpp|    FILE* f = fdopen(fd, "r"); DIR* d = fdopendir(fd); int g = openAdapter(path);
pass|grellan/a.cpp|    ::fchmod(fd, 0600); ::fchown(fd, 0, 0); ::ftruncate(fd, 0); int h = fexecve(fd, argv, environ);
pass|grellan/a.cpp|    v.erase(std::remove(v.begin(), v.end(), 0), v.end()); std::copy(a, b, c);
pass|grellan/a.cpp|    x.rename(path); p->unlink(); Store::remove(path); p.remove_filename();
pass|grellan/a.cpp|    throw std::system_error(errno, std::generic_category()); systemName(path); unlinkLater(path);
pass|grellan/a.cpp|    char link[64]; std::snprintf(link, sizeof link, "x"); struct stat st; ::lstat(link, &st); return link[0];
pass|grellan/a.cpp|    struct stat link; ::fstat(3, &link); bool system = link.st_size > 0; (void)system;
pass|grellan/a.cpp|    (void)path;\n}\ntemplate <typename F> bool bind(void* l, const char* n, F& f) { return l && n && f; }\nvoid g(void* l, int k) {\n    bind(l, "x", k);
pass|selkran/a.cpp|    xmlDocPtr d = xmlReadMemory(path, 4, "x.xml", nullptr, 0); xmlFreeDoc(d);
pass|selkran/a.cpp|    xmlDocPtr d = xmlReadMemory(path, 4, "x.xml", nullptr, XML_PARSE_NONET \x7c XML_PARSE_NOBLANKS);
pass|grellan/a.cpp|    #include <fstream>\n    #pragma message("fopen(path)")
pass|grellan/tests/a.h|    ::unlink(path);|grellan/tests/b.cpp|#include "a.h"
pass|tolvane/testing/a.cpp|    ::unlink(path);|tolvane/testing/CMakeLists.txt|add_library(t STATIC a.cpp)
pass|grellan/tests/a.cpp|    FILE* f = fopen(path, "r");
pass|tolvane/testing/a.h|    std::ifstream in(path);
pass|common/fuzz/a.cpp|    int fd = open(path, O_RDONLY);
pass|libvoska/tests/a.cpp|    ::unlink(path);
pass|sim/a.cpp|    ::unlink(path);
TABLE

# An exception holds for its file and its function, named with its namespaces and class: the same call
# elsewhere in that file, in a function of the same last name included, fails, by its line; an
# exception that allows nothing any more is taken off the list, so the check says so.
tree grellan/grellan_files.cpp '    int fd = OpenNamedInput(path);'
out=$("$check" "$work/tree" 2>&1) && fail "a stale exception passed"
grep -qF 'grellan/grellan_files.cpp: the exception "(anonymous namespace)::placeFile | unlink"' <<<"$out" ||
  fail "stale exception not named: $out"
printf '%s\n' 'namespace {' 'bool placeFile(const char* p) {' '    return ::unlink(p) == 0;' '}' '}  // namespace' \
  'bool Other::placeFile(const char* p) {' '    return ::unlink(p) == 0;' '}' \
  'namespace grellan {' 'bool placeFile(const char* p) {' '    return ::unlink(p) == 0;' '}' '}' \
  'struct Store {' '    bool placeFile(const char* p) {' '        return ::unlink(p) == 0;' '    }' '};' \
  >"$work/tree/grellan/grellan_files.cpp"
out=$("$check" "$work/tree" 2>&1) && fail "the exception held outside its function"
grep -qF "grellan/grellan_files.cpp:7: unlink in Other::placeFile: " <<<"$out" &&
  grep -qF "grellan/grellan_files.cpp:11: unlink in grellan::placeFile: " <<<"$out" &&
  grep -qF "grellan/grellan_files.cpp:16: unlink in Store::placeFile: " <<<"$out" &&
  ! grep -qF "grellan/grellan_files.cpp:3:" <<<"$out" ||
  fail "not the calls outside the exception's function: $out"

# Every offence is named, not just the first; a path with a blank in it is read whole.
tree "grellan/two files.cpp" '    FILE* f = fopen(path, "r");\n    DIR* d = opendir(path);'
out=$("$check" "$work/tree" 2>&1) && fail "two opens passed"
grep -qF "grellan/two files.cpp:4: fopen in f: " <<<"$out" && grep -qF "grellan/two files.cpp:5: opendir in f: " <<<"$out" ||
  fail "not both named: $out"

# The object check, over a small project built here: an installed library holding a form each, an
# installed program that links a static library (its source under testing/) and an object library, a
# test program and a shared library nothing installed (as sim/'s stand-in). Each translation unit that
# imports a call reaching a file by name is named with the call, whatever its source looks like; the
# allowed call of an allowed file is not, nor are the test program, the stand-in and the helper.
obj=$work/objects
mkdir -p "$obj/src/common" "$obj/src/grellan/tests" "$obj/src/tolvane/testing" "$obj/src/selkran" "$obj/src/sim" ||
  fail "object tree"
cat >"$obj/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(named_objects CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(product STATIC common/NamedFile.cpp grellan/macro.cpp grellan/alias.cpp grellan/pointer.cpp
  grellan/invoke.cpp grellan/template.cpp grellan/raw.cpp grellan/other.C grellan/included.cpp
  grellan/calls.cpp grellan/grellan_files.cpp)
install(TARGETS product)
add_library(helper STATIC tolvane/testing/helper.cpp)
add_library(pieces OBJECT selkran/pieces.cpp)
add_library(standin SHARED sim/standin.cpp)
add_executable(grellan grellan/main.cpp)
target_link_libraries(grellan PRIVATE helper pieces standin)
install(TARGETS grellan)
add_executable(grellan_test grellan/tests/test.cpp)
target_link_libraries(grellan_test PRIVATE helper)
CMAKE
unit() { printf '%s\n' "${@:2}" >"$obj/src/$1" || fail "object tree: $1"; }
unit common/NamedFile.cpp '#include <fcntl.h>' '#include <unistd.h>' \
  'int OpenNamedInput(const char* p) { return ::open(p, O_RDONLY); }' 'int Drop(const char* p) { return ::unlink(p); }'
unit grellan/macro.cpp '#include <unistd.h>' '#define CALL(f, p) ::f(p)' '#define NAME(a, b) a##b' \
  'int A(const char* p) { return CALL(NAME(un, link), p); }'
unit grellan/fsalias.h '#include <filesystem>' 'namespace a = std::filesystem;' 'namespace b = a;'
unit grellan/alias.cpp '#include "fsalias.h"' 'bool A(const char* p) { return b::remove(p); }'
unit grellan/pointer.cpp '#include <unistd.h>' 'int (*const drop)(const char*) = ::unlink;'
unit grellan/invoke.cpp '#include <functional>' '#include <unistd.h>' 'int A(const char* p) { return std::invoke(::unlink, p); }'
unit grellan/template.cpp '#include <unistd.h>' 'template <int (*F)(const char*)> int Call(const char* p) { return F(p); }' \
  'int A(const char* p) { return Call<&::unlink>(p); }'
unit grellan/raw.cpp '#include <unistd.h>' 'int A(const char* p) { const char* s = R"(")"; int n = 1'"'"'000; return ::rmdir(p) + s[0] + n; }'
unit grellan/other.C '#include <unistd.h>' 'int A(const char* p) { return ::symlink(p, "x"); }'
unit grellan/calls.inc 'return ::truncate(p, 0);'
unit grellan/included.cpp '#include <unistd.h>' 'int A(const char* p) {' '#include "calls.inc"' '}'
unit grellan/calls.cpp '#include <filesystem>' '#include <ftw.h>' '#include <glob.h>' '#include <sys/mount.h>' \
  '#include <sys/socket.h>' '#include <sys/syscall.h>' '#include <fcntl.h>' '#include <unistd.h>' \
  'extern "C" { struct _xmlDoc; int xmlXIncludeProcess(_xmlDoc*); void* xmlNewInputFromFile(void*, const char*);' \
  '  void* xmlSchemaNewParserCtxt(const char*); _xmlDoc* xmlReadFile(const char*, const char*, int); }' \
  'static int Visit(const char*, const struct stat*, int, struct FTW*) { return 0; }' \
  'long A(const char* p, int fd, const sockaddr* a) {' \
  '    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now());' \
  '    std::filesystem::current_path(p);' \
  '    glob_t g{};' \
  '    return ::chdir(p) + ::chroot(p) + ::bind(fd, a, 0) + ::mount(p, p, p, 0, nullptr) + ::nftw(p, Visit, 4, 0) +' \
  '        ::glob(p, 0, nullptr, &g) + ::syscall(SYS_openat, AT_FDCWD, p, O_RDONLY) + xmlXIncludeProcess(nullptr) +' \
  '        (xmlNewInputFromFile(nullptr, p) != nullptr) + (xmlSchemaNewParserCtxt(p) != nullptr) +' \
  '        (xmlReadFile(p, nullptr, 0) != nullptr);' '}'
unit grellan/grellan_files.cpp '#include <sys/stat.h>' '#include <unistd.h>' \
  'namespace {' 'bool placeFile(const char* p) { return ::unlink(p) == 0 && ::chmod(p, 0600) == 0; }' '}' \
  'bool Place(const char* p) { return placeFile(p); }'
unit tolvane/testing/helper.cpp '#include <unistd.h>' 'int Helper(const char* p) { return ::unlink(p); }'
unit selkran/pieces.cpp '#include <cstdio>' 'int Piece(const char* p) { return std::rename(p, "x"); }'
unit sim/standin.cpp '#include <unistd.h>' 'int StandIn(const char* p) { return ::unlink(p); }'
unit grellan/main.cpp 'int Helper(const char*); int Piece(const char*); int StandIn(const char*);' \
  'int main(int, char** argv) { return Helper(argv[0]) + Piece(argv[0]) + StandIn(argv[0]); }'
unit grellan/tests/test.cpp '#include <unistd.h>' 'int Helper(const char*);' \
  'int main(int, char** argv) { return ::unlink(argv[0]) + Helper(argv[0]); }'
mkdir -p "$obj/build/.cmake/api/v1/query" && : >"$obj/build/.cmake/api/v1/query/codemodel-v2" || fail "query"
cmake -S "$obj/src" -B "$obj/build" -DCMAKE_CXX_COMPILER="$cxx" >"$obj/configure.log" 2>&1 ||
  fail "the object project does not configure: $(cat "$obj/configure.log")"
"$check" "$obj/src" "$obj/build" >"$obj/unbuilt.log" 2>&1
[ $? -eq 2 ] && grep -qF "build the tree first" "$obj/unbuilt.log" || fail "an unbuilt tree passed: $(cat "$obj/unbuilt.log")"
cmake --build "$obj/build" -j 2 >"$obj/build.log" 2>&1 || fail "the object project does not build: $(cat "$obj/build.log")"
out=$("$check" "$obj/src" "$obj/build" 2>&1) && fail "the object check passed: $out"
while IFS='|' read -r file call; do
  grep -qF "$file: imports $call (" <<<"$out" || fail "$file: $call not named: $out"
done <<'IMPORTS'
grellan/macro.cpp|unlink
grellan/alias.cpp|std::filesystem::remove
grellan/pointer.cpp|unlink
grellan/invoke.cpp|unlink
grellan/template.cpp|unlink
grellan/raw.cpp|rmdir
grellan/other.C|symlink
grellan/included.cpp|truncate
grellan/calls.cpp|std::filesystem::last_write_time
grellan/calls.cpp|std::filesystem::current_path
grellan/calls.cpp|chdir
grellan/calls.cpp|chroot
grellan/calls.cpp|bind
grellan/calls.cpp|mount
grellan/calls.cpp|nftw
grellan/calls.cpp|glob
grellan/calls.cpp|syscall
grellan/calls.cpp|xmlXIncludeProcess
grellan/calls.cpp|xmlNewInputFromFile
grellan/calls.cpp|xmlSchemaNewParserCtxt
grellan/calls.cpp|xmlReadFile
grellan/grellan_files.cpp|chmod
tolvane/testing/helper.cpp|unlink
selkran/pieces.cpp|rename
IMPORTS
for file in common/NamedFile.cpp "grellan/grellan_files.cpp: imports unlink" grellan/tests/test.cpp sim/standin.cpp \
  grellan/main.cpp; do
  ! grep -F "$file" <<<"$out" | grep -qF "imports" || fail "$file named: $out"
done
mkdir -p "$obj/empty" && "$check" "$obj/src" "$obj/empty" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a build without the file-API reply passed"
exit 0

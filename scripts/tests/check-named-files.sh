#!/usr/bin/env bash
# The check of the named-file rule over small trees of its own: it fails on every kind of call that
# reaches a file by name (opening, creating, running, renaming, removing, changing mode, owner or
# size, temporary files, std::filesystem and libxml2 file calls), in every source folder and kind of
# source file, whatever the line breaks; it names the file and line, and lets pass what reaches no
# file by name (a comment, a literal, a member call, a descriptor, an algorithm of the same name),
# test code and the listed exceptions, which hold for their function only.
# Usage: check-named-files.sh CHECK WORKDIR (WORKDIR is made afresh)
set -u
check=$1
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "no work directory"

# A tree with the helper (which opens by name, as it must) and one more source file holding LINE.
tree() {
  local file=$1 line=$2
  rm -rf "$work/tree" && mkdir -p "$work/tree/common" && mkdir -p "$work/tree/$(dirname "$file")" || fail "tree"
  printf 'int OpenNamedInput(const char* p, int f) { return ::open(p, O_RDONLY | f); }\n' \
    >"$work/tree/common/NamedFile.cpp"
  printf '#include "NamedFile.h"\n\nvoid f(const char* path) {\n%b\n}\n' "$line" >"$work/tree/$file"
}

# WANT|FILE|LINE: the check's answer (pass, or fail with FILE:4 named) for a tree holding LINE in FILE.
while IFS='|' read -r want file line; do
  [ -n "$want" ] || continue
  tree "$file" "$line"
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
pass|grellan/a.cpp|    #define OPEN_IT open(path, O_RDONLY)
pass|grellan/tests/a.cpp|    FILE* f = fopen(path, "r");
pass|tolvane/testing/a.h|    std::ifstream in(path);
pass|common/fuzz/a.cpp|    int fd = open(path, O_RDONLY);
pass|libvoska/tests/a.cpp|    ::unlink(path);
pass|sim/a.cpp|    ::unlink(path);
TABLE

# An exception holds for its file and function: the same call elsewhere in that file fails, by its
# line; an exception that allows nothing any more is taken off the list, so the check says so.
tree grellan/grellan_driver.cpp '    int fd = OpenNamedInput(path);'
out=$("$check" "$work/tree" 2>&1) && fail "a stale exception passed"
grep -qF 'grellan/grellan_driver.cpp: the exception "restore_modprobe_file | unlink"' <<<"$out" ||
  fail "stale exception not named: $out"
printf '%s\n' 'void restore_modprobe_file() {' '    ::unlink("/etc/a");' '}' \
  'void Other() {' '    ::unlink("/etc/a");' '}' >"$work/tree/grellan/grellan_driver.cpp"
out=$("$check" "$work/tree" 2>&1) && fail "the exception held outside its function"
grep -qF "grellan/grellan_driver.cpp:5: unlink in Other: " <<<"$out" && ! grep -qF "grellan/grellan_driver.cpp:2:" <<<"$out" ||
  fail "not the call outside the exception's function: $out"

# Every offence is named, not just the first; a path with a blank in it is read whole.
tree "grellan/two files.cpp" '    FILE* f = fopen(path, "r");\n    DIR* d = opendir(path);'
out=$("$check" "$work/tree" 2>&1) && fail "two opens passed"
grep -qF "grellan/two files.cpp:4: fopen in f: " <<<"$out" && grep -qF "grellan/two files.cpp:5: opendir in f: " <<<"$out" ||
  fail "not both named: $out"
exit 0

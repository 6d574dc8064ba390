#!/usr/bin/env bash
# The check of the named-file rule over small trees of its own: it fails on every kind of raw open by
# name, names the file and line, and lets pass what is no open by name (a comment, a literal, a member
# call, a descriptor), test code and the listed exceptions.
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
fail|grellan/a.cpp|    DIR* d = ::opendir(path);
fail|grellan/a.cpp|    for (auto& e : std::filesystem::directory_iterator(path)) {}
fail|selkran/a.cpp|    xmlDocPtr doc = xmlReadFile(path, nullptr, XML_PARSE_NONET);
fail|selkran/a.cpp|    xmlDocPtr doc = xmlParseFile(path);
fail|selkran/a.cpp|    xmlSaveFormatFile(path, doc, 1);
fail|selkran/a.cpp|    const char* s = "a string"; int fd = open(path, O_RDONLY); // fopen later
fail|selkran/main.cpp|    int fd = ::open(path, O_RDONLY);
pass|grellan/a.cpp|    int fd = OpenNamedInput(path);
pass|grellan/a.cpp|    DIR* d = OpenNamedDirectoryStream(path);
pass|grellan/a.cpp|    // fopen(path, "r") would wait on a FIFO
pass|grellan/a.cpp|    /* opendir(path), and\n       open(path, O_RDONLY) */
pass|grellan/a.cpp|    Say("Unable to open ifstream! open(");
pass|grellan/a.cpp|    handle.open(path); lib->open(path); Library::open(path);
pass|grellan/a.cpp|    FILE* f = fdopen(fd, "r"); DIR* d = fdopendir(fd); int g = openAdapter(path);
pass|grellan/tests/a.cpp|    FILE* f = fopen(path, "r");
pass|tolvane/testing/a.h|    std::ifstream in(path);
pass|common/fuzz/a.cpp|    int fd = open(path, O_RDONLY);
pass|selkran/main.cpp|    const int null = ::open("/dev/null", O_RDONLY);
pass|libvoska/src/a.cpp|    int fd = ::open(path, O_RDONLY);
TABLE

# An exception that allows nothing any more is taken off the list, so the check says so.
tree selkran/main.cpp '    int fd = OpenNamedInput(path);'
out=$("$check" "$work/tree" 2>&1) && fail "a stale exception passed"
grep -qF 'selkran/main.cpp: the exception "::open("/dev/null"' <<<"$out" || fail "stale exception not named: $out"

# Every offence is named, not just the first; a path with a blank in it is read whole.
tree "grellan/two files.cpp" '    FILE* f = fopen(path, "r");\n    DIR* d = opendir(path);'
out=$("$check" "$work/tree" 2>&1) && fail "two opens passed"
grep -qF "grellan/two files.cpp:4: fopen: " <<<"$out" && grep -qF "grellan/two files.cpp:5: opendir: " <<<"$out" ||
  fail "not both named: $out"
exit 0

#!/usr/bin/env bash
# The check of forked children over small trees of its own: a child that execs passes, one forked
# without exec passes only when it first closes what it inherited, and a fork whose child cannot be
# read fails; the failing site is named by file and line.
# Usage: check-forks.sh CHECK WORKDIR (WORKDIR is made afresh)
set -u
check=$1
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# WANT|CHILD BODY (\n for line breaks): the check's answer for a file forking a child with that body.
while IFS='|' read -r want body; do
  [ -n "$want" ] || continue
  rm -rf "$work" && mkdir -p "$work/common" || fail "no work directory"
  printf 'void close_all() {\n    ::syscall(SYS_close_range, 0U, ~0U, 0U);\n}\n\n[[noreturn]] void child_main(int x) {\n%b\n}\n\nvoid start() {\n    pid_t pid = ::fork();\n    if (pid == 0)\n        child_main(1);\n}\n' \
    "$body" >"$work/common/a.cpp"
  out=$("$check" "$work" 2>&1)
  rc=$?
  case $want in
  pass) [ "$rc" -eq 0 ] || fail "'$body': the check failed: $out" ;;
  fail)
    [ "$rc" -eq 1 ] || fail "'$body': the check answered $rc: $out"
    grep -qE "^common/a.cpp:[0-9]+: child_main is forked without exec" <<<"$out" || fail "'$body': not named: $out"
    ;;
  esac
done <<'TABLE'
pass|    ::execve(path, argv, environ);\n    ::_exit(127);
pass|    close_all();\n    run(x);\n    ::_exit(0);
pass|    // nothing of the parent's is kept\n    close_all();\n    ::_exit(0);
fail|    run(x);\n    ::_exit(0);
fail|    run(x);\n    close_all();\n    ::_exit(0);
TABLE

# A fork whose child branch is not the form the check reads fails rather than passes unread.
rm -rf "$work" && mkdir -p "$work/common" || fail "no work directory"
printf 'void start() {\n    pid_t pid = ::fork();\n    switch (pid) {\n    case 0:\n        ::_exit(0);\n    }\n}\n' >"$work/common/a.cpp"
out=$("$check" "$work" 2>&1)
[ $? -eq 1 ] && grep -qF "common/a.cpp:2: " <<<"$out" || fail "an unread child branch passed: $out"
echo "check-forks: every case as expected"

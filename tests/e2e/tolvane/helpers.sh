# Helpers of the tolvane end-to-end case scripts, sourced after they set name, tolvane and golden.
# run EXPECTED_STATUS ARGS... runs tolvane and keeps its output from the command echo on in $out
# (discovery's own messages come before the echo); has, hasnt and same_as check that output.
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

run() {
    local want=$1
    shift
    local all
    all=$("$tolvane" "$@" 2>&1)
    local rc=$?
    out=$(sed -n '/^Command: /,$p' <<<"$all")
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$all" >&2; fail "tolvane $* exited $rc, expected $want"; }
}
same_as() {
    diff -u "$golden/$1" <(printf '%s\n' "$out") >&2 || fail "output differs from $1"
}
has() {
    grep -qxF -- "$1" <<<"$out" || { printf '%s\n' "$out" >&2; fail "no line '$1'"; }
}
hasnt() {
    ! grep -qF -- "$1" <<<"$out" || { printf '%s\n' "$out" >&2; fail "unexpected '$1'"; }
}

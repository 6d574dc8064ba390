#!/bin/bash
# Helpers of the tolvane end-to-end scripts that run one command per process inside the simulated
# server: $name (the case), $tolvane and $state (the server's state directory) are set by the script,
# and $golden (the folder of expected outputs) where same_as is used.
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

# run EXPECTED_STATUS ARGS...: runs tolvane (standard input from $input when set), keeps its output
# from the command echo on in $out; the whole output when it echoes no command (help, or a run that
# ends before the command)
run() {
    local want=$1
    shift
    local all rc
    all=$("$tolvane" "$@" 2>&1 <"${input:-/dev/null}")
    rc=$?
    if grep -q '^Command: ' <<<"$all"; then
        out=$(sed -n '/^Command: /,$p' <<<"$all")
    else
        out=$all
    fi
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$all" >&2; fail "tolvane $* exited $rc, expected $want"; }
}
same_as() {
    diff -u "$golden/$1" <(printf '%s\n' "$out") >&2 || fail "output differs from $1"
}
has() {
    grep -qxF -- "$1" <<<"$out" || { printf '%s\n' "$out" >&2; fail "no line '$1'"; }
}
# hasnt TEXT: no line of $out holds TEXT; an empty $out shows nothing was captured, which proves nothing
hasnt() {
    [ -n "$out" ] || fail "no output to look for '$1' in"
    ! grep -qF -- "$1" <<<"$out" || { printf '%s\n' "$out" >&2; fail "unexpected '$1'"; }
}
faults() {
    printf '%s\n' "$@" >"$state/faults"
}
# kova_faults RULE...: the management library's stand-in fails its calls by these rules
kova_faults() {
    mkdir -p "$state/kova" && printf '%s\n' "$@" >"$state/kova/faults"
}
journal_size() {
    stat -c %s "$state/journal"
}
journal_since() {
    tail -c +"$(($1 + 1))" "$state/journal"
}
# kova_has PATH VALUE: the management library's stand-in holds the value
kova_has() {
    grep -qP "^P \Q$1\E\t\Q$2\E$" "$state/kova/state" 2>/dev/null || { cat "$state/kova/state" >&2; fail "no $1 = $2"; }
}
# controller_state: what the stand-in keeps of the controllers (its fault lines aside)
controller_state() {
    grep -v '^F ' "$state/kova/state" 2>/dev/null
}
# kova_untouched PATH: nothing below PATH was written through the management library
kova_untouched() {
    ! controller_state | grep -qP "^\S+ \Q$1\E" || { controller_state >&2; fail "$1 was written"; }
}
# refusals COMMAND_PATTERN: reads lines "STATUS|MESSAGE|WORDS" and checks that each command exits
# with STATUS, prints MESSAGE as a line, sends nothing matching COMMAND_PATTERN to an adapter and
# changes nothing the management library keeps.
refusals() {
    local want message words before kept
    while IFS='|' read -r want message words; do
        [ -n "$want" ] || continue
        before=$(journal_size)
        kept=$(controller_state)
        # shellcheck disable=SC2086
        run "$want" $words
        has "$message"
        ! journal_since "$before" | grep -qE "$1" || fail "$words reached the adapter"
        [ "$(controller_state)" = "$kept" ] || fail "$words changed the controller state"
    done
}
# odd KIND PATH: makes PATH a FIFO (with no peer: an open that waits for one waits for ever), a
# directory or a link to /dev/zero
odd() {
    rm -rf "$2"
    case $1 in
    fifo) mkfifo "$2" ;;
    dir) mkdir "$2" ;;
    zero) ln -s /dev/zero "$2" ;;
    esac
}
# release PATH: lets go of whatever still waits on PATH as a FIFO (a command stopped at its limit),
# then removes it
release() {
    if [ -p "$1" ]; then
        exec 9<>"$1"
        exec 9>&-
    fi
    rm -rf "$1"
}
# limited EXPECTED_STATUS MESSAGE ARGS...: runs tolvane (in $dir when set, standard input from $input
# when set) under a real time limit of 30 seconds (one that waits on a FIFO never ends; a run in the
# sanitizer tree takes seconds); its output, in $out, holds MESSAGE
limited() {
    local want=$1 message=$2 rc
    shift 2
    out=$(cd "${dir:-.}" && timeout 30 "$tolvane" "$@" 2>&1 <"${input:-/dev/null}")
    rc=$?
    [ "$rc" -ne 124 ] || fail "tolvane $* waited"
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$out" >&2; fail "tolvane $* exited $rc, expected $want"; }
    grep -qF -- "$message" <<<"$out" || { printf '%s\n' "$out" >&2; fail "tolvane $*: no '$message'"; }
}

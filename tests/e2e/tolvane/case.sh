#!/bin/bash
# tolvane end-to-end cases. Usage: case.sh NAME TOLVANE GOLDEN_DIR
# Most cases run inside the simulated server (see CMakeLists.txt); each compares the output with a
# golden file or looks for the lines that matter, and checks the exit status.
set -u
name=$1
tolvane=$2
golden=$3
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

# run EXPECTED_STATUS ARGS...: runs tolvane, keeps its output in $out
run() {
    local want=$1
    shift
    out=$("$tolvane" "$@" 2>&1)
    local rc=$?
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$out" >&2; fail "tolvane $* exited $rc, expected $want"; }
}
same_as() {
    diff -u "$golden/$1" <(printf '%s\n' "$out") >&2 || fail "output differs from $1"
}
has() {
    grep -qxF -- "$1" <<<"$out" || { printf '%s\n' "$out" >&2; fail "no line '$1'"; }
}

case $name in
help)
    run 0; same_as help.txt
    run 0 HELP; same_as help.txt
    run 0 listhba HeLp; same_as help.txt
    ;;
word_length)
    run 51 "$(printf 'x%.0s' $(seq 255))"
    [ "$(head -n1 <<<"$out")" = "Invalid argument length:" ] || fail "no length message"
    run 26 "$(printf 'y%.0s' $(seq 254))"
    has "% Unknown command: $(printf 'Y%.0s' $(seq 235))"
    ;;
unknown)
    run 26 frobnicate n=1; same_as unknown.txt
    run 26 qzrt918x; has "% Unknown command: QZRT918X"
    ;;
not_root)
    # An unprivileged user, whatever the environment claims. As root: user "nobody" when it can reach
    # the program; else (a tree in a directory only root may enter) root's own files seen from a new
    # user namespace, where the process is no longer user 0 and loses its capabilities at exec.
    if [ "$(id -u)" -ne 0 ]; then
        out=$(env USER=root "$tolvane" listhba 2>&1)
    elif setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$tolvane"; then
        out=$(setpriv --reuid=65534 --regid=65534 --clear-groups env USER=root "$tolvane" listhba 2>&1)
    else
        out=$(unshare --user env USER=root "$tolvane" listhba 2>&1)
    fi
    rc=$?
    [ "$rc" -eq 78 ] || fail "exit $rc, expected 78"
    [ "$out" = "Not the root user! Exiting..." ] || fail "output: $out"
    ;;
full_output)
    # Standard output that takes no text: what a listing is for never arrived, so a run that would
    # answer success fails with 4, and the reason is on standard error; a failure keeps its own code.
    while IFS='|' read -r want words; do
        [ -n "$want" ] || continue
        # shellcheck disable=SC2086
        err=$("$tolvane" $words 2>&1 >/dev/full)
        rc=$?
        [ "$rc" -eq "$want" ] || { printf '%s\n' "$err" >&2; fail "tolvane $words >/dev/full exited $rc, expected $want"; }
        grep -qE "^Unable to write to standard output(: No space left on device)?$" <<<"$err" ||
            { printf '%s\n' "$err" >&2; fail "tolvane $words >/dev/full: no reason on standard error"; }
    done <<'TABLE'
4|listhba
4|listmac
4|version
4|help
1|listmac n=257
TABLE
    # A device that takes the text.
    "$tolvane" listhba >/dev/null || fail "tolvane listhba >/dev/null failed"
    ;;
version)
    run 0 version; same_as version.txt
    run 27 version x y; has "version syntax error"
    ;;
listmac)
    run 0 listmac; same_as listmac.txt
    run 0 listmac n=7; has "adapter 7: NIC Permanent MAC 00-90-fa-5b-00-20  MAC 00-90-fa-5b-00-20"
    run 1 listmac n=257; has "Invalid Adapter Number: 257"
    run 45 listmac /nokova; has "No Vantry CNA adapters installed"
    ;;
listwwn_order)
    # Fibre Channel boards first (the demo's four FCoE ports), then each controller's iSCSI and NIC
    # functions. The boards come from libvoska: skipped while it cannot read PCI configuration.
    lib=$(ldd "$tolvane" | sed -n 's/^[[:space:]]*libvoska[^ ]* => \(.*\) (0x[0-9a-f]*)$/\1/p')
    nm -D --defined-only "$lib" | grep -qw VSK_ReadPciCfg || { echo "SKIP: libvoska lacks VSK_ReadPciCfg"; exit 77; }
    out=$("$tolvane" listwwn 2>&1)
    [ "$(grep -oE '^adapter [0-9]+: ' <<<"$out" | tr -d '\n')" = "adapter 1: adapter 2: adapter 3: adapter 4: " ] ||
        { printf '%s\n' "$out" >&2; fail "listwwn does not show boards 1 to 4"; }
    run 0 listmac
    for n in 1 2 3 4 5 6 9 10; do has "adapter $n: not a NIC HBA"; done
    grep -qE '^adapter 7: NIC Permanent MAC .*  MAC 00-90-fa-5a-00-10$' <<<"$out" || fail "adapter 7"
    grep -qE '^adapter 8: NIC Permanent MAC .*  MAC 00-90-fa-5a-00-11$' <<<"$out" || fail "adapter 8"
    grep -qE '^adapter 11: NIC Permanent MAC .*  MAC 00-90-fa-5b-00-20$' <<<"$out" || fail "adapter 11"
    grep -qE '^adapter 12: NIC Permanent MAC .*  MAC 00-90-fa-5b-00-21$' <<<"$out" || fail "adapter 12"
    run 75 listmac /nokova; has "No NIC adapter detected in the system"
    ;;
no_adapters)
    run 45 listwwn; same_as no_adapters.txt
    run 0 help
    ;;
script)
    dir=$(mktemp -d)
    cd "$dir" || fail "no directory"
    cat > ok.txt <<'SCRIPT'
; comments and a repeat line
version
bogus
repeat r=1
version x y
SCRIPT
    printf 'version\nbogus\n' > fails.txt
    printf 'bogus\nversion\n' > passes.txt
    run 26 @ok.txt
    [ "$(grep -c '^Command: version$' <<<"$out")" -eq 2 ] || fail "lines above the repeat line run twice"
    has "End of Repeating 1 times"
    has "Run Script File ok.txt"
    grep -q "Command: version x y" <<<"$out" && fail "a line below the repeat line ran"
    [ -f tolvanelog.txt ] || fail "no tolvanelog.txt"
    grep -q '^>>>>>>> Test Script starts on ' tolvanelog.txt || fail "no start banner in the log"
    grep -qxF 'End of Repeating 1 times' tolvanelog.txt || fail "log misses the repeat end"
    run 0 @passes.txt
    run 26 @fails.txt
    run 4 @missing.txt; has "Error opening missing.txt!"
    run 4 @ ok.txt
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS [$name]"

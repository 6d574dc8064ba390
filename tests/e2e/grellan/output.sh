#!/bin/bash
# grellan's output contract on the demo server, one row per way a run can end: the exit code;
# standard output one well-formed document (/xml) or nothing; the reason on standard error and in
# the /log= file. With /xml nothing but the document may reach standard output, whenever the switch
# stands on the line; a report or log that could not be written fails a run that wrote no adapter
# (these inventories; after a download the code stands, grellan/tests/test_Update.cpp).
#
# Usage: output.sh SOURCE_DIR BUILD_DIR WORK_DIR
#   WORK_DIR   emptied and used for the kit, the server state and outputs (not under /tmp: the
#              server's /tmp is private)
set -u
src=$1 build=$2 work=$3
simhost=$build/sim/simhost/simhost
# A row's failure is reported and the table goes on; the script fails at its end.
failed=0
fail() { echo "FAIL [$row]: $*" >&2; failed=1; return 1; }
die() { echo "FAIL: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work/kit" || die "cannot create $work"
kit=$work/kit state=$work/state server=$src/sim/servers/demo.srv
cp "$build/grellan/grellan" "$build/tolvane/tolvane" "$kit/" || die "no grellan or tolvane: build first"

# The matrix of a row: "file" (a comment line), "none" or "directory".
matrix() {
    rm -rf -- "$kit/fwmatrix.txt"
    case $1 in
    file) printf '/ model, firmware file\n' > "$kit/fwmatrix.txt" ;;
    directory) mkdir -- "$kit/fwmatrix.txt" ;;
    esac
}

# run ROW WHERE OUT MATRIX ARGS...: runs the kit's grellan; its standard output goes to $work/out
# (or to OUT when that is a device), standard error to $work/err, its exit status in $rc. WHERE is
# "server", or "user" for an ordinary user outside it (the root check comes before anything that
# touches the server).
run() {
    row=$1
    local where=$2 out=$3
    matrix "$4"
    shift 4
    rm -f -- "$kit/run.log" "$work/out" "$work/err"
    [ "$out" = file ] && out=$work/out
    case $where in
    server)
        "$simhost" run --server "$server" --state "$state" -- env -C "$kit" ./grellan "$@" > "$out" 2> "$work/err"
        ;;
    user)
        # User "nobody" when it can reach the program; else root's own files seen from a new user
        # namespace, where the process is no longer user 0.
        if setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$kit/grellan"; then
            setpriv --reuid=65534 --regid=65534 --clear-groups env -C "$kit" ./grellan "$@" > "$out" 2> "$work/err"
        else
            unshare --user env -C "$kit" ./grellan "$@" > "$out" 2> "$work/err"
        fi
        ;;
    esac
    rc=$?
    touch "$work/out" "$work/err"
}

expect_rc() { [ "$rc" -eq "$1" ] || { cat "$work/out" "$work/err" >&2; fail "exit status $rc, expected $1"; }; }
# Standard output: one well-formed document with root $1, or nothing.
document() {
    xmllint --noout "$work/out" 2> /dev/null || { cat "$work/out" >&2; fail "standard output is not one document"; }
    grep -q "<$1" "$work/out" || fail "no $1 document"
}
nothing_out() { [ ! -s "$work/out" ] || { cat "$work/out" >&2; fail "standard output is not empty"; }; }
# Standard error says nothing (a run past the root check ends with one line feed, there with /xml).
nothing_err() { ! grep -q '[^[:space:]]' "$work/err" || { cat "$work/err" >&2; fail "standard error says something"; }; }
err_says() { grep -qF -- "$1" "$work/err" || { cat "$work/err" >&2; fail "standard error lacks '$1'"; }; }
log_says() {
    [ -f "$kit/run.log" ] || { fail "no log file"; return; }
    grep -qF -- "$1" "$kit/run.log" || { cat "$kit/run.log" >&2; fail "the log lacks '$1'"; }
}
no_log() { [ ! -e "$kit/run.log" ] || fail "a log file was written"; }

nomatrix='grellan: Error - fwmatrix update table not found - Return Code=2'

# Switch errors before /xml on the line: the message and the help, but not on standard output.
run bogus_xml server file file /bogus /xml
expect_rc 4; nothing_out; err_says 'grellan: Error - Unknown switch = /bogus - Return Code=4'; err_says '/auto       Auto'
run log_cannot_open_xml server file file /log=/nonexistent/x /xml
expect_rc 4; nothing_out; err_says 'grellan: Error - unable to open logfile /nonexistent/x - Return Code=4'
run image_version_empty_xml server file file /iv= /xml
expect_rc 4; nothing_out; err_says 'Invalid use of the image version switch'

# The root check, before any switch is read.
run not_root_xml user file file /q /xml /log=run.log
expect_rc 8; nothing_out; err_says 'grellan: Error - insufficient privileges - Return Code=8'; no_log

# No matrix: the reason reaches the log, also when standard error is silenced.
run no_matrix_log server file none /q /xml /log=run.log
expect_rc 2; nothing_out; err_says "$nomatrix"; log_says "$nomatrix"
run no_matrix_silent server file none /q /xml /s /log=run.log
expect_rc 2; nothing_out; nothing_err; log_says "$nomatrix"
run no_matrix_text server file none /q /log=run.log
expect_rc 2; nothing_err; grep -qF -- "$nomatrix" "$work/out" || fail "no reason on standard output"; log_says "$nomatrix"
# A directory where the matrix should be is no matrix (it once read as an empty one).
run matrix_directory server file directory /q /xml /log=run.log
expect_rc 2; nothing_out; log_says "$nomatrix"
run matrix_directory_update server file directory /update /xml
expect_rc 2; nothing_out; err_says "$nomatrix"

# The inventory itself: the document on standard output and in the log.
run inventory_xml server file file /q /xml /log=run.log
expect_rc 0; document Inventory; nothing_err; log_says '</Inventory>'

# A report or log that cannot be written fails an inventory; the reason goes where it can.
run report_full_xml server /dev/full file /q /xml /log=run.log
expect_rc 4; log_says '</Inventory>'
err_says 'grellan: Error - unable to write to standard output: No space left on device - Return Code=4'
log_says 'grellan: Error - unable to write to standard output: No space left on device - Return Code=4'
run report_full_text server /dev/full file /q
expect_rc 4; err_says 'grellan: Error - unable to write to standard output: No space left on device - Return Code=4'
run log_full_xml server file file /q /xml /log=/dev/full
expect_rc 4; document Inventory
err_says 'grellan: Error - unable to write logfile /dev/full: No space left on device - Return Code=4'
run report_full_silent server /dev/full file /q /s
expect_rc 0; nothing_err
[ "$failed" -eq 0 ] || exit 1
echo "PASS"

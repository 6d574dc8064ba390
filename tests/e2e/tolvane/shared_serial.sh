#!/bin/bash
# The commands.sh case one_controller on a copy of the demo server whose second adapter carries the
# first one's serial number: each adapter is still its own controller, so the firmware, FFV name and
# factory reset of cna2 stay cna2's, and cna1's controller is left as it was.
# Usage: shared_serial.sh SIMHOST SERVER TOLVANE MKIMAGE GOLDEN_DIR WORKDIR
set -u
simhost=$1 server=$2 tolvane=$3 mkimage=$4 golden=$5 work=$6
name=shared_serial
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work" || fail "no work directory"
serial=$(awk '/^\[adapter cna1\]$/ { a = 1; next } /^\[/ { a = 0 } a && /^serial = / { print $3 }' "$server")
[ -n "$serial" ] || fail "no serial number of cna1"
awk -v s="$serial" '/^\[/ { a = $0 == "[adapter cna2]" } a && /^serial = / { $0 = "serial = " s } { print }' \
    "$server" >"$work/demo.srv" || fail "no server"
[ "$(grep -c "^serial = $serial\$" "$work/demo.srv")" -eq 2 ] || fail "server not changed"
"$simhost" run --server "$work/demo.srv" --state "$work/state" -- \
    bash "$(dirname "$0")/commands.sh" one_controller "$tolvane" "$mkimage" "$golden" || fail "one_controller"
"$simhost" show --state "$work/state" >"$work/show" || fail "no state to show"
! grep -q 'Strandcore0/FirmwareVersionOnFlash' "$work/show" || fail "cna1's controller took cna2's firmware"
echo "PASS [$name]"

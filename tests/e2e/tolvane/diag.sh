#!/bin/bash
# tolvane end-to-end cases of the test, dump and PHY words, each command a process of its own inside
# the simulated server: the Fibre Channel tests and the PHY loader in tolvane/engine/tests/fcdiag.srv
# (adapter 1 has a loopback plug, adapter 2 is the PHY board on a fabric), the converged tests and the
# dump in the demo server (7 and 8 are Strandcore0's NIC functions, 5 and 6 its iSCSI functions, 10
# and 12 are on Strandcore1's port 1, whose link is down).
# Usage: diag.sh NAME TOLVANE WORKDIR (files the commands read and write go to WORKDIR).
set -u
name=$1
tolvane=$2
work=$3
state=${SIMHOST_STATE:?not inside the simulated server}
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
rm -rf "$work" && mkdir -p "$work" || fail "no work directory"

# hexrec ADDRESS TYPE BYTES...: one Intel HEX record with its checksum, CR and LF
hexrec() {
    local address=$1 type=$2 line b
    shift 2
    local sum=$(($# + (address >> 8) + (address & 255) + type))
    line=$(printf ':%02X%04X%02X' $# "$address" "$type")
    for b in "$@"; do
        line+=$(printf '%02X' "$b")
        sum=$((sum + b))
    done
    printf '%s%02X\r\n' "$line" $(((256 - sum % 256) % 256))
}

case $name in
fc_tests)
    # Each test passes on the adapter with a plug, and fails with its message when the echo comes
    # back corrupted.
    run 0 pciloopback n=1 r=2 o=1
    has "Run PCI Loopback test on adapter 1"; has "*Complete tests on Adapter 1, NO error"
    run 0 intloopback n=1 r=2 o=1; has "Run Internal Loopback test on adapter 1"; has "*Complete tests on Adapter 1, NO error"
    run 0 extloopback n=1 r=2 o=1; has "Loopback mode verified"; has "*Complete tests on Adapter 1, NO error"
    faults 'mbox RUN_BIU_DIAG64 corrupt'
    run 13 pciloopback n=1 r=2 o=1; has "   PCI Loopback test fails on adapter 1"; has "Encounter Error, stop all tests"
    faults 'vendor 5 corrupt'
    run 23 intloopback n=1 r=2 o=1
    has "   [RunLoopbackTest] (RunTest) Error: Data mis-compare. Cycle: 0, Byte index: 0"
    faults 'vendor 5 count=1 corrupt'  # a rule of its own: each rule is counted once over the run
    run 24 extloopback n=1 r=1 o=1; has "   [RunLoopbackTest] (RunTest) Error: Data mis-compare. Cycle: 0, Byte index: 0"
    # Every frame came back, but the link reset that ends loopback failed: the port is still looped.
    faults 'attr issue_lip errno=EIO'
    run 23 intloopback n=1 r=2 o=1
    # (the line follows the progress line's carriage return)
    grep -qF "   [RunLoopbackTest] VSK_EndLoopback failed (Status = 1, TestType = 1)" <<<"$out" ||
        { printf '%s\n' "$out" >&2; fail "no failed end of loopback"; }
    hasnt "NO error"
    grep -q '^loopback\.0 = internal' "$state/adapters/hba/state" || fail "the port is not reported as it is"
    faults
    run 0 intloopback n=1 r=1 o=1
    ! grep -q '^loopback\.' "$state/adapters/hba/state" || fail "port left in loopback"
    # The PHY board's port is on a fabric: no plug, nothing sent.
    before=$(journal_size)
    run 24 extloopback n=2 r=1 o=1
    has "    Loopback plug not detected. Unable to run test. Possible problems:"
    ! journal_since "$before" | grep -q 'diag=' || fail "a test frame went out without a plug"
    # n=all tests every Fibre Channel port.
    run 0 pciloopback n=all r=1 o=3
    has "*Complete tests on Adapter 1, NO error"; has "*Complete tests on Adapter 2, NO error"
    ;;
phy)
    # The PHY board's registers are read back.
    run 0 readvitesse n=2 o=0 c=16; has "Successful Vitesse Read"
    # A PHY image of three data records and the end record.
    for r in 0 1 2; do
        hexrec $((r * 32)) 0 $(for i in $(seq 0 31); do echo $((16 * (r + 1) + i)); done)
    done >"$work/phy.hex"
    hexrec 0 1 >>"$work/phy.hex"
    # The library keeps only the converged FCoE device ids as boards, so every Fibre Channel port is
    # a converged FCoE function, which LOADIMAGE refuses: nothing reaches the PHY.
    before=$(journal_size)
    run 71 loadimage n=2 i="$work/phy.hex" t=1; has "Command not supported on Adapter Number: 2"
    run 71 loadimage n=1 i="$work/phy.hex" t=225
    # Only the PHY board's registers are read.
    run 67 readvitesse n=1 o=0 c=16; has "ERROR: Not an Varkon QFRM board"
    ! journal_since "$before" | grep -qE 'phy=|cmd=DOWN_LOAD' || fail "a refused command reached the adapter"
    ;;
fcoe_loopback)
    # The demo's FCoE ports do not run Fibre Channel: the internal loopback takes the port into
    # loopback mode and out of it again, sends no frame, and fails with the reason.
    before=$(journal_size)
    run 23 intloopback n=1 r=2 o=1; has "Run Internal Loopback test on adapter 1"
    has "   [RunLoopbackTest] (RunTest) Error: Port does not run Fibre Channel"; hasnt "Link DOWN"
    j=$(journal_since "$before")
    grep -q 'req=vendor cmd=4 ' <<<"$j" || fail "loopback mode not set"
    grep -q 'req=vendor cmd=10 ' <<<"$j" || fail "loopback mode not ended"
    ! grep -q 'req=vendor cmd=5 ' <<<"$j" || fail "a loopback frame was sent to an FCoE port"
    ! grep -q '^loopback\.' "$state/adapters/cna1/state" || fail "port left in loopback"
    run 23 intloopback n=3 r=1 o=3; has "*Complete tests on Adapter 3, WITH error"
    ;;
cna_tests)
    run 0 dmatest n=7 p=abcdef c=64 r=2
    run 0 intloopback n=7 p=abcd c=1500 r=2 t=1
    run 0 phyloopback n=8 p=abcd c=1500 r=1
    run 0 macloopback n=5 p=abcd c=1500 r=1
    run 0 extloopback n=7 p=abcd c=1500 r=1
    # A damaged transfer fails the test with the library's code.
    kova_faults 'Strandcore0/Diagnostics/HostToDDRDMATest count=1 corrupt'
    run 114 dmatest n=7 p=abcdef c=64 r=2
    kova_faults 'Strandcore0/Diagnostics/NetworkLoopBackTest count=1 corrupt'
    run 114 intloopback n=6 p=abcd c=1500 r=1 t=2
    kova_faults 'Strandcore0/Diagnostics/NetworkLoopBackTest skip=0 count=1 corrupt'
    run 114 extloopback n=8 p=abcd c=1500 r=1
    kova_faults
    # No plug on a port whose link is down: an iSCSI function by its own link, a NIC function by
    # its controller's function on the same port.
    for n in 10 12; do
        run 9 extloopback n=$n p=abcd c=1500 r=1; has "NO loopback plug - Unable to run External Loopback"
    done
    run 0 extloopback n=9 p=abcd c=1500 r=1
    ;;
dump)
    # The dump file: current directory, host name, controller serial number and time.
    (cd "$work" && run 0 dump n=7 && has "Successfully created $(ls "$work"/*.vdx)." ) || exit 1
    files=("$work"/*.vdx)
    [ "${#files[@]}" -eq 1 ] && [ -s "${files[0]}" ] || fail "no dump file"
    [[ ${files[0]} =~ ^$work/$(uname -n)_ZQ5A0012345_[0-9]{6}-[0-9]{6}\.vdx$ ]] || fail "dump file named ${files[0]}"
    rm -f "$work"/*.vdx
    # A dump the library cannot write is a failure, and leaves no file.
    kova_faults 'Strandcore1/ExtFATData/RetrieveARMLog count=1 5'
    all=$(cd "$work" && "$tolvane" dump n=9 2>&1)
    [ $? -ne 0 ] || { printf '%s\n' "$all" >&2; fail "a failed dump reported success"; }
    grep -q "Successfully created" <<<"$all" && fail "a failed dump said it was created"
    ;;
diag_refusals)
    # Every syntax error and refusal of these words: exit status, message line, and no test runs.
    refusals 'diag=|cmd=(RUN_BIU_DIAG64|DOWN_LOAD)|phy=' <<'TABLE'
27|pciloopback syntax error|pciloopback n=1 r=1
21|Incorrect Test Parameters|pciloopback n=1 r=1 o=9
21|Incorrect Test Parameters|pciloopback n=13 r=1 o=1
21|Incorrect Test Parameters|pciloopback n=x r=1 o=1
27|DmaTest syntax error|dmatest n=7 p=abc c=64
55|Pattern string longer than 8 bytes or shorter than 3 bytes|dmatest n=7 p=ab c=64 r=1
55|Pattern string longer than 8 bytes or shorter than 3 bytes|dmatest n=7 p=abcdefghi c=64 r=1
55|Byte Count out of range 64 - 4096|dmatest n=7 p=abc c=4097 r=1
55|No Repeat Count|dmatest n=7 p=abc c=64 r=0
57|Non-Numeric Input|dmatest n=7 p=abc c=6x r=1
35|Command does not support All Adapters option|dmatest n=all p=abc c=64 r=1
71|Command not supported on Adapter Number: 1|dmatest n=1 p=abc c=64 r=1
1|Invalid Adapter Number: 13|dmatest n=13 p=abc c=64 r=1
21|Incorrect Test Parameters|intloopback n=7 p=abcd c=1500 r=1
21|Incorrect Test Parameters|intloopback n=7 p=abcd c=1499 r=1 t=1
21|Incorrect Test Parameters|intloopback n=7 p=abcd c=1500 r=1 t=3
21|Incorrect Test Parameters|phyloopback n=1 p=abcd c=1500 r=1
21|Incorrect Test Parameters|macloopback n=all p=abcd c=1500 r=1
21|Incorrect Test Parameters|macloopback n=7 p=ab c=1500 r=1
21|Incorrect Test Parameters|extloopback n=7 p=abcd c=1500
21|Incorrect Test Parameters|extloopback n=99 p=abcd c=1500 r=1
27|dump syntax error|dump
57|Non-Numeric Input|dump n=1x
1|Invalid Adapter Number: 13|dump n=13
35|Command does not support All Adapters option|dump n=all
27|loadimage syntax error|loadimage n=2 i=x.hex
68|Image Type Not Supported|loadimage t=2 i=x.hex n=2
55|No Input Parameters|loadimage i= t=1 n=2
71|Command not supported on Adapter Number: 7|loadimage n=7 i=x.hex t=1
27|readvitesse syntax error|readvitesse n=2 o=0
35|Command does not support All Adapters option|readvitesse n=all o=0 c=4
57|Non-Numeric Input|readvitesse n=x o=0 c=4
50|Incorrect Input Symbols|readvitesse n=2 o=0 x=4
1|Invalid Adapter Number: 13|readvitesse n=13 o=0 c=4
TABLE
    ;;
*)
    fail "unknown case"
    ;;
esac
exit 0

#!/bin/bash
# tolvane end-to-end cases of the boot configuration words: each command a process of its own inside
# the simulated server, so what one writes into the adapter's regions the next one reads.
# Usage: boot.sh NAME TOLVANE; runs inside the simulated server named by the test.
set -u
name=$1
tolvane=$2
state=${SIMHOST_STATE:?not inside the simulated server}
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

# expect STATUS ARGS...: runs tolvane, keeps its output from the command echo on in $out
expect() {
    local want=$1
    shift
    local all
    all=$("$tolvane" "$@" 2>&1)
    local rc=$?
    out=$(sed -n '/^Command: /,$p' <<<"$all")
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$all" >&2; fail "tolvane $* exited $rc, expected $want"; }
}
line() {
    grep -qxF -- "$1" <<<"$out" || { printf '%s\n' "$out" >&2; fail "no line '$1'"; }
}
# region ADAPTER/FN N OFFSET COUNT: the bytes of a stored region as hex pairs
region() {
    od -An -tx1 -v -j "$3" -N "$4" "$state/adapters/$1/region-$2.bin" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}
kova_has() {
    grep -qP "^P \Q$1\E\t\Q$2\E$" "$state/kova/state" || { cat "$state/kova/state" >&2; fail "no $1 = $2"; }
}

case $name in
boot_demo)
    # An SLI-4 FCoE port: written through the library's region write, no reset.
    expect 0 setbootdevice n=1 l=5 t=1 w0=10000000 w1=c9abcdef
    [ "$(region cna1/fn4 8 17 12)" = "00 00 00 10 ef cd ab c9 00 00 00 05" ] || fail "boot device not in region 8"
    grep -q 'attr=issue_reset' "$state/journal" && fail "an SLI-4 port is not reset"
    expect 0 readbootdevice n=1
    line "Boot Device WWN: 10000000   C9ABCDEF"
    line "Boot Device LUN: 5"
    line "Topology:        Point-to-Point"
    line "Current State: Enabled"
    expect 0 disablebootdevice n=1
    line "Configuration changes have been successfully written."
    expect 0 readbootdevice n=1
    line "Current State: Disabled"
    expect 0 enablebootdevice n=1
    expect 0 readbootdevice n=1
    line "Current State: Enabled"
    for i in 1 2 3 4 5 6 7; do
        expect 0 setaltboot n=2 i=$i l=$((20 + i)) w0=2000000$i w1=c900000$i
    done
    expect 0 readaltboot n=2
    for i in 1 2 3 4 5 6 7; do
        grep -qzF "Alt Boot $i-  
   Boot Device WWN: 2000000$i   C900000$i
   Boot Device LUN: $((20 + i))" <<<"$out" || { printf '%s\n' "$out" >&2; fail "alternate $i"; }
    done
    # The port's own regions: the other port of the adapter keeps its boot device.
    expect 0 readbootdevice n=2
    line "Boot Device WWN: 00000000   00000000"
    # Boot code of a converged function comes from its controller.
    expect 0 listboot n=1
    line "FCoEx86BIOSVersion             : 10.2.370.15"
    expect 72 listboot n=1 /nokova
    line "BIOSVersion                    : N/A"
    expect 71 getbootparams n=1 p=x86
    line "Command not supported on Adapter Number: 1"
    # Network boot of a NIC function, on and off, in the management library's settings.
    expect 0 networkboot n=7 t=PXE s=1
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootState Enabled
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootMethod PXE
    expect 0 networkboot s=0 t=pxe n=7
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootState Disabled
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootMethod pxe
    expect 55 networkboot n=7 t=ipx s=1
    line "Invalid network boot type"
    expect 71 networkboot n=1 t=pxe s=1
    line "Command not supported by Adapter Number: 1"
    ;;
boot_sli3)
    # SLI-3 ports: the boot code must be enabled, and the port is reset after the write.
    expect 0 setbootdevice n=1 l=7 t=0 w0=10000000 w1=c9abcdef
    [ "$(region zboot 8 4 6)" = "42 05 00 00 00 0d" ] || fail "flags and boot flags: $(region zboot 8 4 6)"
    grep -q 'attr=issue_reset' "$state/journal" || fail "no reset after the write"
    expect 0 readbootdevice n=1
    line "Topology:        Arbitrated Loop"
    expect 37 setbootdevice n=2 l=7 t=0 w0=10000000 w1=c9abcdef
    line "No Boot Code enabled"
    expect 0 setaltboot n=1 i=3 l=4 w0=20000003 w1=c9000003
    [ "$(region zboot 9 28 12)" = "03 00 00 20 03 00 00 c9 00 00 00 04" ] || fail "alternate 3: $(region zboot 9 28 12)"
    expect 72 listboot n=1
    ;;
*)
    fail "no such case"
    ;;
esac
echo "PASS [$name]"

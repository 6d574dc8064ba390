#!/bin/bash
# tolvane end-to-end cases of the boot configuration words: each command a process of its own inside
# the simulated server, so what one writes into the adapter's regions the next one reads.
# Usage: boot.sh NAME TOLVANE; runs inside the simulated server named by the test.
set -u
name=$1
tolvane=$2
state=${SIMHOST_STATE:?not inside the simulated server}
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# region ADAPTER/FN N OFFSET COUNT: the bytes of a stored region as hex pairs
region() {
    od -An -tx1 -v -j "$3" -N "$4" "$state/adapters/$1/region-$2.bin" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

# region9_read_at SETALTBOOT_WORDS...: runs a SETALTBOOT that succeeds and prints how many region
# dumps of the command come before its first read of region 9 (a fault rule's skip= for that read)
region9_read_at() {
    local before dumps at
    before=$(journal_size)
    run 0 "$@"
    dumps=$(journal_since "$before" | grep 'cmd=DUMP_MEMORY')
    at=$(grep -n ' region=9 ' <<<"$dumps" | head -n1 | cut -d: -f1)
    [ -n "$at" ] || fail "$* read no region 9"
    echo $((at - 1))
}

case $name in
boot_demo)
    # An SLI-4 FCoE port: written through the library's region write, no reset.
    run 0 setbootdevice n=1 l=5 t=1 w0=10000000 w1=c9abcdef
    [ "$(region cna1/fn4 8 17 12)" = "00 00 00 10 ef cd ab c9 00 00 00 05" ] || fail "boot device not in region 8"
    grep -q 'attr=issue_reset' "$state/journal" && fail "an SLI-4 port is not reset"
    run 0 readbootdevice n=1
    has "Boot Device WWN: 10000000   C9ABCDEF"
    has "Boot Device LUN: 5"
    has "Topology:        Point-to-Point"
    has "Current State: Enabled"
    run 0 disablebootdevice n=1
    has "Configuration changes have been successfully written."
    run 0 readbootdevice n=1
    has "Current State: Disabled"
    run 0 enablebootdevice n=1
    run 0 readbootdevice n=1
    has "Current State: Enabled"
    for i in 1 2 3 4 5 6 7; do
        run 0 setaltboot n=2 i=$i l=$((20 + i)) w0=2000000$i w1=c900000$i
    done
    run 0 readaltboot n=2
    for i in 1 2 3 4 5 6 7; do
        grep -qzF "Alt Boot $i-  
   Boot Device WWN: 2000000$i   C900000$i
   Boot Device LUN: $((20 + i))" <<<"$out" || { printf '%s\n' "$out" >&2; fail "alternate $i"; }
    done
    # A region 9 write the adapter refuses: its own status shows, region 9 stays as it was.
    kept=$(region cna1/fn5 9 0 88)
    faults 'mbox UPDATE_CFG status=5'
    run 38 setaltboot n=2 i=1 l=9 w0=30000001 w1=c9000009
    has "Update Config Region 9 Error 0005"
    faults
    [ "$(region cna1/fn5 9 0 88)" = "$kept" ] || fail "a refused write changed region 9"
    # An SLI-4 port that asks for its region to be initialised first: the initialisation is asked
    # of the library, which does not carry it, so the write fails and region 9 stays as it was.
    faults 'mbox UPDATE_CFG status=0x10 rsp_info=0xFFF5'
    run 38 setaltboot n=2 i=1 l=9 w0=30000001 w1=c9000009
    has "Re-initialize this config region 9"
    faults
    [ "$(region cna1/fn5 9 0 88)" = "$kept" ] || fail "a write the adapter asked to initialise for changed region 9"
    # A region 9 read that fails (busy, an error status) ends the command before anything is written:
    # a write would replace the entries it never read. The read is the command's last region dump.
    run 0 readaltboot n=2
    shown=$out
    skip=$(region9_read_at setaltboot n=2 i=2 l=22 w0=20000002 w1=c9000002) || exit 1
    for rule in "busy count=*" "status=5 count=*"; do
        before=$(journal_size)
        faults "mbox DUMP_MEMORY skip=$skip $rule"
        run 30 setaltboot n=2 i=2 l=9 w0=30000002 w1=c9000009
        has "Dump Config Region 9 Error"
        faults
        ! journal_since "$before" | grep -q 'cmd=UPDATE_CFG' || fail "$rule: written after a failed read"
        [ "$(region cna1/fn5 9 0 88)" = "$kept" ] || fail "$rule: region 9 changed"
        run 0 readaltboot n=2
        [ "$out" = "$shown" ] || { printf '%s\n' "$out" >&2; fail "$rule: entries changed"; }
    done
    # A region 9 the adapter reports as never written or not initialised is written anew.
    for kind in absent uninit; do
        rm -f "$state/adapters/cna1/fn5/region-9.bin"
        [ "$kind" = uninit ] && : >"$state/adapters/cna1/fn5/region-9.uninit"
        run 0 setaltboot n=2 i=4 l=44 w0=20000004 w1=c9000004
        run 0 readaltboot n=2
        grep -qzF "Alt Boot 4-  
   Boot Device WWN: 20000004   C9000004
   Boot Device LUN: 44" <<<"$out" || { printf '%s\n' "$out" >&2; fail "$kind: alternate 4"; }
        grep -qzF "Alt Boot 1-  
   Boot Device WWN: 00000000   00000000" <<<"$out" || { printf '%s\n' "$out" >&2; fail "$kind: not anew"; }
    done
    # The port's own regions: the other port of the adapter keeps its boot device.
    run 0 readbootdevice n=2
    has "Boot Device WWN: 00000000   00000000"
    # Boot code of a converged function comes from its controller.
    run 0 listboot n=1
    has "FCoEx86BIOSVersion             : 10.2.370.15"
    run 72 listboot n=1 /nokova
    has "BIOSVersion                    : N/A"
    run 71 getbootparams n=1 p=x86
    has "Command not supported on Adapter Number: 1"
    # Network boot of a NIC function, on and off, in the management library's settings.
    run 0 networkboot n=7 t=PXE s=1
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootState Enabled
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootMethod PXE
    run 0 networkboot s=0 t=pxe n=7
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootState Disabled
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/NetworkBootMethod pxe
    run 55 networkboot n=7 t=ipx s=1
    has "Invalid network boot type"
    run 71 networkboot n=1 t=pxe s=1
    has "Command not supported by Adapter Number: 1"
    ;;
boot_sli3)
    # SLI-3 ports: the boot code must be enabled, and the port is reset after the write.
    run 0 setbootdevice n=1 l=7 t=0 w0=10000000 w1=c9abcdef
    [ "$(region zboot 8 4 6)" = "42 05 00 00 00 0d" ] || fail "flags and boot flags: $(region zboot 8 4 6)"
    grep -q 'attr=issue_reset' "$state/journal" || fail "no reset after the write"
    run 0 readbootdevice n=1
    has "Topology:        Arbitrated Loop"
    run 37 setbootdevice n=2 l=7 t=0 w0=10000000 w1=c9abcdef
    has "No Boot Code enabled"
    run 0 setaltboot n=1 i=3 l=4 w0=20000003 w1=c9000003
    [ "$(region zboot 9 28 12)" = "03 00 00 20 03 00 00 c9 00 00 00 04" ] || fail "alternate 3: $(region zboot 9 28 12)"
    # A region 9 read the adapter answers with an error status writes nothing; a region 9 never
    # written is written anew.
    skip=$(region9_read_at setaltboot n=1 i=3 l=4 w0=20000003 w1=c9000003) || exit 1
    kept=$(region zboot 9 0 88)
    faults "mbox DUMP_MEMORY skip=$skip status=5 count=*"
    run 30 setaltboot n=1 i=1 l=9 w0=30000001 w1=c9000009
    has "Dump Config Region 9 Error"
    faults
    [ "$(region zboot 9 0 88)" = "$kept" ] || fail "region 9 changed after a failed read"
    rm -f "$state/adapters/zboot/region-9.bin"
    run 0 setaltboot n=1 i=1 l=9 w0=30000001 w1=c9000009
    [ "$(region zboot 9 0 16)" = "45 58 54 42 01 00 00 30 09 00 00 c9 00 00 00 09" ] || fail "not written anew"
    [ "$(region zboot 9 28 12)" = "00 00 00 00 00 00 00 00 00 00 00 00" ] || fail "alternate 3 kept over a new region"
    run 72 listboot n=1
    ;;
*)
    fail "no such case"
    ;;
esac
echo "PASS [$name]"

#!/bin/bash
# tolvane end-to-end cases of reads that fail without an error status: every command that reads a
# configuration region and writes it back, given an answer that brings fewer bytes than it writes
# back (nothing, or a part), fails and leaves the region as it was; and a discovery request that
# fails, once or at every call, to the driver or to the management library, does not give the
# adapters other numbers.
# (The wakeup-parameter steps of the download engine take Fibre Channel ports, which these servers
# present only to the in-process tests: tolvane/engine/tests/FcDownloadSimTest.cpp covers them.)
# Usage: failed_reads.sh NAME TOLVANE WORKDIR; runs inside the simulated server named by the test.
set -u
name=$1
tolvane=$2
work=$3
state=${SIMHOST_STATE:?not inside the simulated server}
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
mkdir -p "$work" || fail "no work directory"

# set_faults RULE...: the rules, with their counters started afresh (a rule's count is kept by its text)
set_faults() {
    rm -f "$state/faults.seen"
    faults "$@"
}
# region_bytes DIR N: the stored region as hex (empty when the region does not exist)
region_bytes() {
    od -An -tx1 -v "$state/adapters/$1/region-$2.bin" 2>/dev/null | tr -d ' \n'
}
# save ADAPTER / restore ADAPTER: the adapter's whole state (regions, flash, counters)
save() {
    rm -rf "$work/$1.saved"
    cp -a "$state/adapters/$1" "$work/$1.saved" || fail "cannot save $1"
}
restore() {
    rm -rf "$state/adapters/$1"
    cp -a "$work/$1.saved" "$state/adapters/$1" || fail "cannot restore $1"
}
# read_at HOST REGION WORDS...: runs the command once as it should go and prints how many DUMP_MEMORY
# requests to the host come before its first read of the region (a fault rule's skip= for that read)
read_at() {
    local host=$1 region=$2 before at
    shift 2
    before=$(journal_size)
    run 0 "$@"
    at=$(journal_since "$before" | grep "node=fc_host$host " | grep 'cmd=DUMP_MEMORY' |
        grep -n " region=$region " | head -n1 | cut -d: -f1)
    [ -n "$at" ] || fail "$* read no region $region"
    echo $((at - 1))
}

# short_reads SLI ADAPTER_DIR OWNER_DIR HOST: reads lines "REGION|STATUS|WORDS" and runs each command
# once with each short answer to its read of REGION: the command ends with STATUS, sends no
# UPDATE_CFG and leaves the region byte for byte as it was.
short_reads() {
    local sli=$1 adapter=$2 owner=$3 host=$4
    local region want words skip kept before kind
    local -a kinds
    while IFS='|' read -r region want words; do
        [ -n "$region" ] || continue
        save "$adapter"
        # shellcheck disable=SC2086
        skip=$(read_at "$host" "$region" $words) || exit 1
        restore "$adapter"
        kept=$(region_bytes "$owner" "$region")
        [ -n "$kept" ] || fail "$words: region $region holds nothing to keep"
        if [ "$sli" = 3 ]; then
            # the answer's byte count (word_cnt) says 0 or 20
            kinds=("nothing|mbox DUMP_MEMORY host=$host skip=$skip word=16:0"
                "part|mbox DUMP_MEMORY host=$host skip=$skip word=16:20")
        else
            # the answer's byte count (at 24) says 0; or 20, and the request for the rest brings nothing
            kinds=("nothing|mbox DUMP_MEMORY host=$host skip=$skip word=24:0"
                "part|mbox DUMP_MEMORY host=$host skip=$skip word=24:20|mbox DUMP_MEMORY host=$host skip=$((skip + 1)) word=24:0")
        fi
        for kind in "${kinds[@]}"; do
            IFS='|' read -r -a rules <<<"$kind"
            set_faults "${rules[@]:1}"
            before=$(journal_size)
            # shellcheck disable=SC2086
            run "$want" $words
            hasnt "NO Error"
            set_faults
            journal_since "$before" | grep 'cmd=DUMP_MEMORY' | grep -q 'fault=' ||
                fail "$words (${rules[0]}): the short answer never came"
            ! journal_since "$before" | grep -q 'cmd=UPDATE_CFG' || fail "$words (${rules[0]}): written after a short read"
            [ "$(region_bytes "$owner" "$region")" = "$kept" ] || fail "$words (${rules[0]}): region $region changed"
            restore "$adapter"
        done
    done
}

case $name in
short_reads_sli3)
    # boot.srv: "zboot" (adapter 1, host 0), an SLI-3 port with boot code and regions 4, 8 and 9.
    short_reads 3 zboot zboot 0 <<'EOF'
8|30|disablebootdevice n=1
8|30|enablebootdevice n=1
8|30|setbootdevice n=1 l=5 t=1 w0=10000000 w1=c9abcdef
8|30|setaltboot n=1 i=2 l=3 w0=20000002 w1=c9000002
9|30|setaltboot n=1 i=2 l=3 w0=20000002 w1=c9000002
EOF
    ;;
short_reads_sli4)
    # demo.srv: the FCoE ports of "cna1" (adapters 1 and 2, hosts 0 and 1) keep regions 8 and 9 of
    # their own, read and written through the library.
    short_reads 4 cna1 cna1/fn4 0 <<'EOF'
8|30|disablebootdevice n=1
8|30|enablebootdevice n=1
8|30|setbootdevice n=1 l=5 t=1 w0=10000000 w1=c9abcdef
8|30|setaltboot n=1 i=2 l=3 w0=20000002 w1=c9000002
9|30|setaltboot n=1 i=2 l=3 w0=20000002 w1=c9000002
EOF
    short_reads 4 cna1 cna1/fn5 1 <<'EOF'
9|30|setaltboot n=2 i=7 l=3 w0=20000007 w1=c9000007
EOF
    ;;
discovery_demo)
    # One management-version query of host 0 fails: the board list would come back empty and the
    # converged functions would move up to the numbers of the FCoE ports.
    run 0 listhba
    listed=$out
    adapters=$(cd "$state/adapters" && find . -type f ! -name lock -exec md5sum {} + | sort)
    controllers=$(controller_state)
    for words in "writesvmac n=7 m=020000000077" "factorydefaults n=7" "reset n=all"; do
        set_faults 'vendor 6 host=0 skip=3 count=1 result=-5'
        before=$(journal_size)
        # discovery ends before the command is echoed: the whole output counts
        # shellcheck disable=SC2086
        out=$("$tolvane" $words 2>&1 </dev/null)
        rc=$?
        [ "$rc" -eq 63 ] || { printf '%s\n' "$out" >&2; fail "$words exited $rc, expected 63"; }
        has "VSK_InitDiagEnv call error"
        journal_since "$before" | grep -q 'fault=' || fail "$words: the failed request never came"
        ! journal_since "$before" | grep -qE 'cmd=(UPDATE_CFG|SLI_CONFIG|WRITE_NV)|req=attr' ||
            fail "$words reached an adapter"
        [ "$(cd "$state/adapters" && find . -type f ! -name lock -exec md5sum {} + | sort)" = "$adapters" ] ||
            fail "$words changed an adapter"
        [ "$(controller_state)" = "$controllers" ] || fail "$words changed a controller"
    done
    set_faults
    run 0 listhba
    [ "$out" = "$listed" ] || fail "the listing changed"
    ;;
discovery_board_list_demo)
    # The driver's management-version query of host 0, which every board list begins with, fails: at
    # every call (by its result word or by the ioctl) or at one call, each in turn. A list without the
    # boards would give the converged functions the numbers of the FCoE ports (a write to another
    # function). Each command ends with 63 before it reaches an adapter, or, when a later call of the
    # list works (the first one only sets the library up), answers as it does without the fault.
    run 0 listhba
    listed=$out
    run 0 listattr
    attrs=$out
    save_all() { rm -rf "$work/clean" && mkdir -p "$work/clean" && cp -a "$state/adapters" "$state/kova" "$work/clean/" ||
        fail "cannot save the server"; }
    restore_all() { rm -rf "$state/adapters" "$state/kova" && cp -a "$work/clean/adapters" "$work/clean/kova" "$state/" ||
        fail "cannot restore the server"; }
    adapter_files() { (cd "$state/adapters" && find . -type f ! -name lock -exec md5sum {} + | sort); }
    save_all
    adapters=$(adapter_files)
    controllers=$(controller_state)
    # What the write does without the fault, and how many queries a clean discovery makes.
    before=$(journal_size)
    run 0 writesvmac n=7 m=020000000077
    calls=$(journal_since "$before" | grep -cE 'node=fc_host0 .*req=vendor cmd=6( |$)')
    [ "$calls" -gt 0 ] || fail "no management-version query in a clean run"
    written=$(controller_state)
    [ "$written" != "$controllers" ] || fail "the clean write changed nothing"
    restore_all
    rules=("vendor 6 host=0 count=* result=-5" "vendor 6 host=0 count=* errno=EIO" "vendor 6 host=0 count=* result=-22")
    for ((k = 0; k < calls; ++k)); do
        rules+=("vendor 6 host=0 skip=$k count=1 result=-5")
    done
    for rule in "${rules[@]}"; do
        for words in "listhba" "listattr" "writesvmac n=7 m=020000000077"; do
            set_faults "$rule"
            before=$(journal_size)
            # a run that ends in discovery echoes no command: the whole output counts
            # shellcheck disable=SC2086
            out=$("$tolvane" $words 2>&1 </dev/null)
            rc=$?
            set_faults
            journal_since "$before" | grep -q 'fault=' || fail "$words ($rule): the failed request never came"
            if [ "$rc" -eq 63 ]; then
                has "VSK_InitDiagEnv call error"
                ! journal_since "$before" | grep -qE 'cmd=(UPDATE_CFG|SLI_CONFIG|WRITE_NV)|req=attr' ||
                    fail "$words ($rule) reached an adapter"
                [ "$(controller_state)" = "$controllers" ] || fail "$words ($rule) changed a controller"
            elif [ "$rc" -eq 0 ] && [[ $rule != *count=\** ]]; then
                # recovered: the answer of a clean run
                shown=$(sed -n '/^Command: /,$p' <<<"$out")
                case $words in
                listhba) [ "$shown" = "$listed" ] || fail "$words ($rule) answered 0 with another listing" ;;
                listattr) [ "$shown" = "$attrs" ] || fail "$words ($rule) answered 0 with another listing" ;;
                *) [ "$(controller_state)" = "$written" ] || fail "$words ($rule) answered 0 and wrote elsewhere" ;;
                esac
            else
                printf '%s\n' "$out" >&2
                fail "$words ($rule) exited $rc, expected 63"
            fi
            [ "$(adapter_files)" = "$adapters" ] || fail "$words ($rule) changed an adapter"
            restore_all
        done
    done
    run 0 listhba
    [ "$out" = "$listed" ] || fail "the listing changed"
    ;;
discovery_kova_demo)
    # The management library started, but one of its calls that list what it holds fails once: the
    # run ends with 63 before any command, as a failed board list does, and nothing is written; a
    # library that does not start is a machine without one (the converged functions are not listed).
    run 0 listhba
    listed=$out
    controllers=$(controller_state)
    while IFS='|' read -r rule want message; do
        [ -n "$rule" ] || continue
        for words in "listhba" "writevlanprops n=9 i=7 p=1" "writesvmac n=7 m=020000000077"; do
            # the rule afresh: its count is kept in the state by its text
            sed -i '/^F /d' "$state/kova/state" 2>/dev/null
            kova_faults "$rule"
            rm -f "$state/kova/journal"
            # shellcheck disable=SC2086
            out=$("$tolvane" $words 2>&1 </dev/null)
            rc=$?
            if [ "$words" != listhba ] && [ "$want" = 0 ]; then
                # without the library the function named is no NIC function
                [ "$rc" -ne 0 ] || { printf '%s\n' "$out" >&2; fail "$words ($rule) exited 0"; }
            else
                [ "$rc" -eq "$want" ] || { printf '%s\n' "$out" >&2; fail "$words ($rule) exited $rc, expected $want"; }
            fi
            [ -z "$message" ] || has "$message"
            grep -q ' fault$' "$state/kova/journal" || fail "$words ($rule): the fault was never met"
            [ "$(controller_state | grep -v '^F ')" = "$(grep -v '^F ' <<<"$controllers")" ] ||
                fail "$words ($rule) changed a controller"
        done
    done <<'RULES'
Strandcore call=KOVA_get_valid_instances 1|63|KAL_EnumerateStrandcores call error
Strandcore1/NICPhysicalHBA call=KOVA_get_valid_instances 1|63|KAL_EnumerateHbas call error
Strandcore0/iSCSIPhysicalHBA call=KOVA_get_valid_instances 14|63|KAL_EnumerateHbas call error
Strandcore1/PortDiscoveryAndConfiguration call=KOVA_get_valid_instances 1|63|KAL_EnumerateHbas call error
Strandcore1/iSCSIPhysicalHBA1 call=KOVA_get_node_tag 1|63|KAL_EnumerateHbas call error
Strandcore0 call=KOVA_get_node_tag 1|63|KAL_EnumerateStrandcores call error
KOVAServiceVersion 1|63|KAL_KOVA_Init call error
KOVAHierarchyVersion call=KOVA_get_node_tag 1|63|KAL_KOVA_Init call error
/ call=KOVA_init 1|0|
RULES
    kova_faults
    run 0 listhba
    [ "$out" = "$listed" ] || fail "the listing changed"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "PASS [$name]"

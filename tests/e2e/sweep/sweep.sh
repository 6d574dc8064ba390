#!/bin/bash
# The converged fault sweep: every call the management library answers in a clean run of grellan's
# update or of a tolvane word that writes to a converged function, failed in turn, with what must
# hold checked in every case (judge.sh).
#
#   sweep.sh check|full|words SOURCE_DIR BUILD_DIR WORK_DIR
#
# Scenarios: grellan /u from the demo kit, and from a kit whose table gives the first controller's
# iSCSI key one image and its NIC key another and the second controller an image older than the one
# it holds; and every command word whose clean run on a converged function writes to the library
# (found by running the words of tolvane's command table, command_rows, on one function of each kind),
# each on functions of several kinds (a MAC word also with the address it gave the next function).
# Cases (below): "check", the part `make check` runs; "words", the sanitizer tree's part of it;
# "full", the whole matrix: every call of every clean run failed on its own, and each distinct call
# at every call.
# SWEEP_JOBS (default 2) servers run the cases side by side. WORK_DIR is emptied (not under /tmp: the
# server's /tmp is private).
set -u
mode=$1 src=$2 build=$3 work=$4
# The runs inside the server start in folders of their own: every path is made absolute first.
src=$(cd "$src" && pwd) && build=$(cd "$build" && pwd) || { echo "FAIL [sweep]: no $src or $build" >&2; exit 1; }
jobs=${SWEEP_JOBS:-2}
here=$(cd "$(dirname "$0")" && pwd)
simhost=$build/sim/simhost/simhost mkimage=$build/sim/images/mkimage tolvane=$build/tolvane/tolvane
rows_tool=$build/tolvane/commands/tests/command_rows
server=$src/sim/servers/demo.srv
fail() { echo "FAIL [sweep]: $*" >&2; exit 1; }
case $mode in check | full | words) ;; *) fail "mode check, full or words, not '$mode'" ;; esac
start=$(date +%s)

rm -rf -- "$work"
mkdir -p -- "$work" || fail "cannot create $work"
work=$(cd "$work" && pwd)

# The demo kit, as the demo's package carries it.
"$src/scripts/demo-package" "$build" "$work/package" >/dev/null || fail "no demo package"
unzip -q "$work"/package/grellanStandalone*.zip -d "$work/kit-demo" || fail "cannot unpack the kit"
demo_kit=$(echo "$work"/kit-demo/grellanStandalone*/lx)
# The same kit with rows by personality, and an image older than the second controller's.
pers_kit=$work/kit-personality
cp -a "$demo_kit" "$pers_kit" && rm -rf "$pers_kit/firmware" && mkdir "$pers_kit/firmware" || fail "no kit copy"
"$mkimage" ufi --generation 3 --build "3 10.2.420.6" --vendor 0x10DF --device 0x0710 --sub-vendor 0x10DF \
    --sub-device 0xE70E --asic-rev 0x10 -o "$pers_kit/firmware/q-iscsi-10.2.420.6.ufi" &&
"$mkimage" ufi --generation 3 --build "3 10.2.450.1" --vendor 0x10DF --device 0x0710 --sub-vendor 0x10DF \
    --sub-device 0xE70E --asic-rev 0x10 -o "$pers_kit/firmware/q-nic-10.2.450.1.ufi" &&
"$mkimage" ufi --generation 4 --build "4 10.0.700.1" --vendor 0x10DF --device 0x0720 --sub-vendor 0x10DF \
    --sub-device 0xE72E --asic-rev 0x10 -o "$pers_kit/firmware/p-10.0.700.1.ufi" || fail "images not made"
printf '%s\n' "/ By personality; the second controller's image is older than the one it holds." \
    "CVe11100-iSCSI  q-iscsi-10.2.420.6.ufi" "CVe11100-NIC  q-nic-10.2.450.1.ufi" \
    "CVe14100-iSCSI  p-10.0.700.1.ufi" >"$pers_kit/fwmatrix.txt"

inside() { "$simhost" run --server "$server" -- env TOLVANE="$tolvane" bash "$here/inside.sh" "$@"; }

# The words that write: every row of the table that takes an adapter, on a function of each kind.
"$rows_tool" >"$work/rows" || fail "no command table"
printf '%s\t%s\t%s\n' DOWNLOAD i "$demo_kit/firmware/$(ls "$demo_kit/firmware" | head -n1)" DOWNLOAD a - \
    CHANGEPERSONALITY p NIC WRITEFFV i ZQE-7202 NETWORKBOOT t PXE DMATEST p abcd >"$work/args"
# One function of each kind of each controller: the FCoE, iSCSI and NIC functions' first entries.
targets=$'1 fcoe\n3 fcoe\n5 iscsi\n7 nic\n9 iscsi\n11 nic'
pids=()
for ((j = 0; j < jobs; j++)); do
    awk -v j="$j" -v n="$jobs" 'NR % n == j' "$work/rows" >"$work/rows.$j"
    PROBE_TARGETS=$targets inside probe "$work/rows.$j" "$tolvane" "$work/args" "$work/writers.$j" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "the probe failed"; done
cat "$work"/writers.* >"$work/writers"
[ -s "$work/writers" ] || fail "no command word writes to a converged function"

# Scenarios: NAME<TAB>SETUP<TAB>COMMAND (SETUP "-": none). A word runs on each function it wrote to,
# on the first controller's first iSCSI and NIC functions and on the second controller's first iSCSI
# function (which a list that lost functions before it would give another function's number); a MAC
# word also, on each function it wrote to, with the address it gave the next function.
{
    printf 'grellan_personality\t-\tcd %q && ./grellan /u\n' "$pers_kit"
    printf 'grellan_demo\t-\tcd %q && ./grellan /u\n' "$demo_kit"
    printf 'discovery\t-\t%q version\n' "$tolvane"
    cut -f1,3 "$work/writers" | sort -u -t$'\t' -k1,1 | while IFS=$'\t' read -r word line; do
        wrote=$(awk -F'\t' -v w="$word" '$1 == w { printf "%s ", $2 }' "$work/writers")
        for n in $(printf '%s\n' 5 7 9 $wrote | sort -nu); do
            words=$(sed -E "s/ n=[0-9]+/ n=$n/" <<<"$line")
            printf '%s_n%s\t-\t%q %s\n' "${word,,}" "$n" "$tolvane" "$words"
            # The same address, once the word gave it to the next function.
            case " $wrote :$words" in *" $n "*" m="*)
                printf '%s_n%s_taken\t%s\t%q %s\n' "${word,,}" "$n" "$(sed -E "s/ n=[0-9]+/ n=$((n + 1))/" <<<"$words")" \
                    "$tolvane" "$words" ;;
            esac
        done
    done
} >"$work/scenarios"

inside reference "$work/scenarios" "$work/ref" || fail "the clean runs failed"

# Cases: NAME<TAB>RULE, from each clean run's calls. A line of the calls, the K-th of its kind, fails
# alone with skip=K-1; a call fails at every call with count=*.
#   check: each distinct call of grellan's runs once, of a MAC word's runs given a taken address, and
#          of the refused runs on the second controller's first iSCSI function of the words that take
#          NIC functions only (each such call once in each of these three groups); each call a
#          word makes after discovery's (the calls of "tolvane version") alone and at every call;
#   words: check's cases of the words after discovery only (the sanitizer tree's share);
#   full:  every line of every run alone, and every distinct call at every call.
[ -s "$work/ref/discovery/calls" ] || fail "discovery made no call"
rm -f "$work"/done.*
while IFS=$'\t' read -r name _; do
    [ "$name" != discovery ] || continue
    [ -s "$work/ref/$name/calls" ] || fail "$name: the clean run made no call"
    family=${name%%_*} whole=0
    case $name in grellan_* | *_taken) whole=1 ;; esac
    # A word whose row takes NIC functions only, refused on the second controller's first iSCSI
    # function: the run a list that lost functions before it would turn into a write on another one.
    if [[ $name == *_n9 ]] && ! grep -qxE '0|80|87' "$work/ref/$name/rc" &&
        grep -qP "^${family^^}\tnic\t" "$work/rows"; then
        whole=1 family=renumbered
    fi
    if [ "$mode" = words ] && [ "$whole" = 1 ]; then continue; fi
    touch "$work/done.$family"
    awk -v name="$name" -v mode="$mode" -v whole="$whole" -v done_file="$work/done.$family" '
        FILENAME == ARGV[1] { prefix[FNR] = $0; plen = FNR; next }
        FILENAME == ARGV[2] { done[$0] = 1; next }
        {
            key = $1 " " $2
            if (FNR > plen || $0 != prefix[FNR]) diverged = 1
            alone = mode == "full" || (whole ? seen[key] == 0 && !(key in done) : diverged)
            every = mode == "full" || (!whole && diverged)
            if (alone) printf "%s\t%s call=%s skip=%d count=1 1\n", name, $2, $1, seen[key]
            if (every && !(key in all)) { all[key] = 1; printf "%s\t%s call=%s count=* 1\n", name, $2, $1 }
            if (whole && seen[key] == 0) print key >>done_file
            seen[key]++
        }' "$work/ref/discovery/calls" "$work/done.$family" "$work/ref/$name/calls"
done <"$work/scenarios" >"$work/cases"
total=$(wc -l <"$work/cases")

# The cases in SWEEP_JOBS servers side by side, dealt out in turn.
pids=()
for ((j = 0; j < jobs; j++)); do
    awk -v j="$j" -v n="$jobs" 'NR % n == j' "$work/cases" >"$work/cases.$j"
    inside cases "$work/scenarios" "$work/ref" "$work/cases.$j" "$work/results.$j" >"$work/worker.$j.log" 2>&1 &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a worker failed: $(cat "$work"/worker.*.log)"; done
cat "$work"/results.* >"$work/results"
done_cases=$(wc -l <"$work/results")
failed=$(grep -c '^FAIL' "$work/results")
echo "sweep ($mode): $total cases in $(wc -l <"$work/scenarios") scenarios, $failed failed, $(($(date +%s) - start)) s"
[ "$done_cases" -eq "$total" ] || fail "only $done_cases of $total cases ran"
if [ "$failed" -ne 0 ]; then
    grep '^FAIL' "$work/results" | head -n 200 >&2
    exit 1
fi
echo "PASS [sweep $mode]"

#!/bin/bash
# The converged fault sweep: every call the management library answers, and every mailbox, vendor
# and attribute request the simulated driver answers, in a clean run of grellan's update, of a
# tolvane word that writes to a converged function or of a report, failed in turn, with what must
# hold checked in every case (judge.sh; for a report, listing.sh).
#
#   sweep.sh check|full|words SOURCE_DIR BUILD_DIR WORK_DIR
#
# Scenarios: grellan /u from the demo kit, and from a kit whose table gives the first controller's
# iSCSI key one image and its NIC key another and the second controller an image older than the one
# it holds; and every command word whose clean run on a converged function writes to the library
# (found by running the words of tolvane's command table, command_rows, on one function of each kind),
# each on functions of several kinds (a MAC word also with the address it gave the next function);
# and the reports: grellan's query (lines and XML) and selkran's discovery document.
# Cases (below): "check", the part `make check` runs; "words", the sanitizer tree's part of it;
# "full", the whole matrix: every call and request of every clean run failed on its own, and each
# distinct one at every call.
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
    # The reports, whose runs write nothing: what they list is judged (listing.sh). selkran unpacks
    # the kit where it runs, so each run has a copy of the package of its own.
    printf 'list_query\t-\tcd %q && ./grellan /q\n' "$demo_kit"
    printf 'list_query_xml\t-\tcd %q && ./grellan /q /xml\n' "$demo_kit"
    printf 'list_selkran\t-\td=$(mktemp -d "$SIMHOST_STATE/selkran.XXXXXX") && cp -a %q/. "$d" && cd "$d" && ./selkran /s /d inv.xml; rc=$?; cat inv.xml 2>/dev/null; rm -rf "$d"; exit $rc\n' \
        "$work/package"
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

# A run's events: "KEY<TAB>KIND<TAB>OUTCOMES" lines, in order, from its calls of the management
# library (kova/journal: "CALL PATH") and its requests to the simulated driver (the mailbox, vendor
# and attribute requests of the FC hosts, the FCoE functions, from the driver's journal). KEY names
# the call or request in a rule of its faults file ("kova ..." or "driver ..."), KIND the call with
# the instance numbers of its path left out; OUTCOMES the ways it fails: failed, and short and empty
# where the request had a reply with bytes (a SLI_CONFIG mailbox command fails by its status only).
events() {
    awk '
        FILENAME == ARGV[1] {
            kind = $2
            gsub(/[0-9]+/, "#", kind)
            printf "kova %s call=%s\tkova %s %s\t1\n", $2, $1, $1, kind
            next
        }
        {
            req = what = host = ""
            rcv = 0
            for (i = 1; i <= NF; i++) {
                e = index($i, "=")
                if (!e) continue
                k = substr($i, 1, e - 1)
                v = substr($i, e + 1)
                if (k == "node" && v ~ /^fc_host[0-9]+$/) host = substr(v, 8)
                else if (k == "req" && req == "") req = v
                else if ((k == "cmd" || k == "attr") && what == "") what = v
                else if (k == "host" && host == "") host = v
                else if (k == "rcv") rcv = v
            }
            if (host == "" || what == "") next
            if (req == "mbox") outcomes = what == "SLI_CONFIG" ? "status=1" : "status=1 errno=EIO"
            else if (req == "vendor") outcomes = "result=-5 errno=EIO"
            else if (req == "attr") outcomes = "errno=EIO"
            else next
            if (req != "attr" && rcv > 0) outcomes = outcomes " short=4 empty"
            printf "driver %s %s host=%s\tdriver %s %s\t%s\n", req, what, host, req, what, outcomes
        }' "$1/calls" "$1/requests"
}

# Cases: NAME<TAB>RULE, from each clean run's events. An event, the K-th of its key, fails alone
# with skip=K-1, in each of its outcomes; a key fails at every call with count=*.
#   full:  every event of every run alone, and every distinct key at every call (each outcome);
#   check: of each run, the events after the ones it shares with discovery's ("tolvane version",
#          which every run starts with): each kind once (its first event, each outcome) and at every
#          call (its first outcome); the kinds of discovery's events likewise, each once and at every
#          call, dealt in turn to the runs a failed discovery matters most to (which take no other
#          case of these kinds): grellan's, the MAC words' given a taken address, the refused runs
#          on the second controller's first iSCSI function of the words that take NIC functions
#          only, and the reports;
#   words: check's cases of the words after discovery only (the sanitizer tree's share).
[ -s "$work/ref/discovery/calls" ] || fail "discovery made no call"
events "$work/ref/discovery" >"$work/discovery.events"
wholes=()
while IFS=$'\t' read -r name _; do
    [ "$name" != discovery ] || continue
    [ -s "$work/ref/$name/calls" ] || fail "$name: the clean run made no call"
    family=${name%%_*} whole=0
    case $name in grellan_* | *_taken | list_*) whole=1 ;; esac
    # A word whose row takes NIC functions only, refused on the second controller's first iSCSI
    # function: the run a list that lost functions before it would turn into a write on another one.
    if [[ $name == *_n9 ]] && ! grep -qxE '0|80|87' "$work/ref/$name/rc" &&
        grep -qP "^${family^^}\tnic\t" "$work/rows"; then
        whole=1
    fi
    if [ "$mode" = words ] && [ "$whole" = 1 ]; then continue; fi
    [ "$whole" = 0 ] || wholes+=("$name")
    events "$work/ref/$name" >"$work/ref/$name/events"
    awk -F'\t' -v name="$name" -v mode="$mode" -v whole="$whole" '
        # Each source (kova, driver) diverges from discovery on its own.
        { src = substr($1, 1, index($1, " ") - 1); at = ++pos[FILENAME, src] }
        FILENAME == ARGV[1] { prefix[src, at] = $1; plen[src] = at; discovered[$2] = 1; next }
        function fail(how,   n, o, i) {
            n = split($3, o, " ")
            for (i = 1; i <= n; i++) {
                printf "%s\t%s %s %s\n", name, $1, how, o[i]
                if (mode != "full" && how == "count=*") break
            }
        }
        {
            if (at > plen[src] || $1 != prefix[src, at]) diverged[src] = 1
            # The kinds of discovery are dealt to the whole runs below: theirs are the others.
            own = diverged[src] && !($2 in met) && !(whole && ($2 in discovered))
            if (mode == "full" || own) fail("skip=" seen[$1] + 0 " count=1")
            if ((mode == "full" || own) && !($1 in every)) { every[$1] = 1; fail("count=*") }
            if (diverged[src]) met[$2] = 1
            seen[$1]++
        }' "$work/discovery.events" "$work/ref/$name/events"
done <"$work/scenarios" >"$work/cases"
# Discovery's kinds, dealt in turn among the runs that make the call: the K-th kind once in one of
# them (at one of its calls there, in turn: a grellan run discovers again in each tolvane it starts)
# and at every call in the next (a kind only discovery's own word makes, in the words' runs).
if [ "$mode" = check ]; then
    runs=()
    for name in "${wholes[@]}" $(cut -f1 "$work/scenarios" | grep -vxF -f <(printf '%s\n' discovery "${wholes[@]}")); do
        [ -s "$work/ref/$name/events" ] && runs+=("$work/ref/$name/events")
    done
    awk -F'\t' -v wholes=" ${wholes[*]} " '
        FNR == 1 { name = FILENAME; sub(/\/events$/, "", name); sub(/.*\//, "", name); whole = index(wholes, " " name " ") }
        FILENAME != ARGV[ARGC - 1] {
            if (!((name, $1) in has) && (whole || !($1 in wholeruns))) runs[$1] = runs[$1] " " name
            has[name, $1]++
            if (whole) wholeruns[$1] = 1
            next
        }
        $2 in met { next }
        {
            met[$2] = 1
            n = split(runs[$1], run, " ")
            if (n == 0) next
            k++
            m = split($3, o, " ")
            r = run[k % n + 1]
            for (i = 1; i <= m; i++) printf "%s\t%s skip=%d count=1 %s\n", r, $1, int(k / n) % has[r, $1], o[i]
            printf "%s\t%s count=* %s\n", run[(k + 1) % n + 1], $1, o[1]
        }' "${runs[@]}" "$work/discovery.events" >>"$work/cases"
fi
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

#!/bin/bash
# The converged fault sweep's work inside one simulated server (sweep.sh starts it): the state the
# server starts with is saved once, and every run starts from a copy of it.
#
#   inside.sh probe ROWS TOLVANE ARGS OUT       which command words change what the management
#                                               library keeps, run on each kind of converged function
#   inside.sh reference SCENARIOS OUT           each scenario's clean run: its calls and its outcome
#   inside.sh cases SCENARIOS REF CASES OUT     each case: one rule in a faults file, and the checks
#
# SCENARIOS: lines NAME<TAB>SETUP<TAB>COMMAND (SETUP: tolvane's words of each command, joined by
# ';', or "-"); CASES: lines NAME<TAB>RULE, RULE "kova ..." (the stand-in's faults file) or
# "driver ..." (the simulated driver's).
set -u
state=${SIMHOST_STATE:?not inside the simulated server}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "$state/sweep.XXXXXX") || exit 2
server=${SIMHOST_SERVER:?}
# What a command leaves in its directory (a dump) stays in the server.
cd "$work" || exit 2

# The adapter state the programs change: the simulated driver's adapters and the stand-in's files.
snap() {
    rm -rf "$work/$1" && mkdir -p "$work/$1" || exit 2
    cp -a "$state/adapters" "$state/kova" "$work/$1/" 2>/dev/null
    return 0
}
restore() {
    rm -rf "$state/adapters" "$state/kova"
    cp -a "$work/$1/." "$state/" || exit 2
    : >"$state/journal"
    rm -f "$state/kova/journal" "$state/kova/faults" "$state/faults" "$state/faults.seen"
}
# What the stand-in keeps (its fault counters aside), then a digest of every adapter file.
outcome() {
    { grep -v '^F ' "$state/kova/state" 2>/dev/null | sed 's/^/kova /'
      (cd "$state/adapters" 2>/dev/null && find . -type f ! -name lock -exec md5sum {} + | awk '{print "file " $2 "\t" $1}')
    } | sort
}
# run COMMAND...: the command (a tolvane or grellan line), its status in $rc, output in $out.
run() {
    out=$(timeout 120 bash -c "$1" 2>&1 </dev/null)
    rc=$?
}
setup() {
    local words
    [ "$1" != - ] || return 0
    while IFS= read -r words; do
        [ -n "$words" ] || continue
        # shellcheck disable=SC2086
        "$tolvane" $words >/dev/null 2>&1 </dev/null
    done <<<"${1//;/$'\n'}"
}

snap pristine
mode=$1
shift
case $mode in
probe)
    # ROWS: the command table (command_rows); ARGS: lines WORD<TAB>KEY<TAB>VALUE for the keys whose
    # value the table cannot give ("-": none); the targets: "N KIND" lines in $PROBE_TARGETS. OUT:
    # lines WORD<TAB>N<TAB>WORDS of each run that wrote.
    rows=$1 tolvane=$2 args=$3 outfile=$4
    # The program's path as one word of the command lines below (the tree may be under a path with blanks).
    quoted=$(printf '%q' "$tolvane")
    : >"$outfile"
    # The actions discovery runs itself (it dumps each function's PCI header) write nothing.
    restore pristine
    run "$quoted version"
    grep '^KOVA_do_action ' "$state/kova/journal" | sort -u >"$work/discovery-actions"
    while IFS=$'\t' read -r word check kinds keys; do
        case " $keys " in *" n:adapter "*) ;; *) continue ;; esac
        while read -r n kind; do
            line=$(awk -v w="$word" -v n="$n" -v keys="$keys" -F'\t' '
                $1 == w { given[$2] = $3 }
                END {
                    k = split(keys, ks, " ")
                    out = tolower(w)
                    for (i = 1; i <= k; i++) {
                        split(ks[i], f, ":")
                        if (f[1] in given) { if (given[f[1]] != "-") out = out " " f[1] "=" given[f[1]]; continue }
                        if (f[2] == "adapter") out = out " n=" n
                        else if (f[2] == "decimal") { v = 1; if (f[3] != "") { split(f[3], r, "-"); v = r[2] == "4294967295" ? r[1] : r[2] } out = out " " f[1] "=" v }
                        else if (f[2] == "mac12") out = out " m=0200000000a1"
                        else if (f[2] == "hex8") out = out " " f[1] "=10000000"
                    }
                    print out
                }' "$args")
            restore pristine
            before=$(outcome)
            run "$quoted $line"
            # A write of the program's own through the library (a reset of an FC port that the
            # simulated driver passes on to the controller is none).
            [ "$(outcome | grep '^kova ')" = "$(grep '^kova ' <<<"$before")" ] && continue
            grep -E '^KOVA_(set_property_val|do_action) ' "$state/kova/journal" 2>/dev/null | sort -u |
                comm -23 - "$work/discovery-actions" | grep -q . || continue
            printf '%s\t%s\t%s\n' "$word" "$n" "$line" >>"$outfile"
        done <<<"$PROBE_TARGETS"
    done <"$rows"
    ;;
reference)
    scenarios=$1 ref=$2 tolvane=${TOLVANE:?}
    while IFS=$'\t' read -r name setupwords command; do
        mkdir -p "$ref/$name" || exit 2
        restore pristine
        setup "$setupwords"
        snap "base-$name"
        outcome >"$ref/$name/base"
        rm -f "$state/kova/journal"
        : >"$state/journal"
        run "$command"
        echo "$rc" >"$ref/$name/rc"
        printf '%s\n' "$out" >"$ref/$name/out"
        outcome >"$ref/$name/clean"
        cp "$state/kova/journal" "$ref/$name/calls" 2>/dev/null || : >"$ref/$name/calls"
        cp "$state/journal" "$ref/$name/requests" 2>/dev/null || : >"$ref/$name/requests"
    done <"$scenarios"
    ;;
cases)
    scenarios=$1 ref=$2 cases=$3 outfile=$4 tolvane=${TOLVANE:?}
    : >"$outfile"
    declare -A setupof=() commandof=() based=()
    while IFS=$'\t' read -r name setupwords command; do
        setupof[$name]=$setupwords
        commandof[$name]=$command
    done <"$scenarios"
    last="" lastkept=0
    while IFS=$'\t' read -r name rule; do
        command=${commandof[$name]}
        if [ -z "${based[$name]:-}" ]; then
            restore pristine
            setup "${setupof[$name]}"
            snap "base-$name"
            based[$name]=1
        fi
        if [ "$last" = "$name" ] && [ "$lastkept" = 1 ]; then
            # The last run changed nothing but the stand-in's fault counters.
            cp "$work/base-$name/kova/state" "$state/kova/state" 2>/dev/null || rm -f "$state/kova/state"
            : >"$state/journal"
            rm -f "$state/kova/journal" "$state/faults" "$state/faults.seen"
        else
            restore "base-$name"
        fi
        # "kova RULE": the management library's stand-in fails a call; "driver RULE": the simulated
        # driver a request.
        case $rule in
        kova\ *) mkdir -p "$state/kova" && printf '%s\n' "${rule#kova }" >"$state/kova/faults" ;;
        driver\ *) printf '%s\n' "${rule#driver }" >"$state/faults" ;;
        *) echo "unknown rule: $rule" >&2; exit 2 ;;
        esac
        run "$command"
        outcome >"$work/now"
        # The journal lines of the calls and requests a rule took.
        { grep ' fault$' "$state/kova/journal"; grep ' fault="' "$state/journal"; } >"$work/met" 2>/dev/null
        last=$name lastkept=0
        if cmp -s "$work/now" "$ref/$name/base"; then
            lastkept=1
            # Nothing written: the fault must have been met, and success needs a clean run that wrote
            # nothing either.
            if [ ! -s "$work/met" ]; then
                verdict="FAIL: the fault was never met"
            elif [[ $command != *grellan* && " 0 80 87 " == *" $rc "* || $command == *grellan* && $rc == 0 ]] &&
                ! cmp -s "$ref/$name/base" "$ref/$name/clean"; then
                verdict="FAIL: success ($rc) with nothing written, which the clean run wrote"
            else
                verdict="PASS:"
            fi
        else
            verdict=$(bash "$here/judge.sh" "$ref/$name" "$work/now" "$rc" "$work/met" "$server" "$command")
        fi
        # A report that answers as its clean run did lists what the clean run listed.
        if [[ $name == list_* && $verdict == PASS:* && $rc == "$(cat "$ref/$name/rc")" ]]; then
            printf '%s\n' "$out" >"$work/out"
            verdict=$(bash "$here/listing.sh" "$ref/$name/out" "$work/out")
        fi
        printf '%s\t%s\t%s\t%s\n' "${verdict%%:*}" "$name" "$rule" "$rc${verdict#*:}" >>"$outfile"
    done <"$cases"
    ;;
esac
rm -rf "$work"

#!/bin/bash
# One case of the converged fault sweep, judged: prints "PASS:" or "FAIL: why".
#
#   judge.sh REF NOW RC MET SERVER COMMAND
#
# REF: the scenario's reference (base: the state before the command, clean: after its clean run);
# NOW: the state after this case's run, RC its exit status; MET: the journal lines of the calls and
# requests of the run that the case's rule took;
# SERVER: the server description (the MAC addresses nobody wrote).
#
# What holds in every case: the rule's fault was met; every value the state holds is the one it held
# before or the one the clean run left (no change on another function, no image but the clean run's,
# no downgrade the clean run did not make); an answer of success means the state the clean run left;
# no MAC address that two functions share and did not share after the clean run.
set -u
ref=$1 now=$2 rc=$3 met=$4 server=$5 command=$6

[ -s "$met" ] || { echo "FAIL: the fault was never met"; exit 0; }

case $command in
*grellan*) success=" 0 " ;;
*) success=" 0 80 87 " ;;
esac

why=$(awk -F'\t' '
    FILENAME == ARGV[1] { base[$1] = $2; keys[$1] = 1; next }
    FILENAME == ARGV[2] { clean[$1] = $2; keys[$1] = 1; next }
    { now[$1] = $2; keys[$1] = 1 }
    END {
        for (k in keys) {
            b = (k in base) ? base[k] : "(as described)"
            c = (k in clean) ? clean[k] : "(as described)"
            n = (k in now) ? now[k] : "(as described)"
            if (n != b && n != c) { printf "%s became %s (before %s, clean run %s); ", k, n, b, c }
        }
    }' "$ref/base" "$ref/clean" "$now")
[ -z "$why" ] || { echo "FAIL: $why"; exit 0; }

if [[ $success == *" $rc "* ]] && ! cmp -s "$ref/clean" "$now"; then
    echo "FAIL: success ($rc) without what the clean run left: $(diff "$ref/clean" "$now" | grep '^[<>]' | tr '\n' ' ')"
    exit 0
fi

# Functions sharing a MAC address: "MAC OWNER OWNER..." lines of a state, its writes over the description.
shared() {
    awk -F'\t' '
        function keep(path, value,   c, n, owner, mac) {
            n = split(path, c, "/")
            if (n < 3 || c[2] !~ /PhysicalHBA[0-9]+$/ || path ~ /ARPTable/) return
            if (c[n] != "MACAddress" && c[n] != "VolatileMACAddress") return
            owner = c[1] "/" c[2]
            if (n > 3 && c[3] ~ /LogicalHBA[0-9]+$/) owner = owner "/" c[3]
            mac = tolower(value)
            gsub(/[^0-9a-f]/, "", mac)
            if (mac == "" || mac ~ /^0+$/) return
            value_of[path] = mac
            owner_of[path] = owner
        }
        FILENAME == ARGV[1] {
            if ($0 ~ /^\[kova( |\])/) { section = $0; sub(/^\[kova ?/, "", section); sub(/\].*/, "", section); inkova = 1; next }
            if ($0 ~ /^\[/) { inkova = 0; next }
            if (!inkova || $0 !~ /=/) next
            line = $0
            name = line; sub(/[ \t]*=.*/, "", name); sub(/^rw:/, "", name)
            if (name ~ /:/) next
            value = line; sub(/^[^=]*=[ \t]*/, "", value)
            keep(section "/" name, value)
            next
        }
        $1 ~ /^kova P / { path = $1; sub(/^kova P /, "", path); keep(path, $2) }
        END {
            for (p in value_of) { m = value_of[p]; o = owner_of[p]; if (index(" " owners[m] " ", " " o " ") == 0) owners[m] = owners[m] " " o }
            for (m in owners) if (split(owners[m], x, " ") > 1) print m owners[m]
        }' "$server" "$1" | sort
}
dups=$(comm -13 <(shared "$ref/clean") <(shared "$now"))
[ -z "$dups" ] || { echo "FAIL: functions share a MAC address: $dups"; exit 0; }
echo "PASS:"

#!/bin/bash
# A listing's case of the converged fault sweep, judged once the run answered as its clean run did
# (success): prints "PASS:" or "FAIL: why".
#
#   listing.sh CLEAN NOW
#
# CLEAN, NOW: what the clean run and this case's run printed: grellan's query lines or its XML
# inventory, or selkran's discovery document. A listing that answers success lists every function
# the clean run listed, in the same order, and each value as the clean run read it or marked as not
# read ("N/A", "Not Available", ...): never a placeholder shown as read (0.0.0.0, 0000, zeros, -1,
# a blank), nor another value.
set -u
clean=$1 now=$2

# The functions of a listing: "N<TAB>FIELD<TAB>VALUE" lines, N the function's place in the listing.
records() {
    awk '
        function attrs(line, prefix,   m) {
            while (match(line, /[A-Za-z_]+="[^"]*"/)) {
                m = substr(line, RSTART, RLENGTH)
                line = substr(line, RSTART + RLENGTH)
                field(prefix substr(m, 1, index(m, "=") - 1), substr(m, index(m, "=") + 2, length(m) - index(m, "=") - 2))
            }
        }
        function field(name, value) { seen[n, name]++; printf "%d\t%s#%d\t%s\n", n, name, seen[n, name], value }
        # grellan /q: one line a function, "NAME=VALUE" parts separated by ", ".
        /^HBA=/ {
            n++
            k = split($0, parts, /, /)
            for (i = 1; i <= k; i++) { e = index(parts[i], "="); field(substr(parts[i], 1, e - 1), substr(parts[i], e + 1)) }
            next
        }
        # grellan /q /xml: a Device element a function, its Application elements by component type.
        /<Device[ >]/ { n++; attrs($0, ""); next }
        /<Application / && n {
            t = $0; sub(/.*componentType="/, "", t); sub(/".*/, "", t)
            v = $0; sub(/.*version="/, "", v); sub(/".*/, "", v)
            if ($0 ~ /version="/) field(t, v)
            next
        }
        # selkran /d: a device element a function, each of its elements a value.
        /<device>/ { n++; indevice = 1; next }
        /<\/device>/ { indevice = 0; next }
        indevice && /<[a-z_]+ value="[^"]*"\/>/ {
            t = $0; sub(/^[ \t]*</, "", t); sub(/ .*/, "", t)
            v = $0; sub(/.*value="/, "", v); sub(/".*/, "", v)
            field(t, v)
        }' "$1"
}

why=$(awk -F'\t' '
    FILENAME == ARGV[1] { if ($1 > cn) cn = $1; clean[$1, $2] = $3; order[++k] = $1 SUBSEP $2; next }
    { if ($1 > nn) nn = $1; now[$1, $2] = $3 }
    END {
        if (cn == 0) { print "the clean run listed no function"; exit }
        if (nn != cn) { printf "%d functions listed, the clean run listed %d; ", nn, cn; exit }
        for (i = 1; i <= k; i++) {
            key = order[i]
            split(key, p, SUBSEP)
            if (!(key in now)) { printf "function %d shows no %s; ", p[1], p[2]; continue }
            v = now[key]
            if (v == clean[key]) continue
            # Shown as not read: a word that says so, with no digit in it.
            if (v !~ /[0-9]/ && tolower(v) ~ /n\/a|none|not |unknown|unavailable|unread|error/) continue
            printf "function %d shows %s \"%s\" (clean run \"%s\"); ", p[1], p[2], v, clean[key]
        }
    }' <(records "$clean") <(records "$now"))
[ -z "$why" ] || { echo "FAIL: $why"; exit 0; }
echo "PASS:"

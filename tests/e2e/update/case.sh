#!/bin/bash
# End-to-end update scenarios through the real programs, chained as the update manager runs them:
# selkran in the package directory -> the flash kit (grellan.sh) -> grellan -> tolvane -> the
# libkova stand-in and the simulated adapters of the demo server.
#
# Usage: case.sh NAME SOURCE_DIR BUILD_DIR WORK_DIR
#   NAME       full_update | inventory_only | failed_download | full_log | unread_versions
#   SOURCE_DIR the project (scripts/demo-package, sim/servers/demo.srv, this folder)
#   BUILD_DIR  the build with simhost, mkimage, grellan, tolvane and selkran
#   WORK_DIR   emptied and used for the package, the server state and outputs (not under /tmp: the
#              server's /tmp is private)
set -u
name=$1 src=$2 build=$3 work=$4
simhost=$build/sim/simhost/simhost
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work" || fail "cannot create $work"
package=$work/package state=$work/state server=$src/sim/servers/demo.srv

# selkran ARGS...: runs selkran in the package directory inside the server; output in $out, exit
# status in $rc.
selkran() {
    out=$("$simhost" run --server "$server" --state "$state" -- env -C "$package" ./selkran "$@" 2>&1)
    rc=$?
}
# The component log as the server holds it.
component_log() {
    "$simhost" run --server "$server" --state "$state" -- cat /var/qzt/Component.log ||
        fail "no component log"
}
expect_rc() {
    [ "$rc" -eq "$1" ] || { printf '%s\n' "$out" >&2; fail "$2: exit status $rc, expected $1"; }
}
# has TEXT INPUT / hasnt TEXT INPUT: a whole line equal to TEXT, or no line containing TEXT (in an
# INPUT that holds something: an empty one shows nothing was captured).
has() { grep -qxF -- "$1" <<<"$2" || { printf '%s\n' "$2" >&2; fail "no line '$1'"; }; }
hasnt() {
    [ -n "$2" ] || fail "nothing to look for '$1' in"
    ! grep -qF -- "$1" <<<"$2" || { printf '%s\n' "$2" >&2; fail "unexpected '$1'"; }
}
count() { grep -cF -- "$1" <<<"$2"; }
# discovery FILE: selkran /d FILE; prints "device_id installed packaged action" per device.
discovery() {
    selkran /s /d "$1"
    expect_rc 3 "selkran /d $1"
    [ -z "$out" ] || fail "/s printed: $out"
    [ -s "$package/$1" ] || fail "no discovery document $1"
    grep -q '<zq_rom_discovery version="2.0.0.0">' "$package/$1" || fail "$1: no discovery root"
    awk -F'"' '/<device_id /{id=$2} /<version /{p=$2} /<active_version /{i=$2}
               /<action /{print id, i, p, $2}' "$package/$1"
}
# The controllers' flashed versions as `simhost show` prints them.
show() { "$simhost" show --state "$state" || fail "simhost show failed"; }

old1=10.2.370.15 old2=10.0.803.9 new1=10.2.420.6 new2=10.0.850.12
dev1=10DF.0710.10DF.E70E dev2=10DF.0720.10DF.E72E

case $name in
full_update)
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    inv=$(discovery before.xml)
    [ "$inv" = "$dev1 $old1 $new1 upgrade
$dev1 $old1 $new1 upgrade
$dev2 $old2 $new2 upgrade
$dev2 $old2 $new2 upgrade" ] || fail "inventory before: $inv"

    selkran
    expect_rc 1 "update"
    has "Performing flash -- DO NOT INTERRUPT!" "$out"
    log=$(component_log)
    has "Flash Engine exit code: 0" "$log"
    has "All updates were successful.  Reboot needed." "$log"
    has "Flash complete [1]" "$log"
    has "grellan: All required updates succeeded - Return Code=0" "$log"
    # One download through tolvane per controller, reported for each of its iSCSI and NIC functions.
    [ "$(count "New=$new1, Old=$old1, Status=Success" "$log")" -eq 4 ] || fail "not 4 downloads to cna1"
    [ "$(count "New=$new2, Old=$old2, Status=Success" "$log")" -eq 4 ] || fail "not 4 downloads to cna2"
    hasnt "Status=Error" "$log"

    st=$(show)
    has "  Strandcore0/FirmwareVersionOnFlash = $new1" "$st"
    has "  Strandcore1/FirmwareVersionOnFlash = $new2" "$st"

    inv=$(discovery after.xml)
    [ "$inv" = "$dev1 $new1 $new1 rewrite
$dev1 $new1 $new1 rewrite
$dev2 $new2 $new2 rewrite
$dev2 $new2 $new2 rewrite" ] || fail "inventory after: $inv"

    # The same package again: nothing to upgrade, the kit is not run for an update.
    selkran
    expect_rc 3 "second update"
    has "NOTICE : No operation was done." "$out"
    [ "$(count "Executing flash engine" "$(component_log)")" -eq 1 ] || fail "the kit ran a second time"
    ;;

inventory_only)
    # A package carrying exactly what is installed.
    "$src/scripts/demo-package" "$build" "$package" "$old1" "$old2" || fail "package not built"
    inv=$(discovery inventory.xml)
    [ "$inv" = "$dev1 $old1 $old1 rewrite
$dev1 $old1 $old1 rewrite
$dev2 $old2 $old2 rewrite
$dev2 $old2 $old2 rewrite" ] || fail "inventory: $inv"
    selkran
    expect_rc 3 "update with nothing to upgrade"
    has "NOTICE : No operation was done." "$out"
    hasnt "Performing flash" "$out"
    log=$(component_log)
    hasnt "Executing flash engine" "$log"
    hasnt "Flash complete" "$log"
    hasnt "FirmwareVersionOnFlash" "$(show)"
    ;;

failed_download)
    # cna1's controller refuses every flash upgrade; cna2's takes its image.
    server=$work/refusing.srv
    cat "$src/sim/servers/demo.srv" "$src/tests/e2e/update/refuse-cna1.part" > "$server" || fail "no server"
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    selkran
    expect_rc 7 "update with a refused download"
    log=$(component_log)
    has "Flash Engine exit code: 3" "$log"
    has "All updates failed." "$log"
    has "Flash complete [7]" "$log"
    has "grellan: Error - some required updates failed - Return Code=3" "$log"
    hasnt "All updates were successful" "$log"
    hasnt "Flash complete [1]" "$log"
    [ "$(count "New=$new1, Old=$old1, Status=Error" "$log")" -eq 4 ] || fail "cna1 functions not all reported failed"
    [ "$(count "New=$new2, Old=$old2, Status=Success" "$log")" -eq 4 ] || fail "cna2 functions not all reported updated"
    st=$(show)
    hasnt "Strandcore0/FirmwareVersionOnFlash" "$st"
    has "  Strandcore1/FirmwareVersionOnFlash = $new2" "$st"
    has "  Strandcore0/UpgradeFlashROM: scripted results used = 1" "$st"
    # What the update manager sees next: cna1 still to be upgraded.
    inv=$(discovery after.xml)
    [ "$(grep -c "^$dev1 $old1 $new1 upgrade$" <<<"$inv")" -eq 2 ] || fail "cna1 after the failure: $inv"
    ;;

unread_versions)
    # The first controller's installed firmware, then its boot code version, cannot be read once (the
    # kit's query reads each once): the discovery fails as a failed discovery does (7) and names the
    # device, its document never shows the placeholder as installed, and a full run starts no flash.
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    for value in FirmwareVersionOnFlash BootCodeVersion; do
        [ "$value" = FirmwareVersionOnFlash ] && what=firmware || what="boot code"
        for args in "/s /d inv.xml" "/s"; do
            rm -rf -- "$state" "$package/inv.xml"
            mkdir -p -- "$state/kova" && printf '%s\n' "Strandcore0/$value count=1 1" >"$state/kova/faults" ||
                fail "no faults file"
            # shellcheck disable=SC2086
            selkran $args
            expect_rc 7 "selkran $args with $value not read"
            [ -z "$out" ] || fail "/s printed: $out"
            grep -q ' fault$' "$state/kova/journal" || fail "selkran $args: the fault was never met"
            if [ -e "$package/inv.xml" ]; then
                ! grep -q 'active_version value="0.0.0.0"' "$package/inv.xml" ||
                    fail "selkran $args: a version not read in the document"
            fi
            log=$(component_log)
            has "ERROR! : The flash kit could not read the installed $what version of $dev1; the adapter is left out." "$log"
            hasnt "Executing flash engine" "$log"
            hasnt "Strandcore0/FirmwareVersionOnFlash = " "$(show)"
        done
    done
    # The kit's listing cannot be had, or a NIC function's factory address cannot be read: the kit's
    # query fails, and so does the discovery (7), with no document.
    for fault in "KOVAServiceVersion call=KOVA_get_property_val count=* 1" \
        "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress count=* 1"; do
        rm -rf -- "$state" "$package/inv.xml"
        mkdir -p -- "$state/kova" && printf '%s\n' "$fault" >"$state/kova/faults" || fail "no faults file"
        selkran /s /d inv.xml
        expect_rc 7 "selkran /s /d with '$fault'"
        [ -z "$out" ] || fail "/s printed: $out"
        [ ! -e "$package/inv.xml" ] || fail "'$fault': a document was written"
        has "ERROR! : The flash kit query failed [$([ "${fault%% *}" = KOVAServiceVersion ] && echo 2 || echo 3)]" \
            "$(component_log)"
    done
    ;;

full_log)
    # /var full: the component log takes no text, neither selkran's nor the kit's. The flash still went
    # through, and selkran says so with the same code and text as with a log that takes them; each
    # record the log lost is told on standard output after it.
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    selkran
    expect_rc 1 "update with a writable log"
    writable=$out
    state=$work/state-full
    # A file system of one page, filled, over /var/qzt; the log is there and empty.
    out=$("$simhost" run --server "$server" --state "$state" -- sh -c '
        mount -t tmpfs -o size=4k tmpfs /var/qzt || exit 90
        : >/var/qzt/Component.log && chmod 644 /var/qzt/Component.log || exit 91
        dd if=/dev/zero of=/var/qzt/fill bs=4096 count=2 2>/dev/null
        printf x >>/var/qzt/Component.log 2>/dev/null && exit 92
        cd "$1" && exec ./selkran' sh "$package" 2>&1)
    rc=$?
    [ "$rc" -lt 90 ] || fail "no full file system over /var/qzt ($rc)"
    expect_rc 1 "update with a full log"
    lost="ERROR : Unable to write to log file"
    # One record a line, each told once it is whole.
    [ "$(count "$lost" "$out")" -eq "$(grep -c '' <<<"$writable")" ] ||
        { printf '%s\n' "$out" >&2; fail "lost log text not told"; }
    # Each lost text's line taken out (the captured output lost its last line feed).
    told=$out$'\n'
    told=${told//"$lost"$'\n'/}
    told=${told%$'\n'}
    [ "$told" = "$writable" ] ||
        { diff <(printf '%s\n' "$writable") <(printf '%s\n' "$told") >&2; fail "not the text of a writable log"; }
    has "All updates were successful.  Reboot needed." "$told"
    has "Flash complete [1]" "$told"
    st=$(show)
    has "  Strandcore0/FirmwareVersionOnFlash = $new1" "$st"
    has "  Strandcore1/FirmwareVersionOnFlash = $new2" "$st"
    ;;

*)
    fail "unknown case"
    ;;
esac
echo "PASS [$name]"

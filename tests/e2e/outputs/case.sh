#!/bin/bash
# End-to-end cases of output that is lost and of files that must survive, through the real programs
# on the demo server: a reader that goes away never ends a run part way (the run goes to its end and
# says so on standard error); a full firmware folder keeps its earlier file and gets no flash request;
# the component log's folder may be a link that root made; a dump cut short leaves no file; the debug
# log beside the program is never written through a link; a standard descriptor closed at start is
# taken by no file, and its output is lost as to a closed pipe; a log that refuses its records leaves
# none cut; a signal that ends a copy into /lib/firmware leaves no new file there.
#
# Usage: case.sh NAME SOURCE_DIR BUILD_DIR WORK_DIR
#   NAME       grellan_pipe | selkran_pipe | tolvane_pipe | firmware_full | log_folder_link |
#              dump_full | debug_log_link | grellan_closed | selkran_closed | selkran_log_refused |
#              firmware_signal
#   WORK_DIR   emptied and used for the kit, the server state and outputs (not under /tmp: the
#              server's /tmp is private)
set -u
name=$1 src=$2 build=$3 work=$4
simhost=$build/sim/simhost/simhost mkimage=$build/sim/images/mkimage
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work/kit/firmware" || fail "cannot create $work"
kit=$work/kit state=$work/state server=$src/sim/servers/demo.srv
cp "$build/grellan/grellan" "$build/tolvane/tolvane" "$kit/" || fail "no grellan or tolvane: build first"

old1=10.2.370.15 new1=10.2.420.6 new2=10.0.850.12
q=cve11100-$new1.ufi p=cve14100-$new2.ufi
"$mkimage" ufi --generation 3 --build "3 $new1" --vendor 0x10DF --device 0x0710 \
    --sub-vendor 0x10DF --sub-device 0xE70E --asic-rev 0x10 -o "$kit/firmware/$q" &&
"$mkimage" ufi --generation 4 --build "4 $new2" --vendor 0x10DF --device 0x0720 \
    --sub-vendor 0x10DF --sub-device 0xE72E --asic-rev 0x10 -o "$kit/firmware/$p" || fail "images not made"
# The keys of the utility's path: both controllers' iSCSI and NIC functions.
matrix() { printf '/ model, firmware file\n%s\n' "$@" > "$kit/fwmatrix.txt"; }
matrix "CVe11100-iSCSI  $q" "CVe14100-iSCSI  $p"

# inside SCRIPT ARGS...: runs sh -c SCRIPT inside the server (as root there), with $work as $1 and
# ARGS after it; its standard output and error in $out, its exit status in $rc.
inside() {
    local script=$1
    shift
    out=$("$simhost" run --server "$server" --state "$state" -- bash -c "$script" bash "$work" "$@" 2>&1)
    rc=$?
}
has() { grep -qxF -- "$1" <<<"$2" || { printf '%s\n' "$2" >&2; fail "no line '$1'"; }; }
hasnt() { ! grep -qF -- "$1" <<<"$2" || { printf '%s\n' "$2" >&2; fail "unexpected '$1'"; }; }
show() { "$simhost" show --state "$state" || fail "simhost show failed"; }
# Both controllers carry the new images.
both_flashed() {
    local st
    st=$(show)
    has "  Strandcore0/FirmwareVersionOnFlash = $new1" "$st"
    has "  Strandcore1/FirmwareVersionOnFlash = $new2" "$st"
}
# The run's own exit status and standard error, written by the script run inside.
result() {
    [ -s "$work/rc" ] || fail "the run left no exit status: $out"
    rc=$(cat "$work/rc") err=$(cat "$work/err")
    rm -f -- "$work/rc" "$work/err"
}

case $name in
grellan_pipe)
    # grellan /update | head -n 3: the reader goes after three lines, the update goes on through both
    # controllers. The downloads went through, so the code is theirs; the lost report is told on
    # standard error. The moment the reader goes varies: a few runs, each on a fresh server.
    # The last run takes the kernel's NIC flash path (/sysfs), whose keys differ.
    for i in 1 2 3 4; do
        rm -rf -- "$state"
        path=()
        [ "$i" -eq 4 ] && path=(/sysfs) && matrix "CVe11100-iSCSI  $q" "CVe14100-FCoE  $p"
        inside 'w=$1 && shift && cd "$w/kit" && ./grellan "$@" /update 2>"$w/err" | head -n 3 >/dev/null
                echo "${PIPESTATUS[0]}" >"$w/rc"' "${path[@]}"
        result
        [ "$rc" -eq 0 ] || { printf '%s\n%s\n' "$out" "$err" >&2; fail "run $i: exit status $rc, expected 0"; }
        has "grellan: Error - unable to write to standard output: Broken pipe - Return Code=0" "$err"
        both_flashed
    done
    ;;

selkran_pipe)
    # selkran | head -n 5: the kit flashes both controllers, the log holds every line, and the lost
    # echo is told on standard error and in the log; the code is the update's.
    package=$work/package
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    inside 'cd "$1/package" && ./selkran 2>"$1/err" | head -n 5 >/dev/null
            echo "${PIPESTATUS[0]}" >"$1/rc"'
    result
    [ "$rc" -eq 1 ] || { printf '%s\n%s\n' "$out" "$err" >&2; fail "exit status $rc, expected 1"; }
    lost="ERROR! : Standard output could not be written: Broken pipe"
    has "$lost" "$err"
    inside 'cat /var/qzt/Component.log'
    has "Flash complete [1]" "$out"
    has "All updates were successful.  Reboot needed." "$out"
    has "$lost" "$out"
    both_flashed
    ;;

tolvane_pipe)
    # A download whose standard output is a pipe with no reader from the start: the flash goes
    # through, and the run ends as one whose report was lost (4), with the reason on standard error.
    inside 'cd "$1" && mkfifo pipe && exec 4<>pipe 5>pipe 4<&- && rm pipe || exit 90
            kit/tolvane download n=1 "i=kit/firmware/$2" >&5 2>err; echo $? >rc' "$q"
    [ "$rc" -eq 0 ] || fail "no closed pipe: $out"
    result
    [ "$rc" -eq 4 ] || { printf '%s\n' "$err" >&2; fail "exit status $rc, expected 4"; }
    grep -qE "^Unable to write to standard output(: Broken pipe)?$" <<<"$err" || fail "no reason: $err"
    has "  Strandcore0/FirmwareVersionOnFlash = $new1" "$(show)"
    ;;

firmware_full)
    # grellan /sysfs /update with /lib/firmware full: the earlier file of the image's name stays as it
    # was, nothing half-written is left there, no flash request is sent, and the run fails.
    matrix "CVe11100-iSCSI  $q"
    inside 'mount -t tmpfs -o size=1m tmpfs /lib/firmware || exit 90
            printf "earlier image\n" >"/lib/firmware/$2" || exit 91
            dd if=/dev/zero of=/lib/firmware/fill bs=4096 2>/dev/null
            printf x >>/lib/firmware/more 2>/dev/null && exit 92
            rm -f /lib/firmware/more
            (cd "$1/kit" && ./grellan /sysfs /update); echo "rc=$?"
            echo "earlier=$(cat "/lib/firmware/$2")"
            ls -A /lib/firmware' "$q"
    [ "$rc" -eq 0 ] || fail "no full /lib/firmware ($rc): $out"
    has "rc=2" "$out"
    has "earlier=earlier image" "$out"
    [ "$(grep -cxE "fill|$q" <<<"$out")" -eq 2 ] && [ "$(sed -n '/^earlier=/,$p' <<<"$out" | wc -l)" -eq 3 ] ||
        { printf '%s\n' "$out" >&2; fail "/lib/firmware holds other files"; }
    has "grellan : Error - Firmware download setup failed! - Return Code=28" "$out"
    grep -q "Old=$old1, Status=Error" <<<"$out" || { printf '%s\n' "$out" >&2; fail "no failed result"; }
    hasnt "Status=Success" "$out"
    ! grep -q "req=nic-flash" "$state/journal" || fail "flashed: $(grep nic-flash "$state/journal")"
    ;;

log_folder_link)
    # /var/qzt a link to a folder, made by root: selkran's log is written in that folder.
    package=$work/package
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    inside 'mkdir /tmp/var && mount --rbind /var /tmp/var && mount -t tmpfs tmpfs /var || exit 90
            mkdir /var/lib /var/real && mount --rbind /tmp/var/lib /var/lib && ln -s /run /var/run &&
                ln -s /var/real /var/qzt || exit 91
            (cd "$1/package" && ./selkran /d found.xml); echo "rc=$?"
            echo "-- log"; cat /var/real/Component.log || echo "(no log)"'
    [ "$rc" -eq 0 ] || fail "no link as /var/qzt ($rc): $out"
    has "rc=3" "$out"
    hasnt "ERROR : Unable to write to log file" "$out"
    log=$(sed -n '/^-- log$/,$p' <<<"$out")
    has "Generating self-discovery XML...done." "$log"
    ;;

dump_full)
    # A dump the folder cannot take whole (a full file system): a failure, and no .vdx left, neither
    # empty nor cut short.
    mkdir -p "$work/dumps" || fail "no dump folder"
    inside 'mount -t tmpfs -o size=16k tmpfs "$1/dumps" || exit 90
            cd "$1/dumps" && "$1/kit/tolvane" dump n=7; echo "rc=$?"; echo "-- left"; ls -A'
    [ "$rc" -eq 0 ] || fail "no small file system ($rc): $out"
    grep -qx "rc=0" <<<"$out" && { printf '%s\n' "$out" >&2; fail "a failed dump ended with 0"; }
    hasnt "Successfully created" "$out"
    [ "$(sed -n '/^-- left$/,$p' <<<"$out")" = "-- left" ] || { printf '%s\n' "$out" >&2; fail "a file was left"; }
    ;;

debug_log_link)
    # vnydbg.log beside the program as a link: no log, and the file it points to is not written.
    mkdir -p "$work/bin" && cp "$kit/tolvane" "$work/bin/" && printf 'kept\n' >"$work/elsewhere" &&
        ln -s "$work/elsewhere" "$work/bin/vnydbg.log" || fail "no program copy"
    inside '"$1/bin/tolvane" version'
    [ "$rc" -eq 0 ] || fail "tolvane version: $rc: $out"
    [ "$(cat "$work/elsewhere")" = kept ] || fail "written through the link: $(cat "$work/elsewhere")"
    ;;

grellan_closed)
    # grellan started with a standard descriptor closed (>&-, as some schedulers start jobs): no file
    # the run opens takes its number, and what it would have carried is lost as to a closed pipe.
    # Standard output closed, /log=: the log holds each result line once (before, twice: the log was
    # standard output as well), and the lost report is told on standard error; the downloads went
    # through, so the code is theirs.
    inside 'w=$1 && cd "$w/kit" && ./grellan /update /log="$w/clean.log" >/dev/null 2>&1'
    results=$(grep -c "Status=" "$work/clean.log")
    [ "$results" -gt 0 ] || fail "no result line in a clean run: $(cat "$work/clean.log")"
    rm -rf -- "$state"
    inside 'w=$1 && cd "$w/kit" && ./grellan /update /log="$w/closed.log" >&- 2>"$w/err"; echo "$?" >"$w/rc"'
    result
    [ "$rc" -eq 0 ] || { printf '%s\n%s\n' "$out" "$err" >&2; fail "exit status $rc, expected 0"; }
    has "grellan: Error - unable to write to standard output: Bad file descriptor - Return Code=0" "$err"
    [ "$(grep -c "Status=" "$work/closed.log")" -eq "$results" ] || fail "the log holds the results more than once"
    both_flashed
    # /xv: its debug file never receives the report, and an inventory whose report is lost is no success.
    inside 'w=$1 && cd "$w" && "$w/kit/grellan" /q /xv >&- 2>"$w/err"; echo "$?" >"$w/rc"'
    result
    [ "$rc" -eq 4 ] || { printf '%s\n' "$err" >&2; fail "exit status $rc, expected 4"; }
    has "grellan: Error - unable to write to standard output: Bad file descriptor - Return Code=4" "$err"
    ! grep -q "HBA=\|Return Code=" "$work/dbg.log" || fail "the debug file received the report"
    # Standard error closed: with /xml /v, what the run says beside the document goes to standard
    # error and the log; the log gets it once, as in a run with standard error open (before, the log
    # was standard error as well, and got it twice).
    xml_log() {
        rm -rf -- "$state"
        inside 'w=$1 && cd "$w/kit" && ./grellan /update /xml /v /log="$w/$2" '"$1"' >/dev/null; echo "$?" >"$w/rc"
                echo >"$w/err"' "$2"
        result
        [ "$rc" -eq 0 ] || fail "exit status $rc, expected 0: $out"
        grep -v '^ *<' "$work/$2" | grep -c .
    }
    said=$(xml_log "2>/dev/null" open.log)
    [ "$said" -gt 0 ] || fail "a verbose run says nothing beside its document"
    [ "$(xml_log "2>&-" closed_err.log)" -eq "$said" ] ||
        fail "the log holds what the run says more than once: $(cat "$work/closed_err.log")"
    both_flashed
    ;;

selkran_closed)
    # selkran started with standard output closed: the echo is lost, which is told on standard error
    # and in the log (before, it went to /dev/null unnoticed); the log holds every line.
    package=$work/package
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    inside 'cd "$1/package" && ./selkran /d found.xml >&- 2>"$1/err"; echo "$?" >"$1/rc"'
    result
    [ "$rc" -eq 3 ] || { printf '%s\n%s\n' "$out" "$err" >&2; fail "exit status $rc, expected 3"; }
    lost="ERROR! : Standard output could not be written: Bad file descriptor"
    has "$lost" "$err"
    inside 'cat /var/qzt/Component.log'
    has "Generating self-discovery XML...done." "$out"
    has "$lost" "$out"
    ;;

selkran_log_refused)
    # The component log cannot be written (a folder stands at its name): every record is echoed whole,
    # each error line on a line of its own, and since no kit runs without the log, the update that
    # was due failed (7; before, 127, which the code table does not have).
    package=$work/package
    "$src/scripts/demo-package" "$build" "$package" "$new1" "$new2" || fail "package not built"
    inside 'mkdir -p /var/qzt/Component.log && cd "$1/package" && ./selkran; echo "rc=$?"'
    has "rc=7" "$out"
    error="ERROR : Unable to write to log file"
    [ "$(grep -c "$error" <<<"$out")" -gt 0 ] || fail "no error line: $out"
    [ "$(grep -c "$error" <<<"$out")" -eq "$(grep -cx "$error" <<<"$out")" ] ||
        { printf '%s\n' "$out" >&2; fail "an error line inside a record"; }
    has "Flash complete [7]" "$out"
    ! show | grep -q "FirmwareVersionOnFlash = \($new1\|$new2\)" || fail "flashed without the log"
    ;;

firmware_signal)
    # A signal that ends grellan while it copies an image into /lib/firmware (here as the copy goes to
    # disk) ends the run as the signal does, and leaves the earlier file of the name as it was and no
    # new file beside it (before, /lib/firmware/.NAME.XXXXXX stayed).
    matrix "CVe11100-iSCSI  $q"
    for signal in INT:130 TERM:143 HUP:129; do
        rm -rf -- "$state"
        mkdir -p -- "$state" && printf 'file fsync:.%s* signal=%s\n' "$q" "${signal%:*}" >"$state/faults" ||
            fail "no faults file"
        inside 'printf "earlier image\n" >"/lib/firmware/$2" || exit 91
                (cd "$1/kit" && ./grellan /sysfs /update >/dev/null 2>&1); echo "rc=$?"
                echo "earlier=$(cat "/lib/firmware/$2")"
                ls -A /lib/firmware' "$q"
        [ "$rc" -eq 0 ] || fail "no /lib/firmware ($rc): $out"
        has "rc=${signal#*:}" "$out"
        has "earlier=earlier image" "$out"
        ! grep -q "^\.$q" <<<"$out" || { printf '%s\n' "$out" >&2; fail "SIG${signal%:*} left a new file"; }
        grep -q "signal=" "$state/journal" || fail "no signal was sent"
        ! grep -q "req=nic-flash" "$state/journal" || fail "flashed after the signal"
    done
    ;;

*)
    fail "unknown case"
    ;;
esac
echo "PASS [$name]"

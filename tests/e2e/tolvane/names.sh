#!/bin/bash
# tolvane end-to-end cases of the name, configuration-region and VPD words, each command a process of
# its own inside the simulated server of tolvane/engine/tests/wwn.srv: adapter 1 is an SLI-4 FCoE
# port, adapter 2 an SLI-3 port whose factory IEEE address is 10000000 C9123456.
# Usage: names.sh NAME TOLVANE MKIMAGE WORKDIR (files the commands read and write go to WORKDIR).
set -u
name=$1
tolvane=$2
mkimage=$3
work=$4
state=${SIMHOST_STATE:?not inside the simulated server}
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
rm -rf "$work" && mkdir -p "$work" || fail "no work directory"

# names N: the name lines LISTWWN shows for adapter N
names() {
    run 0 listwwn "n=$1"
}
wrote_nothing() {
    ! journal_since "$1" | grep -qE 'cmd=(WRITE_NV|WRITE_VPARMS|UPDATE_CFG)' || fail "$2 wrote to the adapter"
}

# no_room EXPECTED_STATUS ARGS...: runs tolvane as run does, where no file may grow (a size limit of
# 0, which a write meets as it would meet a full disk: it fails part way)
no_room() {
    local want=$1
    shift
    local all rc
    all=$(bash -c 'trap "" XFSZ; ulimit -f 0; exec "$@"' bash "$tolvane" "$@" 2>&1 </dev/null)
    rc=$?
    out=$(sed -n '/^Command: /,$p' <<<"$all")
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$all" >&2; fail "tolvane $* without room exited $rc, expected $want"; }
}
# kept_whole FILE: FILE holds what FILE.keep holds, and no new file was left beside it
kept_whole() {
    cmp -s "$1" "$1.keep" || fail "$1 is not the earlier file"
    ! compgen -G "$(dirname "$1")/.$(basename "$1").*" >/dev/null || fail "a new file was left beside $1"
}

case $name in
names)
    # Non-volatile names, one at a time: the other name stays.
    run 0 scriptwwpn n=2 w0=10000000 w1=c9aaaaaa
    has "scriptWWPN on Adapter 2 Completed"; has "Please REBOOT the system now to activate the new WWN"
    names 2; has "  Non-Volatile WWPN: 10000000 C9AAAAAA , WWNN: 20000000 C9000002 "
    run 0 scriptwwnn n=2 w0=20000000 w1=c9bbbbbb; has "scriptWWNN on Adapter 2 Completed"
    names 2; has "  Non-Volatile WWPN: 10000000 C9AAAAAA , WWNN: 20000000 C9BBBBBB "
    # Volatile names override them until RESTORENVWWN clears them.
    run 0 scriptvwwpn n=2 w0=10000000 w1=c9cccccc; has "scriptVWWPN on Adapter 2 Completed"
    run 0 scriptvwwnn n=2 w0=20000000 w1=c9dddddd; has "scriptVWWNN on Adapter 2 Completed"
    has "Please REBOOT the system now to activate the new WWN"
    names 2; has "  Volatile WWPN: 10000000 C9CCCCCC , WWNN: 20000000 C9DDDDDD "
    run 0 restorenvwwn n=2; has "restoreNVWWN on Adapter 2 Completed"
    names 2; has "  Non-Volatile WWPN: 10000000 C9AAAAAA , WWNN: 20000000 C9BBBBBB "
    # A write that fails after the restart without a configured port still puts the port back into
    # service.
    faults 'mbox WRITE_VPARMS status=5'
    before=$(journal_size)
    run 48 restorenvwwn n=2; has "restoreNVWWN on Adapter 2 failed"
    faults
    journal_since "$before" | tail -n1 | grep -q 'attr=issue_reset value="selective"' || fail "port left stopped"
    ! grep -q '^port.stopped' "$state/adapters/hba/state" || fail "port left stopped"
    # The factory names: the IEEE address and its node name.
    run 0 restoredefwwn n=2; has "restoreDefWWN on Adapter 2 Completed"
    names 2; has "  Non-Volatile WWPN: 10000000 C9123456 , WWNN: 20000000 C9123456 "
    # The SLI-4 port takes its names the same way.
    run 0 scriptwwpn n=1 w0=10000090 w1=fa0000aa; has "scriptWWPN on Adapter 1 Completed"
    names 1; has "  Non-Volatile WWPN: 10000090 FA0000AA , WWNN: 20000090 FA000001 "
    # An invalid name is refused before anything is written.
    before=$(journal_size)
    run 58 scriptwwpn n=2 w0=40000000 w1=c9aaaaaa; has "scriptWWPN on Adapter 2 failed"
    wrote_nothing "$before" "an invalid name"
    ;;
writewwn)
    # The operator types the four words; n=all asks for every Fibre Channel port in turn.
    printf '10000000\nc9111111\n20000000\nc9111111\n' >"$work/one"
    input=$work/one run 0 writewwn n=2
    has "writeWWN on Adapter 2 Completed"; has "Please REBOOT the system now to activate the new WWN"
    names 2; has "  Non-Volatile WWPN: 10000000 C9111111 , WWNN: 20000000 C9111111 "
    printf '10000090\nfa000011\n20000090\nfa000011\n10000000\nc9222222\n20000000\nc9222222\n' >"$work/all"
    input=$work/all run 0 writewwn n=all
    has "writeWWN on Adapter 1 Completed"; has "writeWWN on Adapter 2 Completed"
    names 1; has "  Non-Volatile WWPN: 10000090 FA000011 , WWNN: 20000090 FA000011 "
    names 2; has "  Non-Volatile WWPN: 10000000 C9222222 , WWNN: 20000000 C9222222 "
    # A bad entry on the first port ends the walk: the second is never asked.
    printf '1000000\n' >"$work/short"
    before=$(journal_size)
    input=$work/short run 43 writewwn n=all
    has "Incorrect Input length for WWN"; has "writeWWN on Adapter 1 failed"; hasnt "Adapter 2"
    wrote_nothing "$before" "a short entry"
    # Never from a script: a script cannot answer the prompts.
    printf 'writewwn n=2\n' >"$work/script"
    (cd "$work" && run 44 @script) || exit 1
    grep -qxF "writeWWN Command NOT supported in script file" "$work/tolvanelog.txt" || fail "no refusal in the log"
    ;;
savewwn)
    # The factory address saved, the names changed, and the saved file brings the factory names back.
    run 0 savewwn n=2 c="$work/wwn.bin"
    # Two little-endian words of the address 10000000 C9123456.
    [ "$(od -An -tx1 "$work/wwn.bin" | tr -d ' \n')" = "00000010563412c9" ] ||
        { od -An -tx1 "$work/wwn.bin" >&2; fail "saved file is not the factory address"; }
    run 0 scriptwwpn n=2 w0=10000000 w1=c9aaaaaa
    run 0 restorewwn n=2 c="$work/wwn.bin"
    has "restoreWWN on Adapter 2 Completed"; has "Please REBOOT the system now to activate the new WWN"
    names 2; has "  Non-Volatile WWPN: 10000000 C9123456 , WWNN: 20000000 C9123456 "
    # A short file, a long one and one that holds no valid name write nothing.
    head -c 7 "$work/wwn.bin" >"$work/short.bin"
    cat "$work/wwn.bin" "$work/wwn.bin" >"$work/long.bin"
    printf '\x00\x00\x00\x40\x56\x34\x12\xc9' >"$work/bad.bin"
    for file in short.bin long.bin bad.bin missing.bin; do
        before=$(journal_size)
        all=$("$tolvane" restorewwn n=2 c="$work/$file" 2>&1)
        rc=$?
        [ "$rc" -ne 0 ] || { printf '%s\n' "$all" >&2; fail "restorewwn of $file succeeded"; }
        grep -qxF "restoreWWN on Adapter 2 failed" <<<"$all" || fail "restorewwn of $file: no failure line"
        wrote_nothing "$before" "$file"
    done
    names 2; has "  Non-Volatile WWPN: 10000000 C9123456 , WWNN: 20000000 C9123456 "
    # A file that cannot be created.
    run 4 savewwn n=2 c="$work/no/such/dir/wwn.bin"; has "ReadAndSaveWWN: Open File error"
    # A save that fails part way leaves the earlier saved file as it was; a device takes the address
    # as it is.
    cp "$work/wwn.bin" "$work/wwn.bin.keep"
    no_room 4 savewwn n=2 c="$work/wwn.bin"; has "ReadAndSaveWWN: Write File error"
    kept_whole "$work/wwn.bin"
    run 0 savewwn n=2 c=/dev/null
    ;;
closed_output)
    # Started with standard output closed (>&-): the saved file holds the address alone, no file the
    # run opens takes the output's number, and the report lost is told on standard error (4).
    for save in "savewwn c=$work/wwn.bin" "savevpd i=$work/vpd.bin"; do
        file=${save#* ?=}
        "$tolvane" ${save%% *} n=2 "${save#* }" >&- 2>"$work/err" </dev/null
        rc=$?
        [ "$rc" -eq 4 ] || fail "${save%% *} without standard output exited $rc, expected 4: $(cat "$work/err")"
        grep -qxF "Unable to write to standard output: Bad file descriptor" "$work/err" ||
            fail "no reason: $(cat "$work/err")"
        ! grep -qa "Command" "$file" || fail "$file holds the report"
    done
    [ "$(od -An -tx1 "$work/wwn.bin" | tr -d ' \n')" = "00000010563412c9" ] || fail "saved file is not the factory address"
    [ "$(stat -c %s "$work/vpd.bin")" -eq 1000 ] || fail "saved VPD is not 1000 bytes"
    ;;
interrupted_saves)
    # A signal that ends a save while its new file is written (here as the file goes to disk) ends
    # the run as that signal (the shell's 128 + its number), leaves the earlier saved file as it was
    # and no new file beside it.
    run 0 savewwn n=2 c="$work/wwn.bin"
    run 0 savevpd n=2 i="$work/vpd.bin"
    cp "$work/wwn.bin" "$work/wwn.bin.keep" && cp "$work/vpd.bin" "$work/vpd.bin.keep" || fail "no copies"
    for signal in HUP:129 INT:130 TERM:143; do
        for save in "savewwn c=$work/wwn.bin" "savevpd i=$work/vpd.bin"; do
            file=${save#* ?=}
            faults "file fsync:.$(basename "$file")* signal=${signal%:*}"
            before=$(journal_size)
            "$tolvane" ${save%% *} n=2 "${save#* }" >/dev/null 2>&1 </dev/null
            rc=$?
            [ "$rc" -eq "${signal#*:}" ] || fail "${save%% *} sent SIG${signal%:*} exited $rc, expected ${signal#*:}"
            journal_since "$before" | grep -qF "signal=" || fail "no signal was sent"
            kept_whole "$file"
        done
    done
    faults
    ;;
factory)
    # The hidden factory command asks for the adapter and the address; the library does not admit
    # the address command, so it fails as such and the factory address stays.
    printf '2\n10000000\nc9777777\n' >"$work/ieee"
    input=$work/ieee run 200 QZRT918SETMACADR
    has "Write IEEE failed"
    names 2; has "  Factory IEEE: 10000000 C9123456 "
    printf '9\n' >"$work/bad"
    input=$work/bad run 1 qzrt918setmacadr
    run 0 help; hasnt "QZRT"; hasnt "qzrt"
    ;;
regions)
    # READCONFIG shows the region; SAVEVPD keeps 1000 bytes of region 14 in a file.
    run 0 readconfig n=2 r=14 l=16
    has "00000000: 820e005a 512d4643 |...ZQ-FC|"
    run 0 savevpd n=2 i="$work/vpd.bin"
    [ "$(stat -c %s "$work/vpd.bin")" -eq 1000 ] || fail "saved VPD is not 1000 bytes"
    [ "$(head -c 3 "$work/vpd.bin" | od -An -tx1 | tr -d ' \n')" = "820e00" ] || fail "saved VPD does not start with the identifier"
    cp "$work/vpd.bin" "$work/vpd.keep"
    # A save that fails part way leaves the earlier saved file as it was.
    cp "$work/vpd.bin" "$work/vpd.bin.keep"
    no_room 4 savevpd n=2 i="$work/vpd.bin"; has "ERROR: Can't open specified file"
    kept_whole "$work/vpd.bin"
    run 0 savevpd n=2 i=/dev/null
    # In one script, a READCONFIG after SAVEVPD shows its region and leaves the saved file alone. The
    # script names the file from its own directory: a script line splits at blanks, and $work may hold one.
    printf 'savevpd n=2 i=vpd.bin\nreadconfig n=2 r=16 l=8\n' >"$work/script"
    (cd "$work" && run 0 @script) || exit 1
    cmp -s "$work/vpd.bin" "$work/vpd.keep" || fail "READCONFIG wrote over the saved VPD"
    grep -qF "00000000: 00000010 563412c9" "$work/tolvanelog.txt" ||
        grep -qF "00000000: 10000000 c9123456" "$work/tolvanelog.txt" ||
        { cat "$work/tolvanelog.txt" >&2; fail "region 16 not shown"; }
    ;;
writevpd)
    "$mkimage" vpd --id-string "ZQ-NEW Adapter" --kw PN=PN777777 --kw SN=SN7654321 --kw V2=ZQ-NEW-LP \
        -o "$work/good.vpd" || fail "mkimage"
    # The SLI-4 port: the region written, no reset, and the VPD listing shows the new contents.
    before=$(journal_size)
    run 0 writevpd n=1 c="$work/good.vpd"
    journal_since "$before" | grep -q 'attr=issue_reset' && fail "an FCoE port is not reset"
    run 0 vpd n=1
    has "Product Name          : ZQ-NEW Adapter"; has "SN (Serial Number)    : SN7654321"
    # Files that are not VPD with a verifying checksum, or too large, are refused before any write.
    for corrupt in bad-rv no-read-only; do
        "$mkimage" vpd --id-string "ZQ-BAD" --kw PN=PN1 --corrupt "$corrupt" -o "$work/$corrupt.vpd" || fail "mkimage"
    done
    head -c 2029 /dev/zero >"$work/big.vpd"
    printf 'not vpd at all' >"$work/text.vpd"
    while IFS='|' read -r want message file; do
        before=$(journal_size)
        run "$want" writevpd n=1 c="$work/$file"
        has "$message"
        wrote_nothing "$before" "$file"
    done <<'TABLE'
55|Not a VPD file with a valid RV checksum|bad-rv.vpd
55|Not a VPD file with a valid RV checksum|no-read-only.vpd
55|Not a VPD file with a valid RV checksum|text.vpd
51|VPD File Size more than 2028 bytes|big.vpd
4|ERROR: Can't open specified file|missing.vpd
TABLE
    run 0 vpd n=1; has "Product Name          : ZQ-NEW Adapter"
    ;;
names_refusals)
    # Every syntax error and refusal of these words: exit status, message line, and nothing reaches
    # an adapter.
    refusals 'cmd=(WRITE_NV|WRITE_VPARMS|UPDATE_CFG|RESTART)|attr=issue_reset' <<'TABLE'
27|scriptWWPN syntax error|scriptwwpn n=2 w0=10000000
27|Input for WWN too short|scriptwwpn n=2 w0=1000000 w1=c9aaaaaa
27|Input for WWN too long|scriptwwpn n=2 w0=10000000 w1=c9aaaaaaa
57|Non-Numeric Input|scriptwwpn n=2 w0=1000000g w1=c9aaaaaa
35|Command does not support All Adapters option|scriptwwnn n=all w0=20000000 w1=c9aaaaaa
57|Non-Numeric Input|scriptvwwpn n=x w0=10000000 w1=c9aaaaaa
1|Invalid Adapter Number: 3|scriptvwwnn n=3 w0=20000000 w1=c9aaaaaa
50|Incorrect Input Symbols|scriptwwnn n=2 w0=20000000 x=1
27|scriptWWNN syntax error|scriptwwnn
27|scriptVWWPN syntax error|scriptvwwpn n=1
27|scriptVWWNN syntax error|scriptvwwnn n=1 w1=20000000
27|readconfig syntax error|readconfig n=2 r=14
5|config region 33 value out of range|readconfig n=2 r=33 l=8
55|Byte Length too small|readconfig n=2 r=14 l=3
57|Non-Numeric Input|readconfig n=2 r=x l=8
1|Invalid Adapter Number: 0|readconfig n=0 r=14 l=8
27|writewwn syntax error|writewwn
57|Non-Numeric Input|writewwn n=All
1|Invalid Adapter Number: 3|writewwn n=3
50|Incorrect Input Symbols|restorenvwwn
35|Command does not support All Adapters option|restorenvwwn n=all
1|Invalid Adapter Number: 9|restoredefwwn n=9
57|Non-Numeric Input|restoredefwwn n=2x
27|writeVPD syntax error|writevpd n=1
55|No Input Parameters|writevpd n=1 c=
1|Invalid Adapter Number: 3|writevpd n=3 c=x.vpd
27|saveVPD syntax error|savevpd n=2
55|No Output file|savevpd n=2 i=
27|saveWWN syntax error|savewwn n=2
55|No Input Parameters|savewwn n=2 c=
27|restoreWWN syntax error|restorewwn n=2
1|Invalid Adapter Number: 3|restorewwn n=3 c=x.bin
27|vpd syntax error|vpd
1|Invalid Adapter Number: 0|vpd n=0
35|Command does not support All Adapters option|vpd n=all
TABLE
    ;;
named_files)
    # Every file a command line names (and the script log, and rm.conf beside the program), made a
    # FIFO with no peer, a directory or a link to /dev/zero: each command answers at once, under a real
    # time limit, with the status and message of a file it cannot open, and writes nothing to an
    # adapter. A file the user names may be a FIFO (below, with its peer); as an output a link to
    # /dev/zero is a device that takes what is written.
    printf 'logfile l=log.txt\n' >"$work/logfile.scr"
    printf 'version\n' >"$work/plain.scr"
    for kind in fifo dir zero; do
        while IFS='|' read -r kinds want message file words; do
            [ -n "$want" ] && [[ " $kinds " == *" $kind "* ]] || continue
            odd "$kind" "$work/$file"
            before=$(journal_size)
            read -r -a argv <<<"$words"
            argv=("${argv[@]//WORK/$work}")
            argv=("${argv[@]//FILE/$work/$file}")
            dir=$work limited "$want" "${message//FILE/$work/$file}" "${argv[@]}"
            release "$work/$file"
            ! journal_since "$before" | grep -qE 'cmd=(WRITE_NV|WRITE_VPARMS|UPDATE_CFG|DOWN_LOAD)' ||
                fail "$kind $file: written to the adapter"
        done <<'TABLE'
dir zero|4|Error opening FILE!|script.scr|@FILE
dir|4|Unable to open logfile log.txt|log.txt|@WORK/logfile.scr
zero|0|Command completed, NO Error|log.txt|@WORK/logfile.scr
fifo dir zero|0|Open Log File Error|tolvanelog.txt|@WORK/plain.scr
dir zero|4|ERROR: Can't open specified file|in.vpd|writevpd n=1 c=FILE
dir zero|4|RestoreWWN: Open File error|in.bin|restorewwn n=2 c=FILE
dir zero|4|ReadAndSaveWWN: Open File error|out.bin|savewwn n=2 c=FILE
dir zero|4|ERROR: Can't open specified file|out.vpd|savevpd n=2 i=FILE
TABLE
    done
    # A file the user names may be a FIFO, as for any tool: the command waits for the other end (here
    # already waiting to open it, for 30 seconds at most) and reads or writes it once. And a pipe: a
    # script on standard input runs whole, its repeat line included.
    run 0 savewwn n=2 c="$work/wwn.bin"
    "$mkimage" vpd --id-string "ZQ-PIPED" --kw PN=PN1 -o "$work/piped.vpd" || fail "mkimage"
    mkfifo "$work/peer" || fail "mkfifo"
    timeout 30 cp "$work/plain.scr" "$work/peer" &
    dir=$work limited 0 "tolvane 12.0.1280.5 released on August 7, 2017" @"$work/peer"
    wait
    printf 'logfile l=peer\nversion\n' >"$work/tofifo.scr"
    timeout 30 cp "$work/peer" "$work/peer.out" &
    dir=$work limited 0 "Command completed, NO Error" @"$work/tofifo.scr"
    wait
    grep -qF "tolvane 12.0.1280.5 released on August 7, 2017" "$work/peer.out" || fail "the log FIFO got nothing"
    timeout 30 cp "$work/wwn.bin" "$work/peer" &
    dir=$work limited 0 "restoreWWN on Adapter 2 Completed" restorewwn n=2 c="$work/peer"
    wait
    timeout 30 cp "$work/peer" "$work/peer.wwn" &
    dir=$work limited 0 "Command completed, NO Error" savewwn n=2 c="$work/peer"
    wait
    cmp -s "$work/peer.wwn" "$work/wwn.bin" || fail "SAVEWWN into a FIFO did not write the names"
    timeout 30 cp "$work/piped.vpd" "$work/peer" &
    dir=$work limited 0 "Command completed, NO Error" writevpd n=1 c="$work/peer"
    wait
    printf 'version\nrepeat r=1\n' | { input=/dev/stdin dir=$work limited 0 "End of Repeating 1 times" @/dev/stdin &&
        [ "$(grep -c '^Command: version$' <<<"$out")" -eq 2 ]; } || fail "a piped script did not run twice"
    cat "$work/wwn.bin" | { input=/dev/stdin dir=$work limited 0 "restoreWWN on Adapter 2 Completed" \
        restorewwn n=2 c=/dev/stdin; } || exit 1
    # A script whose read fails is not a script that ended: /proc/self/mem opens as a regular file and
    # its first read fails.
    dir=$work limited 4 "Error reading /proc/self/mem!" @/proc/self/mem
    # A script log that cannot take what is written: the script goes on with the console back on (no
    # line is lost with the screen off), the reason is on standard error, and the run is a failure.
    printf 'screendisplay o=0\nlogfile l=/dev/full\nlistwwn n=2\n' >"$work/full.scr"
    dir=$work limited 4 "Unable to write logfile: No space left on device" @"$work/full.scr"
    has "Command: listwwn n=2"; has "  Factory IEEE: 10000000 C9123456 "
    [ "$(grep -c "Command completed, NO Error" <<<"$out")" -eq 2 ] || fail "not every completion line shown"
    # rm.conf beside the program is read only where the debug log is; as a FIFO, a directory or a link
    # to /dev/zero it is no settings file, and the command runs.
    mkdir -p "$work/bin" && cp "$tolvane" "$work/bin/tolvane" && : >"$work/bin/vnydbg.log" || fail "program copy"
    for kind in fifo dir zero; do
        odd "$kind" "$work/bin/rm.conf"
        tolvane=$work/bin/tolvane dir=$work limited 0 "Command completed, NO Error" version
        release "$work/bin/rm.conf"
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
exit 0

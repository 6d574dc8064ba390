#!/bin/bash
# tolvane end-to-end cases of the attribute listing, revision, download and reset commands.
# Usage: commands.sh NAME TOLVANE MKIMAGE GOLDEN_DIR; runs inside the simulated server named by the
# test (SIMHOST_STATE is its state directory). Discovery's own messages come before the command
# echo; the golden files hold the output from the echo line on.
set -u
name=$1
tolvane=$2
mkimage=$3
golden=$4
state=${SIMHOST_STATE:?not inside the simulated server}
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
count() {
    grep -c -- "$1" <<<"$2"
}
# flashed VERSION [CONTROLLER]: the firmware version on flash that the management library's
# stand-in keeps for the controller (Strandcore0 unless named).
flashed() {
    kova_has "${2:-Strandcore0}/FirmwareVersionOnFlash" "$1"
}

# nvlog_reset_fails ADAPTER: READNVLOG on adapter 1 whose reset back into service fails shows the
# log and answers 14, and the port is out of service as it says; the next reset brings it back.
nvlog_reset_fails() {
    faults 'attr issue_reset errno=EIO count=*'
    run 14 readnvlog n=1; has "Non-Volatile Event Log on Adapter 1:"; has "displayNvLog: Reset HBA Error"
    hasnt "NO Error"
    grep -q '^port\.stopped = 1' "$state/adapters/$1/state" || fail "the port is not reported as it is"
    faults
    run 0 reset n=1
    ! grep -q '^port\.stopped' "$state/adapters/$1/state" || fail "the reset left the port stopped"
}

case $name in
attr_demo)
    run 0 listattr /c; same_as listattr_demo.txt
    # grellan reads one record per "HBA" key; NIC and iSCSI functions carry their MAC, the SLI-4
    # boards their BIOS line.
    [ "$(count '^HBA  ' "$out")" -eq 12 ] || fail "not 12 records"
    [ "$(count '^Permanent Mac' "$out")" -eq 8 ] || fail "not 8 MAC lines"
    [ "$(count '^BIOS Version' "$out")" -eq 4 ] || fail "not 4 BIOS lines"
    run 0 listfw; same_as listfw_demo.txt
    run 0 LISTATTR extra words; has "HBA                  : 12"
    ;;
rev_demo)
    run 0 listrev n=1; same_as listrev_sli4.txt
    run 71 listrev n=5; has "Command not supported on Adapter Number: 5"
    run 1 listrev n=13; has "Invalid Adapter Number: 13"
    ;;
fcoe_sli3)
    # FCoE functions on SLI-3 firmware (fc.srv): revisions in the older READ_REV layout, FCoE records
    # with the ports' names from region 16, no boot code though "boot" names some in its wakeup
    # parameters (an FCoE board does not read them).
    run 0 listrev n=1; same_as listrev_sli3_boot.txt
    run 0 listrev n=2; same_as listrev_sli3_plain.txt
    run 0 listattr; same_as listattr_fcoe_sli3.txt
    # A board whose READ_REV fails: the substitute version, the listing goes on, code 29.
    echo 'mbox READ_REV host=1 count=*' 'status=5' > "$state/faults"
    run 29 listattr
    has "FW Version           : XX0.00A0"
    has "HBA                  : 2"
    run 29 listrev n=2; has "Read Rev fails"
    : > "$state/faults"
    ;;
reset)
    before=$(stat -c %s "$state/journal")
    run 0 reset n=1; has "Reset Adapter 1 Completed"
    [ "$(journal_since "$before" | grep -c 'attr=issue_reset')" -eq 1 ] || fail "one reset expected"
    run 0 reset n=all; has "Reset Adapter 1 Completed"; has "Reset Adapter 4 Completed"
    # n=all stops at the first failure: the fourth board is never reset.
    echo 'attr issue_reset skip=2 errno=EIO' > "$state/faults"
    before=$(stat -c %s "$state/journal")
    run 14 reset n=all
    has "Reset Adapter 2 Completed"; has "Reset Adapter 3 failed"; hasnt "Reset Adapter 4"
    [ "$(journal_since "$before" | grep -c 'attr=issue_reset')" -eq 3 ] || fail "three resets expected"
    echo 'attr issue_reset errno=EIO' > "$state/faults"
    run 14 reset n=2; has "Reset Adapter 2 failed Status 1"
    : > "$state/faults"
    run 71 reset n=7; has "Command not supported on Adapter Number: 7"
    run 57 reset n=All
    ;;
download_cna)
    img=/tmp/fw.ufi
    next=/tmp/next.ufi
    "$mkimage" ufi --generation 3 --build "3 10.6.144.21" --asic-rev 16 -o "$img" || fail "mkimage"
    "$mkimage" ufi --generation 3 --build "3 10.7.0.1" --asic-rev 16 -o "$next" || fail "mkimage"
    # The flash upgrade answers, in order: done and reboot needed, then (without writing) the
    # special release, an invalid and a missing signature; then it succeeds.
    run 80 download n=1 i=$img; same_as download_reboot.txt
    flashed 10.6.144.21
    run 0 listattr; has "FW Version           : 10.6.144.21"
    run 87 download n=1 i=$next; same_as download_twice.txt
    run 90 download n=1 i=$next; same_as download_badsig.txt
    run 89 download n=1 i=$next; same_as download_nosig.txt
    flashed 10.6.144.21
    run 0 listattr; has "FW Version           : 10.6.144.21"
    run 80 download n=1 i=$next; has "Command completed, NO Error"
    has "Download successfully completed. Please reboot the system to activate new firmware."
    run 0 listattr; has "FW Version           : 10.7.0.1"
    flashed 10.7.0.1
    # A missing file and a refused image change nothing.
    "$mkimage" ufi --generation 3 --build "3 10.9.9.9" --asic-rev 16 --corrupt short -o /tmp/bad.ufi || fail "mkimage"
    run 7 download n=1 i=/tmp/bad.ufi; has "Download failed on adapter 1 Stat 0000008D"
    run 7 download n=1 i=/tmp/missing.ufi; has "Download failed on adapter 1 Stat 0000008D"
    # A FIFO, a directory or a link to /dev/zero is an image that cannot be read, found at once.
    for kind in fifo dir zero; do
        odd "$kind" /tmp/odd.ufi
        limited 7 "Download failed on adapter 1 Stat 0000008D" download n=1 i=/tmp/odd.ufi
        release /tmp/odd.ufi
    done
    "$mkimage" ufi --generation 4 --build "4 12.0.1.1" -o /tmp/gen4.ufi || fail "mkimage"
    run 7 download n=1 i=/tmp/gen4.ufi; hasnt "NO Error"
    run 0 listattr; has "FW Version           : 10.7.0.1"
    # Parameter refusals.
    run 1 download n=2 i=$img; has "Invalid Adapter Number: 2"
    run 55 download n=1 i=; has "No Input Parameters"
    run 27 download n=1; has "download syntax error"
    # The model download (Fibre Channel ports only) finds no adapter of that name.
    run 6 download a=NOSUCHMODEL i=$img; has "Invalid Adapter Name"
    # An n= word after the model word cancels the model download.
    run 80 download a=NOSUCHMODEL n=1 i=$next; has "Command completed, NO Error"
    ;;
download_fcoe)
    # The demo's FCoE boards are paired with their controllers: a download to one goes through its
    # controller's flash upgrade, with images made as the demo package makes them.
    quillet=/tmp/quillet.ufi pellan=/tmp/pellan.ufi
    "$mkimage" ufi --generation 3 --build "3 10.2.420.6" --vendor 0x10DF --device 0x0710 \
        --sub-vendor 0x10DF --sub-device 0xE70E --asic-rev 0x10 -o "$quillet" || fail "mkimage"
    "$mkimage" ufi --generation 4 --build "4 10.0.850.12" --vendor 0x10DF --device 0x0720 \
        --sub-vendor 0x10DF --sub-device 0xE72E --asic-rev 0x10 -o "$pellan" || fail "mkimage"
    # The other controller's image is refused by the checks, before the management library.
    run 7 download n=1 i=$pellan; has "Download failed on adapter 1 Stat 00000046"
    ! grep -q FirmwareVersionOnFlash "$state/kova/state" 2>/dev/null || fail "a refused image was flashed"
    run 80 download n=1 i=$quillet
    has "DownloadCNAImage rmStatus 0 cluStatus 0"
    has "Download successfully completed. Please reboot the system to activate new firmware."
    has "Command completed, NO Error"
    flashed 10.2.420.6 Strandcore0
    ! grep -q "Strandcore1/FirmwareVersionOnFlash" "$state/kova/state" || fail "cna2's controller flashed"
    # cna2's first FCoE port (after cna1's two) goes through cna2's controller.
    run 80 download n=3 i=$pellan; has "Command completed, NO Error"
    flashed 10.0.850.12 Strandcore1
    flashed 10.2.420.6 Strandcore0
    ;;
download_unread_revision)
    # Images for an older ASIC revision than the controllers have (0x10): the revision checks refuse
    # them. When discovery could not read the revision (the configuration dump of the controller's
    # first NIC function failed, or answered short), the download is refused as well, on every
    # function of that controller, with nothing written: zeros are no revision, and would pass.
    quillet=/tmp/quillet.ufi pellan=/tmp/pellan.ufi
    "$mkimage" ufi --generation 3 --build "3 10.2.420.6" --vendor 0x10DF --device 0x0710 \
        --sub-vendor 0x10DF --sub-device 0xE70E --asic-rev 0x0F -o "$quillet" || fail "mkimage"
    "$mkimage" ufi --generation 4 --build "4 10.0.850.12" --vendor 0x10DF --device 0x0720 \
        --sub-vendor 0x10DF --sub-device 0xE72E --asic-rev 0x0F -o "$pellan" || fail "mkimage"
    for n in 5 6 7 8 9 10 11 12; do
        if [ "$n" -le 8 ]; then controller=Strandcore0 image=$quillet; else controller=Strandcore1 image=$pellan; fi
        dump="$controller/NICPhysicalHBA0/PCI/DumpNICPCIConfigRegion"
        for rule in "$dump count=* 1" "$dump skip=2 count=* 0 0 10 df"; do
            kova_faults "$rule"
            run 7 download n=$n i="$image"
            has "DownloadCNAImage rmStatus 1 cluStatus 64"; has "Download failed on adapter $n Stat 00000040"
            hasnt "NO Error"
        done
        kova_faults
        run 7 download n=$n i="$image"; has "Download failed on adapter $n Stat 00000046"
    done
    ! grep -q FirmwareVersionOnFlash "$state/kova/state" 2>/dev/null || fail "a refused image was flashed"
    # Ids of the function that discovery could not read are no ids either: the image is checked
    # against none of them, and the download is refused with nothing written.
    "$mkimage" ufi --generation 3 --build "3 10.2.420.6" --vendor 0x10DF --device 0x0710 \
        --sub-vendor 0x10DF --sub-device 0xE70E --asic-rev 0x10 -o "$quillet" || fail "mkimage"
    for id in DeviceID VendorID SubsysDeviceID SubsysVendorID; do
        kova_faults "Strandcore0/iSCSIPhysicalHBA0/PCI/$id count=* 1"
        run 7 download n=5 i="$quillet"
        has "DownloadCNAImage rmStatus 1 cluStatus 64"; hasnt "NO Error"
    done
    ! grep -q FirmwareVersionOnFlash "$state/kova/state" 2>/dev/null || fail "a refused image was flashed"
    kova_faults
    run 80 download n=5 i="$quillet"; has "DownloadCNAImage rmStatus 0 cluStatus 0"
    ;;
one_controller)
    # A converged controller is one device whichever function asks: its FCoE port (by mailbox) and
    # its NIC function (through the management library) report the same firmware versions and keep
    # one FFV name, and its factory reset returns every function's boot configuration and names.
    pellan=/tmp/pellan.ufi
    "$mkimage" ufi --generation 4 --build "4 10.0.850.12" --vendor 0x10DF --device 0x0720 \
        --sub-vendor 0x10DF --sub-device 0xE72E --asic-rev 0x10 -o "$pellan" || fail "mkimage"
    run 80 download n=3 i=$pellan
    # New firmware on flash, not yet running: no function takes an FFV name.
    for n in 3 11; do
        run 82 writeffv n=$n i=12.0.345
        has "ActiveFirmware = 10.0.803.9"; has "FwOnFlash      = 10.0.850.12"; has "ActiveFirmware != FwOnFlash"
    done
    # The reset that stands for the reboot runs what flash holds, on every function.
    run 0 reset n=3
    for n in 3 11; do
        run 0 writeffv n=$n i=$((n + 10)).0.345; has "ActiveFirmware = 10.0.850.12"; has "FwOnFlash      = 10.0.850.12"
    done
    run 0 listffv n=4; has "FFV = 21.0.345"
    run 0 listffv n=9; has "FFV = 21.0.345"
    # A boot device and an FFV name, then the controller's factory reset and the reset that stands
    # for the reboot: both are the description's again.
    run 0 setbootdevice n=3 l=5 t=1 w0=10000000 w1=c9abcdef
    run 0 readbootdevice n=3; has "Boot Device LUN: 5"
    run 0 scriptvwwpn n=4 w0=10000000 w1=c9000004
    run 80 factorydefaults n=3
    run 0 reset n=4
    run 0 readbootdevice n=3
    has "Boot Device WWN: 00000000   00000000"; has "Boot Device LUN: 0"; has "Current State: Disabled"
    run 81 listffv n=3; has "pSubRsp->ffv              = ZQE-7202"
    run 81 listffv n=11; has "Invalid data in FFV"
    grep -qE '^(vwwpn|ffv_name)' "$state/adapters/cna2/state" && fail "names kept over the factory reset"
    run 0 listwwn n=4; hasnt "C9000004"
    ;;
display_demo)
    # The summary lines and attribute records of every kind of entry the demo server has (converged
    # FCoE boards, iSCSI and NIC functions with their controllers' properties).
    run 0 listhba; same_as listhba_demo.txt
    run 0 LISTHBAS
    [ "$(tail -n +2 <<<"$out")" = "$(tail -n +2 "$golden/listhba_demo.txt")" ] || fail "listhbas differs from listhba"
    run 0 hbaattr; same_as hbaattr_demo.txt
    all=$(tail -n +2 <<<"$out")
    run 0 hbaattr n=all
    [ "$(tail -n +2 <<<"$out")" = "$all" ] || fail "hbaattr n=all differs from hbaattr"
    # One entry is its record of the full listing.
    run 0 hbaattr n=7
    record=$(sed -n '/^HBA  *: 7$/,/^$/p' <<<"$all")
    [ "$(sed -n '2,/^$/p' <<<"$out")" = "$record" ] || fail "hbaattr n=7 is not record 7"
    # The configuration header of a board from sysfs, and of the controller's first NIC and iSCSI
    # function from the management library (whichever function of the kind the number names).
    run 0 pcidata n=1; same_as pcidata_demo_fcoe.txt
    run 0 pcidataext n=1; [ "$(tail -n +2 <<<"$out")" = "$(tail -n +2 "$golden/pcidata_demo_fcoe.txt")" ] ||
        fail "pcidataext differs from pcidata"
    run 0 pcidata n=7; same_as pcidata_demo_nic.txt
    run 0 pcidata n=8; [ "$(tail -n +2 <<<"$out")" = "$(tail -n +2 "$golden/pcidata_demo_nic.txt")" ] ||
        fail "pcidata n=8 is not the first NIC function's header"
    run 0 pcidata n=6; same_as pcidata_demo_iscsi.txt
    # Without the management library only the boards are listed. LISTHBA takes no second word, not
    # even a switch.
    run 0 hbaattr /nokova; [ "$(count '^HBA ' "$out")" -eq 4 ] || fail "hbaattr /nokova lists converged entries"
    run 27 listhba /nokova; has "listhba syntax error"
    ;;
display_fc)
    # The FC-driver fixture: two single-port boards on SLI-3 firmware, no management library.
    run 0 listhba; same_as listhba_fc.txt
    run 0 hbaattr; same_as hbaattr_fc.txt
    run 0 pcidata n=1; same_as pcidata_fc.txt
    # A board whose READ_REV fails keeps its line; the listing goes on and ends with 29.
    echo 'mbox READ_REV host=0 count=*' 'status=5' > "$state/faults"
    run 29 listhba
    has "HBA 1: FCoE 10000000 C9000201 QB:0 !!!! ReadRev error !!!!    devID:704 Bus:6 Dev:0 Func:0 CVe10100"
    has "HBA 2: FCoE 10000000 C9000202 QB:0 Functional FW: 2.72.0.1 devID:704 Bus:7 Dev:0 Func:0 CVe10100"
    : > "$state/faults"
    ;;
nvlog)
    # The log of the description in pieces of 120, 120 and 10 bytes, the adapter restarted without
    # its port first and reset back into service last.
    before=$(stat -c %s "$state/journal")
    run 0 readnvlog n=1; same_as readnvlog_fc.txt
    j=$(journal_since "$before")
    [ "$(grep -c 'cmd=READ_NV_LOG' <<<"$j")" -eq 3 ] || fail "three reads expected"
    grep -q 'cmd=READ_NV_LOG code=58 offset=240 length=10 ' <<<"$j" || fail "last piece not 10 bytes at 240"
    [ "$(grep -n 'cmd=RESTART' <<<"$j" | cut -d: -f1)" -lt "$(grep -n 'cmd=READ_NV_LOG' <<<"$j" | head -1 | cut -d: -f1)" ] ||
        fail "read before the restart"
    [ "$(tail -n1 <<<"$j" | grep -c 'attr=issue_reset value="selective"')" -eq 1 ] || fail "no reset at the end"
    # An absurd size: no more than the 4096 bytes a read addresses (35 reads), then the reset.
    before=$(stat -c %s "$state/journal")
    run 0 readnvlog n=2
    has "Only the first 4096 bytes of the log can be read"
    has "16 bytes at offset 4080:"
    has "e0020001   00000001   00000002   00000003   00000004"
    j=$(journal_since "$before")
    [ "$(grep -c 'cmd=READ_NV_LOG' <<<"$j")" -eq 35 ] || fail "35 reads expected"
    [ "$(tail -n1 <<<"$j" | grep -c 'attr=issue_reset')" -eq 1 ] || fail "no reset after the capped read"
    # A failed read stops the reading and still puts the adapter back into service.
    echo 'mbox READ_NV_LOG skip=1 status=5' > "$state/faults"
    before=$(stat -c %s "$state/journal")
    run 54 readnvlog n=1; has "120 bytes at offset 0:"; has "Cannot READ Event Log"; hasnt "at offset 120"
    [ "$(journal_since "$before" | tail -n1 | grep -c 'attr=issue_reset')" -eq 1 ] || fail "no reset after a failed read"
    # No log status: nothing else happens. A restart that fails: no read, no reset.
    echo 'mbox READ_EVENT_LOG_STATUS status=5' > "$state/faults"
    before=$(stat -c %s "$state/journal")
    run 53 readnvlog n=1; has "No Event Log Available"
    journal_since "$before" | grep -q 'cmd=RESTART' && fail "restarted without a log"
    echo 'mbox RESTART status=5' > "$state/faults"
    before=$(stat -c %s "$state/journal")
    run 47 readnvlog n=1; has "displayNvLog: Restart HBA Error"
    journal_since "$before" | grep -q 'cmd=READ_NV_LOG' && fail "read after a failed restart"
    nvlog_reset_fails boot
    ;;
nvlog_demo)
    # An SLI-4 port: restarted without its port through the library's SLI-4 mailbox call, its log
    # read and shown, the port reset back into service.
    before=$(journal_size)
    run 0 readnvlog n=1
    has "Non-Volatile Event Log on Adapter 1:"; has "40 bytes at offset 0:"
    has "e0010001   5a000111   00000100   c9000201   ffff0001"
    has "e0010002   5a000222   00000200   c9000201   ffff0002"
    j=$(journal_since "$before")
    grep -q 'cmd=RESTART code=26 status=0x0 result=0' <<<"$j" || fail "no restart"
    [ "$(grep -c 'cmd=READ_NV_LOG' <<<"$j")" -eq 1 ] || fail "one read expected"
    tail -n1 <<<"$j" | grep -q 'attr=issue_reset value="selective"' || fail "no reset at the end"
    # Each step that fails once the port is out of service still leaves it back in service: the
    # last request is the reset, the board is online, the port not stopped, and listattr unchanged.
    "$tolvane" listattr >"$state/listattr.before" 2>&1
    while IFS='|' read -r want message rule; do
        faults "$rule"
        before=$(journal_size)
        run "$want" readnvlog n=1; has "$message"
        j=$(journal_since "$before")
        tail -n1 <<<"$j" | grep -q 'attr=issue_reset value="selective"' || fail "$rule: not put back into service"
        faults
        ! grep -qE '^(port\.stopped = 1|board_mode\.0 = error)' "$state/adapters/cna1/state" || fail "$rule: port left out of service"
        "$tolvane" listattr 2>&1 | diff "$state/listattr.before" - >&2 || fail "$rule: listattr changed"
    done <<'TABLE'
47|displayNvLog: Restart HBA Error|attr board_mode skip=1 errno=EIO
47|displayNvLog: Restart HBA Error|mbox RESTART status=5
54|Cannot READ Event Log|mbox READ_NV_LOG status=5
TABLE
    nvlog_reset_fails cna1
    ;;
refusals)
    # Every syntax error and refusal of LISTHBA, LISTHBAS, HBAATTR, PCIDATA, PCIDATAEXT and
    # READNVLOG: exit status, message line, and the command never reaches an adapter.
    while IFS='|' read -r want message words; do
        before=$(stat -c %s "$state/journal")
        # shellcheck disable=SC2086
        run "$want" $words
        has "$message"
        journal_since "$before" | grep -qE 'READ_EVENT_LOG_STATUS|READ_NV_LOG|RESTART' && fail "$words reached the adapter"
    done <<'TABLE'
27|listhba syntax error|listhba x y
27|listhba syntax error|listhba x
27|listhba syntax error|LISTHBAS n=1 x
27|hbaattr syntax error|hbaattr n=1 x
57|Non-Numeric Input|hbaattr n=x
57|Non-Numeric Input|hbaattr n=All
1|Invalid Adapter Number: 13|hbaattr n=13
1|Invalid Adapter Number: 0|hbaattr n=0
50|Incorrect Input Symbols|pcidata
50|Incorrect Input Symbols|pcidataext x n=1
35|Command does not support All Adapters option|pcidata n=all
57|Non-Numeric Input|pcidataext n=1x
1|Invalid Adapter Number: 13|pcidata n=13
1|Invalid Adapter Number: 257|pcidata n=257
27|readNVlog syntax error|readnvlog
35|Command does not support All Adapters option|readnvlog n=ALL
57|Non-Numeric Input|readnvlog n=
50|Incorrect Input Symbols|readnvlog x n=1
1|Invalid Adapter Number: 5|readnvlog n=5
1|Invalid Adapter Number: 13|readnvlog n=13
TABLE
    ;;
*)
    fail "unknown case"
    ;;
esac
exit 0

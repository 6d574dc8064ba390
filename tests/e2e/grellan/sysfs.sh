#!/bin/bash
# End-to-end cases of grellan's kernel-interface path on the demo server: the real grellan and
# tolvane in a kit directory, the server's lsmod, ethtool, ip and NIC flash files, and the libkova
# stand-in behind them, so the versions the kernel path reports and flashes are the controllers'.
#
# Usage: sysfs.sh NAME SOURCE_DIR BUILD_DIR WORK_DIR
#   NAME       query | update | flash_file | refused | xml_names
#   WORK_DIR   emptied and used for the kit, the server state and outputs (not under /tmp: the
#              server's /tmp is private)
set -u
name=$1 src=$2 build=$3 work=$4
simhost=$build/sim/simhost/simhost mkimage=$build/sim/images/mkimage
golden=$src/tests/e2e/grellan/golden
fail() { echo "FAIL [$name]: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work/kit/firmware" || fail "cannot create $work"
kit=$work/kit state=$work/state server=$src/sim/servers/demo.srv
cp "$build/grellan/grellan" "$build/tolvane/tolvane" "$kit/" || fail "no grellan or tolvane: build first"

old1=10.2.370.15 old2=10.0.803.9 new1=10.2.420.6 new2=10.0.850.12
# One image per controller: cna1 takes generation-3 images, cna2 generation 4; both are of the
# revised ASIC (PCI revision 0x10). On this path the first controller's NIC functions carry the
# suffix of its iSCSI functions, the second's (whose iSCSI device id the path does not list) that
# of its FCoE functions.
"$mkimage" ufi --generation 3 --build "3 $new1" --asic-rev 0x10 -o "$kit/firmware/q-$new1.ufi" &&
"$mkimage" ufi --generation 4 --build "4 $new2" --asic-rev 0x10 -o "$kit/firmware/p-$new2.ufi" &&
"$mkimage" ufi --generation 4 --build "4 11.0.1.1" --asic-rev 0x10 -o "$kit/firmware/g4.ufi" ||
    fail "images not made"
matrix() { printf '/ model, firmware file\n%s\n' "$@" > "$kit/fwmatrix.txt"; }
matrix "CVe11100-iSCSI  q-$new1.ufi" "CVe14100-FCoE  p-$new2.ufi"

# grellan ARGS...: runs the kit's grellan inside the server; output in $out, exit status in $rc.
grellan() {
    out=$("$simhost" run --server "$server" --state "$state" -- env -C "$kit" ./grellan "$@" 2>&1)
    rc=$?
}
expect_rc() {
    [ "$rc" -eq "$1" ] || { printf '%s\n' "$out" >&2; fail "$2: exit status $rc, expected $1"; }
}
has() { grep -qxF -- "$1" <<<"$2" || { printf '%s\n' "$2" >&2; fail "no line '$1'"; }; }
count() { grep -cF -- "$1" <<<"$2"; }
# The query lines only (an update run prints dates and progress around its result lines).
queries() { grep '^HBA=' <<<"$out"; }
flashes() { grep -o 'req=nic-flash dev=[a-z0-9]* image="[^"]*" result=[0-9]*' "$state/journal"; }
show() { "$simhost" show --state "$state" || fail "simhost show failed"; }

case $name in
query)
    grellan /sysfs /q
    expect_rc 0 "/sysfs /q"
    diff -u "$golden/sysfs_query.txt" <(printf '%s\n' "$out") >&2 || fail "output differs from sysfs_query.txt"
    # The kernel's view and the utility's agree on every NIC function.
    grellan /q
    expect_rc 0 "/q"
    for mac in 00:90:FA:5A:00:10 00:90:FA:5A:00:11; do
        has "HBA=CVe11100-iSCSI, Port Type=NIC, MAC=$mac, PCI ID=0710, VID=10DF, SSID=E70E, SVID=10DF, Firmware=$old1, Boot Code=$old1" "$out"
    done
    [ -z "$(flashes)" ] || fail "a query flashed"
    ;;

update)
    grellan /sysfs /update
    expect_rc 0 "/sysfs /update"
    [ "$(count "New=$new1, Old=$old1, Status=Success" "$out")" -eq 2 ] || fail "not 2 results for cna1: $out"
    [ "$(count "New=$new2, Old=$old2, Status=Success" "$out")" -eq 2 ] || fail "not 2 results for cna2: $out"
    has "grellan: All required updates succeeded - Return Code=0" "$out"
    has "Please reboot system to activate new firmware." "$out"
    # One ethtool flash per controller, through its first NIC interface (both were up).
    [ "$(flashes)" = "req=nic-flash dev=eth2 image=\"q-$new1.ufi\" result=0
req=nic-flash dev=eth4 image=\"p-$new2.ufi\" result=0" ] || fail "flashes: $(flashes)"
    grep -q "prog=ip " "$state/journal" && fail "an interface that was up was brought down"
    st=$(show)
    has "  Strandcore0/FirmwareVersionOnFlash = $new1" "$st"
    has "  Strandcore1/FirmwareVersionOnFlash = $new2" "$st"
    # The inventory after it, through the kernel and through the utility.
    grellan /sysfs /q
    expect_rc 0 "/sysfs /q after the update"
    [ "$(queries | grep -c "Firmware=$new1, Boot Code=0.0.0.0$")" -eq 2 ] || fail "after: $out"
    [ "$(queries | grep -c "Firmware=$new2, Boot Code=0.0.0.0$")" -eq 2 ] || fail "after: $out"
    grellan /q
    [ "$(queries | grep -c "Port Type=NIC, .*Firmware=$new1")" -eq 2 ] || fail "utility after: $out"
    # Nothing newer to offer: a second update flashes nothing.
    grellan /sysfs /update
    [ "$(flashes | wc -l)" -eq 2 ] || fail "flashed again: $(flashes)"
    ;;

flash_file)
    # An ethtool without flashing: the NIC driver's flash_fw file serves, and an interface that
    # was down is brought up for the flash and down again.
    server=$work/noflash.srv
    sed 's/^fast_sleep = yes$/&\nethtool_flash = no/' "$src/sim/servers/demo.srv" > "$server" || fail "no server"
    grep -q '^ethtool_flash = no$' "$server" || fail "server not changed"
    matrix "CVe14100-FCoE  p-$new2.ufi"
    "$simhost" run --server "$server" --state "$state" -- ip link set dev eth4 down || fail "ip link set"
    grellan /sysfs /update
    expect_rc 0 "/sysfs /update through flash_fw"
    [ "$(flashes)" = "req=nic-flash dev=eth4 image=\"p-$new2.ufi\" result=0" ] || fail "flashes: $(flashes)"
    grep -q "prog=grellan req=nic-flash dev=eth4" "$state/journal" || fail "not flashed through the flash file"
    [ "$(grep -o 'req=link dev=eth4 state=[a-z]*' "$state/journal" | tr '\n' ' ')" = \
      "req=link dev=eth4 state=down req=link dev=eth4 state=up req=link dev=eth4 state=down " ] ||
        fail "interface states: $(grep 'req=link' "$state/journal")"
    has "  Strandcore1/FirmwareVersionOnFlash = $new2" "$(show)"
    ;;

refused)
    # The first controller takes no generation-4 image: its driver refuses the flash.
    matrix "CVe11100-iSCSI  g4.ufi"
    grellan /sysfs /update
    expect_rc 2 "/sysfs /update of a refused image"
    [ "$(count "Image=g4.ufi, New=11.0.1.1, Old=$old1, Status=Error" "$out")" -eq 2 ] || fail "results: $out"
    [ "$(flashes)" = "req=nic-flash dev=eth2 image=\"g4.ufi\" result=22" ] || fail "flashes: $(flashes)"
    show | grep -q FirmwareVersionOnFlash && fail "a refused image changed a controller"
    ;;

xml_names)
    # Linux allows '<', '>' and '&' in interface names. With /xml the report on standard output is
    # one well-formed document whatever the names hold; what the run says beside it (the interfaces
    # left up) goes to standard error. Each controller flashes through its first NIC interface,
    # here one whose name holds '&'.
    server=$work/names.srv
    # The names of the functions and of the controllers' NIC groups both change.
    sed -e 's/^\(netdev\|IfName\) = eth\([23]\)$/\1 = eth\&\2</' -e 's/^\(netdev\|IfName\) = eth4$/\1 = eth\&4>/' \
        "$src/sim/servers/demo.srv" > "$server" || fail "no server"
    [ "$(grep -cxE '(netdev|IfName) = eth&(2<|3<|4>)' "$server")" -eq 6 ] || fail "server not changed"
    xml() {  # grellan ARGS...: standard output in $work/out.xml, standard error in $err
        "$simhost" run --server "$server" --state "$state" -- env -C "$kit" ./grellan "$@" \
            > "$work/out.xml" 2> "$work/err.txt"
        rc=$? out=$(cat "$work/out.xml" "$work/err.txt") err=$(cat "$work/err.txt")
    }
    parses() {  # the whole of standard output is one document with root $1; xpath $2 gives $3
        xmllint --noout "$work/out.xml" || { cat "$work/out.xml" >&2; fail "$1: not well-formed"; }
        got=$(xmllint --xpath "$2" "$work/out.xml") || fail "$1: no $2"
        [ "$got" = "$3" ] || { cat "$work/out.xml" >&2; fail "$1: $2 is '$got', expected '$3'"; }
    }
    xml /sysfs /q /xml
    expect_rc 0 "/sysfs /q /xml"
    parses Inventory 'count(/Inventory/Device[@portType="NIC"])' 4
    xml /sysfs /update /xml
    expect_rc 0 "/sysfs /update /xml"
    parses Execution 'count(/Execution/Device/Application/DownloadStatus[@status="1"])' 4
    parses Execution 'string(/Execution/RebootRequired)' 1
    flashed=$(grep -o 'req=nic-flash dev=[^ ]* image="[^"]*" result=0 ' "$state/journal")
    [ "$(grep -c '^req=nic-flash dev=eth&[234][<>] ' <<<"$flashed")" -eq 2 ] ||
        fail "flashes: $(grep nic-flash "$state/journal")"
    for dev in $(sed 's/^req=nic-flash dev=\([^ ]*\) .*/\1/' <<<"$flashed"); do
        has "Skipping bringUpNicInterface. $dev is UP." "$err"
        has "Skipping bringDownNicInterface. $dev was originally UP." "$err"
    done
    ;;

*)
    fail "unknown case"
    ;;
esac
echo "PASS [$name]"

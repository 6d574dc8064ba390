#!/bin/bash
# grellan update runs on the demo server while the management library's stand-in cannot read one value
# of a converged function or controller: a value not read never groups a function, keys an image or
# is compared as an installed version. One row per value; each row starts from a fresh server state
# and states the exit code, the version the first controller holds after it and a line of the output.
#
# Usage: unread.sh SOURCE_DIR BUILD_DIR WORK_DIR
#   WORK_DIR   emptied and used for the kit, the server state and outputs (not under /tmp: the
#              server's /tmp is private)
set -u
src=$1 build=$2 work=$3
simhost=$build/sim/simhost/simhost mkimage=$build/sim/images/mkimage
# A row's failure is reported and the table goes on; the script fails at its end.
failed=0
fail() { echo "FAIL [$row]: $*" >&2; failed=1; return 1; }
die() { echo "FAIL: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p -- "$work/kit/firmware" || die "cannot create $work"
kit=$work/kit state=$work/state server=$src/sim/servers/demo.srv
cp "$build/grellan/grellan" "$build/tolvane/tolvane" "$kit/" || die "no grellan or tolvane: build first"

old1=10.2.370.15
# cna1 (Quillet, generation 3): one image for its iSCSI personality, another for its NIC one, and one
# older than what it holds; cna2 (Pellan, generation 4): a newer and an older one.
image() { # FILE GENERATION DEVICE SUBDEVICE VERSION
    "$mkimage" ufi --generation "$2" --build "$2 $5" --vendor 0x10DF --device "$3" --sub-vendor 0x10DF \
        --sub-device "$4" --asic-rev 0x10 -o "$kit/firmware/$1" || die "image $1 not made"
}
image iscsi1.ufi 3 0x0710 0xE70E 10.2.420.6
image nic1.ufi 3 0x0710 0xE70E 10.2.499.1
image older1.ufi 3 0x0710 0xE70E 10.2.300.1
image new2.ufi 4 0x0720 0xE72E 10.0.850.12
image older2.ufi 4 0x0720 0xE72E 10.0.700.1
matrix() { printf '/ model, firmware file\n%s\n' "$@" > "$kit/fwmatrix.txt"; }
personalities() { matrix "CVe11100-iSCSI  iscsi1.ufi" "CVe11100-NIC  nic1.ufi" "CVe14100-iSCSI  new2.ufi"; }
older() { matrix "CVe11100-iSCSI  older1.ufi" "CVe14100-iSCSI  older2.ufi"; }

# row NAME FAULT MATRIX RC VERSION LINE [ARGS...]: with FAULT in the stand-in's faults (none when
# empty), and $driver_fault (when set) in the simulated driver's, grellan ARGS (default /u) exits RC,
# Strandcore0 then holds VERSION, and the output holds LINE (a fixed text).
row() {
    row=$1
    local fault=$2 kind=$3 want=$4 version=$5 line=$6
    shift 6
    [ $# -gt 0 ] || set -- /u
    rm -rf -- "$state"
    mkdir -p -- "$state/kova" || die "no state directory"
    if [ -n "$fault" ]; then
        printf '%s\n' "$fault" > "$state/kova/faults" || die "no faults file"
    fi
    if [ -n "${driver_fault:-}" ]; then
        printf '%s\n' "$driver_fault" > "$state/faults" || die "no driver faults file"
    fi
    "$kind"
    out=$("$simhost" run --server "$server" --state "$state" -- env -C "$kit" ./grellan "$@" 2>&1)
    local rc=$?
    [ "$rc" -eq "$want" ] || { printf '%s\n' "$out" >&2; fail "exit status $rc, expected $want"; return; }
    grep -qF -- "$line" <<<"$out" || { printf '%s\n' "$out" >&2; fail "no '$line'"; return; }
    local st
    st=$("$simhost" show --state "$state") || { fail "simhost show failed"; return; }
    # The version it was made with is shown only once something wrote it.
    local held
    held=$(sed -n 's/^  Strandcore0\/FirmwareVersionOnFlash = //p' <<<"$st")
    [ "${held:-$old1}" = "$version" ] || { printf '%s\n' "$st" >&2; fail "Strandcore0 holds ${held:-$old1}, not $version"; return; }
    grep -qF "Old=0.0.0.0" <<<"$out" && { printf '%s\n' "$out" >&2; fail "a version not read was compared"; }
    return 0
}

bad="could not be read, the adapter is not updated"
some="grellan: Error - some required updates failed - Return Code=3"
# A NIC function whose bus number cannot be read joins no group: it is not updated (a failure),
# and the controller takes its iSCSI personality's image through its other functions, never the
# NIC row's.
row bus_unread "Strandcore0/NICPhysicalHBA0/PCI/BusNumber count=* 1" personalities 3 10.2.420.6 \
    "grellan: Error - the PCI ids or location of HBA 7 (CVe11100"
# The same for a function number.
row function_unread "Strandcore0/NICPhysicalHBA1/PCI/FunctionNumber count=* 1" personalities 3 10.2.420.6 \
    "grellan: Error - the PCI ids or location of HBA 8 (CVe11100"
# A domain number the library refuses with status 14 takes no other value with it: the bus and ids
# are still read, and the function is updated in its group, under its adapter's personality.
row domain_refused "Strandcore0/NICPhysicalHBA0/PCI/DomainNumber count=* 14" personalities 0 10.2.420.6 \
    "HBA=CVe11100-iSCSI, Port Type=NIC, MAC=00:90:FA:5A:00:10,"
# A device id that cannot be read picks no model: that function is not updated, the others are.
row device_id_unread "Strandcore0/iSCSIPhysicalHBA0/PCI/DeviceID count=* 1" personalities 3 10.2.420.6 \
    "grellan: Error - the PCI ids or location of HBA 5 (N/A"
# An installed version that cannot be read ("0.0.0.0") is not compared: the controller is not
# updated (not downgraded to the older image), a failure for each of its functions; cna2 does not
# need its older image.
row version_unread "Strandcore0/FirmwareVersionOnFlash count=1 1" older 2 "$old1" \
    "grellan: Error - the installed firmware version of HBA 5 (CVe11100-iSCSI) $bad"
# The same when the images are chosen from the directory (cna2 takes its newer one), with an image
# newer than anything installed, and when forced.
row version_unread_auto "Strandcore0/FirmwareVersionOnFlash count=1 1" older 3 "$old1" \
    "grellan: Error - the installed firmware version of HBA 7 (CVe11100-iSCSI) $bad" /auto /u
row version_unread_newer "Strandcore0/FirmwareVersionOnFlash count=1 1" personalities 3 "$old1" "$some"
row version_unread_forced "Strandcore0/FirmwareVersionOnFlash count=1 1" personalities 3 "$old1" \
    "the installed firmware version of HBA 6 (CVe11100-iSCSI) $bad" /f /v
# An inventory reports such a value as a failed query.
row bus_unread_query "Strandcore0/NICPhysicalHBA0/PCI/BusNumber count=* 1" personalities 3 "$old1" \
    "grellan: Error - some required queries failed - Return Code=3" /q
row version_unread_query "Strandcore0/FirmwareVersionOnFlash count=1 1" personalities 3 "$old1" \
    "grellan: Error - some required queries failed - Return Code=3" /q
# A boot code version that cannot be read fails the query too, in text and in XML.
row bootcode_unread_query "Strandcore0/BootCodeVersion count=1 1" personalities 3 "$old1" \
    "grellan: Error - some required queries failed - Return Code=3" /q
row bootcode_unread_xml "Strandcore0/BootCodeVersion count=1 1" personalities 3 "$old1" \
    '<Message id="3"> Some required queries failed. </Message>' /q /xml
# A factory address that cannot be read (the listing's FF:FF:FF:FF:FF:FF) fails the query, whether
# its tag or its value is refused, once or at every call.
for fault in "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress count=* 1" \
    "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress count=1 1" \
    "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress call=KOVA_get_node_tag count=* 1" \
    "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress call=KOVA_get_property_val count=1 1"; do
    row factory_mac_unread "$fault" personalities 3 "$old1" \
        "grellan: Error - some required queries failed - Return Code=3" /q
    grep -qF "MAC=FF:FF:FF:FF:FF:FF" <<<"$out" || fail "$fault: the fault was never met"
done
# A listing the utility failed to give is a failed query (or update), never "no supported HBAs":
# whichever of the management library's discovery calls fails, and when the driver cannot give its
# board list (its management-version query fails at every call).
listing_failed="grellan: Error - the HBA listing could not be obtained - Return Code=2"
for fault in "KOVAServiceVersion call=KOVA_get_property_val count=* 1" "KOVAHierarchyVersion call=KOVA_get_node_tag skip=0 1" \
    "Strandcore0/NICPhysicalHBA call=KOVA_get_valid_instances skip=0 1"; do
    row listing_failed "$fault" personalities 2 "$old1" "$listing_failed" /q
    row listing_failed_update "$fault" personalities 2 "$old1" "$listing_failed" /u
done
for driver_fault in "vendor 6 host=0 count=* result=-5" "vendor 6 host=0 count=* errno=EIO"; do
    row board_list_failed "" personalities 2 "$old1" "$listing_failed" /q
    grep -qF "queries succeeded" <<<"$out" && fail "$driver_fault: the query succeeded"
done
unset driver_fault

[ "$failed" -eq 0 ] || exit 1
echo "PASS [unread]"

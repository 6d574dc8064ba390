#!/bin/bash
# tolvane end-to-end cases of the converged-adapter words inside the demo server: MAC address and
# VLAN, personality and FFV, factory defaults. Each command is a process of its own, so what one
# writes through the management library the next one reads at its discovery.
# Usage: cna.sh NAME TOLVANE GOLDEN_DIR; runs inside the simulated server named by the test.
# Demo entries: 1-2 FCoE boards of cna1 (Quillet), 3-4 of cna2 (Pellan), 5-6 iSCSI and 7-8 NIC
# functions of cna1, 9-10 iSCSI and 11-12 NIC functions of cna2.
set -u
name=$1
tolvane=$2
golden=$3
state=${SIMHOST_STATE:?not inside the simulated server}
kstate=$state/kova/state
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
# kova_default PATH VALUE: the value is back as described (no other write of it is kept)
kova_default() {
    ! grep -P "^P \Q$1\E\t" "$kstate" 2>/dev/null | grep -qvP "\t\Q$2\E$" ||
        { cat "$kstate" >&2; fail "$1 is not back to $2"; }
}
boot=Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration
boot2=Strandcore1/NICPhysicalHBA0/NetworkBootConfiguration
nic8=Strandcore0/NICPhysicalHBA1

case $name in
mac_vlan)
    run 0 readmac n=7
    has "Current MAC Address       : 00-90-FA-5A-00-10"
    has "Factory MAC Address       : 00-90-FA-5A-00-10"
    has "Semi-Volatile MAC Address : 00-90-FA-5A-00-10"
    # A Quillet controller has no profile to check; the twelve digits are the bytes in text order.
    run 0 writesvmac n=7 m=0A1B2C3D4E50
    has "Skipping MACAddress check using ProfileManagement"
    has "Writing semi-volatile MAC Address 0A-1B-2C-3D-4E-50"
    has "Please REBOOT the system now to activate the semi-volatile MAC address"
    kova_has "$boot/VolatileMACAddress" 0a-1b-2c-3d-4e-50
    run 0 readmac n=7
    has "Current MAC Address       : 00-90-FA-5A-00-10"
    has "Semi-Volatile MAC Address : 0A-1B-2C-3D-4E-50"
    # The other NIC function of the controller may not take an address the adapter holds.
    run 88 writesvmac n=8 m=0a1b2c3d4e50
    has "MAC Address already exists on the adapter"
    # A Pellan controller checks its port's iSCSI and FCoE functions in the active profile.
    run 0 writesvmac n=11 m=020000000001
    has "Initiating duplicate MAC Address check using ProfileManagement"
    has "Searching for Functions on PortNumber 0"
    has "Duplicate MAC Address check completed successfully"
    kova_has "$boot2/VolatileMACAddress" 02-00-00-00-00-01
    run 88 writesvmac n=11 m=0090FA5B0024
    has "Found duplicate MACAddress: 00-90-FA-5B-00-24"
    has "Location: PortNumber 0 FunctionNumber 2 Protocol 3"
    kova_has "$boot2/VolatileMACAddress" 02-00-00-00-00-01
    # The default back, without the checks (it is the function's own factory address).
    run 0 restoredefsvmac n=7
    has "Writing semi-volatile MAC Address 00-90-FA-5A-00-10"
    kova_has "$boot/VolatileMACAddress" 00-90-fa-5a-00-10
    run 0 readmac n=7
    has "Semi-Volatile MAC Address : 00-90-FA-5A-00-10"
    # VLAN properties: written, read back by the next process, restored to 0 and 0.
    run 0 readvlanprops n=8
    has "VLAN Id       : 0"
    has "VLAN Priority : 0"
    run 0 writevlanprops n=8 i=4095 p=7
    kova_has Strandcore0/NICPhysicalHBA1/NetworkBootConfiguration/VLANId 4095
    run 0 readvlanprops n=8
    has "VLAN Id       : 4095"
    has "VLAN Priority : 7"
    run 55 writevlanprops n=8 i=4096 p=1
    has "VLAN ID 4096 is invalid. Valid range is [0-4095]."
    run 55 writevlanprops p=8 i=5 n=8
    has "VLAN Priority 8 is invalid. Valid range is [0-7]."
    run 0 readvlanprops n=8
    has "VLAN Id       : 4095"
    run 0 restoredefvlanprops n=8
    run 0 readvlanprops n=8
    has "VLAN Id       : 0"
    has "VLAN Priority : 0"
    ;;
personality_ffv)
    run 0 personalityinfo n=7; same_as personality_demo.txt
    # A change is pending until the controller starts again: the next listing shows it configured.
    run 0 changepersonality n=5 p=iSCSI
    has "Please REBOOT the system now to activate the Personality change"
    kova_has Strandcore0/Personality/ConfiguredPersonality iSCSI
    run 0 personalityinfo n=1
    has "Current Personality:  FCoE"
    has "Configured Personality:  iSCSI"
    run 0 changepersonality n=7 p=FCoE
    has "Selected Personality is the same as Current Personality"
    kova_has Strandcore0/Personality/ConfiguredPersonality iSCSI
    run 77 changepersonality n=7 p=fcoe
    has "Selected Personality is invalid or not allowed to change"
    has "NIC"
    # FFV: the Pellan FCoE board by mailbox, its converged functions through the management library,
    # one name for the whole controller. The controller's own name is no FFV name until one is written.
    for n in 3 11; do
        run 81 listffv n=$n; has "Invalid data in FFV"
    done
    run 0 writeffv n=3 i=11.2.156
    has "ActiveFirmware = 10.0.803.9"
    has "FwOnFlash      = 10.0.803.9"
    has "pSubRsp->ffv              = 11.2.156"
    kova_has Strandcore1/FFVName 11.2.156
    for n in 4 11; do
        run 0 listffv n=$n; has "FFV = 11.2.156"; has "LEN = 8"
    done
    run 0 writeffv n=11 i=12.0.345
    has "FFV = 12.0.345"
    kova_has Strandcore1/FFVName 12.0.345
    run 0 listffv n=9
    has "FFV = 12.0.345"
    run 0 listffv n=3
    has "pSubRsp->ffv              = 12.0.345"
    run 0 hbaattr n=12
    has "FFVName                        : 12.0.345"
    # cna1's entries are no Pellan functions.
    for n in 1 5 7; do
        run 71 listffv n=$n; has "Command not supported on Adapter Number: $n"
        run 71 writeffv n=$n i=12.0.345; has "Command not supported on Adapter Number: $n"
    done
    run 0 listcna
    [ "$out" = $'Command: listcna\nCommand completed, NO Error' ] || fail "listcna printed something"
    ;;
factory)
    # Changes on cna2 through the management library, then its controller's factory reset.
    run 0 writevlanprops n=11 i=100 p=3
    kova_has "$boot2/VLANId" 100
    run 0 writesvmac n=12 m=020000000002
    kova_has Strandcore1/NICPhysicalHBA1/NetworkBootConfiguration/VolatileMACAddress 02-00-00-00-00-02
    run 0 writeffv n=9 i=12.0.345
    kova_has Strandcore1/FFVName 12.0.345
    run 71 factorydefaults n=7
    has "factorydefaults is not supported on HBA 7"
    kova_has Strandcore1/FFVName 12.0.345
    run 80 factorydefaults n=11
    has "Executing setFactoryDefaultsSLI4viaKOVA"
    has "HBA 11 is now offline and will exhibit inconsistent behavior"
    has "Please REBOOT the system now to activate factory default configuration"
    has "Command completed, NO Error"
    kova_default Strandcore1/FFVName ZQE-7202
    kova_default "$boot2/VLANId" 0
    kova_default Strandcore1/NICPhysicalHBA1/NetworkBootConfiguration/VolatileMACAddress 00-90-fa-5b-00-21
    run 0 readvlanprops n=11
    has "VLAN Id       : 0"
    has "VLAN Priority : 0"
    run 0 readmac n=12
    has "Semi-Volatile MAC Address : 00-90-FA-5B-00-21"
    # Every adapter: each controller once, the other entries of it reported as done.
    run 0 writevlanprops n=7 i=7 p=1
    run 80 factorydefaults n=all; same_as factorydefaults_all_demo.txt
    kova_has Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/VLANId 7
    run 80 factorydefaults n=ALL
    ;;
unread_function_values)
    # Values of a function that discovery could not read are never taken for data.
    # Current addresses of both NIC (then both iSCSI) functions of cna1 unreadable: kept as zeros,
    # they tie an entry to no function, and its VPD is refused rather than another function's shown.
    kova_faults "Strandcore0/NICPhysicalHBA0/MACAddress count=* 1" "$nic8/MACAddress count=* 1"
    for n in 7 8; do
        run 141 vpd n=$n
        has "Attempt to read VPD information fails. Adapter #$n - RM_STATUS = 21"
        hasnt "NIC port"
    done
    iscsi=Strandcore0/iSCSIPhysicalHBA
    kova_faults "${iscsi}0/Network/NICConfiguration/MACAddress count=* 1" \
        "${iscsi}1/Network/NICConfiguration/MACAddress count=* 1"
    for n in 5 6; do
        run 141 vpd n=$n
        has "Attempt to read VPD information fails. Adapter #$n - RM_STATUS = 21"
        hasnt "iSCSI port"
    done
    # With its address read, each function shows its own.
    kova_faults
    run 0 vpd n=8; has "V1                    : NIC port 1"
    run 0 vpd n=6; has "V1                    : iSCSI port 1"
    # A network boot state that cannot be read is "N/A", not "Enabled".
    kova_faults "$boot/NetworkBootState count=* 1"
    run 0 hbaattr n=7
    has "NetworkBootState               : N/A"
    has "NetworkBootMethod              : PXE"
    # The configuration dump of the first NIC (then iSCSI) function failed at discovery: PCIDATA
    # refuses as for a board, and the records show no revision.
    for dump in Strandcore0/NICPhysicalHBA0/PCI/DumpNICPCIConfigRegion "${iscsi}0/PCI/DumpiSCSIPCIConfigRegion"; do
        kova_faults "$dump count=* 1"
        case $dump in *NIC*) n=8 other=6 ;; *) n=6 other=8 ;; esac
        run 64 pcidata n=$n
        has "Unable to dump PCI config space via VSK"
        hasnt "Revision ID:"
        run 0 hbaattr n=$n
        has "QBR                            : N/A"; has "RevID                          : N/A"
        run 0 listattr /c
        record=$(sed -n "/^HBA  *: $n\$/,/^\$/p" <<<"$out")
        grep -qx "QBR                  : N/A" <<<"$record" || fail "record $n: $record"
        grep -qx "RevID                : N/A" <<<"$record" || fail "record $n: $record"
        record=$(sed -n "/^HBA  *: $other\$/,/^\$/p" <<<"$out")
        grep -qx "RevID                : 10" <<<"$record" || fail "record $other: $record"
        run 0 listfw
        grep -qx "HBA $n: .*; SN=ZQ5A0012345; QBR=N/A; RevID=N/A; vpdModel=0" <<<"$out" || fail "listfw $n: $out"
    done
    # A port number that cannot be read names no port: cna2's second iSCSI function would take port
    # 0's link (up) for its own (down), and an external loopback would run without a plug.
    kova_faults "Strandcore1/iSCSIPhysicalHBA1/PortNumber count=* 1"
    for n in 10 12; do
        run 9 extloopback n=$n p=abcd c=1500 r=1; has "NO loopback plug - Unable to run External Loopback"
    done
    # A dump that answers short is no dump either.
    kova_faults "Strandcore0/NICPhysicalHBA0/PCI/DumpNICPCIConfigRegion count=* 0 0 10 df 10 07"
    run 64 pcidata n=7
    has "Unable to dump PCI config space via VSK"
    ;;
unread_controller_values)
    # Controller properties that the library refuses with status 14 (64): the others are still read,
    # and the refused ones are "Not Available", never an empty name or a zero.
    kova_faults "Strandcore1/FFVName count=* 14"
    run 81 listffv n=11; has "Reading FFV failed"; hasnt "FFV ="
    run 0 hbaattr n=11; has "FFVName                        : Not Available"
    has "UEFINICVersion                 : 10.0.803.9"
    kova_faults "Strandcore1/UEFINICVersion count=* 14"
    run 81 listffv n=11; has "Invalid data in FFV"
    run 0 listboot n=11
    has "UEFINICVersion                 : Not Available"
    has "UEFIFCODEVersion               : 10.0.803.9"; has "UEFIiSCSIVersion               : 10.0.803.9"
    # Running or flash versions that cannot be read cannot be compared: WRITEFFV refuses, and
    # writes nothing, rather than take "Not Available" for a version.
    for version in ActiveFirmwareVersion FirmwareVersionOnFlash; do
        kova_faults "Strandcore1/$version count=* 1"
        run 82 writeffv n=11 i=12.0.345
        has "Unable to retrieve the ActiveFirmware and FwOnFlash - rmStatus = 1"
        kova_untouched Strandcore1/FFVName
    done
    # A serial number that cannot be read is none: "N/A", the text grellan takes for a value not read.
    kova_faults "Strandcore1/SerialNumber count=* 1"
    run 0 listattr /c
    record=$(sed -n "/^HBA  *: 11\$/,/^\$/p" <<<"$out")
    grep -qx "Serial Number        : N/A" <<<"$record" || fail "record 11: $record"
    # A temperature that cannot be read is no temperature of 0.
    kova_faults "Strandcore1/StrandcoreOnDieTemperature count=* 1"
    run 0 hbaattr n=11; has "StrandcoreOnDieTemperature     : N/A"
    kova_faults
    run 0 hbaattr n=11; has "StrandcoreOnDieTemperature     : 52"
    ;;
unreadable_addresses)
    # The factory addresses of both NIC functions of cna1 cannot be read: both are kept as all 0xFF,
    # which ties entry 8 to no function; its permanent address does, and every word lands there.
    kova_faults "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress count=* 1" \
        "$nic8/FactoryDefaultMACAddress count=* 1"
    run 0 readmac n=8
    has "Factory MAC Address       : N/A"
    run 0 writevlanprops n=8 i=12 p=3
    kova_has "$nic8/NetworkBootConfiguration/VLANId" 12
    run 0 networkboot n=8 t=PXE s=1
    kova_has "$nic8/NetworkBootConfiguration/NetworkBootState" Enabled
    # A semi-volatile address is refused, whichever function it is for: the duplicate check cannot
    # tell whether an address it could not read is that one.
    kept=$(controller_state)
    run 141 writesvmac n=8 m=020000000008
    has "Unable to read the MAC addresses of NICPhysicalHBA 0; duplicate MAC Address check failed"
    [ "$(controller_state)" = "$kept" ] || fail "a refused address changed the controller state"
    kova_untouched Strandcore0/NICPhysicalHBA0/
    run 0 writevlanprops n=7 i=7 p=1
    kova_has "$boot/VLANId" 7
    kova_has "$nic8/NetworkBootConfiguration/VLANId" 12
    # With their current and permanent addresses unreadable too (all zeros), nothing ties an entry to
    # a function: every word refuses, and nothing is written.
    kova_faults "Strandcore0/NICPhysicalHBA0/FactoryDefaultMACAddress count=* 1" \
        "$nic8/FactoryDefaultMACAddress count=* 1" \
        "Strandcore0/NICPhysicalHBA0/MACAddress count=* 1" "$nic8/MACAddress count=* 1" \
        "Strandcore0/NICPhysicalHBA0/PermanentMACAddress count=* 1" "$nic8/PermanentMACAddress count=* 1"
    kept=$(controller_state)
    for n in 7 8; do
        for words in "writevlanprops n=$n i=13 p=2" "restoredefvlanprops n=$n" "networkboot n=$n t=PXE s=0" \
            "writesvmac n=$n m=020000000009" "restoredefsvmac n=$n"; do
            # shellcheck disable=SC2086
            run 84 $words
            has "MAC Address not found"
        done
    done
    [ "$(controller_state)" = "$kept" ] || fail "a refused word changed the controller state"
    ;;
failed_actions)
    # The VLAN and network boot actions of entry 7's function fail while the library's last status
    # reads 0: a failure all the same, with nothing written.
    kova_faults "$boot/ConfigureVLAN count=* 1 0" "$boot/SetNetworkBoot count=* 1 0"
    kept=$(controller_state)
    run 141 writevlanprops n=7 i=12 p=3
    hasnt "NO Error"
    run 141 restoredefvlanprops n=7
    hasnt "NO Error"
    run 141 networkboot n=7 t=PXE s=1
    has "UpdateNetworkBootStatus failed. Setting the networkboot parameter failed. Status 114"
    hasnt "NO Error"
    [ "$(controller_state)" = "$kept" ] || fail "a failed action changed the controller state"
    # The other function's actions still work.
    run 0 writevlanprops n=8 i=12 p=3
    kova_has "$nic8/NetworkBootConfiguration/VLANId" 12
    ;;
profile_read)
    # The duplicate check of cna2 reads its port's functions in the active profile: an address it
    # cannot read refuses the write, the duplicate among them as well as any other address.
    run 88 writesvmac n=11 m=0090fa5b0024
    kova_faults "Strandcore1/ProfileManagement/ActiveProfile/Port0/Function1/MACAddress count=* 1"
    for mac in 0090fa5b0024 020000000001; do
        run 141 writesvmac n=11 m=$mac
        has "GetPMFunctionProfileSetting failed. rmStatus 114"
        hasnt "Writing semi-volatile MAC Address"
    done
    kova_untouched "$boot2/"
    # A port number that cannot be read names no port: the check is not made on port 0 in its stead
    # (where entry 12's port-1 FCoE address is not found).
    kova_faults "Strandcore1/NICPhysicalHBA1/PortNumber count=* 1"
    run 141 writesvmac n=12 m=0090fa5b0025
    has "Invalid PortNumber -1"
    kova_untouched Strandcore1/NICPhysicalHBA1/
    ;;
unread_pci_values)
    # One property of an iSCSI function the library refuses takes no other with it: the function's
    # PCI ids and location are still read, and its model picked by them.
    iscsi5=Strandcore0/iSCSIPhysicalHBA0
    for prop in DefaultETO LDTO MaxCDBLength PortNumber Driver/DriverName; do
        kova_faults "$iscsi5/$prop count=* 1"
        run 0 listhba
        grep -qE "^HBA 5: iSCSI MAC:00.90.FA.5A.00.12 QB:0 Functional FW: 10.2.370.15 devID:712 Port:-?[0-9]+ Bus:5 Dev:0 Func:2 CVe11100$" <<<"$out" ||
            fail "$prop: $out"
    done
    # A PCI value that cannot be read shows as "N/A" (never the 0 it would leave) in LISTATTR, the
    # record grellan groups and keys functions by, and in LISTFW, HBAATTR and LISTHBA; ids that
    # cannot be read pick no model. Each row: the failing property, the entry, a line of its record.
    while IFS='|' read -r path n line; do
        kova_faults "$path count=* 1"
        run 0 listattr /c
        record=$(sed -n "/^HBA  *: $n\$/,/^\$/p" <<<"$out")
        grep -qxF "$line" <<<"$record" || fail "$path: record $n: $record"
        # The other functions of the controller keep their values.
        grep -qx "PCI Bus Number       : 5" <<<"$(sed -n "/^HBA  *: 6\$/,/^\$/p" <<<"$out")" ||
            fail "$path: record 6: $out"
    done <<'ROWS'
Strandcore0/NICPhysicalHBA0/PCI/BusNumber|7|PCI Bus Number       : N/A
Strandcore0/NICPhysicalHBA0/PCI/DeviceNumber|7|PCI Dev Number       : N/A
Strandcore0/NICPhysicalHBA1/PCI/FunctionNumber|8|PCI Fun Number       : N/A
Strandcore0/iSCSIPhysicalHBA0/PCI/DeviceID|5|Device ID            : N/A
Strandcore0/iSCSIPhysicalHBA0/PCI/DeviceID|5|Model                : N/A
Strandcore0/NICPhysicalHBA1/PCI/VendorID|8|Vendor ID            : N/A
Strandcore0/NICPhysicalHBA1/PCI/SubsysDeviceID|8|Sub Device ID        : N/A
Strandcore0/NICPhysicalHBA1/PCI/SubsysDeviceID|8|Model                : N/A
Strandcore0/NICPhysicalHBA1/PCI/SubsysVendorID|8|Sub Vendor ID        : N/A
ROWS
    # A domain number refused with status 14 takes the bus number with it no more.
    kova_faults "Strandcore0/NICPhysicalHBA0/PCI/DomainNumber count=* 14"
    run 0 listattr /c
    grep -qx "PCI Bus Number       : 5" <<<"$(sed -n '/^HBA  *: 7$/,/^$/p' <<<"$out")" || fail "domain: $out"
    kova_faults "Strandcore0/NICPhysicalHBA0/PCI/BusNumber count=* 1" "$iscsi5/PCI/DeviceID count=* 1"
    run 0 listhba
    has "HBA 7: NIC MAC:00.90.FA.5A.00.10 QB:0 Functional FW: 10.2.370.15 devID:710 Port:0 Bus:N/A Dev:0 Func:0 CVe11100"
    has "HBA 5: iSCSI MAC:00.90.FA.5A.00.12 QB:0 Functional FW: 10.2.370.15 devID:N/A Port:0 Bus:5 Dev:0 Func:2 N/A"
    run 0 hbaattr n=7; has "PCI Bus Number                 : N/A"
    run 0 hbaattr n=5; has "Device ID                      : N/A"
    run 0 listfw
    grep -qx "HBA 5: N/A; FW=10.2.370.15; .*; pciID=N/A; venID=10DF; ssDID=E70E; ssVID=10DF; .*" <<<"$out" ||
        fail "listfw: $out"
    # Nor do they tell that the controller is not one a diagnostic does not support.
    kova_faults "Strandcore0/NICPhysicalHBA0/PCI/DeviceID count=* 1"
    run 71 dmatest n=7 p=abcdef c=64 r=2; has "Command not supported on Adapter Number: 7"
    ;;
unread_mac_uniqueness)
    # The duplicate check on the adapter compares with every address of the controller's NIC
    # functions: one it could not read may be the address asked for (entry 8's semi-volatile
    # address, 02-00-00-00-00-42, or any other), so the write is refused. Each row: the address that
    # cannot be read, its function, the address asked for entry 7.
    run 0 writesvmac n=8 m=020000000042
    while IFS='|' read -r path function mac; do
        kova_faults "$path count=* 1"
        kept=$(controller_state)
        run 141 writesvmac n=7 m=$mac
        has "Unable to read the MAC addresses of NICPhysicalHBA $function; duplicate MAC Address check failed"
        hasnt "Writing semi-volatile"
        [ "$(controller_state)" = "$kept" ] || fail "$path: a refused write changed the controller state"
    done <<'ROWS'
Strandcore0/NICPhysicalHBA1/NetworkBootConfiguration/VolatileMACAddress|1|020000000042
Strandcore0/NICPhysicalHBA1/MACAddress|1|020000000044
Strandcore0/NICPhysicalHBA1/FactoryDefaultMACAddress|1|020000000044
Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/VolatileMACAddress|0|020000000044
ROWS
    # A duplicate among the addresses read is still one, and with every address read the check
    # answers as before.
    kova_faults "Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration/VolatileMACAddress count=* 1"
    run 88 writesvmac n=7 m=020000000042; has "MAC Address already exists on the adapter"
    kova_faults
    run 88 writesvmac n=7 m=020000000042; has "MAC Address already exists on the adapter"
    run 0 writesvmac n=7 m=020000000043
    kova_has "$boot/VolatileMACAddress" 02-00-00-00-00-43
    ;;
refusals)
    # Syntax errors and refusals of each of these words as the program's exit status and message
    # line, and nothing written to the management library's state or sent to an adapter (the whole
    # table of them runs in tolvane/commands/tests/CnaCommandsSimTest.cpp).
    refusals 'ffv write|factory-defaults' <<'TABLE'
27|writesvmac syntax error|writesvmac n=7
27|Input for MAC too short|writesvmac n=7 m=02000000001
1|Invalid Adapter Number: 263|writesvmac n=263 m=020000000001
71|Command not supported by Adapter Number: 5|writesvmac n=5 m=020000000001
55|Multicast MAC Address detected|writesvmac n=7 m=010000000000
88|Found duplicate MACAddress: 00-90-FA-5B-00-25|writesvmac n=12 m=0090FA5B0025
71|Command not supported by Adapter Number: 1|restoredefsvmac n=1
57|Non-Numeric Input|writevlanprops n=7 i=x p=1
55|VLAN ID 4096 is invalid. Valid range is [0-4095].|writevlanprops n=7 i=4096 p=0
27|readvlanprops syntax error|readvlanprops
71|Command not supported by Adapter Number: 3|restoredefvlanprops n=3
57|Non-Numeric Input|readmac n=All
35|Command does not support All Adapters option|personalityinfo n=all
71|Command not supported on Adapter Number: 12|changepersonality n=12 p=NIC
27|listffv syntax error|listffv n=3 x
55|Invalid Input Value|writeffv n=3 i=12.0.3456
27|listcna syntax error|listcna x y
27|factoryDefaults syntax error|factorydefaults
1|Invalid Adapter Number: 13|factorydefaults n=13
TABLE
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS [$name]"
exit 0

#!/bin/sh
# Drives the real Qm_AddrTool.exe with the real Qm_Nio.dll under wine64 in a
# bench's host namespace (run by scripts/netbench.sh exec, which sets
# QM_BENCH_*), against the simulated modules.
#
#   wine_bench.sh WIN64_TEST_DIR QM_SIMCTL SCENARIO
#
# WIN64_TEST_DIR is tests/addrtool/win32 of an x86_64 Windows build: it holds
# drive_addrtool.exe, real/ (the program beside the library) and arp/arp.exe,
# the stand-in for the system's arp command. Wine's own arp adds no neighbour
# entry, so for a write the bench adds the entry that the command would add,
# and afterwards checks the command line that the library started and that
# the module took the address.
set -eu
dir=$1
simctl=$2
scenario=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

new_ip=10.77.0.42
module_mac=02-11-22-33-44-01
module_control="$QM_BENCH_STATE/$QM_BENCH_NAME-m1.ctl"
prefix_copy=$(mktemp -d /tmp/qm-addrtool-wine-XXXXXX)
trap 'rm -rf "$prefix_copy"' EXIT

if [ "$scenario" = read-write-read ]; then
    [ "$("$simctl" "$module_control" get ip)" = 10.77.0.11 ] || { echo "module 1 does not start at 10.77.0.11"; exit 1; }
    ip neigh replace "$new_ip" lladdr "$(echo "$module_mac" | tr - :)" dev "$QM_BENCH_HOST_IF" nud permanent
fi

QM_WINE_ARP="$dir/arp/arp.exe" QM_WINE_KEEP="$prefix_copy/prefix" \
    "$root/tests/windows/wine_run.sh" "$dir/drive_addrtool.exe" "$dir/real/Qm_AddrTool.exe" "$scenario"

if [ "$scenario" = read-write-read ]; then
    calls="$prefix_copy/prefix/drive_c/arp-calls.txt"
    grep -q -- "-s $new_ip $module_mac " "$calls" ||
        { echo "the library did not start arp with -s $new_ip $module_mac:"; cat "$calls" 2>&1; exit 1; }
    taken=$("$simctl" "$module_control" get ip)
    [ "$taken" = "$new_ip" ] || { echo "module 1 is at $taken, not $new_ip"; exit 1; }
fi
echo "wine_bench.sh $scenario: passed"

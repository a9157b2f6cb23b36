#!/bin/sh
# Runs the Windows build's concurrent caller (concurrent_caller.exe: six
# threads, two per module, calling Qm_Nio.dll at once) under Wine in the
# host namespace of a private bench of three simulated modules
# (scripts/netbench.sh), then checks on the simulator side that each module
# holds the outputs its own writer thread left last, and no other.
#
#   tests/windows/wine_concurrent.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#
# Needs root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_bench_common.sh"
start_bench qmconc

QM_WINE_ARP=$win/tests/windows/arp.exe \
    bash "$netbench" exec "$name" sh "$here/wine_run.sh" "$win/tests/windows/concurrent_caller.exe"

failures=0
expect() { # module key wanted
    got=$("$simctl" "$state/$name-m$1.ctl" get $2)
    if [ "$got" != "$3" ]; then
        echo "wine_concurrent.sh: module $1 holds $2 = $got, its writer left $3" >&2
        failures=$((failures + 1))
    fi
}
for k in 1 2 3; do
    for channel in 1 2 3 4; do
        expect "$k" "da $channel" "$(printf '%04X' $((k * 100 + channel)))"
    done
    expect "$k" do $((k % 2))
    expect "$k" pin.out $((k % 2))
done
[ "$failures" -eq 0 ] || exit 1
echo "wine_concurrent.sh: each module holds the outputs of its own writer"

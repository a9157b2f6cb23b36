#!/bin/sh
# Runs the Windows build's bench tests (nio_wine_bench_tests.exe) under Wine
# in the host namespace of a private bench of three simulated modules
# (scripts/netbench.sh), then checks on the simulator side what only it can
# see: the setup records that module 2 received.
#
#   tests/windows/wine_bench.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#
# Wine's arp command adds no neighbour entry: the stand-in arp.exe records the
# command line (checked by the tests), and this script adds the entries that
# the tests need before they run. Needs root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_bench_common.sh"
start_bench qmwine

# 10.77.0.60 belongs to module 2 once it is assigned. 10.77.0.61 and
# 10.77.0.64 stand for an administrator's entries that a failed assignment
# must put back: hardware addresses nobody has.
bash "$netbench" exec "$name" ip neigh replace 10.77.0.60 lladdr 02:11:22:33:44:02 dev veth0 nud permanent
bash "$netbench" exec "$name" ip neigh replace 10.77.0.61 lladdr 02:11:22:33:44:0d dev veth0 nud permanent
bash "$netbench" exec "$name" ip neigh replace 10.77.0.64 lladdr 02:11:22:33:44:0c dev veth0 nud permanent

QM_WINE_ARP=$win/tests/windows/arp.exe \
    bash "$netbench" exec "$name" sh "$here/wine_run.sh" "$win/tests/windows/nio_wine_bench_tests.exe"

# Module 2 took 10.77.0.60 with number 20: its five records, byte for byte.
zeros() { printf "%0${1}d" 0; }
expected=":200000100A4D003C0000140000000000000000004C010000B136000000000000C0000000FF\\
:20002010$(zeros 64)FF\\
:20004010$(zeros 64)FF\\
:18006010$(zeros 48)FF\\
:00000001FF\\"
records=$("$simctl" "$state/$name-m2.ctl" get records)
if [ "$records" != "$expected" ]; then
    echo "wine_bench.sh: module 2 received other setup records:" >&2
    echo "$records" >&2
    exit 1
fi
echo "wine_bench.sh: module 2 received the five setup records"

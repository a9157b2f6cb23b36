#!/bin/sh
# Runs the Windows build's test of a host with two usable interfaces
# (nio_wine_interface_tests.exe) under Wine in the host namespace of a
# private bench with a second segment (scripts/netbench.sh --other-segment):
# Wine shows both adapters, and QM_NIO_INTERFACE picks one by its name or
# its address.
#
#   tests/windows/wine_interface_bench.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#
# Needs root.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_bench_common.sh"
start_bench qmwif --other-segment
bash "$netbench" exec "$name" sh "$here/wine_run.sh" "$win/tests/windows/nio_wine_interface_tests.exe"

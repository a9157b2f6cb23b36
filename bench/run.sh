#!/bin/sh
# Runs every benchmark once, as bench/README.md reports them: the loopback
# ones in a private network namespace, the discovery one on a bench network of
# simulated modules. Needs root. Run it on a quiet machine (see `uptime`).
#
#   bench/run.sh [BUILD_DIR] [MODULES]      default: build, 8 modules
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
modules=${2:-8}
net=tests/tools/private_net_arp.sh
bench_name="qmbench$$"

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, load:$(uptime | sed 's/.*load average://')"
$net "$build/bench/bench_call_overhead" 1000 5 shared,split,free
echo
$net "$build/bench/bench_step_costs" 1000 5 shared,split
echo
$net "$build/bench/bench_idle_cost" 2
echo
$net "$build/bench/bench_heap_per_call" 20
echo
$net "$build/bench/bench_sim_throughput" 3
echo
scripts/netbench.sh up "$bench_name" "$modules" --devsim "$build/sim/qm-devsim" >/dev/null
trap 'scripts/netbench.sh down "$bench_name"' EXIT
scripts/netbench.sh exec "$bench_name" "$build/bench/bench_discovery_floor" 5
scripts/netbench.sh down "$bench_name" >/dev/null
echo
# Calls from many threads on 16 modules, and a call made alone against the
# library of an earlier commit (QM_BENCH_BEFORE, default the last one whose
# calls shared one process-wide session), built here in a folder of its own.
before_commit=${QM_BENCH_BEFORE:-97aa42c}
before=$(mktemp -d /tmp/qm-bench-before-XXXXXX)
mkdir "$before/src"
git archive "$before_commit" | tar -x -C "$before/src"
cmake -S "$before/src" -B "$before/build" -DQM_LIBRARY_ONLY=ON -DQM_BUILD_ADDRTOOL=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$before/build" --target Qm_Nio >/dev/null
trap 'scripts/netbench.sh down "$bench_name"; rm -rf "$before"' EXIT
scripts/netbench.sh up "$bench_name" 16 --devsim "$build/sim/qm-devsim" >/dev/null
scripts/netbench.sh exec "$bench_name" "$build/bench/bench_concurrent_calls" \
    "$(pwd)/$build/nio/libQm_Nio.so" "$before/build/nio/libQm_Nio.so" 5 1000 5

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
$net "$build/bench/bench_call_overhead" 2000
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

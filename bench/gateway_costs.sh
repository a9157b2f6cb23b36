#!/bin/sh
# Every figure of the gateway's cost per reading in one run, as bench/README.md
# ("qm-gateway: cost per reading") records them: builds what it needs, then
#   1. on a bench of 4 modules (bench/gateway_costs.py): user-space
#      instructions (callgrind), system calls (strace -f -c) and heap
#      allocations (the counting allocator, preloaded) per reading, the
#      gateway against the bare loop;
#   2. on a bench of MODULES modules, one simulator process
#      (bench_gateway_load): CPU per delivered reading, gateway / bare loop,
#      in ROUNDS interleaved rounds of LOAD_SECONDS, and the gateway's counts
#      checked to add up.
# Needs root (network namespaces). Run it on a quiet machine (see `uptime`).
#
#   bench/gateway_costs.sh [BUILD_DIR]          default: build
#   environment: MODULES (64), ROUNDS (5), LOAD_SECONDS (20), COST_SECONDS (10)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
modules=${MODULES:-64}
rounds=${ROUNDS:-5}
seconds=${LOAD_SECONDS:-20}
cost_seconds=${COST_SECONDS:-10}
bench_name="qmgwcost$$"

cmake --build "$build" -j2 --target qm-gateway qm-devsim bench_gateway_load bench_heap_window >/dev/null
down() { scripts/netbench.sh down "$bench_name" >/dev/null 2>&1 || true; }
trap down EXIT INT TERM

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(git rev-parse --short HEAD), load:$(uptime | sed 's/.*load average://')"
scripts/netbench.sh up "$bench_name" 4 --devsim "$build/sim/qm-devsim" >/dev/null
scripts/netbench.sh exec "$bench_name" /usr/bin/python3 bench/gateway_costs.py \
    "$build/gateway/qm-gateway" "$build/bench/bench_gateway_load" \
    "$build/bench/libbench_heap_window.so" --seconds "$cost_seconds"
down
echo
scripts/netbench.sh up "$bench_name" "$modules" --devsim "$build/sim/qm-devsim" --simulators one >/dev/null
scripts/netbench.sh exec "$bench_name" "$build/bench/bench_gateway_load" "$seconds" "$rounds" 100

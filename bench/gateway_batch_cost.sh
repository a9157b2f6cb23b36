#!/bin/sh
# What the session's own PUBLISH writer (gateway/src/mqtt/mqtt_publish_batch.*)
# saves against libmosquitto's publishing of the same readings: on one bench
# of MODULES modules (one simulator process), bench_gateway_load runs a round
# with the writer, then one with every reading through libmosquitto
# (QM_GATEWAY_BENCH_LIBRARY_PUBLISH=1), PAIRS times, the order swapped every
# pair. Each round prints the gateway's CPU per delivered reading and its
# ratio to the bare loop of the same round (bench/README.md, "qm-gateway").
# Needs root (network namespaces). Bounded: PAIRS x 2 rounds of about
# 2 x (5 + LOAD_SECONDS) s.
#
#   bench/gateway_batch_cost.sh [BUILD_DIR]     default: build
#   environment: MODULES (64), PAIRS (4), LOAD_SECONDS (20), INTERVAL_MS (100)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
modules=${MODULES:-64}
pairs=${PAIRS:-4}
seconds=${LOAD_SECONDS:-20}
interval=${INTERVAL_MS:-100}
bench_name="qmgwbat$$"

cmake --build "$build" -j2 --target qm-gateway qm-devsim bench_gateway_load >/dev/null
down() { scripts/netbench.sh down "$bench_name" >/dev/null 2>&1 || true; }
trap down EXIT INT TERM

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(git rev-parse --short HEAD), load:$(uptime | sed 's/.*load average://')"
scripts/netbench.sh up "$bench_name" "$modules" --devsim "$build/sim/qm-devsim" --simulators one >/dev/null
round() {
    echo "-- $1"
    if [ "$1" = library ]; then
        scripts/netbench.sh exec "$bench_name" env QM_GATEWAY_BENCH_LIBRARY_PUBLISH=1 \
            "$build/bench/bench_gateway_load" "$seconds" 1 "$interval"
    else
        scripts/netbench.sh exec "$bench_name" "$build/bench/bench_gateway_load" "$seconds" 1 "$interval"
    fi
}
i=1
while [ "$i" -le "$pairs" ]; do
    if [ $((i % 2)) -eq 1 ]; then round writer; round library; else round library; round writer; fi
    i=$((i + 1))
done

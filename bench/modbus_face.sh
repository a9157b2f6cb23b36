#!/bin/sh
# The gateway's Modbus face against a bare libmodbus server (bench/README.md,
# "qm-gateway: the Modbus face"): builds what it needs, brings up a bench of
# MODULES simulated modules (one simulator process), runs bench/modbus_face.py
# inside it, and takes the bench down. Needs root (network namespaces).
#
#   bench/modbus_face.sh [BUILD_DIR]        default: build
#   environment: MODULES (16), SECONDS_EACH (5), ROUNDS (2)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
bench_name="qmmb$$"
cmake --build "$build" -j2 --target qm-gateway qm-devsim bench_modbus_load >/dev/null
down() { scripts/netbench.sh down "$bench_name" >/dev/null 2>&1 || true; }
trap down EXIT INT TERM
scripts/netbench.sh up "$bench_name" "${MODULES:-16}" --devsim "$build/sim/qm-devsim" --simulators one >/dev/null
scripts/netbench.sh exec "$bench_name" /usr/bin/python3 bench/modbus_face.py \
    "$build/gateway/qm-gateway" "$build/bench/bench_modbus_load" \
    --seconds "${SECONDS_EACH:-5}" --rounds "${ROUNDS:-2}"

#!/usr/bin/env bash
# demo.sh - qmnio at work on a computer without any device.
#
# Installs what is missing (Debian 12; only the demo's own packages), builds
# the library, the tools, the device simulator and the manual pages, brings
# up a private bench network (network namespaces: a host 10.77.0.1/24 and one
# simulated module 02-11-22-33-44-01 at 10.77.0.11) and runs a short session
# with qmnio inside the bench's host namespace: find the module by its
# hardware address, give it a new address, find it again, read its analog
# inputs, write and read back an analog output, switch the digital output.
# The bench is taken down at the end, also after a failure or Ctrl-C.
#
# The build it leaves is complete: `cmake --install build --prefix DIR`
# works straight after it. Nothing leaves the bench's own namespaces. Needs
# root (ip netns, apt-get): as a user it runs itself through sudo.
#
#   scripts/demo.sh                 packages, build, bench session
#   scripts/demo.sh --build-only    packages and build only
#
# Environment: QM_BUILD_DIR  build folder (default: build)
set -Eeuo pipefail

# shellcheck source=as_root.sh
. "$(dirname "$0")/as_root.sh"
as_root bash "$0" "QM_BUILD_DIR" -- "$@"

build_only=false
case "${1:-}" in
    "") ;;
    --build-only) build_only=true ;;
    *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac

cd "$(dirname "$0")/.."
readonly SOURCE_DIR=$PWD
readonly BUILD_DIR=$(realpath -m "${QM_BUILD_DIR:-build}")
readonly BENCH="qmdemo-$$"
readonly MAC="02-11-22-33-44-01"
readonly FIRST_IP="10.77.0.11"
readonly NEW_IP="10.77.0.50"
readonly UNKNOWN_MAC="02-11-22-33-44-99"

# Plain output when not on a terminal; bold headings on one.
if [[ -t 1 ]]; then bold=$'\e[1m'; plain=$'\e[0m'; else bold=""; plain=""; fi
say() { printf '%s\n' "${bold}$*${plain}"; }

# Everything that `cmake --install` installs, without the tests (they need
# packages the demo does not install).
build() {
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    (( jobs > 2 )) && jobs=2
    cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BUILD_DIR" -j "$jobs"
    # Run through sudo, the build belongs to the user who asked for it, so
    # that their `cmake --install build --prefix ...` can write its manifest.
    if [[ -n "${SUDO_UID:-}" && -n "${SUDO_GID:-}" ]]; then
        chown -R "$SUDO_UID:$SUDO_GID" "$BUILD_DIR"
    fi
}

bench_down() {
    say "== taking the bench down"
    scripts/netbench.sh down "$BENCH" || true
}

step_number=0
# step DESCRIPTION EXPECTED_EXIT EXPECTED_TEXT qmnio-arguments...
# Runs qmnio in the bench's host namespace and shows the command, its output
# and its exit code; stops the demo when the exit code or the output is not
# what the step expects (EXPECTED_TEXT empty: any output).
step() {
    local description=$1 expected_exit=$2 expected_text=$3 output status
    shift 3
    step_number=$((step_number + 1))
    echo
    say "== step $step_number: $description"
    echo "\$ qmnio $*"
    set +e
    output=$(scripts/netbench.sh exec "$BENCH" "$QMNIO" "$@" 2>&1)
    status=$?
    set -e
    [[ -n "$output" ]] && printf '%s\n' "$output"
    echo "(exit code $status)"
    if [[ $status -ne $expected_exit ]]; then
        echo "demo: step $step_number ended with exit code $status, expected $expected_exit" >&2
        exit 1
    fi
    if [[ -n "$expected_text" && "$output" != *"$expected_text"* ]]; then
        echo "demo: step $step_number did not show '$expected_text'" >&2
        exit 1
    fi
}

say "== 1/3 packages"
sh "$SOURCE_DIR/scripts/install-deps.sh" demo

say "== 2/3 build in $BUILD_DIR"
build
readonly QMNIO="$BUILD_DIR/cli/qmnio"
if $build_only; then
    say "== built; install with: cmake --install $BUILD_DIR --prefix \"\$HOME/qm\""
    exit 0
fi

say "== 3/3 bench $BENCH: host namespace $BENCH-h (10.77.0.1/24), module $MAC at $FIRST_IP"
trap bench_down EXIT
scripts/netbench.sh up "$BENCH" 1 --devsim "$BUILD_DIR/sim/qm-devsim"

step "the library's version" 0 "Rev:" version
step "which modules are on the network" 0 "$FIRST_IP" scan --wait 1
step "find the module by its hardware address" 0 "is at $FIRST_IP" find "$MAC"
step "give it a new address" 0 "$NEW_IP" assign "$MAC" "$NEW_IP"
step "find it again" 0 "is at $NEW_IP" find "$MAC"
step "its firmware version" 0 "firmware" firmware "$NEW_IP"
step "read its analog inputs" 0 "AI1=" ai-read "$NEW_IP"
step "the same for a script, watched three times" 0 '"values":[' \
    --json ai-read "$NEW_IP" --count 3 --interval 0.5
step "write analog output 2" 0 "set to 1000" ao-write "$NEW_IP" 2 1000
step "read it back" 0 "AO2=1000" ao-read "$NEW_IP" 2
step "all four outputs at once, as seen by a script" 0 '"values":[' --json ao-read "$NEW_IP" --all
step "switch the digital output on" 0 "set to 1" do-set "$NEW_IP" 1
step "read the digital output" 0 "DO=1" do-read "$NEW_IP"
step "switch it off again, with -v to show the library calls" 0 "Qm_IO_Set_Do" -v do-set "$NEW_IP" 0
step "a hardware address nobody has: not found after 5 s (exit code 3)" 3 "RC_DEVICE_NOT_FOUND (-1008)" \
    find "$UNKNOWN_MAC"

echo
say "== demo finished: every step gave what it should"

# The gateway on the same bench: a mosquitto broker in the bench's host
# namespace, qm-gateway publishing the module (found by its hardware address
# at its new address) and a few messages seen with mosquitto_sub. Bounded to
# a few seconds; broker and gateway are ended by their pids here, and the
# bench's teardown ends anything left in its namespaces.
gateway_demo() {
    local dir broker_pid gateway_pid output tries
    echo
    say "== the gateway: the module as MQTT topics through a broker (docs/gateway.md)"
    cmake --build "$BUILD_DIR" -j 2 --target qm-gateway >/dev/null
    dir=$(mktemp -d)
    printf 'listener 18830 10.77.0.1\nallow_anonymous true\npersistence false\n' >"$dir/mosquitto.conf"
    cat >"$dir/gateway.yaml" <<YAML
broker: {host: 10.77.0.1, port: 18830}
modules:
  - {name: demo, mac: $MAC, poll: {ai: {interval_ms: 500}, do: {interval_ms: 500}}}
YAML
    echo "\$ cat gateway.yaml"; cat "$dir/gateway.yaml"
    scripts/netbench.sh exec "$BENCH" mosquitto -c "$dir/mosquitto.conf" 2>"$dir/broker.log" &
    broker_pid=$!
    scripts/netbench.sh exec "$BENCH" "$BUILD_DIR/gateway/qm-gateway" "$dir/gateway.yaml" 2>"$dir/gateway.log" &
    gateway_pid=$!
    for tries in $(seq 50); do
        grep -q "connected to broker" "$dir/gateway.log" 2>/dev/null && break
        sleep 0.1
    done
    echo "\$ mosquitto_sub -h 10.77.0.1 -p 18830 -t 'qm/#' -v -C 6 -W 3"
    output=$(scripts/netbench.sh exec "$BENCH" mosquitto_sub -h 10.77.0.1 -p 18830 -t 'qm/#' -v -C 6 -W 3 2>&1 || true)
    printf '%s\n' "$output"
    echo "\$ mosquitto_pub -h 10.77.0.1 -p 18830 -t qm/demo/do/set -m 1    # and its answer:"
    output+=$'\n'$( (scripts/netbench.sh exec "$BENCH" mosquitto_sub -h 10.77.0.1 -p 18830 -t qm/demo/result -C 1 -W 3 -v 2>&1 || true) &
        sleep 0.5
        scripts/netbench.sh exec "$BENCH" mosquitto_pub -h 10.77.0.1 -p 18830 -t qm/demo/do/set -m 1
        wait)
    printf '%s\n' "${output##*$'\n'}"
    kill -TERM "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
    kill -TERM "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
    echo "gateway log:"; sed 's/^/  /' "$dir/gateway.log"
    rm -rf "$dir"
    if [[ "$output" != *"qm/demo/ai {"* || "$output" != *'"name":"RC_OK"'* ]]; then
        echo "demo: the gateway step did not show the module's readings and the command's answer" >&2
        exit 1
    fi
    say "== gateway step finished"
}
gateway_demo

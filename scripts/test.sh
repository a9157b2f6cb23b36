#!/bin/sh
# Sets up, builds and runs the whole test suite twice: a normal build, and a
# build with the address and undefined-behaviour sanitizers (then, built with
# the thread sanitizer, the concurrency stress test, the gateway's unit and
# broker tests and the Python package's thread tests); in between, the
# Windows build with its checks and its tests under Wine, and a short fuzz
# run. Needs root (packages; the tests run in network namespaces of their
# own): as a user it runs itself through sudo.
#
# Environment: FUZZ_SECONDS  fuzzing time per target (default 30)
set -e
. "$(dirname "$0")/as_root.sh"
as_root sh "$0" "FUZZ_SECONDS" -- "$@"
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh test windows
jobs=$(nproc)

run_suite() {
    dir=$1
    shift
    # BUILD_TESTING explicitly: the demo leaves its build folder without tests.
    cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest -j "$((jobs * 2))" --output-on-failure --timeout 300)
}

echo "== layout of the C and C++ files (.clang-format)"
sh scripts/check_format.sh
echo "== the library's layers and the boundaries between the parts of the tree"
/usr/bin/python3 tests/unit/check_layers.py --tree .
echo "== build and test"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WIN64_BUILD_DIR=
echo "== Windows: Qm_Nio.dll and Qm_AddrTool.exe for x86_64 and i686, static checks, tests under Wine"
JOBS=$jobs sh scripts/windows.sh
echo "== fuzz the text codings, the reply handling, the tools' and the simulator's parsers (30 s a target)"
FUZZ_SECONDS=${FUZZ_SECONDS:-30} sh scripts/fuzz.sh
echo "== build and test with sanitizers"
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON
echo "== the thread sanitizer (GCC): the library's concurrency stress test, the gateway's unit and broker tests, the Python package's thread tests"
# GCC, whose runtime is a shared library that Python can load first.
CC=gcc CXX=g++ cmake -S . -B build-tsan-gcc -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQM_SANITIZE_THREAD=ON -DQM_BUILD_ADDRTOOL=OFF >/dev/null
cmake --build build-tsan-gcc -j "$jobs" --target evidence_concurrency_tests qm-devsim qm-simctl qm-gateway qmnio Qm_Nio \
    qm-modbus-client gateway_unit_tests
# The Python tests (two threads in calls at once, sample_modules, a fork with
# a call in flight) preload the sanitizer's runtime into the interpreter
# (tests/python/CMakeLists.txt). The first report ends the program that makes
# it and is written to tsan-reports/, which fails this step whatever else
# happens: a test may run up to three times, since the gateway's tests time
# their messages and the sanitizer slows the gateway down. Two gateway tests
# are left out: one measures that a change is published within 100 ms of its
# poll (always missed under the sanitizer) and cannot be repeated on its
# bench; the browser test, whose checks time the page's updates and which
# would bring Chromium into this run as well (the web server's threads are
# covered here by the gateway's unit tests).
reports="$(pwd)/build-tsan-gcc/tsan-reports"
rm -rf "$reports" && mkdir -p "$reports"
(cd build-tsan-gcc && TSAN_OPTIONS="halt_on_error=1 log_path=$reports/report" \
    ctest -j "$jobs" --output-on-failure --timeout 300 --repeat until-pass:3 \
    -R '^(evidence[.]bench[.]concurrency|gateway[.](unit|bench)[.].*|python[.](offline|bench[.]library))$' \
    -E '^gateway[.]bench[.](retained_states_and_changes|web_page_in_a_browser)$')
if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/*
    echo "thread sanitizer: reports above" >&2
    exit 1
fi

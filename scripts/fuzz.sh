#!/bin/sh
# Builds the fuzz targets of the library, of the tools' parsers and of the
# simulator with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each one for a bounded time, starting from the
# checked-in corpus, inside a private network namespace.
# Needs root (network namespaces) and clang.
#
#   scripts/fuzz.sh                 every target, 30 s each
#   FUZZ_SECONDS=300 scripts/fuzz.sh link_reply device_replies
#
# The targets are those of tests/fuzz/CMakeLists.txt, which lists them for
# this script in the build folder (fuzz_targets.txt).
#
# New inputs found on the way go to a scratch corpus in the build directory,
# never into tests/fuzz/corpus. A failing input is written to
# $FUZZ_BUILD_DIR/artifacts/<target>/; copy it into tests/fuzz/corpus/<target>/
# once fixed, so that the normal test suite replays it from then on.
set -e
. "$(dirname "$0")/as_root.sh"
as_root sh "$0" "FUZZ_SECONDS FUZZ_BUILD_DIR FUZZ_BUILD_JOBS" -- "$@"
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-2}

cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
targets=${*:-$(cat "$build/fuzz_targets.txt")}
for target in $targets; do
    cmake --build "$build" -j "$jobs" --target "fuzz_$target"
done

failed=""
for target in $targets; do
    scratch="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$scratch" "$artifacts"
    echo "== fuzz $target for $seconds s"
    # The first corpus directory receives new inputs; the checked-in one is
    # only read.
    if ! tests/tools/private_net.sh "$build/fuzz_$target" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "$scratch" "$root/tests/fuzz/corpus/$target"; then
        failed="$failed $target"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzzing found failures in:$failed (inputs under $build/artifacts/)" >&2
    exit 1
fi
echo "fuzzing: no failures in $targets"

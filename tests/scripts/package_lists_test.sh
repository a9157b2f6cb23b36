#!/bin/sh
# The package lists of scripts/install-deps.sh: the demo installs only what it
# needs (no Wine, mingw-w64, clang, Qt or GoogleTest), the tests add their
# tools, the Windows build its cross tools; nothing is installed here.
#
#   package_lists_test.sh SOURCE_DIR
set -u
deps="$1/scripts/install-deps.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

list() { sh "$deps" --print "$@"; }
has() { printf ' %s ' "$1" | grep -q " $2 "; }

demo=$(list demo) || fail "--print demo failed"
tests=$(list test) || fail "--print test failed"
windows=$(list windows) || fail "--print windows failed"
all=$(list) || fail "--print failed"

for p in cmake g++ libcli11-dev help2man iproute2 net-tools \
         mosquitto mosquitto-clients libmosquitto-dev libyaml-cpp-dev nlohmann-json3-dev; do
    has "$demo" "$p" || fail "the demo list lacks $p"
done
for p in wine64 mingw-w64 clang qt6-base-dev libgtest-dev googletest python3-pytest; do
    has "$demo" "$p" && fail "the demo list has $p"
done
for p in libgtest-dev googletest qt6-base-dev python3-pytest mosquitto mosquitto-clients libmosquitto-dev \
         libyaml-cpp-dev nlohmann-json3-dev python3-paho-mqtt openssl lld llvm clang-format; do
    has "$tests" "$p" || fail "the test list lacks $p"
done
for p in $demo; do has "$tests" "$p" || fail "the test list lacks the demo's $p"; done
# The Python package builds with the standard library alone (python/qmnio_build.py).
for p in python3-setuptools python3-wheel; do
    has "$all" "$p" && fail "a list has $p, which nothing needs"
done
for p in mingw-w64 wine64 python3-pefile; do
    has "$windows" "$p" || fail "the Windows list lacks $p"
    has "$tests" "$p" && fail "the test list has the Windows build's $p"
done
[ "$all" = "$(list demo test windows)" ] || fail "without a task the list is not all three"
sh "$deps" --print nonsense >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown task is not a usage error"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "ok: demo $(echo $demo | wc -w), test $(echo $tests | wc -w), windows $(echo $windows | wc -w) packages"

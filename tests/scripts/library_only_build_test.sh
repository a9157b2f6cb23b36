#!/bin/sh
# A library-only build with the tests off needs only a compiler and CMake:
# configured with GoogleTest, Qt, CLI11 and Python hidden from CMake, it
# builds and installs the library and its header, and registers no test.
#
#   library_only_build_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --no-warn-unused-cli -S "$source_dir" -B "$work/build" -DQM_LIBRARY_ONLY=ON -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >"$work/configure.log"
cmake --build "$work/build" -j 2 >"$work/build.log"
tests=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p')
if [ "$tests" != 0 ]; then
    echo "FAIL: $tests tests registered with BUILD_TESTING=OFF" >&2
    exit 1
fi
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
for file in include/Qm_Nio.h lib/libQm_Nio.so; do
    [ -e "$work/prefix/$file" ] || { echo "FAIL: $file not installed" >&2; exit 1; }
done
rm -rf "$work"
echo "ok: library built and installed without test tools"

#!/bin/sh
# Builds Qm_Nio.dll and Qm_AddrTool.exe with mingw-w64 for 64-bit (x86_64)
# and 32-bit (i686) Windows, checks both statically, packs a release zip for
# each, and runs the library's tests and the utility for x86_64 under wine64
# inside the project's own network namespaces (root needed for those).
#
#   scripts/windows.sh              everything
#   scripts/windows.sh --dll-only   only the two DLLs, Qm_AddrTool.exe and their zips
#   scripts/windows.sh --wine32     only the i686 tests, run under 32-bit Wine (opt-in,
#                                   not part of "everything"; its packages come with
#                                   `sh scripts/install-deps.sh --wine32`)
#
# Results: build-win64/Qm_Nio-<version>-win64.zip and build-win32/...-win32.zip,
# each with a -debug.zip beside it that holds the programs' debug information.
# Everything else runs under wine64 only: there the i686 build is checked
# statically and by linking two C callers (MinGW and MSVC style).
set -e
usage="usage: scripts/windows.sh [--dll-only | --wine32]"
dll_only=false
wine32=false
case $# in
    0) ;;
    1)
        case $1 in
            --dll-only) dll_only=true ;;
            --wine32) wine32=true ;;
            *) echo "scripts/windows.sh: unknown argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
        esac
        ;;
    *) echo "scripts/windows.sh: one argument at most" >&2; echo "$usage" >&2; exit 2 ;;
esac
# Only the DLLs and their zips need no network namespaces.
if ! $dll_only; then
    . "$(dirname "$0")/as_root.sh"
    as_root sh "$0" "JOBS QM_LINUX_BUILD" -- "$@"
fi
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

build() {
    arch=$1
    dir=$2
    testing=$3
    run32=${4:-OFF}
    echo "== Windows $arch: $dir"
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$testing" -DQM_WINE32="$run32" >/dev/null
}

if $wine32; then
    # The i686 programs for real: the library's tests and the two C callers
    # under 32-bit Wine (Debian's wine32, from the i386 architecture), each in
    # a network namespace of its own. Where the kernel starts no 32-bit
    # programs, binfmt_i386.sh lets qemu-i386-static start them for this run
    # only. The first 32-bit prefix takes minutes to make.
    build i686 build-win32 ON ON
    cmake --build build-win32 -j "$jobs"
    # The first program also makes the 32-bit template prefix, outside the
    # tests' time limits: under emulation that alone takes about 25 minutes.
    sh tests/windows/binfmt_i386.sh sh -c '
        QM_WINE_ARCH=win32 tests/tools/private_net.sh tests/windows/wine_run.sh \
            build-win32/tests/windows/msvc_caller.exe &&
        echo "msvc_caller.exe: passed under 32-bit Wine" &&
        cd build-win32 && ctest --output-on-failure --timeout 1800 -L wine'
    exit 0
fi

if $dll_only; then
    for pair in "x86_64 build-win64" "i686 build-win32"; do
        set -- $pair
        build "$1" "$2" OFF
        cmake --build "$2" -j "$jobs" --target Qm_Nio Qm_AddrTool
        cmake --build "$2" -j "$jobs" --target package
    done
    exit 0
fi

# i686: the DLL, Qm_AddrTool.exe, their zip, and a C caller linked against
# the import library; checked statically (the tests themselves are not built).
build i686 build-win32 ON
cmake --build build-win32 -j "$jobs" --target Qm_Nio qm_c_caller qm_msvc_caller Qm_AddrTool
cmake --build build-win32 -j "$jobs" --target package
/usr/bin/python3 tests/windows/check_zip.py build-win32/Qm_Nio-*-win32.zip
# The stripped DLL that users get, checked like the built one.
release=$(mktemp -d)
/usr/bin/python3 -m zipfile -e build-win32/Qm_Nio-*-win32.zip "$release"
version=$(basename "$release"/Qm_Nio-*-win32 | sed 's/^Qm_Nio-//; s/-win32$//')
/usr/bin/python3 tests/windows/check_dll.py --table nio/Qm_Nio.exports --arch i686 --version "$version" \
    "$release"/Qm_Nio-*-win32/bin/Qm_Nio.dll
/usr/bin/python3 tests/windows/check_stdcall.py --table nio/Qm_Nio.exports "$release"/Qm_Nio-*-win32/bin/Qm_Nio.dll
rm -rf "$release"
(cd build-win32 && ctest --output-on-failure -R '^(windows\.((dll|c_caller|msvc_caller)_static|stdcall_returns|vba_module)|addrtool\.win32\.pe)$')

# x86_64: the same, plus the library's tests and Qm_AddrTool.exe under Wine.
build x86_64 build-win64 ON
cmake --build build-win64 -j "$jobs"
cmake --build build-win64 -j "$jobs" --target package
/usr/bin/python3 tests/windows/check_zip.py build-win64/Qm_Nio-*-win64.zip
(cd build-win64 && ctest -j "$jobs" --output-on-failure --timeout 300 -R '^(windows|addrtool)\.')

# x86_64 against the Linux simulator on a bench network, under Wine: the
# library, and Qm_AddrTool.exe (the Linux build's bench tests, pointed at
# this build).
linux=${QM_LINUX_BUILD:-build}
cmake -S . -B "$linux" -DQM_WIN64_BUILD_DIR="$PWD/build-win64" >/dev/null
if [ ! -x "$linux/sim/qm-devsim" ] || [ ! -x "$linux/sim/qm-simctl" ]; then
    cmake --build "$linux" -j "$jobs" --target qm-devsim qm-simctl
fi
sh tests/windows/wine_bench.sh build-win64 "$linux"
sh tests/windows/wine_interface_bench.sh build-win64 "$linux"
sh tests/windows/wine_concurrent.sh build-win64 "$linux"
(cd "$linux" && ctest -j "$jobs" --output-on-failure --timeout 300 -R '^addrtool\.win32\.bench\.')

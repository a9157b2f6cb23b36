#!/bin/sh
# Installs the Debian packages that building, testing and the demo need
# (mingw-w64, wine64 and python3-pefile: the Windows builds and their checks).
# Only missing packages are installed; needs root for apt-get.
set -e
packages="cmake g++ make clang libclang-rt-14-dev libgtest-dev libgmock-dev libcli11-dev
  qt6-base-dev fonts-ipafont-gothic iproute2 net-tools util-linux binutils help2man pkgconf
  python3 python3-pip python3-setuptools python3-wheel python3-pytest python3-matplotlib
  mingw-w64 googletest wine64 python3-pefile"
# Qm_Nio.lib and the caller linked as MSVC-style toolchains link (llvm-dlltool, lld-link).
packages="$packages lld llvm"
# --wine32: also 32-bit Wine and the i386 emulator for scripts/windows.sh --wine32.
if [ "${1:-}" = "--wine32" ]; then
    dpkg --add-architecture i386
    packages="$packages wine32:i386 qemu-user-static"
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

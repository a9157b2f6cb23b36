#!/bin/sh
# Installs the Debian packages that a task needs; only missing packages are
# installed (apt-get, so as root).
#
#   sh scripts/install-deps.sh [--print] [--wine32] [demo] [test] [windows]
#
#   demo     build the library, qmnio, the simulator and the manual pages, and
#            run scripts/demo.sh (bench network, gateway step)
#   test     the above, and what the test suite adds: GoogleTest, clang and
#            its tools, Qt 6 for Qm_AddrTool, Python, the broker and its
#            libraries for the gateway, the Modbus clients that the
#            gateway's Modbus face is tested with (libmodbus, mbpoll, pymodbus),
#            and Chromium and Selenium for its web page
#   windows  what the Windows build adds: mingw-w64, wine64, python3-pefile,
#            and clang, lld and llvm for the MSVC-style import library
#   --wine32 also 32-bit Wine and qemu-user-static (i386 architecture) for
#            scripts/windows.sh --wine32
#
# Without a task: all three. --print lists the packages and installs nothing.
set -e

demo_packages="cmake g++ make pkgconf libcli11-dev help2man iproute2 net-tools procps util-linux
  mosquitto mosquitto-clients libmosquitto-dev libyaml-cpp-dev nlohmann-json3-dev
  libmicrohttpd-dev libcrypt-dev"
test_packages="clang libclang-rt-14-dev lld llvm clang-format libgtest-dev libgmock-dev googletest
  qt6-base-dev fonts-ipafont-gothic binutils openssl
  python3 python3-pip python3-pytest python3-matplotlib python3-paho-mqtt
  libmodbus-dev mbpoll python3-pymodbus
  chromium chromium-driver python3-selenium"
# The Windows build also makes Qm_Nio.lib and links a caller as MSVC-style
# toolchains do (clang, llvm-dlltool, lld-link).
windows_packages="mingw-w64 googletest wine64 python3-pefile clang lld llvm"
# --wine32 (with windows): 32-bit Wine and the i386 emulator for
# scripts/windows.sh --wine32.
wine32_packages="wine32:i386 qemu-user-static"

print=false
wine32=false
tasks=""
for word in "$@"; do
    case "$word" in
        --print) print=true ;;
        --wine32) wine32=true ;;
        demo|test|windows) tasks="$tasks $word" ;;
        *) echo "install-deps.sh: unknown task '$word' (demo, test, windows; --print, --wine32)" >&2; exit 2 ;;
    esac
done
[ -n "$tasks" ] || tasks="demo test windows"

packages=""
for task in $tasks; do
    case "$task" in
        demo) packages="$packages $demo_packages" ;;
        test) packages="$packages $demo_packages $test_packages" ;;
        windows) packages="$packages $windows_packages" ;;
    esac
done
if $wine32; then
    packages="$packages $windows_packages $wine32_packages"
fi
# Each package once, in a stable order.
packages=$(printf '%s\n' $packages | sort -u | tr '\n' ' ')

if $print; then
    echo "$packages"
    exit 0
fi
if $wine32; then
    dpkg --add-architecture i386
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
if [ "$(id -u)" != 0 ]; then
    echo "install-deps.sh: missing packages:$missing" >&2
    echo "install them as root: apt-get install$missing" >&2
    exit 1
fi
echo "installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null

#!/bin/sh
# The README's install step straight after the demo: the demo's own build
# (scripts/demo.sh --build-only, into a scratch folder) leaves everything
# that `cmake --install` installs, manual pages included; the user who ran
# the demo through sudo can install it without root; and the installed
# tools run from the prefix.
#
#   install_after_demo_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
# As if a user had run it through sudo: the user is nobody, who then installs
# into a prefix of their own.
chmod 755 "$work"
mkdir -m 777 "$work/home"
SUDO_UID=$(id -u nobody) SUDO_GID=$(id -g nobody) QM_BUILD_DIR="$work/build" \
    bash "$source_dir/scripts/demo.sh" --build-only >"$work/demo.log" 2>&1 ||
    { tail -20 "$work/demo.log" >&2; echo "FAIL: the demo's build failed" >&2; exit 1; }
runuser -u nobody -- cmake --install "$work/build" --prefix "$work/home/qm" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; echo "FAIL: install after the demo failed" >&2; exit 1; }
ln -s "$work/home/qm" "$work/qm"
for file in bin/qmnio bin/qm-devsim bin/qm-simctl include/Qm_Nio.h lib/libQm_Nio.so \
            share/man/man1/qmnio.1 share/man/man1/qm-devsim.1 share/man/man1/qm-simctl.1; do
    [ -e "$work/qm/$file" ] || { echo "FAIL: $file not installed" >&2; exit 1; }
done
if [ -e "$work/qm/bin/Qm_AddrTool" ] && [ ! -e "$work/qm/share/man/man1/Qm_AddrTool.1" ]; then
    echo "FAIL: Qm_AddrTool installed without its manual page" >&2
    exit 1
fi
"$work/qm/bin/qmnio" --version >/dev/null || { echo "FAIL: the installed qmnio does not run" >&2; exit 1; }
rm -rf "$work"
echo "ok: installed after the demo's build"

#!/bin/sh
# The gateway built alone (`--target qm-gateway`, as docs/gateway.md does it)
# and then `cmake --install`: what was built is installed (the library, the
# gateway, its manual page, unit and documents) and the programs that were
# not built are left out, without an error. The installed documents stand on
# their own (every link resolves among them), and the manual page names the
# installed files.
#
#   gateway_only_install_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j 2 --target qm-gateway >"$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log" >&2; echo "FAIL: the gateway-only build failed" >&2; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; echo "FAIL: install after the gateway-only build failed" >&2; exit 1; }
for file in bin/qm-gateway lib/libQm_Nio.so share/man/man1/qm-gateway.1 \
            lib/systemd/system/qm-gateway.service share/doc/Qm_Nio/qm-gateway/gateway.md \
            share/doc/Qm_Nio/qm-gateway/example.yaml share/doc/Qm_Nio/qm-gateway/scale.md \
            share/doc/Qm_Nio/qm-gateway/result-codes.md; do
    [ -e "$work/prefix/$file" ] || { echo "FAIL: $file not installed" >&2; exit 1; }
done
for file in bin/qmnio bin/qm-devsim share/man/man1/qmnio.1 share/man/man1/Qm_AddrTool.1; do
    [ ! -e "$work/prefix/$file" ] || { echo "FAIL: $file installed, but it was not built" >&2; exit 1; }
done
/usr/bin/python3 "$(dirname "$0")/check_doc_links.py" "$work/prefix/share/doc/Qm_Nio/qm-gateway" ||
    { echo "FAIL: an installed document links what is not installed" >&2; exit 1; }
"$(dirname "$0")/check_gateway_man_page.sh" "$work/prefix/share/man/man1/qm-gateway.1" ||
    exit 1
"$work/prefix/bin/qm-gateway" --version | grep -q '^qm-gateway ' ||
    { echo "FAIL: the installed qm-gateway does not run" >&2; exit 1; }
rm -rf "$work"
echo "ok: the gateway installed after building it alone"

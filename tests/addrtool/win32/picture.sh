#!/bin/sh
# Takes the picture of Qm_AddrTool.exe in docs/: the real program with the
# real library under wine64 on a virtual X server, after the version button,
# a read of simulated module 1, a write of 10.77.0.42 and a second read, all
# inside a bench of its own. Needs root, xvfb, imagemagick, wine64.
#
#   tests/addrtool/win32/picture.sh WIN64_BUILD LINUX_BUILD OUTPUT.png
set -eu
win64=$(cd "$1" && pwd)/tests/addrtool/win32
linux=$(cd "$2" && pwd)
output=$3
root=$(cd "$(dirname "$0")/../../.." && pwd)
display=:${QM_PICTURE_DISPLAY:-95}
bench=qm-atw-picture

Xvfb "$display" -screen 0 800x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d /tmp/qm-addrtool-picture-XXXXXX)
cleanup() {
    "$root/scripts/netbench.sh" down "$bench" >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
"$root/scripts/netbench.sh" up "$bench" 1 --devsim "$linux/sim/qm-devsim" --replace >/dev/null

# Inside the bench: a prefix of its own that draws on the X server, the
# dialog font's face mapped to an installed Japanese Gothic, the stand-in arp
# and the neighbour entry it stands for (as in wine_bench.sh).
"$root/scripts/netbench.sh" exec "$bench" env DISPLAY="$display" WINEPREFIX="$work/prefix" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;arp.exe=n" WIN64="$win64" OUT="$work/screen.png" \
    sh -c '
    set -e
    export PATH=/usr/lib/wine:$PATH
    wine64 wineboot --init >/dev/null 2>&1
    for face in "ＭＳ Ｐゴシック" Tahoma; do
        wine64 reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v "$face" /d IPAPGothic /f >/dev/null 2>&1
    done
    # A desktop window of its own, in which Wine draws the frames and
    # captions that a window manager would draw; the caption font with
    # Japanese glyphs.
    wine64 reg add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f >/dev/null 2>&1
    wine64 reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d 800x600 /f >/dev/null 2>&1
    wineserver -w
    cp "$WIN64/arp/arp.exe" "$WINEPREFIX/drive_c/windows/system32/arp.exe"
    ip neigh replace 10.77.0.42 lladdr 02:11:22:33:44:01 dev "$QM_BENCH_HOST_IF" nud permanent
    wine64 "$WIN64/drive_addrtool.exe" "$WIN64/real/Qm_AddrTool.exe" read-write-read 6 > "$WINEPREFIX/driver.log" 2>&1 &
    driver=$!
    for i in $(seq 1 60); do grep -q "holding" "$WINEPREFIX/driver.log" && break; sleep 1; done
    sleep 1
    import -display "$DISPLAY" -window root "$OUT"
    wait $driver
    cat "$WINEPREFIX/driver.log"
    wineserver -k || true'
# Only the dialog, frame and caption included.
geometry=$(sed -n 's/.*window \([0-9x+]*\).*/\1/p' "$work/prefix/driver.log")
convert "$work/screen.png" -crop "$geometry" +repage "$output"
echo "wrote $output"

#!/bin/sh
# Runs a Windows program under Wine inside the current network namespace,
# which must be one of the project's own (tests/tools/private_net.sh or a
# bench namespace): it refuses to run in the machine's own namespace.
#
#   tests/tools/private_net.sh tests/windows/wine_run.sh prog.exe [args...]
#   QM_WINE_ARP=path/to/arp.exe tests/windows/wine_run.sh prog.exe
#
# Every run gets a Wine prefix of its own, and so a wineserver of its own that
# starts in this namespace (the wineserver owns the program's sockets). The
# prefix is a hard-linked copy of a template made once by `wineboot`, with its
# own registry files, and it is removed afterwards.
#
# Environment:
#   QM_WINE_ARCH      win64 (default: wine64 and a 64-bit prefix) or win32
#                     (32-bit Wine and a 32-bit prefix, for i686 programs)
#   QM_WINE_TEMPLATE  where the template prefix lives (default
#                     /tmp/qm-wine-template-<uid>, -win32 added for win32);
#                     made on first use
#   QM_WINE_ARP       a stand-in arp.exe to put into the prefix's system32
#                     (Wine runs its own built-in arp unless told otherwise)
#   QM_WINE_KEEP      a folder: keep the prefix there instead of removing it
# The program's exit status is passed on.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: wine_run.sh PROGRAM.exe [ARGS...]" >&2
    exit 2
fi
refuse() {
    echo "wine_run.sh: refusing to run outside the project's own network namespaces ($1)" >&2
    exit 2
}
own_ns=$(readlink /proc/self/ns/net)
init_ns=$(readlink /proc/1/ns/net 2>/dev/null || true)
if [ -n "$init_ns" ] && [ "$own_ns" = "$init_ns" ]; then
    refuse "this is the machine's namespace"
fi
# Process 1 may be out of sight (a container): then the addresses decide. The
# project's namespaces hold loopback and 10.99.0.1/24 (private_net.sh) or
# 10.77.0.1/24 (a bench host, with 10.78.0.1/24 on a second segment) and
# nothing else.
foreign=$(ip -o -4 addr show | awk '$2 != "lo" { print $4 }' |
    grep -v -E '^10\.(99|77|78)\.0\.[0-9]+/24$' || true)
[ -z "$foreign" ] || refuse "foreign address $(echo $foreign)"

arch=${QM_WINE_ARCH:-win64}
case $arch in
    win64) wine=$(command -v wine64 || echo /usr/lib/wine/wine64); suffix= ;;
    win32) wine=/usr/lib/wine/wine; suffix=-win32 ;;
    *) echo "wine_run.sh: QM_WINE_ARCH is win64 or win32, not $arch" >&2; exit 2 ;;
esac
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "wine_run.sh: $wine is not installed" >&2; exit 2; }

export WINEDEBUG=-all
# No installers for .NET or HTML components; a stand-in arp.exe, if any, is
# preferred over the built-in one.
export WINEDLLOVERRIDES="mscoree,mshtml=;arp.exe=n"
export WINEARCH=$arch
unset DISPLAY

template=${QM_WINE_TEMPLATE:-/tmp/qm-wine-template-$(id -u)$suffix}

make_template() {
    # Made under a lock, in a private folder, and moved into place when done,
    # so that parallel runs never see half a template.
    mkdir -p "$(dirname "$template")"
    exec 9>"$template.lock"
    flock 9
    if [ ! -f "$template/.ready" ]; then
        rm -rf "$template.new"
        WINEPREFIX="$template.new" "$wine" wineboot --init >/dev/null 2>&1 || true
        # Windows exist without an X server; pictures need Xvfb.
        WINEPREFIX="$template.new" "$wine" reg add 'HKCU\Software\Wine\Drivers' \
            /v Graphics /d null /f >/dev/null 2>&1
        WINEPREFIX="$template.new" "$wineserver" -w
        [ -f "$template.new/system.reg" ] || { echo "wine_run.sh: wineboot failed" >&2; exit 2; }
        touch "$template.new/.ready"
        rm -rf "$template"
        mv "$template.new" "$template"
    fi
    flock -u 9
    exec 9>&-
}
[ -f "$template/.ready" ] || make_template

prefix=$(mktemp -d /tmp/qm-wine-XXXXXX)
cleanup() {
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    if [ -n "${QM_WINE_KEEP:-}" ]; then
        rm -rf "$QM_WINE_KEEP"
        mv "$prefix" "$QM_WINE_KEEP"
    else
        rm -rf "$prefix"
    fi
}
trap cleanup EXIT INT TERM

# Hard links share the template's files; the files that Wine rewrites (the
# registry, the update stamp) are copied, and so is a stand-in arp.exe.
cp -al "$template/." "$prefix/"
for own in system.reg user.reg userdef.reg .update-timestamp; do
    [ -f "$template/$own" ] && cp --remove-destination "$template/$own" "$prefix/$own"
done
if [ -n "${QM_WINE_ARP:-}" ]; then
    cp --remove-destination "$QM_WINE_ARP" "$prefix/drive_c/windows/system32/arp.exe"
fi

export WINEPREFIX="$prefix"
set +e
"$wine" "$@"
status=$?
# The prefix's services end a few seconds after the program; the cleanup
# ends whatever is still running after that.
timeout 20 "$wineserver" -w
exit $status

#!/bin/sh
# Like private_net.sh, and in a private mount namespace besides, where the
# system's arp command is a recording stand-in: every call appends one line to
# $QM_ARP_STANDIN/calls with its arguments and the targets of its descriptors
# 0, 1 and 2 ("arguments|fd0|fd1|fd2"), and $QM_ARP_STANDIN/mode decides what
# it does: "fail" exits with 1, "hang" sleeps 30 s, "interrupt" sends SIGINT
# to its parent and to itself and then exits 0, anything else exits 0. The
# modes starting with "real" also make the change in the namespace's own
# neighbour table (on qmtest0): "real" on every call, "real-then-fail" and
# "real-then-hang" once and then fail or hang, after which the mode is "real".
# The machine's own arp command and neighbour table are never touched.
set -e
if [ "$(id -u)" != 0 ]; then
    echo "private_net_arp.sh: needs root (network and mount namespaces)" >&2
    exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --mount --propagation private sh -c '
    here=$1
    shift
    dir=$(mktemp -d /tmp/qm-arp-XXXXXX)
    ip=$(command -v ip)
    cat >"$dir/arp" <<STANDIN
#!/bin/sh
line="\$*"
for fd in 0 1 2; do
    line="\$line|\$(/usr/bin/readlink /proc/\$\$/fd/\$fd 2>/dev/null || echo closed)"
done
echo "\$line" >>"$dir/calls"
mode=\$(/bin/cat "$dir/mode" 2>/dev/null)
case "\$mode" in
    real*)
        if [ "\$1" = -s ]; then
            $ip neigh replace "\$2" lladdr "\$3" dev qmtest0 nud permanent
        else
            $ip neigh del "\$2" dev qmtest0
        fi ;;
esac
case "\$mode" in
    fail) exit 1 ;;
    hang) /bin/sleep 30 ;;
    interrupt) kill -INT \$PPID; kill -INT \$\$ ;;
    real-then-fail) echo real >"$dir/mode"; exit 1 ;;
    real-then-hang) echo real >"$dir/mode"; /bin/sleep 30 ;;
esac
exit 0
STANDIN
    chmod 0755 "$dir/arp"
    if [ -e /usr/sbin/arp ]; then
        mount --bind "$dir/arp" /usr/sbin/arp
    else
        # No arp installed: a folder of links to the real programs, reached
        # through a second view of the folder, and the stand-in among them.
        mkdir "$dir/sbin" "$dir/real-sbin"
        mount --bind /usr/sbin "$dir/real-sbin"
        for program in "$dir"/real-sbin/*; do
            ln -s "$program" "$dir/sbin/$(basename "$program")"
        done
        cp "$dir/arp" "$dir/sbin/arp"
        mount --bind "$dir/sbin" /usr/sbin
    fi
    export QM_ARP_STANDIN="$dir"
    status=0
    sh "$here/private_net.sh" "$@" || status=$?
    umount "$dir/real-sbin" 2>/dev/null || true
    rm -rf "$dir"
    exit $status
' private_net_arp "$here" "$@"

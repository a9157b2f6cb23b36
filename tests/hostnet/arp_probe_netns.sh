#!/bin/sh
# arp_probe_netns.sh PROBE_COMMAND...: the address check before an assignment
# against crafted ARP answers, in two private network namespaces joined by a
# veth pair (10.88.0.1/24 on the checking side). PROBE_COMMAND IP MAC prints
# what hostnet_probe prints: qmnio's check (hostnet_probe) or the Python
# package's (probe_with_python.py). Then a second interface on another subnet
# joins the checking side: the check needs QM_NIO_INTERFACE to tell which one
# the modules are on, and probes there. Needs root; nothing leaves the
# namespaces.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "arp_probe_netns: needs root (network namespaces)"; exit 77; }
checker=qmarp$$c responder=qmarp$$r
work=$(mktemp -d)
cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true
    ip netns del "$checker" 2>/dev/null || true
    ip netns del "$responder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
ip netns add "$checker"
ip netns add "$responder"
ip link add qmarp$$a netns "$checker" type veth peer name qmarp$$b netns "$responder"
ip -n "$checker" link set lo up
ip -n "$checker" link set qmarp$$a name veth0
ip -n "$checker" addr add 10.88.0.1/24 dev veth0
ip -n "$checker" link set veth0 up
ip -n "$responder" link set qmarp$$b name veth1
ip -n "$responder" link set veth1 up

target=10.88.0.50 device=02-11-22-33-44-01
failed=0
# check_cases PROBE_COMMAND... reads one case a line: MODE:EXPECTED or
# MODE:EXPECTED:CHOICE, the value of QM_NIO_INTERFACE for that case (unset
# without it). EXPECTED is a shell pattern ("failed*").
check_cases() {
    while IFS= read -r case; do
        mode=${case%%:*} rest=${case#*:}
        expected=${rest%%:*} choice=-
        [ "$rest" = "$expected" ] || choice=${rest#*:}
        rm -f "$work/ready"
        ip netns exec "$responder" /usr/bin/python3 "$here/arp_responder.py" veth1 "$target" "$mode" "$work/ready" &
        pid=$!
        tries=0
        while [ ! -e "$work/ready" ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
        if [ "$choice" = - ]; then
            got=$(ip netns exec "$checker" env -u QM_NIO_INTERFACE "$@" "$target" "$device" 2>&1 </dev/null) || true
        else
            got=$(ip netns exec "$checker" env QM_NIO_INTERFACE="$choice" "$@" "$target" "$device" 2>&1 </dev/null) || true
        fi
        kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
        pid=
        case "$got" in
            $expected) echo "ok   $mode ($choice): $got" ;;
            *) echo "FAIL $mode ($choice): got '$got', expected '$expected'"; failed=1 ;;
        esac
    done
}
check_cases "$@" <<CASES
plain:in use by 02-11-22-33-44-99
tagged:free
zero:free
ones:free
rival:in use by 02-11-22-33-44-98 (probing for it at the same time)
CASES

# A second usable interface on another subnet: the check must be told which
# one the modules are on, by name or by address, and probes there.
ip link add qmarp$$c netns "$checker" type veth peer name qmarp$$d netns "$responder"
ip -n "$checker" link set qmarp$$c name other
ip -n "$checker" addr add 10.99.0.1/24 dev other
ip -n "$checker" link set other up
check_cases "$@" <<CASES
plain:failed*
plain:in use by 02-11-22-33-44-99:veth0
plain:in use by 02-11-22-33-44-99:10.88.0.1
plain:failed*:nosuch
CASES
exit $failed

#!/bin/sh
# Runs a command in a fresh, private network namespace: loopback plus one
# bridge interface with no ports (10.99.0.1/24), so that the library finds
# exactly one usable interface and nothing it sends can leave the namespace.
set -e
if [ "$(id -u)" != 0 ]; then
    echo "private_net.sh: needs root (network namespaces)" >&2
    exit 1
fi
exec unshare --net sh -c '
    ip link set lo up
    ip link add qmtest0 type bridge
    ip addr add 10.99.0.1/24 dev qmtest0
    ip link set qmtest0 up
    exec "$@"' private_net "$@"

# Sourced by the Windows bench scripts (wine_bench.sh, wine_concurrent.sh):
# their arguments, the programs they use, and a private bench of three
# simulated modules named PREFIX and the process id, taken down on exit.
#
#   . "$here/wine_bench_common.sh"; start_bench PREFIX [UP_OPTIONS...]
#
# UP_OPTIONS go to `netbench.sh up` (--other-segment for a second interface).
#
# Sets root, win, linux, simctl, netbench, name and state (the bench's state
# folder, where scripts/netbench.sh keeps the control sockets).
root=$(cd "$here/../.." && pwd)
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
simctl=$linux/sim/qm-simctl
netbench=$root/scripts/netbench.sh

start_bench() {
    name=$1$$
    shift
    state=${QM_NETBENCH_STATE:-/run/qm-netbench}/$name
    bash "$netbench" up "$name" 3 --devsim "$linux/sim/qm-devsim" --replace "$@" >/dev/null
    trap 'bash "$netbench" down "$name" >/dev/null 2>&1 || true' EXIT INT TERM
}

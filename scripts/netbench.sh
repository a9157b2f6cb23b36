#!/usr/bin/env bash
# netbench.sh - a private test network of simulated modules, built from network
# namespaces so that nothing reaches an interface of the real machine.
#
#   netbench.sh up NAME [N] [--devsim PATH] [--replace]
#                                             build bench NAME with N modules (default 1);
#                                             --replace takes down a bench of that name first
#   netbench.sh down NAME                     stop its simulators, delete its namespaces
#   netbench.sh exec NAME CMD [ARGS...]       run CMD in the bench's host namespace
#   netbench.sh status NAME                   show namespaces, addresses and simulators
#
# Layout of bench NAME (all addresses inside the namespaces only):
#
#   NAME-h   host: lo and veth0 10.77.0.1/24 (its one non-loopback interface,
#            broadcast 10.77.0.255), default route via veth0
#   NAME-s   switch: bridge br0 joining h0 and m1..mN
#   NAME-mK  module K: eth0 with hardware address 02-11-22-33-44-0K (K in hex,
#            two digits) and 10.77.0.(10+K)/24, running qm-devsim --interface eth0
#
# State goes to $QM_NETBENCH_STATE/NAME (default /run/qm-netbench/NAME):
# NAME-mK.ctl (control socket), NAME-mK.log (exchange log), NAME-mK.pid.
# Root writes there, so both folders must be root's own: the root folder
# writable by root alone (or sticky, like /tmp), NAME a real folder of mode
# 700, created by `up`; anything else is refused, never followed.
# `exec` exports QM_BENCH_NAME, QM_BENCH_STATE, QM_BENCH_MODULES and
# QM_BENCH_HOST_IF to CMD. qm-devsim comes from --devsim, else $QM_DEVSIM.
# Needs root (ip netns). Exit status: 0 ok, 1 failure, 2 usage.
set -Eeuo pipefail
# A redirection never replaces an existing file (nor follows a link to one).
set -o noclobber

readonly STATE_ROOT="${QM_NETBENCH_STATE:-/run/qm-netbench}"
readonly MAX_MODULES=64
readonly READY_TIMEOUT_TENTHS=100   # 10 s for each simulator to come up

die() { echo "netbench: $*" >&2; exit 1; }
usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

check_name() {
  # Names become namespace and file names; keep them plain (no dots, so that
  # they are also safe inside the patterns below).
  [[ "$1" =~ ^[A-Za-z0-9_-]{1,48}$ ]] || die "bench name must be 1-48 of A-Z a-z 0-9 _ -: '$1'"
}

# True when $1 is a real folder (not a link) owned by root that nobody else
# may change: not writable by group or others unless sticky (as /tmp is).
root_only_folder() {
  local owner mode
  [[ -d "$1" && ! -L "$1" ]] || return 1
  read -r owner mode < <(stat -c '%u %a' -- "$1") || return 1
  [[ "$owner" == 0 ]] && (( (8#$mode & 8#022) == 0 || (8#$mode & 8#1000) != 0 ))
}

# True when $1 is a real folder of root's with mode 700.
private_folder() {
  [[ -d "$1" && ! -L "$1" ]] && [[ "$(stat -c '%u %a' -- "$1")" == "0 700" ]]
}

# True when every folder from / down to the absolute path $1 that exists is a
# real folder of root's that only root can write: a folder that another user
# owns or may write anywhere above could have been prepared by them (a root
# folder of mode 755 inside one of theirs they can rename and replace).
# Folders of the path that do not exist yet are left for root to make.
root_only_path() {
  local prefix="" part
  local -a parts
  [[ "$1" == /* ]] || return 1
  root_only_folder / || return 1
  IFS=/ read -ra parts <<<"${1#/}"
  for part in "${parts[@]}"; do
    [[ -z "$part" ]] && continue
    [[ "$part" != "." && "$part" != ".." ]] || return 1
    prefix="$prefix/$part"
    [[ -e "$prefix" || -L "$prefix" ]] || return 0
    root_only_folder "$prefix" || return 1
  done
}

# Makes $STATE_ROOT/NAME afresh as root's private folder, or dies.
make_state_folder() {
  local state=$1
  local refusal="state folder $STATE_ROOT must be an absolute path of real folders of root's that only root can write, from / down (see QM_NETBENCH_STATE)"
  root_only_path "$STATE_ROOT" || die "$refusal"
  if [[ ! -e "$STATE_ROOT" && ! -L "$STATE_ROOT" ]]; then
    mkdir -p -m 755 -- "$STATE_ROOT"
  fi
  root_only_path "$STATE_ROOT" && root_only_folder "$STATE_ROOT" || die "$refusal"
  if [[ -e "$state" || -L "$state" ]]; then
    # Left over from a run that ended without `down`: only ever root's own.
    private_folder "$state" || die "$state exists and is not root's own private folder (mode 700); remove it first"
    rm -rf -- "$state"
  fi
  mkdir -m 700 -- "$state"
}

module_mac() { printf '02:11:22:33:44:%02X' "$1"; }
module_ip() { echo "10.77.0.$((10 + $1))"; }

# Namespaces that belong to bench $1, whatever its module count was.
bench_namespaces() {
  ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^$1-(h|s|m[0-9]+)\$" || true
}

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

quiet_ipv6() {
  # No router solicitations or duplicate-address probes on the bench.
  in_ns "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 2>/dev/null || true
}

# True while $1 is a live qm-devsim process (a zombie's cmdline is empty, and a
# recycled pid belongs to another program).
is_simulator() { grep -qa qm-devsim "/proc/$1/cmdline" 2>/dev/null; }

stop_pid_file() {
  local pid_file=$1 pid tries
  [[ -f "$pid_file" ]] || return 0
  pid=$(<"$pid_file")
  if [[ "$pid" =~ ^[0-9]+$ ]] && is_simulator "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for tries in $(seq 20); do
      is_simulator "$pid" || break
      sleep 0.1
    done
    is_simulator "$pid" && kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$pid_file"
}

cmd_down() {
  local name=$1 state="$STATE_ROOT/$1" ns pid
  # Pid files are trusted only from root's own private folder.
  if private_folder "$state"; then
    for pid_file in "$state"/*.pid; do
      [[ -e "$pid_file" ]] && stop_pid_file "$pid_file"
    done
  elif [[ -e "$state" || -L "$state" ]]; then
    echo "netbench: $state is not root's own private folder; left alone" >&2
    state=""
  fi
  for ns in $(bench_namespaces "$name"); do
    # Anything still running inside the bench's own namespaces was started
    # there for the bench (a test that hung): end it by its pid.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill -KILL "$pid" 2>/dev/null || true
    done
    ip netns del "$ns" 2>/dev/null || true
  done
  [[ -z "$state" ]] || rm -rf -- "$state"
}

wait_ready() {
  local name=$1 k=$2 state=$3 tries launch
  local ctl="$state/$name-m$k.ctl" pid_file="$state/$name-m$k.pid"
  launch=$(cat "$state/$name-m$k.launch")
  for tries in $(seq "$READY_TIMEOUT_TENTHS"); do
    # The simulator writes its pid file after creating its control socket.
    [[ -S "$ctl" && -s "$pid_file" ]] && return 0
    (( tries > 10 )) && ! kill -0 "$launch" 2>/dev/null && break
    sleep 0.1
  done
  echo "netbench: simulator of module $k did not come up; its output:" >&2
  cat "$state/$name-m$k.out" "$state/$name-m$k.log" >&2 2>/dev/null || true
  return 1
}

cmd_up() {
  local name=$1 count=$2 devsim=$3
  local state="$STATE_ROOT/$name" host="$name-h" switch="$name-s" k module
  [[ "$count" =~ ^[0-9]+$ ]] && (( count >= 1 && count <= MAX_MODULES )) || die "module count must be 1-$MAX_MODULES"
  [[ -n "$devsim" && -x "$devsim" ]] || die "qm-devsim not found: pass --devsim PATH or set QM_DEVSIM (got '$devsim')"
  [[ $(id -u) -eq 0 ]] || die "needs root for ip netns"
  [[ -z "$(bench_namespaces "$name")" ]] || die "bench $name exists already; run: $0 down $name"
  local longest="$state/$name-m$count.ctl"
  (( ${#longest} < 108 )) || die "control socket path too long for a UNIX socket (${#longest} bytes): $longest; use a shorter bench name"

  make_state_folder "$state"
  trap 'echo "netbench: up failed, cleaning up $name" >&2; cmd_down "$name"' ERR
  echo "$count" >"$state/modules"

  ip netns add "$switch"
  ip netns add "$host"
  for ns in "$switch" "$host"; do quiet_ipv6 "$ns"; ip -n "$ns" link set lo up; done
  ip -n "$switch" link add br0 type bridge forward_delay 0 stp_state 0
  ip -n "$switch" link set br0 up

  # Every link is created inside the bench's namespaces (-n, netns), never in
  # the machine's own.
  ip -n "$switch" link add h0 type veth peer name veth0 netns "$host"
  ip -n "$switch" link set h0 master br0 up
  ip -n "$host" addr add 10.77.0.1/24 brd + dev veth0
  ip -n "$host" link set veth0 up
  ip -n "$host" route add default dev veth0

  for k in $(seq "$count"); do
    module="$name-m$k"
    ip netns add "$module"
    quiet_ipv6 "$module"
    ip -n "$module" link set lo up
    ip -n "$switch" link add "m$k" type veth peer name eth0 netns "$module"
    ip -n "$switch" link set "m$k" master br0 up
    ip -n "$module" link set eth0 address "$(module_mac "$k")"
    ip -n "$module" addr add "$(module_ip "$k")/24" brd + dev eth0
    ip -n "$module" link set eth0 up
    # A module that takes an address outside 10.77.0.0/24 still reaches the host.
    ip -n "$module" route add default dev eth0
  done

  for k in $(seq "$count"); do
    module="$name-m$k"
    # setsid and redirections detach the simulator from the caller, so that a
    # ctest fixture does not wait on its output pipes.
    setsid ip netns exec "$module" "$devsim" --interface eth0 --mac "$(module_mac "$k" | tr : -)" \
      --control "$state/$module.ctl" --log "$state/$module.log" --pid-file "$state/$module.pid" \
      </dev/null >"$state/$module.out" 2>&1 &
    echo $! >"$state/$module.launch"
  done
  for k in $(seq "$count"); do
    wait_ready "$name" "$k" "$state" || false
  done
  trap - ERR
  echo "netbench: $name up: host $host (veth0 10.77.0.1/24), $count module(s), state $state"
}

cmd_exec() {
  local name=$1; shift
  local state="$STATE_ROOT/$name"
  [[ $# -gt 0 ]] || usage
  # grep reads the whole list (no -q): under pipefail, a grep that quits at
  # the first match can make awk die of SIGPIPE while many benches are up,
  # and the bench would look absent.
  ip netns list | awk '{print $1}' | grep -x "$name-h" >/dev/null || die "no bench $name (run: $0 up $name)"
  exec ip netns exec "$name-h" env QM_BENCH_NAME="$name" QM_BENCH_STATE="$state" \
    QM_BENCH_MODULES="$(cat "$state/modules" 2>/dev/null || echo 0)" QM_BENCH_HOST_IF=veth0 "$@"
}

cmd_status() {
  local name=$1 ns
  for ns in $(bench_namespaces "$name"); do
    echo "== $ns"
    ip -n "$ns" -brief addr show 2>/dev/null | grep -v '^lo ' || true
  done
  for pid_file in "$STATE_ROOT/$name"/*.pid; do
    [[ -e "$pid_file" ]] && echo "simulator $(basename "$pid_file" .pid): pid $(<"$pid_file")"
  done
  return 0
}

main() {
  [[ $# -ge 2 ]] || usage
  local verb=$1 name=$2; shift 2
  check_name "$name"
  case "$verb" in
    up)
      local count=1 devsim="${QM_DEVSIM:-}"
      while [[ $# -gt 0 ]]; do
        case "$1" in
          --devsim) [[ $# -ge 2 ]] || usage; devsim=$2; shift 2 ;;
          --replace) cmd_down "$name"; shift ;;
          *) count=$1; shift ;;
        esac
      done
      cmd_up "$name" "$count" "$devsim" ;;
    down) cmd_down "$name" ;;
    exec) cmd_exec "$name" "$@" ;;
    status) cmd_status "$name" ;;
    *) usage ;;
  esac
}

main "$@"

#!/usr/bin/env bash
# netbench.sh - a private test network of simulated modules, built from network
# namespaces so that nothing reaches an interface of the real machine. Run it
# without arguments for its usage (usage() below).
#
# Layout of bench NAME (all addresses inside the namespaces only):
#
#   NAME-h   host: lo and veth0 10.77.0.1/24 (its one non-loopback interface,
#            broadcast 10.77.0.255), default route via veth0
#   NAME-s   switch: bridge br0 joining h0 and the modules' ports mK; from
#            module 241 on, every 240 modules have a bridge brB of their own,
#            joined to br0 by the veth pair upB/dnB
#   NAME-mK  module K: eth0 with the hardware address and IPv4 address of
#            module_addresses below, default route via eth0
#   NAME-o   with --other-segment: a module on a second segment, eth0 with
#            02-11-22-33-55-01 and 10.78.0.11/24, wired straight to the host's
#            veth1 10.78.0.1/24 (so the host has two usable interfaces)
#
# module_addresses is the one place that says how module K maps to
# its addresses: `up` writes the table STATE/module-table ("K MAC IP" per
# line) from them, and `exec` passes its path on (QM_BENCH_MODULE_TABLE) to
# the C++ and Python helpers of the tests and benchmarks. The modules of a
# block B >= 1 (K > 240) live in 10.77.B.0/24: the host reaches them through
# its default route, but its discovery broadcast reaches only block 0.
#
# The simulators: one qm-devsim per module (`--simulators each`, the default
# up to 64 modules), or one qm-devsim for all of them (`--simulators one`,
# the default above 64), which makes each module's sockets in the module's
# own namespace. A bench of more than 64 modules also gets permanent
# neighbour entries (host <-> every module), so that it never fills the
# kernel's neighbour table, which all namespaces of the machine share.
#
# State goes to $QM_NETBENCH_STATE/NAME (default /run/qm-netbench/NAME):
# NAME-mK.ctl (control socket), NAME-mK.log (exchange log), and the pid files
# of the simulators (NAME-mK.pid each, or NAME-sim.pid for one for all);
# the same files as NAME-o.* for the other segment's module.
# Root writes there, so both folders must be root's own: the root folder
# writable by root alone (or sticky, like /tmp), NAME a real folder of mode
# 700, created by `up`; anything else is refused, never followed.
# `exec` exports QM_BENCH_NAME, QM_BENCH_STATE, QM_BENCH_MODULES,
# QM_BENCH_MODULE_TABLE and QM_BENCH_HOST_IF to CMD. qm-devsim comes from
# --devsim, else $QM_DEVSIM. Needs root (ip netns). Exit status: 0 ok,
# 1 failure, 2 usage.
set -Eeuo pipefail
# A redirection never replaces an existing file (nor follows a link to one).
set -o noclobber

readonly STATE_ROOT="${QM_NETBENCH_STATE:-/run/qm-netbench}"
readonly MAX_MODULES=1024
readonly BLOCK_MODULES=240           # modules per /24 block and per bridge
readonly BIG_BENCH=64                # above this: one simulator, permanent neighbours
readonly READY_TIMEOUT_TENTHS=100    # 10 s for a simulator to come up, plus per module:
readonly READY_TENTHS_PER_MODULE=1   # 0.1 s per module a simulator serves

die() { echo "netbench: $*" >&2; exit 1; }
usage() {
  cat >&2 <<'TEXT'
usage: netbench.sh up NAME [N] [--devsim PATH] [--simulators each|one] [--replace]
                      [--other-segment]
                                 build bench NAME with N modules (default 1, at most 1024);
                                 --simulators: one qm-devsim per module, or one for all
                                 (default: each up to 64 modules, one above);
                                 --replace takes down a bench of that name first;
                                 --other-segment gives the host a second interface
                                 (veth1 10.78.0.1/24) with one module behind it
       netbench.sh down NAME     stop its simulators, delete its namespaces
       netbench.sh exec NAME CMD [ARGS...]
                                 run CMD in the bench's host namespace
       netbench.sh status NAME   show namespaces, addresses and simulators
TEXT
  exit 2
}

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

# Module K's addresses, into MACS[K], IPS[K] and BLOCKS[K] (no subshell: a
# process costs tens of milliseconds on a busy machine, and a bench has up to
# a thousand modules).
#   hardware address: 02:11:22:33:44:KK for K up to 255, the fifth byte
#     counting on above (module 256 is 02:11:22:33:45:00);
#   IPv4 address: 10.77.0.(10+K) for K up to 240, then 240 to a block:
#     10.77.B.11 to 10.77.B.250 for block B (a /24 and a bridge of its own).
declare -a MACS IPS BLOCKS
module_addresses() {
  local k=$1
  printf -v "MACS[$k]" '02:11:22:33:%02X:%02X' $((0x44 + k / 256)) $((k % 256))
  BLOCKS[k]=$(((k - 1) / BLOCK_MODULES))
  IPS[k]="10.77.${BLOCKS[k]}.$((11 + (k - 1) % BLOCK_MODULES))"
}

# Namespaces that belong to bench $1, whatever its module count was.
bench_namespaces() {
  ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^$1-(h|s|o|m[0-9]+)\$" || true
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

# Pids of the processes inside any of the namespaces named in $@ (one pass
# over /proc, however many namespaces a bench has).
pids_in_namespaces() {
  local inodes
  inodes=$(cd /run/netns && stat -L -c '%i' -- "$@" 2>/dev/null) || true
  [[ -n "$inodes" ]] || return 0
  stat -L -c '%i %n' /proc/[0-9]*/ns/net 2>/dev/null |
    awk -v list="$inodes" 'BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; i++) want[a[i]] = 1 }
                           ($1 in want) { split($2, p, "/"); print p[3] }' || true
}

cmd_down() {
  local name=$1 state="$STATE_ROOT/$1" pid
  local -a namespaces
  # Pid files are trusted only from root's own private folder.
  if private_folder "$state"; then
    for pid_file in "$state"/*.pid; do
      [[ -e "$pid_file" ]] && stop_pid_file "$pid_file"
    done
  elif [[ -e "$state" || -L "$state" ]]; then
    echo "netbench: $state is not root's own private folder; left alone" >&2
    state=""
  fi
  mapfile -t namespaces < <(bench_namespaces "$name")
  if (( ${#namespaces[@]} > 0 )); then
    # Anything still running inside the bench's own namespaces was started
    # there for the bench (a test that hung): end it by its pid.
    for pid in $(pids_in_namespaces "${namespaces[@]}"); do
      kill -KILL "$pid" 2>/dev/null || true
    done
    printf 'netns del %s\n' "${namespaces[@]}" | ip -force -batch - 2>/dev/null || true
  fi
  [[ -z "$state" ]] || rm -rf -- "$state"
}

# Waits until the simulator that writes $pid_file (after its control sockets)
# is ready; $launch is the pid of its launcher, $tenths the bound.
wait_ready() {
  local pid_file=$1 launch=$2 tenths=$3 what=$4 out=$5 tries
  for tries in $(seq "$tenths"); do
    [[ -s "$pid_file" ]] && return 0
    (( tries > 10 )) && ! kill -0 "$launch" 2>/dev/null && break
    sleep 0.1
  done
  echo "netbench: $what did not come up; its output:" >&2
  cat "$out" >&2 2>/dev/null || true
  return 1
}

# Creates every namespace and link of bench $1 with $2 modules ($3: whether
# neighbours are permanent), a few ip processes in all rather than several
# per module.
build_network() {
  local name=$1 count=$2 permanent=$3 host="$1-h" switch="$1-s" k b blocks host_mac
  blocks=${BLOCKS[count]}
  {
    echo "netns add $switch"
    echo "netns add $host"
    for k in $(seq "$count"); do echo "netns add $name-m$k"; done
  } | ip -batch -
  quiet_ipv6 "$switch"
  quiet_ipv6 "$host"

  # Every link is created inside the bench's namespaces (-n, netns), never in
  # the machine's own.
  {
    echo "link set lo up"
    echo "link add br0 type bridge forward_delay 0 stp_state 0"
    echo "link set br0 up"
    echo "link add h0 type veth peer name veth0 netns $host"
    echo "link set h0 master br0 up"
    for b in $(seq "$blocks"); do
      echo "link add br$b type bridge forward_delay 0 stp_state 0"
      echo "link set br$b up"
      echo "link add up$b type veth peer name dn$b"
      echo "link set up$b master br0 up"
      echo "link set dn$b master br$b up"
    done
    for k in $(seq "$count"); do
      echo "link add m$k type veth peer name eth0 netns $name-m$k address ${MACS[k]}"
      echo "link set m$k master br${BLOCKS[k]} up"
    done
  } | ip -n "$switch" -batch -

  {
    echo "link set lo up"
    echo "addr add 10.77.0.1/24 brd + dev veth0"
    echo "link set veth0 up"
    echo "route add default dev veth0"
    if [[ $permanent == yes ]]; then
      for k in $(seq "$count"); do
        echo "neigh replace ${IPS[k]} lladdr ${MACS[k]} dev veth0 nud permanent"
      done
    fi
  } | ip -n "$host" -batch -
  host_mac=$(ip -n "$host" -br link show veth0 | awk '{print $3}')

  local batch
  for k in $(seq "$count"); do
    # No link-local address on eth0: no duplicate-address probes or router
    # solicitations from the modules. The default route lets a module that
    # takes an address outside its /24 still reach the host. (A here-string,
    # not a pipe: no subshell per module.)
    batch="link set lo up
link set eth0 addrgenmode none
addr add ${IPS[k]}/24 brd + dev eth0
link set eth0 up
route add default dev eth0"
    if [[ $permanent == yes ]]; then
      batch+=$'\n'"neigh replace 10.77.0.1 lladdr $host_mac dev eth0 nud permanent"
    fi
    ip -n "$name-m$k" -batch - <<<"$batch"
  done
}

# The second segment of --other-segment: the host's veth1 and one module
# with a simulator of its own.
add_other_segment() {
  local name=$1 state=$2 other="$1-o"
  ip netns add "$other"
  quiet_ipv6 "$other"
  ip -n "$other" link set lo up
  ip -n "$other" link add eth0 type veth peer name veth1 netns "$name-h"
  ip -n "$name-h" addr add 10.78.0.1/24 brd + dev veth1
  ip -n "$name-h" link set veth1 up
  ip -n "$other" link set eth0 address 02:11:22:33:55:01
  ip -n "$other" addr add 10.78.0.11/24 brd + dev eth0
  ip -n "$other" link set eth0 up
  ip -n "$other" route add default dev eth0
  setsid ip netns exec "$other" "$devsim" --interface eth0 --mac 02-11-22-33-55-01 \
    --control "$state/$other.ctl" --log "$state/$other.log" --pid-file "$state/$other.pid" \
    </dev/null >"$state/$other.out" 2>&1 &
  wait_ready "$state/$other.pid" $! $((READY_TIMEOUT_TENTHS + READY_TENTHS_PER_MODULE)) \
    "simulator of the other segment's module" "$state/$other.out"
}

cmd_up() {
  local name=$1 count=$2 devsim=$3 simulators=$4 other_segment=${5:-}
  local state="$STATE_ROOT/$name" host="$name-h" switch="$name-s" k module permanent=no
  [[ "$count" =~ ^[0-9]+$ ]] && (( count >= 1 && count <= MAX_MODULES )) || die "module count must be 1-$MAX_MODULES"
  [[ -n "$devsim" && -x "$devsim" ]] || die "qm-devsim not found: pass --devsim PATH or set QM_DEVSIM (got '$devsim')"
  [[ $(id -u) -eq 0 ]] || die "needs root for ip netns"
  [[ -z "$(bench_namespaces "$name")" ]] || die "bench $name exists already; run: $0 down $name"
  if (( count > BIG_BENCH )); then
    permanent=yes
    [[ -n "$simulators" ]] || simulators=one
  fi
  [[ -n "$simulators" ]] || simulators=each
  local longest="$state/$name-m$count.ctl"
  (( ${#longest} < 108 )) || die "control socket path too long for a UNIX socket (${#longest} bytes): $longest; use a shorter bench name"

  make_state_folder "$state"
  trap 'echo "netbench: up failed, cleaning up $name" >&2; cmd_down "$name"' ERR
  echo "$count" >"$state/modules"
  for k in $(seq "$count"); do
    module_addresses "$k"
    echo "$k ${MACS[k]//:/-} ${IPS[k]}"
  done >"$state/module-table"

  build_network "$name" "$count" "$permanent"

  # setsid and redirections detach the simulators from the caller, so that a
  # ctest fixture does not wait on their output pipes.
  if [[ $simulators == one ]]; then
    for k in $(seq "$count"); do
      module="$name-m$k"
      echo "$module ${MACS[k]} $state/$module.ctl $state/$module.log"
    done >"$state/simulators"
    # The simulator lives in the switch namespace, which has no address, and
    # makes every module's sockets in the module's own namespace.
    # --quiet: at hundreds of modules a line per exchange would fill /run.
    setsid ip netns exec "$switch" "$devsim" --interface eth0 --quiet --modules "$state/simulators" \
      --pid-file "$state/$name-sim.pid" </dev/null >"$state/$name-sim.out" 2>&1 &
    wait_ready "$state/$name-sim.pid" $! $((READY_TIMEOUT_TENTHS + count * READY_TENTHS_PER_MODULE)) \
      "the simulator of the $count modules" "$state/$name-sim.out" || false
  else
    local -a launchers
    for k in $(seq "$count"); do
      module="$name-m$k"
      setsid ip netns exec "$module" "$devsim" --interface eth0 --mac "${MACS[k]//:/-}" \
        --control "$state/$module.ctl" --log "$state/$module.log" --pid-file "$state/$module.pid" \
        </dev/null >"$state/$module.out" 2>&1 &
      launchers[k]=$!
    done
    for k in $(seq "$count"); do
      module="$name-m$k"
      wait_ready "$state/$module.pid" "${launchers[k]}" $((READY_TIMEOUT_TENTHS + READY_TENTHS_PER_MODULE)) \
        "simulator of module $k" "$state/$module.out" || false
    done
  fi
  [[ -z "$other_segment" ]] || add_other_segment "$name" "$state" || false
  trap - ERR
  echo "netbench: $name up: host $host (veth0 10.77.0.1/24${other_segment:+, veth1 10.78.0.1/24}), $count module(s), state $state"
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
    QM_BENCH_MODULES="$(cat "$state/modules" 2>/dev/null || echo 0)" \
    QM_BENCH_MODULE_TABLE="$state/module-table" QM_BENCH_HOST_IF=veth0 "$@"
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
      local count=1 devsim="${QM_DEVSIM:-}" simulators="" other_segment=""
      while [[ $# -gt 0 ]]; do
        case "$1" in
          --devsim) [[ $# -ge 2 ]] || usage; devsim=$2; shift 2 ;;
          --simulators)
            [[ $# -ge 2 && ( $2 == each || $2 == one ) ]] || usage
            simulators=$2; shift 2 ;;
          --replace) cmd_down "$name"; shift ;;
          --other-segment) other_segment=1; shift ;;
          -*) usage ;;
          *) count=$1; shift ;;
        esac
      done
      cmd_up "$name" "$count" "$devsim" "$simulators" "$other_segment" ;;
    down) cmd_down "$name" ;;
    exec) cmd_exec "$name" "$@" ;;
    status) cmd_status "$name" ;;
    *) usage ;;
  esac
}

main "$@"

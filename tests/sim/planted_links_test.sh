#!/usr/bin/env bash
# Root's simulator and bench script never write through links or into folders
# that another user could have prepared:
#   - qm-devsim refuses a link as its log and replaces a link at its pid
#     file path instead of writing through it;
#   - netbench.sh refuses a state folder that is a link, not root's own, or
#     inside a root folder that others can write, and `down` leaves such a
#     folder alone.
# Nothing here creates a namespace: every `up` below must stop before that.
#
#   planted_links_test.sh QM-DEVSIM NETBENCH.SH
set -uo pipefail
devsim=$1
netbench=$2
scratch=$(mktemp -d)
bench="qmlinks$$"
failures=0
trap 'rm -rf -- "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check_victim() {   # the victim file still holds exactly its text
  [[ "$(cat "$scratch/victim")" == "precious" ]] || fail "$1: the link's target was written"
}
no_namespaces() {
  ! ip netns list | grep -q "^$bench-" || fail "$1: namespaces were created"
}

[[ $(id -u) -eq 0 ]] || { echo "needs root (chown, ip netns)"; exit 77; }
echo precious >"$scratch/victim"
chmod 600 "$scratch/victim"

# --- qm-devsim: log file
ln -s "$scratch/victim" "$scratch/log-link"
"$devsim" --bind 127.9.0.6 --log "$scratch/log-link" >/dev/null 2>"$scratch/err"
status=$?
[[ $status -eq 1 ]] || fail "a log path that is a link: exit $status, expected 1"
grep -q -- "--log" "$scratch/err" || fail "the refusal does not name --log: $(cat "$scratch/err")"
check_victim "log link"

# --- qm-devsim: pid file
ln -s "$scratch/victim" "$scratch/pid-link"
"$devsim" --bind 127.9.0.6 --quiet --control "$scratch/sim.ctl" --pid-file "$scratch/pid-link" \
    --log "$scratch/sim.log" &
sim=$!
for _ in $(seq 50); do [[ -f "$scratch/pid-link" && ! -L "$scratch/pid-link" ]] && break; sleep 0.1; done
[[ -f "$scratch/pid-link" && ! -L "$scratch/pid-link" ]] || fail "the pid file did not replace the link"
[[ "$(cat "$scratch/pid-link" 2>/dev/null)" == "$sim" ]] || fail "the pid file does not hold the pid $sim"
check_victim "pid file link"
kill -TERM "$sim"
wait "$sim"
status=$?
[[ $status -eq 0 ]] || fail "qm-devsim stopped with $status"
check_victim "pid file link, after the stop"

# --- netbench.sh: state folders someone else prepared
up() { QM_NETBENCH_STATE=$1 "$netbench" up "$bench" 1 --devsim "$devsim" >"$scratch/out" 2>&1; }
expect_refused() {   # description, state root
  local what=$1 root=$2 status
  up "$root"
  status=$?
  [[ $status -ne 0 ]] || { fail "$what: up succeeded"; "$netbench" down "$bench" >/dev/null 2>&1; }
  no_namespaces "$what"
  check_victim "$what"
}

root="$scratch/state"
mkdir -m 755 "$root"
mkdir -m 700 "$scratch/victim-dir"
ln -s "$scratch/victim" "$scratch/victim-dir/$bench-m1.log"
ln -s "$scratch/victim" "$scratch/victim-dir/modules"

ln -s "$scratch/victim-dir" "$root/$bench"
expect_refused "bench folder that is a link" "$root"
[[ -L "$root/$bench" && -e "$scratch/victim-dir/modules" ]] || fail "the planted folder was changed"
QM_NETBENCH_STATE=$root "$netbench" down "$bench" >/dev/null 2>&1
[[ -L "$scratch/victim-dir/modules" ]] || fail "down removed what the planted link points to"
rm "$root/$bench"

mkdir -m 700 "$root/$bench"
ln -s "$scratch/victim" "$root/$bench/$bench-m1.log"
chown nobody "$root/$bench"
expect_refused "bench folder owned by another user" "$root"
chown root "$root/$bench"
chmod 777 "$root/$bench"
expect_refused "bench folder that others can write" "$root"
rm -rf -- "${root:?}/$bench"

chown nobody "$root"
expect_refused "state root owned by another user" "$root"
chown root "$root"
chmod 777 "$root"
expect_refused "state root that others can write" "$root"
ln -s "$root" "$scratch/root-link"
chmod 755 "$root"
expect_refused "state root that is a link" "$scratch/root-link"

# Every folder above the state root counts too, not only the last one.
mkdir -m 755 "$scratch/theirs" "$scratch/open" "$scratch/real"
chown nobody "$scratch/theirs"
mkdir -m 755 "$scratch/theirs/state"
expect_refused "state root of root's inside a folder of another user's" "$scratch/theirs/state"
chmod 777 "$scratch/open"
mkdir -m 755 "$scratch/open/state"
expect_refused "state root inside a folder that others can write" "$scratch/open/state"
mkdir -m 755 "$scratch/real/state"
ln -s "$scratch/real" "$scratch/real-link"
expect_refused "state root below a link" "$scratch/real-link/state"
expect_refused "state root not yet made inside a folder of another user's" "$scratch/theirs/new/state"
[[ ! -e "$scratch/theirs/new" ]] || fail "a folder was made inside a folder of another user's"

if [[ $failures -ne 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "ok: no write through a planted link, no planted folder used"

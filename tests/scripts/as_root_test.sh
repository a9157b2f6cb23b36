#!/bin/sh
# The README's two commands as written: scripts/demo.sh and scripts/test.sh
# run as root at once, run themselves through sudo as a user (keeping their
# arguments and their environment settings), and without sudo say how to run
# them as root. The user is played by a stand-in `id`, sudo by a recorder, so
# nothing here installs, builds or runs a suite.
#
#   as_root_test.sh SOURCE_DIR
set -u
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$scratch/user" "$scratch/bare"
# A user with uid 1000; anything else about ids is the real answer.
cat >"$scratch/user/id" <<'EOS'
#!/bin/sh
[ "$1" = "-u" ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
EOS
# sudo records its arguments, one a line, and succeeds.
cat >"$scratch/user/sudo" <<EOS
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$scratch/sudo.args"
exit 0
EOS
chmod +x "$scratch/user/id" "$scratch/user/sudo"
# A PATH without sudo: the stand-in id and what the scripts use before.
cp "$scratch/user/id" "$scratch/bare/id"
for tool in dirname basename; do ln -s "$(command -v $tool)" "$scratch/bare/$tool"; done

expect_args() {   # description, expected lines
    what=$1
    shift
    printf '%s\n' "$@" >"$scratch/expected"
    cmp -s "$scratch/expected" "$scratch/sudo.args" ||
        fail "$what: sudo got $(tr '\n' ' ' <"$scratch/sudo.args" 2>/dev/null), expected $*"
    rm -f "$scratch/sudo.args"
}

cd "$source_dir" || exit 1

# As a user with sudo: the same script once more, as root, with what the user gave.
PATH="$scratch/user:$PATH" QM_BUILD_DIR="/tmp/a build" bash scripts/demo.sh --build-only 2>"$scratch/err"
status=$?
[ $status -eq 0 ] || fail "demo.sh through sudo: exit $status"
expect_args "demo.sh" -- env "QM_BUILD_DIR=/tmp/a build" bash scripts/demo.sh --build-only
grep -q "through sudo" "$scratch/err" || fail "demo.sh does not say that it uses sudo"

PATH="$scratch/user:$PATH" bash scripts/demo.sh 2>/dev/null
expect_args "demo.sh without settings" -- env bash scripts/demo.sh

PATH="$scratch/user:$PATH" FUZZ_SECONDS=5 sh scripts/test.sh 2>/dev/null
status=$?
[ $status -eq 0 ] || fail "test.sh through sudo: exit $status"
expect_args "test.sh" -- env FUZZ_SECONDS=5 sh scripts/test.sh

# As a user without sudo: the way to run it as root, exit 1, nothing done.
for script in demo.sh test.sh; do
    PATH="$scratch/bare" /bin/sh -c "exec /bin/bash scripts/$script" >"$scratch/out" 2>&1
    status=$?
    [ $status -eq 1 ] || fail "$script without sudo: exit $status, expected 1"
    grep -q "su -c" "$scratch/out" || fail "$script without sudo does not say how to run it: $(cat "$scratch/out")"
done

# As root: straight on, sudo or not.
result=$(PATH="$scratch/bare" /bin/sh -c ". scripts/as_root.sh; as_root sh x NAMES --; echo went-on" 2>&1)
[ "$result" != "went-on" ] || fail "a user without sudo went on as if root"
result=$(/bin/sh -c ". scripts/as_root.sh; as_root sh x NAMES --; echo went-on" 2>&1)
[ "$result" = "went-on" ] || fail "root did not go straight on: $result"
[ ! -e "$scratch/sudo.args" ] || fail "root went through sudo"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "ok: the two commands run as root, through sudo, or say how"

#!/bin/sh
# Lets this machine start 32-bit x86 Linux programs (32-bit Wine) for the
# length of one command, where the kernel cannot start them itself: i386
# programs go to qemu-i386-static through binfmt_misc, registered before the
# command and removed after it (also when it fails or is interrupted).
#
#   tests/windows/binfmt_i386.sh COMMAND [ARGS...]
#
# A kernel that runs 32-bit programs natively needs nothing: the command
# runs as it is. Needs root for the registration.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: binfmt_i386.sh COMMAND [ARGS...]" >&2; exit 2; }

# A 32-bit program of a few bytes: exit(42) through int 0x80.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf '.globl _start\n_start:\n mov $1, %%eax\n mov $42, %%ebx\n int $0x80\n' >"$probe_dir/probe.s"
as --32 "$probe_dir/probe.s" -o "$probe_dir/probe.o"
ld -m elf_i386 "$probe_dir/probe.o" -o "$probe_dir/probe"
runs_32bit() { "$probe_dir/probe" 2>/dev/null; [ $? -eq 42 ]; }

if runs_32bit; then
    echo "binfmt_i386.sh: the kernel runs 32-bit programs natively"
    "$@"
    exit $?
fi

qemu=$(command -v qemu-i386-static || true)
[ -n "$qemu" ] || { echo "binfmt_i386.sh: qemu-i386-static is not installed (package qemu-user-static)" >&2; exit 2; }
binfmt=/proc/sys/fs/binfmt_misc
name=qm-nio-i386
mounted=false
if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    mounted=true
fi
[ ! -e "$binfmt/$name" ] || { echo "binfmt_i386.sh: $binfmt/$name is already registered (another run?)" >&2; exit 2; }
cleanup() {
    [ -e "$binfmt/$name" ] && echo -1 >"$binfmt/$name"
    if $mounted; then umount "$binfmt" 2>/dev/null || true; fi
    rm -rf "$probe_dir"
}
trap cleanup EXIT INT TERM
# The ELF header of an i386 executable or shared object; F: the interpreter
# is opened now, so it serves every mount namespace.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":$name:M::$magic:$mask:$qemu:F" >"$binfmt/register"
runs_32bit || { echo "binfmt_i386.sh: 32-bit programs still do not start" >&2; exit 1; }
echo "binfmt_i386.sh: 32-bit programs run through $qemu until the command ends"
set +e
"$@"
status=$?
exit $status

#!/bin/sh
# expect_output.sh PATTERN COMMAND [ARGS...]
# Runs the command and passes when it exits with 0 and its output (standard
# output and error together) holds a line matching PATTERN (grep -E).
pattern=$1
shift
output=$(mktemp)
"$@" >"$output" 2>&1
status=$?
cat "$output"
if [ "$status" -ne 0 ]; then
    echo "expect_output.sh: the command exited with $status"
    rm -f "$output"
    exit 1
fi
if ! grep -Eq -- "$pattern" "$output"; then
    echo "expect_output.sh: no line matches: $pattern"
    rm -f "$output"
    exit 1
fi
rm -f "$output"

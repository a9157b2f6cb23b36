#!/bin/sh
# Checks that every C and C++ file in the repository has the layout that
# .clang-format gives it (the corpus files of the fuzz targets are data).
# Exit status 0 when all match, 1 with the differences shown otherwise.
#
#   scripts/check_format.sh          check
#   scripts/check_format.sh --fix    rewrite the files that differ
set -e
cd "$(dirname "$0")/.."
mode=--dry-run
[ "${1:-}" = "--fix" ] && mode=-i
git ls-files -z '*.c' '*.cpp' '*.h' ':!:tests/fuzz/corpus/*' |
    xargs -0 clang-format "$mode" -Werror
echo "format: every C and C++ file matches .clang-format"

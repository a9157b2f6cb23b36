#!/bin/sh
# install_package.sh SOURCE_ROOT WORK PYTHON: installs the qmnio package with
# pip, as a user would (build isolation on, no package index), into WORK/site. It builds from a copy of python/ and
# the headers it reads (WORK/src), so that the build leaves nothing behind in
# the source tree and two build folders never share build files.
set -eu
root=$1 work=$2 python=$3
rm -rf "$work/src" "$work/site"
mkdir -p "$work/src"
cp "$root/CMakeLists.txt" "$work/src/"
# The headers that the package's tables are generated from, as qmnio_tables.py lists them.
for header in $("$python" -c 'import sys; sys.path.insert(0, sys.argv[1]); import qmnio_tables
print(*(h.as_posix() for h in qmnio_tables.HEADERS))' "$root/python"); do
    mkdir -p "$work/src/$(dirname "$header")"
    cp "$root/$header" "$work/src/$header"
done
mkdir "$work/src/python"
(cd "$root/python" && cp -R pyproject.toml qmnio_build.py qmnio_tables.py README.md src "$work/src/python/")
rm -rf "$work/src/python/src/qmnio.egg-info" "$work/src/python/src/qmnio/_tables.py"
find "$work/src/python" -name __pycache__ -prune -exec rm -rf {} +
PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore \
    "$python" -m pip install --quiet --no-deps --no-index \
    --target "$work/site" "$work/src/python"
test -f "$work/site/qmnio/_tables.py" && test -f "$work/site/qmnio/py.typed"

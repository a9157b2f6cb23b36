#!/bin/sh
# install_forms.sh SOURCE_ROOT WORK PYTHON: the ways docs/python.md installs
# the package, run as written, with no package index:
#  1. a virtual environment of its own (no system packages) and
#     `pip install ./python` with build isolation, then the package imports
#     with the environment's own interpreter;
#  2. the same without build isolation;
#  3. a copy of python/ outside the project fails with a message that names
#     QMNIO_SOURCE_ROOT, and builds once it is set;
#  4. the sdist builds on its own, without the project around it.
set -eu
root=$1 work=$2 python=$3
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore PIP_NO_INDEX=1
rm -rf "$work/forms"
mkdir -p "$work/forms"
cd "$work/forms"

fail() { echo "install_forms: $*" >&2; exit 1; }

"$python" -m venv env
env/bin/pip install --quiet "$root/python" || fail "pip install ./python in a venv failed"
env/bin/python -c "import qmnio, qmnio._tables; assert qmnio.__version__ != 'unknown'" \
    || fail "the venv's interpreter does not import the installed package"

"$python" -m pip install --quiet --no-build-isolation --no-deps --target plain "$root/python" \
    || fail "pip install --no-build-isolation ./python failed"
test -f plain/qmnio/_tables.py || fail "no generated tables without build isolation"

mkdir copy
(cd "$root/python" && cp -R pyproject.toml qmnio_build.py qmnio_tables.py README.md src "$work/forms/copy/")
rm -f copy/src/qmnio/_tables.py
if env -u QMNIO_SOURCE_ROOT "$python" -m pip install --no-deps --target from-copy ./copy >copy.log 2>&1; then
    fail "a copy of python/ built without the project"
fi
grep -q "set the environment variable QMNIO_SOURCE_ROOT" copy.log \
    || { cat copy.log >&2; fail "the copy's error does not name QMNIO_SOURCE_ROOT"; }
QMNIO_SOURCE_ROOT=$root "$python" -m pip install --quiet --no-deps --target from-copy ./copy \
    || fail "the copy did not build with QMNIO_SOURCE_ROOT set"

mkdir sdist
(cd "$root/python" && "$python" -c "import qmnio_build, sys; qmnio_build.build_sdist(sys.argv[1])" "$work/forms/sdist")
env -u QMNIO_SOURCE_ROOT "$python" -m pip install --quiet --no-deps --target from-sdist sdist/qmnio-*.tar.gz \
    || fail "the sdist did not build on its own"
cmp -s from-sdist/qmnio/_tables.py plain/qmnio/_tables.py || fail "the sdist's tables differ"
echo "install_forms: every documented form installs"

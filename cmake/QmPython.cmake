# The Python that runs the project's Python checks and tests: Debian's own,
# whose packages (python3-pytest, python3-pefile, python3-setuptools,
# python3-matplotlib) scripts/install-deps.sh installs, not whatever python3
# comes first on PATH.
set(QM_PYTHON /usr/bin/python3 CACHE FILEPATH "Python that runs the project's Python checks and tests")

"""Builds the qmnio package; the metadata is in pyproject.toml.

Two things come from the project around this folder at build time: the
version (CMakeLists.txt) and qmnio/_tables.py, generated from the library's
headers by qmnio_tables.py. Set QMNIO_SOURCE_ROOT to build from a copy of
this folder that lies elsewhere.
"""

import os
import re
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import qmnio_tables  # noqa: E402  (lives beside this file)

SOURCE_ROOT = Path(os.environ.get("QMNIO_SOURCE_ROOT", qmnio_tables.default_source_root()))


def project_version() -> str:
    cmake = (SOURCE_ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*Qm_Nio\s+VERSION\s+([0-9.]+)", cmake)
    if not match:
        raise RuntimeError(f"no project version in {SOURCE_ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class BuildWithTables(build_py):
    """The ordinary build, plus the generated _tables.py in the package."""

    def run(self) -> None:
        super().run()
        qmnio_tables.write(Path(self.build_lib) / "qmnio" / "_tables.py", SOURCE_ROOT)


setup(version=project_version(), cmdclass={"build_py": BuildWithTables})

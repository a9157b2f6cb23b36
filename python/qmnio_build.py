"""The build backend of the qmnio package (PEP 517), with the standard library only.

pip runs it for ``pip install ./python``, with or without build isolation:
it needs no setuptools, no wheel package and no package index, because the
package is pure Python and its wheel is a zip file written here.

Two things come from the project around this folder at build time: the
version (``project(Qm_Nio VERSION ...)`` in CMakeLists.txt) and
``qmnio/_tables.py``, generated from the library's headers by
qmnio_tables.py. A copy of this folder elsewhere finds the project through
the environment variable QMNIO_SOURCE_ROOT. An sdist carries both, so it
builds on its own.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import sys
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import qmnio_tables  # noqa: E402  (lives beside this file)

NAME = "qmnio"
SUMMARY = "Python access to QM series network devices through the Qm_Nio library"
REQUIRES_PYTHON = ">=3.8"
CLASSIFIERS = [
    "License :: OSI Approved :: MIT License",
    "Programming Language :: Python :: 3",
    "Operating System :: POSIX :: Linux",
    "Operating System :: Microsoft :: Windows",
    "Typing :: Typed",
]
ENVIRONMENT_VARIABLE = "QMNIO_SOURCE_ROOT"
PACKAGE = HERE / "src" / NAME
SDIST_FILES = ["pyproject.toml", "qmnio_build.py", "qmnio_tables.py", "README.md"]


class BuildError(RuntimeError):
    """The build cannot go on; the message says what to do."""


def _source_root() -> Path:
    return Path(os.environ.get(ENVIRONMENT_VARIABLE) or qmnio_tables.default_source_root())


def _from_sdist() -> Optional[Dict[str, str]]:
    """The metadata of an unpacked sdist, which carries its version and tables."""
    info = HERE / "PKG-INFO"
    if not info.is_file() or not (PACKAGE / "_tables.py").is_file():
        return None
    fields = dict(line.split(": ", 1) for line in info.read_text(encoding="utf-8").splitlines() if ": " in line)
    return fields


def _missing_project(root: Path, what: str) -> BuildError:
    return BuildError(
        f"building qmnio needs {what} of the Qm_Nio project, which is not at {root}; "
        f"set the environment variable {ENVIRONMENT_VARIABLE} to the project folder "
        f"(the one that holds CMakeLists.txt and nio/) when building from a copy of python/")


def version() -> str:
    sdist = _from_sdist()
    if sdist:
        return sdist["Version"]
    root = _source_root()
    cmake = root / "CMakeLists.txt"
    if not cmake.is_file():
        raise _missing_project(root, "CMakeLists.txt")
    match = re.search(r"project\(\s*Qm_Nio\s+VERSION\s+([0-9.]+)", cmake.read_text(encoding="utf-8"))
    if not match:
        raise BuildError(f"no project version in {cmake}")
    return match.group(1)


def _tables() -> str:
    if _from_sdist():
        return (PACKAGE / "_tables.py").read_text(encoding="utf-8")
    root = _source_root()
    for header in qmnio_tables.HEADERS:
        if not (root / header).is_file():
            raise _missing_project(root, header.as_posix())
    return qmnio_tables.render(root)


def _metadata(ver: str) -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {ver}", f"Summary: {SUMMARY}",
             "License: MIT", f"Requires-Python: {REQUIRES_PYTHON}"]
    lines += [f"Classifier: {c}" for c in CLASSIFIERS]
    lines += ["Provides-Extra: plot", 'Requires-Dist: matplotlib; extra == "plot"',
              "Description-Content-Type: text/markdown", ""]
    return "\n".join(lines) + "\n" + (HERE / "README.md").read_text(encoding="utf-8")


def _package_files() -> Dict[str, bytes]:
    """Archive name -> content of every file the package installs."""
    files = {}
    for path in sorted(PACKAGE.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.name != "_tables.py":
            files[f"{NAME}/{path.relative_to(PACKAGE).as_posix()}"] = path.read_bytes()
    files[f"{NAME}/_tables.py"] = _tables().encode("utf-8")
    return files


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory: str, files: Dict[str, bytes], ver: str) -> str:
    dist_info = f"{NAME}-{ver}.dist-info"
    files = dict(files)
    files[f"{dist_info}/METADATA"] = _metadata(ver).encode("utf-8")
    files[f"{dist_info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: qmnio_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n").encode()
    record = [_record_line(name, data) for name, data in files.items()] + [f"{dist_info}/RECORD,,"]
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    wheel_name = f"{NAME}-{ver}-py3-none-any.whl"
    with zipfile.ZipFile(Path(directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            # A fixed date, so that the same sources give the same wheel.
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            wheel.writestr(info, data, zipfile.ZIP_DEFLATED)
    return wheel_name


# -- the PEP 517 and PEP 660 hooks ------------------------------------------

def get_requires_for_build_wheel(config_settings=None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings=None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings=None) -> List[str]:
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    ver = version()
    return _write_wheel(wheel_directory, _package_files(), ver)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    """A wheel that points at src/ (through a .pth file); the generated tables
    are written into src/qmnio/_tables.py so that the source tree imports."""
    ver = version()
    (PACKAGE / "_tables.py").write_text(_tables(), encoding="utf-8")
    return _write_wheel(wheel_directory, {f"__editable__.{NAME}.pth": f"{HERE / 'src'}\n".encode()}, ver)


def build_sdist(sdist_directory, config_settings=None) -> str:
    ver = version()
    base = f"{NAME}-{ver}"
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        def add(archive_name: str, data: bytes) -> None:
            info = tarfile.TarInfo(f"{base}/{archive_name}")
            info.size = len(data)
            info.mode = 0o644
            sdist.addfile(info, io.BytesIO(data))

        for file in SDIST_FILES:
            add(file, (HERE / file).read_bytes())
        for archive, data in _package_files().items():
            add(f"src/{archive}", data)
        add("PKG-INFO", _metadata(ver).encode("utf-8"))
    return name

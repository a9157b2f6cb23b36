"""Finding and loading the Qm_Nio shared library.

The search order, first match wins:

1. the path given to :class:`qmnio.Library` (``Library(path=...)``);
2. the path in the environment variable ``QMNIO_LIBRARY``;
3. the system's own search for ``libQm_Nio.so.0`` (Linux: ``LD_LIBRARY_PATH``,
   the linker cache) or ``Qm_Nio.dll`` (Windows: the application's folder,
   the system folders and folders added with ``os.add_dll_directory``; then
   the folders on ``PATH``).

On 32-bit Windows the exports use the ``__stdcall`` convention and are loaded
with ``ctypes.WinDLL``; everywhere else with ``ctypes.CDLL``.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import sys
from typing import Optional

ENVIRONMENT_VARIABLE = "QMNIO_LIBRARY"
LINUX_NAME = "libQm_Nio.so.0"
WINDOWS_NAME = "Qm_Nio.dll"


class LibraryLoadError(OSError):
    """The Qm_Nio library could not be found or loaded, or is not a Qm_Nio library."""


def system_library_name() -> str:
    """The file name the system's search looks for."""
    return WINDOWS_NAME if sys.platform == "win32" else LINUX_NAME


def _loader_class() -> type:
    if sys.platform == "win32" and struct.calcsize("P") == 4:
        return ctypes.WinDLL  # type: ignore[attr-defined]  # only on Windows
    return ctypes.CDLL


def _load(target: str, origin: str) -> ctypes.CDLL:
    try:
        return _loader_class()(target)
    except (OSError, ValueError) as error:  # ValueError: a path with a NUL character
        raise LibraryLoadError(f"could not load the Qm_Nio library {origin}: {error}") from error


def load_library(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library by the search order above; LibraryLoadError if nothing loads."""
    if path is not None:
        return _load(os.fspath(path), f"from {os.fspath(path)!r}")
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE)
    if from_environment:
        return _load(from_environment, f"from {from_environment!r} (environment variable {ENVIRONMENT_VARIABLE})")
    name = system_library_name()
    try:
        return _loader_class()(name)
    except OSError as error:
        first_error = error
    if sys.platform == "win32":
        # Since Python 3.8 the loader no longer looks in PATH; users expect it to.
        found = ctypes.util.find_library(name)
        if found:
            return _load(found, f"from {found!r} (found on PATH)")
    raise LibraryLoadError(
        f"the Qm_Nio library ({name}) was not found by the system's search ({first_error}); "
        f"install it, pass its path as qmnio.Library(path=...), "
        f"or set the environment variable {ENVIRONMENT_VARIABLE} to its path"
    ) from first_error

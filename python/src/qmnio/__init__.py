"""qmnio: QM series network devices from Python, over the Qm_Nio library.

Three lines read the analog inputs and set an output::

    import qmnio
    with qmnio.Library() as nio:                    # Qm_Open ... Qm_Close
        print(nio.read_ai_channels("10.77.0.11"))   # [10, 20, ...]
        nio.write_ao("10.77.0.11", 1, 2048)

- :class:`Library`: the library's 24 functions as methods (``qmnio.library``);
  device calls from several threads run at the same time.
- :mod:`qmnio.errors`: one exception class per kind of failure, each with the
  result code, its ``RC_`` name and meaning.
- :func:`sample_analog_inputs`: the inputs read at an interval for a while;
  :func:`sample_modules` does it for several modules in parallel.
- :meth:`Library.scan` and ``python3 -m qmnio scan``: every module on the subnet.

The library is found by ``Library(path=...)``, else the environment variable
``QMNIO_LIBRARY``, else the system's search for ``libQm_Nio.so.0`` /
``Qm_Nio.dll``.
"""

try:
    from importlib.metadata import PackageNotFoundError, version as _installed_version

    __version__ = _installed_version("qmnio")
except PackageNotFoundError:  # running from a source folder, not installed
    __version__ = "unknown"

from ._loader import ENVIRONMENT_VARIABLE, LibraryLoadError, load_library
from .errors import (
    ArgumentError,
    ArpCommandError,
    BadReplyError,
    CommunicationError,
    DeviceTimeoutError,
    NotFoundError,
    NotInSubnetError,
    NotReadyError,
    OpenError,
    QmNioError,
    RejectedError,
    error_class,
)
from .address_check import AddressCheckError, AddressInUseError
from .library import CALL_LOCK, OPEN_LOCK, Library
from .sampling import Samples, sample_analog_inputs, sample_modules
from .scan import Module, ScanError

__all__ = [
    "__version__",
    "ENVIRONMENT_VARIABLE",
    "CALL_LOCK",
    "OPEN_LOCK",
    "Library",
    "LibraryLoadError",
    "load_library",
    "Module",
    "ScanError",
    "Samples",
    "sample_analog_inputs",
    "sample_modules",
    "error_class",
    "QmNioError",
    "OpenError",
    "NotReadyError",
    "ArgumentError",
    "NotInSubnetError",
    "NotFoundError",
    "RejectedError",
    "BadReplyError",
    "DeviceTimeoutError",
    "CommunicationError",
    "ArpCommandError",
    "AddressInUseError",
    "AddressCheckError",
]

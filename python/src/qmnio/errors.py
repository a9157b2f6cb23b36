"""Exceptions: every negative result of the library, one class per category.

Each exception carries the result code as a number (``code``), its symbolic
name (``name``, e.g. ``"RC_DEVICE_NOT_FOUND"``), the library's sentence for it
(``meaning``) and the library function that gave it (``call``). Names and
sentences come from the library's one table of result codes, built into the
package as ``qmnio._tables``.

Catch :class:`QmNioError` for every failure, or a category::

    try:
        nio.read_ai("10.77.0.11", 1)
    except qmnio.DeviceTimeoutError as error:
        print("no answer:", error.name, error.code)
"""

from __future__ import annotations

from typing import Dict, Optional, Tuple, Type

from ._tables import RESULT_CODES

#: value -> (name, meaning) of every result code the library knows.
RESULT_CODE_TABLE: Dict[int, Tuple[str, str]] = {value: (name, meaning) for value, name, meaning in RESULT_CODES}


class QmNioError(Exception):
    """A library function returned a negative result code."""

    def __init__(self, code: int, call: str = "", detail: str = "") -> None:
        self.code = code
        self.name, self.meaning = RESULT_CODE_TABLE.get(code, ("RC_UNKNOWN", "a result code this package does not know"))
        self.call = call
        self.detail = detail
        super().__init__(code, call, detail)

    def __str__(self) -> str:
        text = f"{self.name} ({self.code}): {self.meaning}"
        if self.detail:
            text += f" ({self.detail})"
        return f"{self.call}: {text}" if self.call else text

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.code}, {self.call!r})"


class OpenError(QmNioError):
    """open() failed: the sockets layer, or not exactly one usable network interface."""


class NotReadyError(QmNioError):
    """The library is not open: call open() (or use ``with Library() as nio``) first."""


class ArgumentError(QmNioError, ValueError):
    """An argument was refused, by the library or before the call by this package."""


class NotInSubnetError(QmNioError):
    """The new address does not lie in this computer's subnet."""


class NotFoundError(QmNioError):
    """No module with that hardware address answered."""


class RejectedError(QmNioError):
    """The device answered the command with a rejection."""


class BadReplyError(QmNioError):
    """The device answered, but the reply had the wrong length or no usable data."""


class DeviceTimeoutError(QmNioError):
    """The device did not accept the connection or did not answer within the reply timeout."""


class CommunicationError(QmNioError):
    """A step of the network exchange failed (socket, connection, send or receive)."""


class ArpCommandError(QmNioError):
    """The system's arp command for a new address could not be run or failed (needs root)."""


_CLASS_BY_NAME: Dict[str, Type[QmNioError]] = {
    "RC_SOCKETS_START_FAILED": OpenError,
    "RC_SOCKETS_VERSION": OpenError,
    "RC_IFLIST_SOCKET_FAILED": OpenError,
    "RC_IFLIST_QUERY_FAILED": OpenError,
    "RC_NO_INTERFACE": OpenError,
    "RC_SEVERAL_INTERFACES": OpenError,
    "RC_NOT_READY": NotReadyError,
    "RC_BAD_ARGUMENT": ArgumentError,
    "RC_NOT_IN_SUBNET": NotInSubnetError,
    "RC_DEVICE_NOT_FOUND": NotFoundError,
    "RC_DEVICE_REJECTED": RejectedError,
    "RC_DEVICE_BAD_REPLY": BadReplyError,
    "RC_RECEIVE_UNEXPECTED": BadReplyError,
    "RC_UDP_WRONG_LENGTH": BadReplyError,
    "RC_CONNECT_TIMEOUT": DeviceTimeoutError,
    "RC_RECEIVE_TIMEOUT": DeviceTimeoutError,
    "RC_UDP_TIMEOUT": DeviceTimeoutError,
    "RC_ARP_FAILED": ArpCommandError,
}


def error_class(code: int) -> Type[QmNioError]:
    """The exception class for a negative result code.

    Codes not named above are steps of the exchange (CommunicationError);
    a number the table does not know gives the base class.
    """
    entry = RESULT_CODE_TABLE.get(code)
    if entry is None:
        return QmNioError
    return _CLASS_BY_NAME.get(entry[0], CommunicationError)


def error_for(code: int, call: str = "", detail: str = "") -> QmNioError:
    """The exception instance for code as returned by call."""
    return error_class(code)(code, call, detail)


def code_name(code: int) -> Optional[str]:
    """The RC_ name of code, or None for a number the table does not know."""
    entry = RESULT_CODE_TABLE.get(code)
    return entry[0] if entry else None

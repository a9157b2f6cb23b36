"""The 24 functions of the Qm_Nio library as methods of :class:`Library`.

Values come and go as ``int`` (lists of ``int`` for several channels), texts
as ``str``; every negative result code is raised as an exception of
:mod:`qmnio.errors`. Each method is one library call with the library's own
argument checks, so a value out of range raises :class:`~qmnio.errors.ArgumentError`
with ``RC_BAD_ARGUMENT`` exactly as the C function returns it.

Threads
-------
Device calls from several threads run at the same time, for the same module
or for different ones: the library keeps nothing but the opened state
between calls, and ctypes releases the interpreter lock during each call, so
a module that does not answer holds only the thread that asked it. Only
``open()`` and ``close()`` are serialised (:data:`OPEN_LOCK`); ``close()``
waits for the calls in flight, and a call that starts after it raises
NotReadyError. Reading several modules in
parallel::

    from concurrent.futures import ThreadPoolExecutor
    with qmnio.Library() as nio, ThreadPoolExecutor(max_workers=16) as pool:
        values = dict(zip(hosts, pool.map(nio.read_ai_channels, hosts)))
"""

from __future__ import annotations

import ctypes
import os
import re
import threading
from typing import TYPE_CHECKING, Callable, Dict, List, Optional, Sequence, Tuple

from ._loader import LibraryLoadError, load_library
from .errors import ArgumentError, QmNioError, error_for
from ._tables import (ARGUMENT_RANGES, HOST_TEXT_CHARACTERS, HOST_TEXT_DOTTED_PARTS, HOST_TEXT_MAX_LENGTH,
                      HOST_TEXT_PART_MAX, INTERFACE_VARIABLE, RESULT_CODES)
from .address_check import HARDWARE_ADDRESS as _HARDWARE

if TYPE_CHECKING:
    from .scan import Module

#: Serialises Qm_Open and Qm_Close, the two calls the library does not take
#: from several threads at once; shared by all Library objects.
OPEN_LOCK = threading.RLock()
#: The former name of OPEN_LOCK. It no longer serialises device calls.
CALL_LOCK = OPEN_LOCK

_BAD_ARGUMENT = next(value for value, name, _ in RESULT_CODES if name == "RC_BAD_ARGUMENT")
_TEXT_BUFFER_SIZE = 50
# The argument ranges of the library's own table (Qm_Nio_argument_ranges.h).
_RANGE = ARGUMENT_RANGES
_AI_CHANNELS = _RANGE["AI_COUNT"][1]
_AO_CHANNELS = _RANGE["AO_COUNT"][1]
_INT_RANGE = (-(2**31), 2**31 - 1)
_SHORT_RANGE = (-(2**15), 2**15 - 1)

_text = ctypes.c_char_p
_int = ctypes.c_int
_short_p = ctypes.POINTER(ctypes.c_short)
_buffer = ctypes.c_char_p

#: Every export with its argument types; all return int.
PROTOTYPES: Dict[str, Tuple[type, ...]] = {
    "Qm_7608_AD_Set_OffsetBinary": (_text, _int),
    "Qm_7608_AD_Get": (_text, _int, _short_p),
    "Qm_7608_AD_Get_MultiChannel": (_text, _int, _short_p),
    "Qm_7608_AD_Set_Range": (_text, _int),
    "Qm_7608_AD_Set_ScanSpeed": (_text, _int),
    "Qm_7608_AD_Set_ChannelInterval": (_text, _int),
    "Qm_7608_AD_Set_NumOfSampling": (_text, _int),
    "Qm_7204_DA_Set_OffsetBinary": (_text, _int),
    "Qm_7204_DA_Set_MultiChannel": (_text, _int, _short_p),
    "Qm_7204_DA_Set": (_text, _int, ctypes.c_short),
    "Qm_7204_DA_Get_MultiChannel": (_text, _int, _short_p),
    "Qm_7204_DA_Get": (_text, _int, _short_p),
    "Qm_IO_Set_Do": (_text, _int),
    "Qm_IO_Get_Do": (_text,),
    "Qm_IO_Get_Di": (_text,),
    "Qm_Set_IPAddress": (_text, _text, _int),
    "Qm_Get_IPAddress": (_text, ctypes.c_void_p, _int),
    "Qm_7x30_Get_Di": (_text, _int),
    "Qm_7x30_Get_Do": (_text,),
    "Qm_7x30_Set_Do": (_text, _int),
    "Qm_Open": (),
    "Qm_Close": (),
    "Qm_Get_Firm_Version": (_text, ctypes.c_void_p, _int),
    "Qm_Get_Dll_Version": (ctypes.c_void_p, _int),
}


# What each argument of a call must be, in the order the call takes them:
# "host", "mac", "ip", a (low, high) range, or None for one the library
# checks no further. Used to say which argument the library refused and why.
_HOST, _MAC, _IP = "host", "mac", "ip"
_RULES: Dict[str, Tuple[Tuple[str, object], ...]] = {
    "Qm_7608_AD_Set_OffsetBinary": (("host", _HOST), ("mode", _RANGE["AI_OFFSET_BINARY"])),
    "Qm_7608_AD_Get": (("host", _HOST), ("channel", _RANGE["AI_CHANNEL"])),
    "Qm_7608_AD_Get_MultiChannel": (("host", _HOST), ("count", _RANGE["AI_COUNT"])),
    "Qm_7608_AD_Set_Range": (("host", _HOST), ("range_code", _RANGE["AI_RANGE"])),
    "Qm_7608_AD_Set_ScanSpeed": (("host", _HOST), ("speed", _RANGE["AI_SCAN_SPEED"])),
    "Qm_7608_AD_Set_ChannelInterval": (("host", _HOST), ("interval", _RANGE["AI_CHANNEL_INTERVAL"])),
    "Qm_7608_AD_Set_NumOfSampling": (("host", _HOST), ("number", _RANGE["AI_SAMPLES"])),
    "Qm_7204_DA_Set_OffsetBinary": (("host", _HOST), ("mode", _RANGE["AO_OFFSET_BINARY"])),
    "Qm_7204_DA_Set_MultiChannel": (("host", _HOST), ("count", _RANGE["AO_COUNT"])),
    "Qm_7204_DA_Set": (("host", _HOST), ("channel", _RANGE["AO_CHANNEL"]), ("value", _RANGE["AO_VALUE"])),
    "Qm_7204_DA_Get_MultiChannel": (("host", _HOST), ("count", _RANGE["AO_COUNT"])),
    "Qm_7204_DA_Get": (("host", _HOST), ("channel", _RANGE["AO_CHANNEL"])),
    "Qm_IO_Set_Do": (("host", _HOST), ("state", _RANGE["DO_STATE"])),
    "Qm_IO_Get_Do": (("host", _HOST),),
    "Qm_IO_Get_Di": (("host", _HOST),),
    "Qm_Set_IPAddress": (("mac", _MAC), ("ip", _IP), ("number", _RANGE["MODULE_NUMBER"])),
    "Qm_Get_IPAddress": (("mac", _MAC),),
    "Qm_7x30_Get_Di": (("host", _HOST), ("which", _RANGE["PIN_INPUT"])),
    "Qm_7x30_Get_Do": (("host", _HOST),),
    "Qm_7x30_Set_Do": (("host", _HOST), ("state", _RANGE["PIN_STATE"])),
    "Qm_Get_Firm_Version": (("host", _HOST),),
}



_DIGITS = "0123456789"


def dotted_address(text: str) -> Optional[int]:
    """The address of a text in the library's dotted form (four decimal parts
    0-255 joined by dots, no leading zeros), or None for any other text."""
    parts = text.split(".")
    if len(parts) != HOST_TEXT_DOTTED_PARTS:
        return None
    value = 0
    for part in parts:
        if not part or any(c not in _DIGITS for c in part) or (len(part) > 1 and part[0] == "0"):
            return None
        if int(part) > HOST_TEXT_PART_MAX:
            return None
        value = value * (HOST_TEXT_PART_MAX + 1) + int(part)
    return value


def host_text_problem(text: str, what: str = "host") -> str:
    """Why the library refuses text as a host, in the CLI's words; empty when
    its rule lets the text pass (a name must then still be found by the
    system's lookup). The rule is the library's, generated from its header
    nio/text/host_text_rule.h: 1 to 16 characters from 0-9, A-F and the dot;
    a text of digits and dots only must be a dotted address (dotted_address),
    since the classic short forms ("10.77.13" for 10.77.0.13, "0") reach other
    addresses than they show; no all-digit part starts with a zero."""
    example = f"{what}: {text!r} is not a dotted IPv4 address such as 10.77.0.11"
    if not 1 <= len(text) <= HOST_TEXT_MAX_LENGTH or any(c not in HOST_TEXT_CHARACTERS for c in text):
        return example
    if all(c in _DIGITS + "." for c in text):
        return "" if dotted_address(text) is not None else example + " (four decimal parts 0-255, no leading zeros)"
    if any(len(part) > 1 and part[0] == "0" and all(c in _DIGITS for c in part) for part in text.split(".")):
        return example + " (no part starts with 0)"
    return ""


def _why_refused(call: str, args: Sequence[object]) -> str:
    """Which argument of call breaks its rule, in the CLI's words
    ("channel: must be 1 to 8, not 9"); empty when none of the known rules is broken."""
    for (name, rule), value in zip(_RULES.get(call, ()), args):
        if isinstance(rule, tuple):
            low, high = rule
            if isinstance(value, int) and not low <= value <= high:
                joint = " or " if high == low + 1 else " to "
                return f"{name}: must be {low}{joint}{high}, not {value}"
        elif isinstance(value, bytes):
            text = value.decode("latin-1")
            if rule == _MAC and not _HARDWARE.fullmatch(text):
                return (f"{name}: {text!r} is not a hardware address: six hex pairs joined by dashes "
                        "or colons, e.g. 00-20-4A-84-FE-4C")
            if rule in (_HOST, _IP) and dotted_address(text) is None:
                return host_text_problem(text, name) or f"{name}: {text!r} is not a dotted IPv4 address such as 10.77.0.11"
            if rule == _IP and text == "255.255.255.255":
                return f"{name}: {text!r} is no host's address"
    return ""


def _mac_text(value: str, call: str) -> bytes:
    """A hardware address as the library takes it: lower-case digits are
    written upper case, as the CLI does; any other text goes to the library
    unchanged, which refuses it."""
    text = _address_text(value, call, "mac")
    return text.upper() if _HARDWARE.fullmatch(text.decode("ascii")) else text


def _refuse(call: str, detail: str) -> ArgumentError:
    return ArgumentError(_BAD_ARGUMENT, call, detail)


def _address_text(value: str, call: str, what: str) -> bytes:
    """A host, MAC or IP text as the C function receives it."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str, not {type(value).__name__}")
    if "\0" in value:
        raise _refuse(call, f"{what}: contains a NUL character")
    try:
        return value.encode("ascii")
    except UnicodeEncodeError:
        raise _refuse(call, f"{what}: {value!r} is not ASCII text") from None


def _number(value: int, call: str, what: str, limits: Tuple[int, int] = _INT_RANGE) -> int:
    """An integer argument; one that the C type cannot hold is refused here."""
    if not isinstance(value, int):
        raise TypeError(f"{what} must be int, not {type(value).__name__}")
    low, high = limits
    if not low <= value <= high:
        raise _refuse(call, f"{what}: must be {low} to {high} to fit the C argument, not {value}")
    return int(value)


def _text_result(buffer: ctypes.Array) -> str:  # type: ignore[type-arg]
    """The C text in buffer up to its NUL; every byte kept (Latin-1)."""
    return bytes(buffer).split(b"\0", 1)[0].decode("latin-1")


class Library:
    """The loaded Qm_Nio library; every export is one method.

    ``path`` picks the library file (see :mod:`qmnio._loader` for the search
    when it is None). Device calls need the library open: use ``open()`` and
    ``close()``, or ``with Library() as nio:`` which does both::

        with qmnio.Library() as nio:
            print(nio.read_ai_channels("10.77.0.11"))
            nio.write_ao("10.77.0.11", 1, 2048)

    ``interface`` picks the network interface of the modules on a computer
    with several: its name (``"eth1"``) or its IPv4 address. ``open()`` hands
    it to the library as QM_NIO_INTERFACE (set for the call only), and
    ``scan()`` and the address check of ``assign_ip_address()`` use the same
    interface. None leaves the choice to the environment's QM_NIO_INTERFACE,
    or, unset, to the library's rule of exactly one usable interface. On
    Windows the package's own scan and check know interfaces by address only.
    """

    lock = OPEN_LOCK

    def __init__(self, path: Optional[str] = None, interface: Optional[str] = None) -> None:
        if interface is not None and (not isinstance(interface, str) or not interface or "\0" in interface):
            raise ValueError(f"interface: must be an interface's name or IPv4 address, not {interface!r}")
        self.interface = interface
        self._dll = load_library(path)
        self._functions: Dict[str, Callable[..., int]] = {}
        missing = []
        for name, argtypes in PROTOTYPES.items():
            try:
                function = getattr(self._dll, name)
            except AttributeError:
                missing.append(name)
                continue
            function.argtypes = argtypes
            function.restype = ctypes.c_int
            self._functions[name] = function
        if missing:
            raise LibraryLoadError(f"{self._dll._name!r} is no Qm_Nio library: it lacks {', '.join(missing)}")

    # -- the call path -------------------------------------------------

    def _call(self, name: str, *args: object) -> int:
        """One library call; a negative result is raised, a refused argument
        with the argument's name and rule."""
        result = self._functions[name](*args)
        if result < 0:
            detail = _why_refused(name, args) if result == _BAD_ARGUMENT else ""
            raise error_for(result, name, detail)
        return result

    # -- library ---------------------------------------------------------

    def _interface_choice(self) -> str:
        """The choice of interface that open() gives the library; "" for none."""
        if self.interface is not None:
            return self.interface
        return os.environ.get(INTERFACE_VARIABLE, "")

    def open(self) -> None:
        """Qm_Open: finds the broadcast address of the computer's one usable
        interface, or of the one that ``interface`` (or QM_NIO_INTERFACE) names.

        Raises OpenError when there is no such interface or more than one, or
        when the choice names none.
        """
        with OPEN_LOCK:
            if self.interface is None:
                result = self._functions["Qm_Open"]()
            else:
                # The library reads the variable during the call; the process
                # keeps whatever it had before.
                before = os.environ.get(INTERFACE_VARIABLE)
                os.environ[INTERFACE_VARIABLE] = self.interface
                try:
                    result = self._functions["Qm_Open"]()
                finally:
                    if before is None:
                        del os.environ[INTERFACE_VARIABLE]
                    else:
                        os.environ[INTERFACE_VARIABLE] = before
            if result < 0:
                choice = self._interface_choice()
                raise error_for(result, "Qm_Open", f"{INTERFACE_VARIABLE}={choice}" if choice else "")

    def close(self) -> None:
        """Qm_Close: forgets the broadcast address; harmless when not open."""
        with OPEN_LOCK:
            self._call("Qm_Close")

    def __enter__(self) -> "Library":
        self.open()
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def dll_version(self) -> str:
        """Qm_Get_Dll_Version: the library's version text (needs no open())."""
        buffer = ctypes.create_string_buffer(_TEXT_BUFFER_SIZE)
        self._call("Qm_Get_Dll_Version", buffer, _TEXT_BUFFER_SIZE)
        return _text_result(buffer)

    def firmware_version(self, host: str) -> str:
        """Qm_Get_Firm_Version: the device's firmware version text (20 characters)."""
        call = "Qm_Get_Firm_Version"
        buffer = ctypes.create_string_buffer(_TEXT_BUFFER_SIZE)
        self._call(call, _address_text(host, call, "host"), buffer, _TEXT_BUFFER_SIZE)
        return _text_result(buffer)

    # -- network module: addresses ----------------------------------------

    def find_ip_address(self, mac: str) -> str:
        """Qm_Get_IPAddress: the IP address of the module with hardware address mac.

        mac is six upper-case hex pairs joined by dashes or colons. Raises
        NotFoundError when no such module answers within 5 s.
        """
        call = "Qm_Get_IPAddress"
        buffer = ctypes.create_string_buffer(_TEXT_BUFFER_SIZE)
        self._call(call, _mac_text(mac, call), buffer, _TEXT_BUFFER_SIZE)
        return _text_result(buffer)

    def assign_ip_address(self, mac: str, ip: str, number: int = 0, *, check: bool = True) -> None:
        """Qm_Set_IPAddress: gives the module with hardware address mac the address ip.

        ip must be a dotted address, four decimal parts 0-255 without leading
        zeros (any other text raises ArgumentError, as the library refuses it:
        short forms such as "10.77.13" name other addresses), and lie in this
        computer's subnet (else NotInSubnetError); number (0-32) goes into
        the module's configuration. Adds a static ARP entry,
        which needs root or administrator rights.

        With check (the default) the address is checked first, as ``qmnio
        assign`` checks it (:mod:`qmnio.address_check`): 0.0.0.0,
        255.255.255.255 and the subnet's network and broadcast address raise
        ArgumentError; an address that something else holds raises
        AddressInUseError; a check that cannot be made (no root rights, or
        not Linux) raises AddressCheckError. In each case nothing is sent to
        the module. check=False skips the check.
        """
        from . import address_check

        call = "Qm_Set_IPAddress"
        mac_arg, ip_arg, number_arg = _mac_text(mac, call), _address_text(ip, call, "ip"), _number(number, call, "number")
        # The new address is a dotted address in the library's one form; any
        # other text is refused here as the library refuses it, before the
        # check below could send anything for it.
        value = dotted_address(ip)
        if value is None:
            problem = host_text_problem(ip, "ip")
            raise _refuse(call, problem or f"ip: {ip!r} is not a dotted IPv4 address such as 10.77.0.11")
        if check and address_check.mac_bytes(mac):
            if value in (0, 0xFFFFFFFF):
                raise _refuse(call, f"ip: '{ip}' is no host's address")
            try:
                interface = address_check.library_interface(choice=self._interface_choice(), what="the check")
            except address_check.ScanError as error:
                raise address_check.AddressCheckError(str(error)) from error
            edge = address_check.subnet_edge_problem(value, interface)
            if edge:
                raise _refuse(call, f"ip: {edge}")
            address_check.probe_address(ip, mac, interface=interface)
        self._call(call, mac_arg, ip_arg, number_arg)

    def scan(self, wait: float = 2.0) -> List[Module]:
        """Every module on the subnet that answers the discovery query within wait seconds.

        Opens the library first (so the same interface rule applies, with the
        same choice of interface), sends
        one query to the subnet broadcast address and returns the modules
        sorted by IP address, each once and at most MAX_LISTED_MODULES of
        them; a Module's ``notes`` say why its address cannot be a module's.
        Datagrams that are no valid reply are skipped. Not one of the
        library's functions: see :func:`qmnio.scan.listen`.
        """
        from .scan import library_interface, listen

        self.open()
        return listen(library_interface(choice=self._interface_choice()), wait).modules()

    # -- analog input (7608, channels 1-8) -------------------------------

    def _set(self, call: str, host: str, value: int, what: str) -> None:
        self._call(call, _address_text(host, call, "host"), _number(value, call, what))

    def set_ai_offset_binary(self, host: str, mode: int) -> None:
        """Qm_7608_AD_Set_OffsetBinary: 0 two's complement, 1 offset binary."""
        self._set("Qm_7608_AD_Set_OffsetBinary", host, mode, "mode")

    def read_ai(self, host: str, channel: int) -> int:
        """Qm_7608_AD_Get: the value of analog input channel 1-8."""
        call = "Qm_7608_AD_Get"
        value = ctypes.c_short()
        self._call(call, _address_text(host, call, "host"), _number(channel, call, "channel"), ctypes.byref(value))
        return value.value

    def read_ai_channels(self, host: str, count: int = _AI_CHANNELS) -> List[int]:
        """Qm_7608_AD_Get_MultiChannel: the values of channels 1..count (count 1-8)."""
        return self._read_channels("Qm_7608_AD_Get_MultiChannel", host, count, _AI_CHANNELS)

    def set_ai_range(self, host: str, range_code: int) -> None:
        """Qm_7608_AD_Set_Range: the input range code 0-3."""
        self._set("Qm_7608_AD_Set_Range", host, range_code, "range_code")

    def set_ai_scan_speed(self, host: str, speed: int) -> None:
        """Qm_7608_AD_Set_ScanSpeed: the scan speed 0-255."""
        self._set("Qm_7608_AD_Set_ScanSpeed", host, speed, "speed")

    def set_ai_channel_interval(self, host: str, interval: int) -> None:
        """Qm_7608_AD_Set_ChannelInterval: the channel interval 1-255."""
        self._set("Qm_7608_AD_Set_ChannelInterval", host, interval, "interval")

    def set_ai_samples(self, host: str, number: int) -> None:
        """Qm_7608_AD_Set_NumOfSampling: samples summed per channel, 1-255."""
        self._set("Qm_7608_AD_Set_NumOfSampling", host, number, "number")

    # -- analog output (7204, channels 1-4, 12-bit codes) -----------------

    def set_ao_offset_binary(self, host: str, mode: int) -> None:
        """Qm_7204_DA_Set_OffsetBinary: 0 or 1."""
        self._set("Qm_7204_DA_Set_OffsetBinary", host, mode, "mode")

    def write_ao(self, host: str, channel: int, value: int) -> None:
        """Qm_7204_DA_Set: writes code value (-2048..4095) to output channel 1-4."""
        call = "Qm_7204_DA_Set"
        self._call(call, _address_text(host, call, "host"), _number(channel, call, "channel"),
                   _number(value, call, "value", _SHORT_RANGE))

    def write_ao_channels(self, host: str, values: Sequence[int]) -> None:
        """Qm_7204_DA_Set_MultiChannel: writes values to channels 1..len(values) (1-4 values).

        With fewer than four values the other channels keep their codes.
        """
        call = "Qm_7204_DA_Set_MultiChannel"
        cells = [_number(v, call, "value", _SHORT_RANGE) for v in values]
        array = (ctypes.c_short * max(len(cells), 1))(*cells)
        try:
            self._call(call, _address_text(host, call, "host"), len(cells), array)
        except ArgumentError as error:
            low, high = _RANGE["AO_VALUE"]
            outside = [v for v in cells if not low <= v <= high]
            if not error.detail and outside:
                error.detail = f"values: each must be {low} to {high}, not {outside[0]}"
            raise

    def read_ao(self, host: str, channel: int) -> int:
        """Qm_7204_DA_Get: the code of output channel 1-4 (0-4095)."""
        call = "Qm_7204_DA_Get"
        value = ctypes.c_short()
        self._call(call, _address_text(host, call, "host"), _number(channel, call, "channel"), ctypes.byref(value))
        return value.value & 0xFFFF

    def read_ao_channels(self, host: str, count: int = _AO_CHANNELS) -> List[int]:
        """Qm_7204_DA_Get_MultiChannel: the codes of channels 1..count (count 1-4)."""
        return [v & 0xFFFF for v in self._read_channels("Qm_7204_DA_Get_MultiChannel", host, count, _AO_CHANNELS)]

    def _read_channels(self, call: str, host: str, count: int, channels: int) -> List[int]:
        count = _number(count, call, "count")
        # Room for every channel the device has: a count the library accepts
        # always fits, and any other count is refused before anything is written.
        values = (ctypes.c_short * channels)()
        self._call(call, _address_text(host, call, "host"), count, values)
        return list(values[:count])

    # -- digital I/O on the command channel ------------------------------

    def set_do(self, host: str, state: int) -> None:
        """Qm_IO_Set_Do: switches the digital output off (0) or on (1)."""
        self._set("Qm_IO_Set_Do", host, state, "state")

    def read_do(self, host: str) -> int:
        """Qm_IO_Get_Do: the digital output state (0-255)."""
        call = "Qm_IO_Get_Do"
        return self._call(call, _address_text(host, call, "host"))

    def read_di(self, host: str) -> int:
        """Qm_IO_Get_Di: the digital input state (0-255)."""
        call = "Qm_IO_Get_Di"
        return self._call(call, _address_text(host, call, "host"))

    # -- pin I/O models (7x30) --------------------------------------------

    def read_pin_inputs(self, host: str, which: int = 0) -> int:
        """Qm_7x30_Get_Di: input 1 or 2 (0/1), or with which=0 both as bits (0-3)."""
        call = "Qm_7x30_Get_Di"
        return self._call(call, _address_text(host, call, "host"), _number(which, call, "which"))

    def read_pin_output(self, host: str) -> int:
        """Qm_7x30_Get_Do: the output pin (0/1)."""
        call = "Qm_7x30_Get_Do"
        return self._call(call, _address_text(host, call, "host"))

    def set_pin_output(self, host: str, state: int) -> None:
        """Qm_7x30_Set_Do: switches the output pin off (0) or on (1)."""
        self._set("Qm_7x30_Set_Do", host, state, "state")


__all__ = ["CALL_LOCK", "OPEN_LOCK", "PROTOTYPES", "Library", "QmNioError"]

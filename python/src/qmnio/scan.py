"""Listing every module on the subnet: the discovery query, without the library.

The library finds one module by its hardware address; this sends the same
query (the layout comes from the library's header, built into
``qmnio._tables``) to the subnet broadcast address and lists every module
that answers within the wait. Use it through :meth:`qmnio.Library.scan`,
which first opens the library so that the same interface rule applies, or
``python3 -m qmnio scan``. The listing follows the rules of ``qmnio scan``
line for line: each module once, at most MAX_LISTED_MODULES of them, one
count for datagrams that are no reply, and notes on addresses no module can
have.
"""

from __future__ import annotations

import ipaddress
import json
import os
import re
import socket
import struct
import sys
import time
from collections import Counter
from typing import Callable, Dict, List, NamedTuple, Optional, Set, Tuple

from . import _tables

MAX_WAIT = 60.0
MIN_WAIT = 0.1

#: The most modules one scan lists; a sender that announces endless hardware
#: addresses cannot grow the listing beyond it.
MAX_LISTED_MODULES = 1024

NOTE_OUTSIDE = "outside this computer's subnet"
NOTE_NETWORK = "the subnet's network address"
NOTE_BROADCAST = "the subnet's broadcast address"
NOTE_SEVERAL = "hardware address heard at several addresses"


class Module(NamedTuple):
    """One module that answered: hardware address, the reply's sender address,
    and why that entry cannot be a module as it stands (empty for a plain one)."""

    mac: str  # "02-11-22-33-44-01"
    ip: str  # "10.77.0.11"
    notes: Tuple[str, ...] = ()


class Interface(NamedTuple):
    """This computer's side of the subnet: address and netmask as integers,
    and the interface's name where the system gives one."""

    address: int
    netmask: int
    name: str = ""

    @property
    def broadcast(self) -> str:
        return str(ipaddress.IPv4Address((self.address & self.netmask) | (~self.netmask & 0xFFFFFFFF)))


class ScanError(OSError):
    """The query could not be sent, or this computer's subnet was not found."""


def reply_hardware_address(datagram: bytes) -> Optional[str]:
    """The hardware address in a discovery reply, or None for a datagram of another length."""
    if len(datagram) != _tables.DISCOVERY_REPLY_LENGTH:
        return None
    start = _tables.DISCOVERY_REPLY_MAC_OFFSET
    return "-".join(f"{byte:02X}" for byte in datagram[start:start + _tables.DISCOVERY_MAC_LENGTH])


def sorted_modules(modules: List[Module]) -> List[Module]:
    """By IP address (numerically), then hardware address; each module once."""
    return sorted(set(modules), key=lambda m: (int(ipaddress.IPv4Address(m.ip)), m.mac))


class ScanListing:
    """The replies of one scan, collected as they arrive.

    What it keeps is bounded whatever arrives: a repeat is dropped at once,
    at most ``cap`` modules are kept, and a datagram that is no reply is only
    counted (``skipped``, with the length and sender of the first).
    """

    def __init__(self, interface: Interface, cap: int = MAX_LISTED_MODULES) -> None:
        self.network = interface.address & interface.netmask
        self.netmask = interface.netmask
        self.cap = cap
        self._heard: Set[Tuple[int, str]] = set()
        self.skipped = 0
        self.first_skipped: Optional[Tuple[int, str]] = None  # (length, sender)
        self.left_out = 0

    def take(self, datagram: bytes, sender: str) -> None:
        mac = reply_hardware_address(datagram)
        if mac is None:
            if not self.skipped:
                self.first_skipped = (len(datagram), sender)
            self.skipped += 1
            return
        entry = (int(ipaddress.IPv4Address(sender)), mac)
        if entry in self._heard:
            return
        if len(self._heard) >= self.cap:
            self.left_out += 1
            return
        self._heard.add(entry)

    def __len__(self) -> int:
        return len(self._heard)

    def modules(self) -> List[Module]:
        """Sorted by address, then hardware address, each with its notes."""
        macs = Counter(mac for _, mac in self._heard)
        broadcast = self.network | (~self.netmask & 0xFFFFFFFF)
        has_edges = self.netmask < 0xFFFFFFFE  # a /31 or /32 has none
        listing = []
        for address, mac in sorted(self._heard):
            notes = []
            if address & self.netmask != self.network:
                notes.append(NOTE_OUTSIDE)
            elif has_edges and address == self.network:
                notes.append(NOTE_NETWORK)
            elif has_edges and address == broadcast:
                notes.append(NOTE_BROADCAST)
            if macs[mac] > 1:
                notes.append(NOTE_SEVERAL)
            listing.append(Module(mac, str(ipaddress.IPv4Address(address)), tuple(notes)))
        return listing


def _plural(count: int, one: str, many: str) -> str:
    return f"{count} {one if count == 1 else many}"


def no_module_message(wait: float) -> str:
    return f"no module answered within {wait:g} s"


def module_line(module: Module) -> str:
    """"MAC  IP", with "  ! " and the notes when there are any (as qmnio scan prints it)."""
    line = f"{module.mac}  {module.ip}"
    return line + ("  ! " + "; ".join(module.notes) if module.notes else "")


def scan_json(listing: ScanListing, wait: float) -> str:
    """The whole scan as one JSON object, member for member as qmnio --json scan writes it."""
    entries = []
    for module in listing.modules():
        entry: Dict[str, object] = {"mac": module.mac, "ip": module.ip}
        if module.notes:
            entry["notes"] = list(module.notes)
        entries.append(entry)
    result: Dict[str, object] = {"command": "scan", "ok": bool(len(listing))}
    if not len(listing):
        result.update(error="NOT_FOUND", message=no_module_message(wait))
    result.update(modules=entries, skipped=listing.skipped, left_out=listing.left_out)
    return json.dumps(result, separators=(",", ":"))


def scan_failure_json(problem: str) -> str:
    """The JSON result of a scan that could not be made, as qmnio --json scan writes it."""
    return json.dumps({"command": "scan", "ok": False, "error": "SCAN_FAILED", "message": problem, "modules": []},
                      separators=(",", ":"))


def scan_notes(listing: ScanListing, wait: float) -> List[str]:
    """The lines for stderr after a scan, as qmnio scan prints them."""
    notes = []
    if listing.skipped and listing.first_skipped:
        length, sender = listing.first_skipped
        notes.append(f"qmnio: scan: skipped {_plural(listing.skipped, 'datagram that is', 'datagrams that are')}"
                     f" no reply (a reply has {_tables.DISCOVERY_REPLY_LENGTH} bytes);"
                     f" the first: a {length}-byte datagram from {sender}")
    if listing.left_out:
        notes.append(f"qmnio: scan: the listing stops at {_plural(listing.cap, 'module', 'modules')};"
                     f" {_plural(listing.left_out, 'further reply was', 'further replies were')} left out")
    if not len(listing):
        notes.append(f"qmnio: scan: {no_module_message(wait)}")
    return notes


def _linux_interfaces() -> List[tuple]:
    """(address, netmask, flags, name) of every IPv4 address, listed as the
    library lists them: SIOCGIFCONF, then the flags and netmask of each entry's name."""
    import ctypes
    import fcntl

    siocgifconf, siocgifflags, siocgifnetmask = 0x8912, 0x8913, 0x891B
    request_size = 40 if struct.calcsize("P") == 8 else 32  # struct ifreq
    buffer = ctypes.create_string_buffer(request_size * 64)
    found = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as query:
        conf = fcntl.ioctl(query, siocgifconf, struct.pack("iP", len(buffer), ctypes.addressof(buffer)))
        length = struct.unpack("iP", conf)[0]
        for offset in range(0, length - request_size + 1, request_size):
            entry = buffer.raw[offset:offset + request_size]
            if int.from_bytes(entry[16:18], sys.byteorder) != socket.AF_INET:
                continue
            name = entry[:16]
            flags = struct.unpack("H", fcntl.ioctl(query, siocgifflags, name + bytes(request_size - 16))[16:18])[0]
            netmask = fcntl.ioctl(query, siocgifnetmask, name + bytes(request_size - 16))[20:24]
            found.append((entry[20:24], netmask, flags, name.split(b"\0", 1)[0].decode("latin-1")))
    return found


# SIO_GET_INTERFACE_LIST and its INTERFACE_INFO rows: what the library's own
# interface search asks Windows for, so that both apply one rule.
_SIO_GET_INTERFACE_LIST = 0x4004747F
_INTERFACE_INFO = struct.Struct("<I24s24s24s")  # flags, address, broadcast, netmask
_WINDOWS_IFF_LOOPBACK, _WINDOWS_IFF_POINTTOPOINT = 0x4, 0x8
_LOOPBACK, _POINT_TO_POINT = 0x8, 0x10  # the flags as Linux numbers them, used below


def windows_interface_rows(data: bytes) -> List[tuple]:
    """(address, netmask, flags) of each INTERFACE_INFO row in data, with the
    flags in the numbering library_interface() uses. The rows carry no names:
    on Windows the package chooses an interface by its address only."""
    found = []
    for offset in range(0, len(data) - _INTERFACE_INFO.size + 1, _INTERFACE_INFO.size):
        flags, address, _, netmask = _INTERFACE_INFO.unpack_from(data, offset)
        # sockaddr_in: family (2 bytes), port (2 bytes), then the address.
        if int.from_bytes(address[:2], "little") != socket.AF_INET:
            continue
        mapped = (_LOOPBACK if flags & _WINDOWS_IFF_LOOPBACK else 0) | \
                 (_POINT_TO_POINT if flags & _WINDOWS_IFF_POINTTOPOINT else 0)
        found.append((address[4:8], netmask[4:8], mapped))
    return found


def _windows_interfaces() -> List[tuple]:
    """(address, netmask, flags) of every IPv4 interface, as the library lists them."""
    import ctypes
    from ctypes import wintypes

    buffer = ctypes.create_string_buffer(_INTERFACE_INFO.size * 64)
    filled = wintypes.DWORD(0)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as query:
        failed = ctypes.windll.ws2_32.WSAIoctl(  # type: ignore[attr-defined]
            ctypes.c_size_t(query.fileno()), wintypes.DWORD(_SIO_GET_INTERFACE_LIST), None, 0,
            buffer, len(buffer), ctypes.byref(filled), None, None)
    if failed:
        raise ScanError("the list of network interfaces could not be read")
    return windows_interface_rows(buffer.raw[:filled.value])


_DOTTED_CHOICE = re.compile(r"(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}")


def interface_choice() -> str:
    """The value of QM_NIO_INTERFACE, the library's choice of interface; "" when unset."""
    return os.environ.get(_tables.INTERFACE_VARIABLE, "")


def choose_interface(rows: List[tuple], choice: str = "") -> List[tuple]:
    """The rows that the library's interface rule admits, in list order.

    Rows are (address, netmask, flags[, name]) as the listers give them. Only
    the first MAX_INTERFACES rows are looked at; a row is usable when it is
    neither loopback nor point-to-point; a choice (QM_NIO_INTERFACE) keeps the
    usable row with that dotted address, or the usable rows of the interface
    with that name (exactly, case included). The library opens when exactly
    one row is admitted.
    """
    by_address = bool(_DOTTED_CHOICE.fullmatch(choice))
    admitted = []
    for row in rows[:_tables.MAX_INTERFACES]:
        address, _, flags = row[:3]
        name = row[3] if len(row) > 3 else ""
        if flags & (_LOOPBACK | _POINT_TO_POINT):
            continue
        if by_address and bytes(address) != ipaddress.IPv4Address(choice).packed:
            continue
        if choice and not by_address and name != choice:
            continue
        admitted.append(row)
    return admitted


def choice_problem(count: int, choice: str, what: str) -> str:
    """Why the rule admits no single interface, in hostnet's words."""
    chosen = f"{_tables.INTERFACE_VARIABLE}={choice}"
    if choice and not count:
        return (f"{chosen} names no usable network interface (an address or a name of one "
                "that is neither loopback nor point-to-point)")
    if choice:
        return f"{chosen} names {count} usable network interfaces; choose one by its address"
    return (f"this computer has {count} usable network interfaces; {what} needs exactly one "
            f"(or one chosen with {_tables.INTERFACE_VARIABLE})")


def library_interface(interfaces: Optional[Callable[[], List[tuple]]] = None,
                      choice: Optional[str] = None, what: str = "a scan") -> Interface:
    """The interface the library's open() takes, by the library's own rule
    (:func:`choose_interface`): the one usable interface, or the one that
    choice names (None: the value of QM_NIO_INTERFACE, as the library reads it).

    Raises ScanError when the rule admits none or several; call open() first
    for the library's own diagnosis.
    """
    lister = interfaces or (_windows_interfaces if sys.platform == "win32" else _linux_interfaces)
    choice = interface_choice() if choice is None else choice
    usable = choose_interface(list(lister()), choice)
    if len(usable) != 1:
        raise ScanError(choice_problem(len(usable), choice, what))
    row = usable[0]
    address, netmask = (int.from_bytes(bytes(part), "big") for part in row[:2])
    return Interface(address, netmask, row[3] if len(row) > 3 else "")


def subnet_broadcast(interfaces: Optional[Callable[[], List[tuple]]] = None,
                     choice: Optional[str] = None) -> str:
    """The broadcast address of the interface library_interface() finds."""
    return library_interface(interfaces, choice).broadcast


def check_wait(wait: float) -> None:
    """A finite number of seconds from MIN_WAIT to MAX_WAIT, else ValueError."""
    if isinstance(wait, bool) or not isinstance(wait, (int, float)) or not MIN_WAIT <= wait <= MAX_WAIT:
        raise ValueError(f"wait: must be {MIN_WAIT:g} to {MAX_WAIT:g} seconds, not {wait!r}")


def listen(interface: Interface, wait: float = 2.0, cap: int = MAX_LISTED_MODULES) -> ScanListing:
    """Sends one discovery query to the interface's broadcast address and
    collects the replies that arrive within wait seconds."""
    check_wait(wait)
    listing = ScanListing(interface, cap)
    broadcast = interface.broadcast
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        try:
            sock.sendto(_tables.DISCOVERY_QUERY_BYTES, (broadcast, _tables.DISCOVERY_PORT))
        except OSError as error:
            raise ScanError(f"sending the discovery query to {broadcast} failed: {error}") from error
        deadline = time.monotonic() + wait
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            sock.settimeout(left)
            try:
                # Room for the largest datagram, so that a long one shows its real length.
                datagram, (sender, _) = sock.recvfrom(65536)
            except socket.timeout:
                break
            listing.take(datagram, sender)
    return listing

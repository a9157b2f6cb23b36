"""Listing every module on the subnet: the discovery query, without the library.

The library finds one module by its hardware address; this sends the same
query (the layout comes from the library's header, built into
``qmnio._tables``) to the subnet broadcast address and lists every module
that answers within the wait. Use it through :meth:`qmnio.Library.scan`,
which first opens the library so that the same interface rule applies, or
``python3 -m qmnio scan``.
"""

from __future__ import annotations

import ipaddress
import socket
import struct
import sys
import time
from typing import Callable, List, NamedTuple, Optional

from . import _tables

MAX_WAIT = 60.0


class Module(NamedTuple):
    """One module that answered: hardware address and the reply's sender address."""

    mac: str  # "02-11-22-33-44-01"
    ip: str  # "10.77.0.11"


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


def _linux_interfaces() -> List[tuple]:
    """(address, netmask, flags) of every interface with an IPv4 address."""
    import fcntl

    siocgifflags, siocgifaddr, siocgifnetmask = 0x8913, 0x8915, 0x891B
    found = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as query:
        for _, name in socket.if_nameindex():
            request = struct.pack("256s", name.encode()[:15])
            try:
                address = fcntl.ioctl(query, siocgifaddr, request)[20:24]
                netmask = fcntl.ioctl(query, siocgifnetmask, request)[20:24]
                flags = struct.unpack("H", fcntl.ioctl(query, siocgifflags, request)[16:18])[0]
            except OSError:
                continue  # no IPv4 address on this interface
            found.append((address, netmask, flags))
    return found


def _windows_interfaces() -> List[tuple]:
    """(address, netmask, flags) from the IP address table of the IP helper."""
    import ctypes
    from ctypes import wintypes

    class Row(ctypes.Structure):
        _fields_ = [("addr", wintypes.DWORD), ("index", wintypes.DWORD), ("mask", wintypes.DWORD),
                    ("bcast", wintypes.DWORD), ("reasm", wintypes.DWORD),
                    ("unused", wintypes.USHORT), ("type", wintypes.USHORT)]

    size = wintypes.ULONG(0)
    get_table = ctypes.windll.iphlpapi.GetIpAddrTable  # type: ignore[attr-defined]
    get_table(None, ctypes.byref(size), False)
    buffer = ctypes.create_string_buffer(size.value)
    if get_table(buffer, ctypes.byref(size), False) != 0:
        raise ScanError("the list of network interfaces could not be read")
    count = wintypes.DWORD.from_buffer(buffer).value
    rows = (Row * count).from_buffer(buffer, ctypes.sizeof(wintypes.DWORD))
    loopback = 0x8
    found = []
    for row in rows:
        address = struct.pack("<I", row.addr)
        flags = loopback if address[0] == 127 else 0
        found.append((address, struct.pack("<I", row.mask), flags))
    return found


def subnet_broadcast(interfaces: Optional[Callable[[], List[tuple]]] = None) -> str:
    """The broadcast address of the one interface that is neither loopback nor point-to-point.

    This is the rule the library's open() applies; call open() first for its
    diagnosis when the computer has no such interface or several.
    """
    lister = interfaces or (_windows_interfaces if sys.platform == "win32" else _linux_interfaces)
    loopback, point_to_point = 0x8, 0x10
    usable = [(a, m) for a, m, flags in lister() if not flags & (loopback | point_to_point)]
    if len(usable) != 1:
        raise ScanError(f"this computer has {len(usable)} usable network interfaces; a scan needs exactly one")
    address, netmask = (int.from_bytes(part, "big") for part in usable[0])
    return str(ipaddress.IPv4Address((address & netmask) | (~netmask & 0xFFFFFFFF)))


def scan_subnet(broadcast: str, wait: float = 2.0,
                on_skipped: Optional[Callable[[str, int], None]] = None) -> List[Module]:
    """Sends one discovery query to broadcast and lists the modules that answer within wait s.

    A datagram of the wrong length is skipped (``on_skipped(sender, length)``
    hears of it) so that one faulty module cannot hide the others.
    """
    if not 0 < wait <= MAX_WAIT:
        raise ValueError(f"wait must be above 0 and at most {MAX_WAIT} seconds, not {wait}")
    found: List[Module] = []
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
                # Room for more than a reply, so that a long datagram shows its length.
                datagram, (sender, _) = sock.recvfrom(2048)
            except socket.timeout:
                break
            mac = reply_hardware_address(datagram)
            if mac is None:
                if on_skipped:
                    on_skipped(sender, len(datagram))
                continue
            found.append(Module(mac, sender))
    return sorted_modules(found)

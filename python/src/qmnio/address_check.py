"""The check before an assignment, as ``qmnio assign`` makes it: that the new
address is one a module can take, and that nothing else holds it yet.

Refused before anything is sent: 0.0.0.0, 255.255.255.255 and the subnet's
network and broadcast address (:class:`~qmnio.errors.ArgumentError`). Then,
on Linux, three ARP probes 250 ms apart on the library's interface (the one
QM_NIO_INTERFACE chooses, when it is set) and one
second in all to hear an answer; the probes carry the sender address 0.0.0.0,
so that they change no one's address table. A holder other than the module
itself, this computer, or another host probing for the same address at the
same time is a conflict (:class:`AddressInUseError`). Answers with an
all-zero or all-ones hardware address, and answers that arrive with a VLAN
tag, count for nothing. Needs root (raw packets); without it, or on another
system, :class:`AddressCheckError` says so and nothing is sent.
"""

from __future__ import annotations

import ipaddress
import re
import socket
import struct
import sys
import time
from typing import Callable, List, Optional, Tuple

from .scan import Interface, ScanError, library_interface

_ETH_P_ARP = 0x0806
_SOL_PACKET, _PACKET_AUXDATA = 263, 8
_PACKET_OTHERHOST, _PACKET_OUTGOING = 3, 4
_TP_STATUS_VLAN_VALID = 0x10
_AUXDATA = struct.Struct("=IIIHHHH")  # status, len, snaplen, mac, net, vlan_tci, vlan_tpid
_SIOCGIFADDR, _SIOCGIFHWADDR = 0x8915, 0x8927
_PROBES, _SPACING, _LISTEN = 3, 0.25, 1.0
_ZEROS, _ONES = bytes(6), b"\xff" * 6


class AddressInUseError(OSError):
    """Something else answers at the new address; nothing was changed."""

    def __init__(self, ip: str, holder: str) -> None:
        self.ip = ip
        self.holder = holder  # "02-11-22-33-44-01", "02-...-01 (probing for it at the same time)", "this computer"
        super().__init__(f"{ip} is already in use by {holder}; nothing was changed (check=False assigns it all the same)")


class AddressCheckError(OSError):
    """The check could not be made (no root rights, not Linux, no single interface
    or none that QM_NIO_INTERFACE names); nothing was changed."""


#: A hardware address: six hex pairs, either case, joined by five dashes or
#: five colons (not mixed). The package's one pattern for it.
HARDWARE_ADDRESS = re.compile(r"[0-9A-Fa-f]{2}([-:])[0-9A-Fa-f]{2}(\1[0-9A-Fa-f]{2}){4}")


def mac_bytes(text: str) -> Optional[bytes]:
    """Six bytes of a hardware address written with dashes or colons (either case), else None."""
    if not HARDWARE_ADDRESS.fullmatch(text):
        return None
    return bytes(int(text[i:i + 2], 16) for i in range(0, 17, 3))


def mac_text(mac: bytes) -> str:
    return "-".join(f"{b:02X}" for b in mac)


def subnet_edge_problem(ip: int, interface: Interface) -> str:
    """Why ip cannot be a module's address on the interface's subnet, or ""."""
    if interface.netmask >= 0xFFFFFFFE:  # a /31 or /32 has no network or broadcast address
        return ""
    network = interface.address & interface.netmask
    which = "network" if ip == network else "broadcast" if ip == network | (~interface.netmask & 0xFFFFFFFF) else ""
    if not which:
        return ""
    prefix = bin(interface.netmask).count("1")
    return (f"'{ipaddress.IPv4Address(ip)}' is the {which} address of this computer's subnet "
            f"{ipaddress.IPv4Address(network)}/{prefix}; no module can take it")


def arp_probe(sender: bytes, target: bytes) -> bytes:
    """An ARP request for target from sender's hardware address and 0.0.0.0."""
    return bytes([0, 1, 8, 0, 6, 4, 0, 1]) + sender + bytes(4) + bytes(6) + target


def arp_claimant(packet: bytes, address: bytes) -> Optional[Tuple[bytes, bool]]:
    """(hardware address, probing) of whoever holds or probes for address in packet, else None."""
    if len(packet) < 28 or packet[:7] != bytes([0, 1, 8, 0, 6, 4, 0]) or packet[7] not in (1, 2):
        return None
    sender = packet[8:14]
    if sender in (_ZEROS, _ONES):
        return None
    if packet[14:18] == address:
        return sender, False
    if packet[7] == 1 and packet[14:18] == bytes(4) and packet[24:28] == address:
        return sender, True
    return None


def _interface_name_and_mac(address: bytes) -> Tuple[str, bytes]:
    import fcntl

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as query:
        for _, name in socket.if_nameindex():
            request = struct.pack("256s", name.encode()[:15])
            try:
                if fcntl.ioctl(query, _SIOCGIFADDR, request)[20:24] != address:
                    continue
                return name, fcntl.ioctl(query, _SIOCGIFHWADDR, request)[18:24]
            except OSError:
                continue
    raise AddressCheckError("the library's interface was not found by its address")


def _own_addresses() -> List[bytes]:
    from .scan import _linux_interfaces

    return [row[0] for row in _linux_interfaces()]


def _untagged(ancillary: list) -> bool:
    for level, kind, data in ancillary:
        if level == _SOL_PACKET and kind == _PACKET_AUXDATA and len(data) >= _AUXDATA.size:
            status, _, _, _, _, tci, _ = _AUXDATA.unpack_from(data)
            if status & _TP_STATUS_VLAN_VALID or tci:
                return False
    return True


def probe_address(ip: str, device_mac: str, *, interface: Optional[Interface] = None,
                  clock: Callable[[], float] = time.monotonic) -> None:
    """Raises AddressInUseError when something other than the device holds ip,
    AddressCheckError when that cannot be checked; returns when ip is free."""
    if not sys.platform.startswith("linux"):
        raise AddressCheckError("the address check is made on Linux only; pass check=False to assign without it")
    device = mac_bytes(device_mac)
    target = ipaddress.IPv4Address(ip).packed
    if interface is None:
        try:
            interface = library_interface(what="the check")
        except ScanError as error:
            raise AddressCheckError(str(error)) from error
    own_address = interface.address.to_bytes(4, "big")
    if target in _own_addresses():
        raise AddressInUseError(ip, "this computer")
    if int.from_bytes(target, "big") & interface.netmask != interface.address & interface.netmask:
        return  # the library refuses it itself (NotInSubnetError), without sending
    name, own = _interface_name_and_mac(own_address)
    try:
        sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(_ETH_P_ARP))
    except PermissionError as error:
        raise AddressCheckError(f"the address check needs root rights to send ARP probes ({error.strerror})") from error
    with sock:
        sock.bind((name, _ETH_P_ARP))
        sock.setsockopt(_SOL_PACKET, _PACKET_AUXDATA, 1)
        probe = arp_probe(own, target)
        start = clock()
        sent = 0
        while True:
            now = clock()
            if now >= start + _LISTEN:
                return
            if sent < _PROBES and now >= start + sent * _SPACING:
                sock.sendto(probe, (name, _ETH_P_ARP, 0, 0, _ONES))
                sent += 1
                continue
            wake = min(start + _LISTEN, start + sent * _SPACING) if sent < _PROBES else start + _LISTEN
            sock.settimeout(max(wake - now, 0.001))
            try:
                packet, ancillary, _, source = sock.recvmsg(128, socket.CMSG_SPACE(_AUXDATA.size))
            except socket.timeout:
                continue
            # Our own probes, frames for another host (among them answers
            # tagged for a VLAN this computer is not on, whose tag the kernel
            # has taken off) and answers that still carry a tag.
            if source[2] in (_PACKET_OUTGOING, _PACKET_OTHERHOST) or not _untagged(ancillary):
                continue
            claim = arp_claimant(packet, target)
            if claim is None or claim[0] in (device, own):
                continue
            holder = mac_text(claim[0]) + (" (probing for it at the same time)" if claim[1] else "")
            raise AddressInUseError(ip, holder)

"""arp_responder.py INTERFACE TARGET MODE READY_FILE: answers the ARP probes
for TARGET that arrive on INTERFACE the way MODE says, for the address check
tests (run inside a private namespace only):

  plain    a reply from holder 02-11-22-33-44-99
  tagged   the same reply inside a VLAN tag (VLAN 5)
  zero     a reply whose sender hardware address is all zeros
  ones     a reply whose sender hardware address is all ones
  rival    a probe of its own for TARGET from 02-11-22-33-44-98, as another
           host about to take the same address sends
Writes READY_FILE once it listens; runs until killed.
"""

import socket
import sys

interface, target, mode, ready = sys.argv[1], socket.inet_aton(sys.argv[2]), sys.argv[3], sys.argv[4]
HOLDER = bytes.fromhex("021122334499")
RIVAL = bytes.fromhex("021122334498")
ETH_P_ALL, ARP, VLAN = 0x0003, b"\x08\x06", b"\x81\x00"

sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
sock.bind((interface, 0))
open(ready, "w").close()


def arp(op: int, sha: bytes, spa: bytes, tha: bytes, tpa: bytes) -> bytes:
    return bytes([0, 1, 8, 0, 6, 4, 0, op]) + sha + spa + tha + tpa


while True:
    frame, address = sock.recvfrom(2048)
    if address[2] == socket.PACKET_OUTGOING or frame[12:14] != ARP or len(frame) < 42:
        continue
    packet = frame[14:42]
    requester_mac, requester_ip, asked = packet[8:14], packet[14:18], packet[24:28]
    if packet[7] != 1 or asked != target or requester_mac in (HOLDER, RIVAL):
        continue
    if mode == "rival":
        if requester_ip == bytes(4):
            sock.send(b"\xff" * 6 + RIVAL + ARP + arp(1, RIVAL, bytes(4), bytes(6), target))
        continue
    sender = {"zero": bytes(6), "ones": b"\xff" * 6}.get(mode, HOLDER)
    reply = arp(2, sender, target, requester_mac, requester_ip)
    if mode == "tagged":
        sock.send(requester_mac + HOLDER + VLAN + b"\x00\x05" + ARP + reply)
    else:
        sock.send(requester_mac + HOLDER + ARP + reply)

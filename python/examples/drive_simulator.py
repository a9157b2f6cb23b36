#!/usr/bin/env python3
"""Makes a simulated module's analog inputs move, for demos and the docs picture.

    python3 drive_simulator.py /run/qm-netbench/demo/demo-m1.ctl --duration 10

Through the simulator's control socket (qm-devsim --control) it sets
channel 1 to a sine, channel 2 to a ramp and channel 3 to a square wave,
updated every 20 ms, for the given duration. Nothing goes over the network.
"""

from __future__ import annotations

import argparse
import math
import socket
import time


def set_channel(sock: socket.socket, channel: int, value: int, samples: int) -> None:
    """The device reports the sum of `samples` readings: 24 bits, two's complement."""
    total = (value * samples) & 0xFFFFFF
    sock.sendall(f"set ai {channel} {total:06X}\n".encode())
    reply = b""
    while not (reply == b"\n" or reply.endswith(b"\n\n")):
        chunk = sock.recv(256)
        if not chunk:
            raise ConnectionError("the simulator closed its control socket")
        reply += chunk


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("control", help="control socket of the simulated module")
    parser.add_argument("--duration", type=float, default=10.0, help="seconds to run (default 10)")
    parser.add_argument("--samples", type=int, default=10, help="the module's sample count (default 10)")
    args = parser.parse_args()
    start = time.monotonic()
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(5)
        sock.connect(args.control)
        while (t := time.monotonic() - start) < args.duration:
            set_channel(sock, 1, round(1500 * math.sin(2 * math.pi * t / 4)), args.samples)
            set_channel(sock, 2, round(-1000 + 2000 * ((t / 5) % 1)), args.samples)
            set_channel(sock, 3, 800 if int(t) % 2 == 0 else -800, args.samples)
            time.sleep(0.02)


if __name__ == "__main__":
    main()

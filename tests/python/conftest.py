"""Fixtures of the qmnio package tests.

The tests run the installed package (PYTHONPATH from CTest) over the library
in QMNIO_LIBRARY. Bench tests run in the host namespace of a bench
(tests/support/netbench.cmake) and skip anywhere else, so that nothing is
ever sent from the machine's own network namespace.
"""

from __future__ import annotations

import os
import socket
import sys
import time
from pathlib import Path
from typing import Iterator, List

import pytest

import qmnio

SOURCE_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_ROOT / "tests" / "support"))
import bench_modules  # noqa: E402  (the bench's module table, tests/support)


class SimControl:
    """The control socket of one simulated module: one command a line, answered
    by lines up to an empty one (docs/simulator.md)."""

    def __init__(self, path: str) -> None:
        self.path = path

    def call(self, line: str) -> List[str]:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(5)
            sock.connect(self.path)
            sock.sendall(line.encode() + b"\n")
            reply = b""
            while not (reply == b"\n" or reply.endswith(b"\n\n")):
                chunk = sock.recv(4096)
                if not chunk:
                    break
                reply += chunk
        lines = reply.decode().split("\n")[:-2] if reply != b"\n" else []
        if lines and lines[0].startswith("error:"):
            raise RuntimeError(f"{line!r}: {lines[0]}")
        return lines

    def get(self, key: str) -> str:
        return "\n".join(self.call(f"get {key}"))

    def set(self, key: str, value: str) -> None:
        self.call(f"set {key} {value}")

    def fault(self, channel: str, kind: str) -> None:
        self.call(f"fault {channel} {kind}")

    def reset(self) -> None:
        self.call("reset")


class Bench:
    """The bench this test runs on; module K's addresses come from the bench's own table."""

    def __init__(self) -> None:
        self.name = os.environ["QM_BENCH_NAME"]
        self.state = os.environ["QM_BENCH_STATE"]
        self.module_count = int(os.environ["QM_BENCH_MODULES"])

    host = staticmethod(bench_modules.ip)
    mac = staticmethod(bench_modules.mac)

    def control(self, k: int) -> SimControl:
        return SimControl(f"{self.state}/{self.name}-m{k}.ctl")


@pytest.fixture
def bench() -> Iterator[Bench]:
    if not os.environ.get("QM_BENCH_NAME"):
        pytest.skip("needs a bench network (run through ctest)")
    bench = Bench()
    for k in range(1, bench.module_count + 1):
        bench.control(k).reset()
    yield bench
    for k in range(1, bench.module_count + 1):
        bench.control(k).reset()


@pytest.fixture
def sim(bench: Bench) -> SimControl:
    """Module 1."""
    return bench.control(1)


@pytest.fixture
def nio(bench: Bench) -> Iterator[qmnio.Library]:
    """The library, opened on the bench."""
    library = qmnio.Library()
    library.open()
    yield library
    library.close()


def wait_until(condition, seconds: float = 3.0) -> bool:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()

"""qmnio scan and python3 -m qmnio scan give the same listing, byte for byte,
on one bench of three modules: one answering with a datagram of the wrong
length, one with the hardware address of another."""

from __future__ import annotations

import os
import subprocess
import sys
from typing import Tuple

import pytest

from conftest import Bench

TOOL = os.environ.get("QMNIO_TOOL", "")
# Module 3 answers with module 1's hardware address: both entries get a note.
DUPLICATE_OF_MODULE_1 = "raw " + "00" * 24 + "021122334401"


def both(*args: str) -> Tuple[subprocess.CompletedProcess, subprocess.CompletedProcess]:
    if not TOOL:
        pytest.skip("QMNIO_TOOL (the qmnio program) is not set")
    tool = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=30)
    package = subprocess.run([sys.executable, "-m", "qmnio", *args], capture_output=True, text=True, timeout=30)
    return tool, package


def assert_same(tool: subprocess.CompletedProcess, package: subprocess.CompletedProcess) -> None:
    assert (package.returncode, package.stdout, package.stderr) == (tool.returncode, tool.stdout, tool.stderr)


@pytest.mark.parametrize("form", [["--json", "scan"], ["scan", "--json"], ["scan"]], ids=["json", "json-after", "text"])
def test_faulted_bench_lists_alike(bench: Bench, form) -> None:
    bench.control(2).fault("discovery", "long")
    bench.control(3).fault("discovery", DUPLICATE_OF_MODULE_1)
    if form == ["--json", "scan"]:
        # The Python command line takes its options after the command only.
        tool, _ = both("--json", "scan", "--wait", "0.4")
        _, package = both("scan", "--json", "--wait", "0.4")
    elif form == ["scan", "--json"]:
        tool, package = both("scan", "--json", "--wait", "0.4")
    else:
        tool, package = both("scan", "--wait", "0.4")
    assert tool.returncode == 0, tool.stderr
    assert "hardware address heard at several addresses" in tool.stdout
    if form == ["scan"]:
        assert "a 31-byte datagram from 10.77.0.12" in tool.stderr
    else:
        assert '"skipped":1' in tool.stdout
    assert_same(tool, package)


def test_silent_bench_fails_alike(bench: Bench) -> None:
    for k in (1, 2, 3):
        bench.control(k).fault("discovery", "silent")
    for args in (("scan", "--json", "--wait", "0.3"), ("scan", "--wait", "0.3")):
        tool, package = both(*args)
        assert tool.returncode == 3
        assert_same(tool, package)


def test_bad_waits_are_usage_errors_in_both(bench: Bench) -> None:
    for wait in ("nan", "inf", "0", "61"):
        tool, package = both("scan", f"--wait={wait}")
        assert (tool.returncode, package.returncode) == (2, 2), wait
        assert tool.stdout == package.stdout == ""

"""Listing the modules of a bench of three: Library.scan and python3 -m qmnio scan."""

from __future__ import annotations

import json
import subprocess
import sys

import qmnio
from qmnio.scan import library_interface, listen
from conftest import Bench

ALL = [qmnio.Module(Bench.mac(k), Bench.host(k)) for k in (1, 2, 3)]


def run_scan(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "qmnio", "scan", "--wait", "0.3", *args],
                          capture_output=True, text=True, timeout=30)


def test_lists_every_module_sorted(bench: Bench, nio: qmnio.Library) -> None:
    assert nio.scan(wait=0.3) == ALL
    assert [bench.control(k).get("connections discovery") for k in (1, 2, 3)] == ["1", "1", "1"]


def test_malformed_reply_is_skipped_and_counted(bench: Bench, nio: qmnio.Library) -> None:
    bench.control(2).fault("discovery", "long")
    listing = listen(library_interface(), 0.3)
    assert listing.modules() == [ALL[0], ALL[2]]
    assert (listing.skipped, listing.first_skipped) == (1, (31, "10.77.0.12"))


def test_nobody_answers_gives_an_empty_list(bench: Bench, nio: qmnio.Library) -> None:
    for k in (1, 2, 3):
        bench.control(k).fault("discovery", "silent")
    assert nio.scan(wait=0.3) == []


def test_command_line_lists_lines_and_json(bench: Bench) -> None:
    bench.control(3).fault("discovery", "short")
    lines = run_scan()
    assert lines.returncode == 0, lines.stderr
    assert lines.stdout == "02-11-22-33-44-01  10.77.0.11\n02-11-22-33-44-02  10.77.0.12\n"
    assert lines.stderr == ("qmnio: scan: skipped 1 datagram that is no reply (a reply has 30 bytes); "
                            "the first: a 29-byte datagram from 10.77.0.13\n")
    objects = run_scan("--json")
    assert json.loads(objects.stdout) == {
        "command": "scan", "ok": True, "modules": [{"mac": m.mac, "ip": m.ip} for m in ALL[:2]],
        "skipped": 1, "left_out": 0}


def test_command_line_without_answers_exits_with_3(bench: Bench) -> None:
    for k in (1, 2, 3):
        bench.control(k).fault("discovery", "silent")
    result = run_scan()
    assert (result.returncode, result.stdout) == (3, "")
    assert result.stderr == "qmnio: scan: no module answered within 0.3 s\n"
    objects = run_scan("--json")
    assert objects.returncode == 3
    assert json.loads(objects.stdout) == {
        "command": "scan", "ok": False, "error": "NOT_FOUND", "message": "no module answered within 0.3 s",
        "modules": [], "skipped": 0, "left_out": 0}

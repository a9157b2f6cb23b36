"""Library(interface=...) on a host with two usable interfaces (a bench with
--other-segment): veth0 with module 1 (10.77.0.11), veth1 with the other
segment's module (02-11-22-33-55-01 at 10.78.0.11)."""

import os
import subprocess
import sys

import pytest

import qmnio
from qmnio import errors

OTHER = ("02-11-22-33-55-01", "10.78.0.11")
NEAR = ("02-11-22-33-44-01", "10.77.0.11")


@pytest.fixture(autouse=True)
def no_choice_in_the_environment(monkeypatch):
    monkeypatch.delenv("QM_NIO_INTERFACE", raising=False)


def test_without_a_choice_open_fails():
    with pytest.raises(errors.OpenError) as error:
        qmnio.Library().open()
    assert error.value.code == -15


@pytest.mark.parametrize("choice, seen", [("veth1", OTHER), ("10.78.0.1", OTHER),
                                          ("veth0", NEAR), ("10.77.0.1", NEAR)])
def test_scan_and_find_on_the_chosen_side(choice, seen):
    with qmnio.Library(interface=choice) as nio:
        assert [(m.mac, m.ip) for m in nio.scan(wait=0.3)] == [seen]
        assert nio.find_ip_address(seen[0]) == seen[1]
    assert "QM_NIO_INTERFACE" not in os.environ


def test_environment_choice_and_the_module_command(monkeypatch):
    monkeypatch.setenv("QM_NIO_INTERFACE", "veth1")
    with qmnio.Library() as nio:
        assert [(m.mac, m.ip) for m in nio.scan(wait=0.3)] == [OTHER]
    monkeypatch.delenv("QM_NIO_INTERFACE")
    run = subprocess.run([sys.executable, "-m", "qmnio", "scan", "--wait", "0.3", "--interface", "veth0"],
                         capture_output=True, text=True, timeout=30)
    assert run.returncode == 0, run.stderr
    assert run.stdout == f"{NEAR[0]}  {NEAR[1]}\n"

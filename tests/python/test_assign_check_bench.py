"""assign_ip_address checks the new address first, as qmnio assign does, on a
bench of two modules (10.77.0.11 and 10.77.0.12)."""

from __future__ import annotations

import subprocess

import pytest

import qmnio
from conftest import Bench


@pytest.fixture
def two(bench: Bench) -> Bench:
    if bench.module_count != 2:
        pytest.skip("needs a bench of two modules")
    bench.control(1).set("ip", Bench.host(1))
    bench.control(2).set("ip", Bench.host(2))
    return bench


def neighbour_entry(ip: str) -> str:
    return subprocess.run(["ip", "neigh", "show", "to", ip], capture_output=True, text=True).stdout


def test_an_address_in_use_is_refused_and_nothing_changes(two: Bench, nio: qmnio.Library) -> None:
    with pytest.raises(qmnio.AddressInUseError) as raised:
        nio.assign_ip_address(Bench.mac(2), Bench.host(1))
    assert raised.value.holder == Bench.mac(1)
    assert str(raised.value) == ("10.77.0.11 is already in use by 02-11-22-33-44-01; nothing was changed "
                                 "(check=False assigns it all the same)")
    with pytest.raises(qmnio.AddressInUseError, match="in use by this computer"):
        nio.assign_ip_address(Bench.mac(2), "10.77.0.1")
    assert two.control(2).get("ip") == Bench.host(2)
    assert two.control(2).get("connections setup") == "0"


@pytest.mark.parametrize("ip, detail", [
    ("10.77.0.0", "ip: '10.77.0.0' is the network address of this computer's subnet 10.77.0.0/24"),
    ("10.77.0.255", "ip: '10.77.0.255' is the broadcast address of this computer's subnet 10.77.0.0/24"),
    ("0.0.0.0", "ip: '0.0.0.0' is no host's address"),
])
def test_addresses_no_module_can_take_are_refused_before_anything_is_sent(two: Bench, nio: qmnio.Library,
                                                                         ip: str, detail: str) -> None:
    with pytest.raises(qmnio.ArgumentError, match=detail):
        nio.assign_ip_address(Bench.mac(2), ip)
    assert neighbour_entry(ip) == ""
    assert two.control(2).get("connections setup") == "0"


def test_the_device_may_take_again_its_own_address_and_a_free_one_is_assigned(two: Bench, nio: qmnio.Library) -> None:
    nio.assign_ip_address(Bench.mac(1), Bench.host(1))
    nio.assign_ip_address(Bench.mac(2).lower(), "10.77.0.50")
    assert two.control(2).get("ip") == "10.77.0.50"


def test_check_false_skips_the_check(two: Bench, nio: qmnio.Library) -> None:
    nio.assign_ip_address(Bench.mac(2), Bench.host(1), check=False)
    assert two.control(2).get("ip") == Bench.host(1)

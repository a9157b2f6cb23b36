"""The failures that cost a whole reply timeout (5 s): nobody answers."""

from __future__ import annotations

import pytest

import qmnio
from conftest import Bench


@pytest.mark.parametrize("fault, call, error_class, name", [
    (("command", "silent"), lambda nio: nio.read_do(Bench.host(1)), qmnio.DeviceTimeoutError, "RC_RECEIVE_TIMEOUT"),
    (None, lambda nio: nio.find_ip_address("02-11-22-33-44-7F"), qmnio.NotFoundError, "RC_DEVICE_NOT_FOUND"),
], ids=["DeviceTimeoutError", "NotFoundError"])
def test_no_answer_raises_its_category(nio, sim, fault, call, error_class, name) -> None:
    if fault:
        sim.fault(*fault)
    with pytest.raises(error_class) as raised:
        call(nio)
    assert raised.value.name == name
    assert raised.value.meaning in str(raised.value)

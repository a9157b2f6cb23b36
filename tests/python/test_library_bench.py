"""Every function of the library once on its main path, the exceptions that
answer quickly, and calls from two threads at once, against one simulated module."""

from __future__ import annotations

import threading
import time

import pytest

import qmnio
from conftest import Bench, SimControl

HOST = Bench.host(1)
MAC = Bench.mac(1)

# (method, arguments after host, simulator key, value the simulator then holds)
SETTERS = [
    ("set_ai_offset_binary", (1,), "ai.offset_binary", "1"),
    ("set_ai_range", (2,), "ai.range", "2"),
    ("set_ai_scan_speed", (200,), "ai.scan_speed", "200"),
    ("set_ai_channel_interval", (7,), "ai.channel_interval", "7"),
    ("set_ai_samples", (5,), "ai.sample_count", "5"),
    ("set_ao_offset_binary", (1,), "da.offset_binary", "1"),
    ("write_ao", (3, 1000), "da 3", "03E8"),
    ("write_ao", (2, -1), "da 2", "0FFF"),
    ("set_do", (1,), "do", "1"),
    ("set_pin_output", (1,), "pin.out", "1"),
]


@pytest.mark.parametrize("method, args, key, held", SETTERS, ids=lambda v: v if isinstance(v, str) else None)
def test_setter_reaches_the_device(nio: qmnio.Library, sim: SimControl, method, args, key, held) -> None:
    assert getattr(nio, method)(HOST, *args) is None
    assert sim.get(key) == held


def test_write_ao_channels_writes_the_given_channels_and_keeps_the_others(nio, sim) -> None:
    sim.set("da 4", "0123")
    nio.write_ao_channels(HOST, [0, 1024, 4095])
    assert [sim.get(f"da {k}") for k in range(1, 5)] == ["0000", "0400", "0FFF", "0123"]


# (simulator settings, method, arguments after host, result)
READERS = [
    ({"ai 2": "FFFFEC"}, "read_ai", (2,), -2),
    ({"ai 2": "FFFFEC"}, "read_ai_channels", (), [1, -2, 3, 4, 5, 6, 7, 8]),
    ({}, "read_ai_channels", (3,), [1, 2, 3]),
    ({"da 2": "0FFF"}, "read_ao", (2,), 4095),
    ({"da 1": "0800", "da 4": "0001"}, "read_ao_channels", (), [2048, 0, 0, 1]),
    ({"do": "1"}, "read_do", (), 1),
    ({"di": "165"}, "read_di", (), 165),
    ({"pins": "3"}, "read_pin_inputs", (), 3),
    ({"pin.in2": "1"}, "read_pin_inputs", (2,), 1),
    ({"pin.out": "1"}, "read_pin_output", (), 1),
]


@pytest.mark.parametrize("settings, method, args, expected", READERS,
                         ids=[f"{r[1]}{r[2]}" for r in READERS])
def test_reader_gives_the_device_value(nio, sim, settings, method, args, expected) -> None:
    for key, value in settings.items():
        sim.set(key, value)
    assert getattr(nio, method)(HOST, *args) == expected


def test_version_texts(nio: qmnio.Library, sim: SimControl) -> None:
    sim.set("version", "PYTEST FW 2.0")
    assert nio.firmware_version(HOST) == "PYTEST FW 2.0".ljust(20)
    assert nio.dll_version() == "Qm-Nio.dll Rev:0.97F"


def test_find_and_assign_ip_address(nio: qmnio.Library, sim: SimControl) -> None:
    assert nio.find_ip_address(MAC.replace("-", ":")) == HOST
    try:
        nio.assign_ip_address(MAC, "10.77.0.60", 3)
        assert sim.get("ip") == "10.77.0.60"
        assert nio.find_ip_address(MAC) == "10.77.0.60"
    finally:
        sim.set("ip", HOST)


def test_scan_lists_the_module(nio: qmnio.Library) -> None:
    assert nio.scan(wait=0.3) == [qmnio.Module(MAC, HOST)]


def test_close_makes_device_calls_not_ready_until_open(bench: Bench) -> None:
    nio = qmnio.Library()
    with nio:
        assert nio.read_do(HOST) == 0
    with pytest.raises(qmnio.NotReadyError) as raised:
        nio.read_do(HOST)
    assert (raised.value.code, raised.value.name, raised.value.call) == (-100, "RC_NOT_READY", "Qm_IO_Get_Do")
    with nio:
        assert nio.read_do(HOST) == 0


# (simulator fault, call, exception class, RC_ name)
DEVICE_FAILURES = [
    (("command", "reject"), lambda nio: nio.read_do(HOST), qmnio.RejectedError, "RC_DEVICE_REJECTED"),
    (("pin", "badheader"), lambda nio: nio.read_pin_output(HOST), qmnio.BadReplyError, "RC_DEVICE_BAD_REPLY"),
    (("command", "reset"), lambda nio: nio.read_di(HOST), qmnio.CommunicationError, None),
    (None, lambda nio: nio.read_ai(HOST, 9), qmnio.ArgumentError, "RC_BAD_ARGUMENT"),
    (None, lambda nio: nio.assign_ip_address(MAC, "192.168.5.5"), qmnio.NotInSubnetError, "RC_NOT_IN_SUBNET"),
]


@pytest.mark.parametrize("fault, call, error_class, name", DEVICE_FAILURES,
                         ids=[f[2].__name__ for f in DEVICE_FAILURES])
def test_failure_raises_its_category_with_code_name_and_meaning(nio, sim, fault, call, error_class, name) -> None:
    if fault:
        sim.fault(*fault)
    with pytest.raises(error_class) as raised:
        call(nio)
    error = raised.value
    assert error.code < 0
    assert error.name.startswith("RC_") and error.name != "RC_UNKNOWN"
    if name:
        assert error.name == name
    assert error.meaning and error.meaning in str(error)
    assert f"{error.name} ({error.code})" in str(error)
    assert qmnio.error_class(error.code) is error_class


@pytest.mark.parametrize("call, detail", [
    (lambda nio: nio.write_ao(HOST, 1, 70000), "value: must be -32768 to 32767 to fit the C argument, not 70000"),
    (lambda nio: nio.write_ao_channels(HOST, [1, -40000]), "value: must be -32768 to 32767 to fit the C argument, not -40000"),
    (lambda nio: nio.set_do(HOST + "\0", 1), "NUL"),
    (lambda nio: nio.read_di("10.77.0.１"), "not ASCII"),
], ids=["short", "short-list", "nul", "non-ascii"])
def test_argument_that_c_cannot_carry_is_refused_before_the_call(nio, sim, call, detail) -> None:
    with pytest.raises(qmnio.ArgumentError, match=detail) as raised:
        call(nio)
    assert raised.value.code == -1005
    assert sim.get("connections command") == "0"


def test_wrong_argument_type_is_a_type_error(nio) -> None:
    with pytest.raises(TypeError):
        nio.read_ai(HOST, "1")
    with pytest.raises(TypeError):
        nio.read_do(b"10.77.0.11")


def test_calls_from_two_threads_overlap(nio: qmnio.Library, sim: SimControl) -> None:
    delay = 0.6
    sim.fault("command", f"delay {int(delay * 1000)}")
    results, errors = [], []

    def read() -> None:
        try:
            results.append(nio.read_do(HOST))
        except Exception as error:  # reported below
            errors.append(error)

    threads = [threading.Thread(target=read) for _ in range(2)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=10)
    took = time.monotonic() - started
    assert errors == [] and results == [0, 0]
    assert took < 2 * delay, "the second call waited for the first"
    assert sim.get("connections command") == "2"


def test_sample_analog_inputs_reads_at_each_interval(nio: qmnio.Library, sim: SimControl) -> None:
    sim.set("ai 1", "000064")
    samples = qmnio.sample_analog_inputs(nio, HOST, interval=0.1, duration=0.5, channels=2)
    assert len(samples.times) == len(samples.values) == 6
    assert samples.values[0] == [10, 2]
    for k, when in enumerate(samples.times):
        assert when >= k * 0.1 - 0.001
    assert samples.times[-1] < 0.5 + 0.3

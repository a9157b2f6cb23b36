"""The package without a device: its tables against the library's headers,
the loader, the exception classes, argument refusals, the sampling schedule
and the listing rules. Runs inside a private network namespace (one bridge
with no ports, 10.99.0.1/24): nothing here reaches a device."""

from __future__ import annotations

import ctypes.util
import ipaddress
import os
import pickle
import re
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import qmnio
from qmnio import errors
from qmnio.library import PROTOTYPES
from qmnio.sampling import sample_analog_inputs
from qmnio.scan import (Interface, ScanError, ScanListing, library_interface, module_line, reply_hardware_address,
                        scan_json, scan_notes, sorted_modules, subnet_broadcast)

SOURCE_ROOT = Path(os.environ.get("QMNIO_SOURCE_ROOT", Path(__file__).resolve().parents[2]))
LIBRARY = os.environ.get("QMNIO_LIBRARY", "")
NOWHERE = "10.99.0.50"  # inside the private namespace's subnet; no device there


# -- the package's copy of the library's tables ---------------------------

def test_every_export_of_the_header_has_a_method_prototype() -> None:
    header = (SOURCE_ROOT / "nio/include/Qm_Nio.h").read_text()
    exports = set(re.findall(r"QM_NIO_API\s+int\s+(?:QM_NIO_CALL\s+)?(Qm_\w+)\s*\(", header))
    table = (SOURCE_ROOT / "nio/Qm_Nio.exports").read_text()
    listed = set(re.findall(r"^\d+\s+(Qm_\w+)\s+\d+\s*$", table, flags=re.M))
    assert len(exports) == 24
    assert listed == exports
    assert set(PROTOTYPES) == exports


def test_installed_result_codes_match_the_header() -> None:
    header = (SOURCE_ROOT / "nio/include/Qm_Nio_result_codes.h").read_text()
    entries = re.findall(r'QM_NIO_RESULT_CODE\((RC_\w+), (-?\d+), "(.*?)"\)', header)
    assert entries, "no entries found in the header"
    assert errors.RESULT_CODE_TABLE == {int(v): (n, m) for n, v, m in entries}


# Which class each kind of result code raises.
CATEGORIES = [
    (-14, qmnio.OpenError), (-15, qmnio.OpenError), (-10, qmnio.OpenError),
    (-100, qmnio.NotReadyError),
    (-1005, qmnio.ArgumentError),
    (-1007, qmnio.NotInSubnetError),
    (-1008, qmnio.NotFoundError),
    (-1009, qmnio.RejectedError),
    (-1010, qmnio.BadReplyError), (-304, qmnio.BadReplyError), (-510, qmnio.BadReplyError),
    (-101, qmnio.DeviceTimeoutError), (-301, qmnio.DeviceTimeoutError), (-504, qmnio.DeviceTimeoutError),
    (-106, qmnio.CommunicationError), (-201, qmnio.CommunicationError), (-303, qmnio.CommunicationError),
    (-509, qmnio.CommunicationError),
    (-1011, qmnio.ArpCommandError),
]


@pytest.mark.parametrize("code, error_class", CATEGORIES)
def test_code_raises_its_category(code: int, error_class: type) -> None:
    error = errors.error_for(code, "Qm_Test")
    assert type(error) is error_class
    name, meaning = errors.RESULT_CODE_TABLE[code]
    assert (error.code, error.name, error.meaning, error.call) == (code, name, meaning, "Qm_Test")
    assert str(error) == f"Qm_Test: {name} ({code}): {meaning}"


def test_every_failure_code_has_a_category_and_unknown_codes_the_base_class() -> None:
    for code in errors.RESULT_CODE_TABLE:
        if code < 0:
            assert errors.error_class(code) is not qmnio.QmNioError, code
    unknown = errors.error_for(-4242)
    assert type(unknown) is qmnio.QmNioError and unknown.name == "RC_UNKNOWN"


def test_errors_survive_pickling_and_argument_errors_are_value_errors() -> None:
    error = pickle.loads(pickle.dumps(errors.error_for(-1005, "Qm_IO_Set_Do", "detail")))
    assert (type(error), error.code, error.call, error.detail) == (qmnio.ArgumentError, -1005, "Qm_IO_Set_Do", "detail")
    assert isinstance(error, ValueError)


def test_version_is_the_projects() -> None:
    cmake = (SOURCE_ROOT / "CMakeLists.txt").read_text()
    assert qmnio.__version__ == re.search(r"project\(Qm_Nio VERSION ([0-9.]+)", cmake).group(1)


# -- the loader -----------------------------------------------------------

def load_in_child(env: dict, code: str = "import qmnio; qmnio.Library(); print('loaded')") -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=30,
                          env={k: v for k, v in {**os.environ, **env}.items() if v is not None})


def test_missing_library_at_an_explicit_path_names_the_path(tmp_path: Path) -> None:
    missing = tmp_path / "libQm_Nio.so.0"
    with pytest.raises(qmnio.LibraryLoadError, match=re.escape(str(missing))):
        qmnio.Library(str(missing))


def test_missing_library_from_the_environment_names_the_variable(tmp_path: Path) -> None:
    result = load_in_child({"QMNIO_LIBRARY": str(tmp_path / "gone.so")})
    assert result.returncode != 0
    assert "LibraryLoadError" in result.stderr and "QMNIO_LIBRARY" in result.stderr


def test_explicit_path_comes_before_the_environment(tmp_path: Path) -> None:
    code = f"import qmnio; print(qmnio.Library({LIBRARY!r}).dll_version())"
    result = load_in_child({"QMNIO_LIBRARY": str(tmp_path / "gone.so")}, code)
    assert result.stdout == "Qm-Nio.dll Rev:0.97F\n", result.stderr


def test_system_search_finds_the_library_by_its_soname() -> None:
    result = load_in_child({"QMNIO_LIBRARY": None, "LD_LIBRARY_PATH": os.path.dirname(LIBRARY)})
    assert result.stdout == "loaded\n", result.stderr


def test_system_search_without_a_library_says_how_to_give_one(tmp_path: Path) -> None:
    result = load_in_child({"QMNIO_LIBRARY": None, "LD_LIBRARY_PATH": str(tmp_path)})
    if result.returncode == 0:
        pytest.skip("a Qm_Nio library is installed on this system")
    assert "LibraryLoadError: the Qm_Nio library (libQm_Nio.so.0) was not found" in result.stderr
    assert "Library(path=...)" in result.stderr and "QMNIO_LIBRARY" in result.stderr


def test_a_library_without_the_exports_is_refused() -> None:
    libc = ctypes.util.find_library("c") or "libc.so.6"
    with pytest.raises(qmnio.LibraryLoadError, match="is no Qm_Nio library: it lacks Qm_7608_AD_Set_OffsetBinary"):
        qmnio.Library(libc)


# -- calls that end before any traffic ------------------------------------

def test_device_call_before_open_raises_not_ready() -> None:
    with pytest.raises(qmnio.NotReadyError, match=r"Qm_IO_Get_Di: RC_NOT_READY \(-100\)"):
        qmnio.Library().read_di(NOWHERE)


@pytest.mark.parametrize("call, detail", [
    (lambda nio: nio.read_ai(NOWHERE, 0), "channel: must be 1 to 8, not 0"),
    (lambda nio: nio.read_ai_channels(NOWHERE, 9), "count: must be 1 to 8, not 9"),
    (lambda nio: nio.read_ao_channels(NOWHERE, 0), "count: must be 1 to 4, not 0"),
    (lambda nio: nio.write_ao_channels(NOWHERE, []), "count: must be 1 to 4, not 0"),
    (lambda nio: nio.write_ao(NOWHERE, 9, 0), "channel: must be 1 to 4, not 9"),
    (lambda nio: nio.write_ao(NOWHERE, 1, 5000), "value: must be -2048 to 4095, not 5000"),
    (lambda nio: nio.write_ao_channels(NOWHERE, [1, 5000]), "values: each must be -2048 to 4095, not 5000"),
    (lambda nio: nio.set_ai_range(NOWHERE, 4), "range_code: must be 0 to 3, not 4"),
    (lambda nio: nio.set_do(NOWHERE, 2), "state: must be 0 or 1, not 2"),
    (lambda nio: nio.read_pin_inputs(NOWHERE, 3), "which: must be 0 to 2, not 3"),
    (lambda nio: nio.find_ip_address("02-11-22-33-44-0g"),
     "mac: '02-11-22-33-44-0g' is not a hardware address: six hex pairs joined by dashes or colons"),
    (lambda nio: nio.set_do("not a host", 1), "host: 'not a host' is not a dotted IPv4 address such as 10.77.0.11"),
], ids=["ai-channel", "ai-count", "ao-count", "ao-no-values", "ao-channel", "ao-value", "ao-values", "ai-range",
        "do-state", "pin-which", "mac", "host"])
def test_library_refuses_a_bad_argument_and_says_which_and_why(call, detail) -> None:
    with pytest.raises(qmnio.ArgumentError) as raised:
        call(qmnio.Library())
    assert raised.value.code == -1005
    assert raised.value.detail.startswith(detail), raised.value.detail
    assert detail in str(raised.value)


def test_argument_rules_are_the_librarys_ranges() -> None:
    # The package words a refusal by its own rules (_RULES), whose limits come
    # from the library's table; here each ranged rule meets the C function
    # itself, at both sides of both ends: the function refuses exactly the
    # values outside the rule's range, and the range is one of the table's.
    # (Qm_Set_IPAddress admits the call before its checks, so the library
    # must be open for it: tests/ranges covers it.)
    from qmnio.library import _RULES
    header = (SOURCE_ROOT / "nio/include/Qm_Nio_argument_ranges.h").read_text()
    table = {(int(low), int(high)) for low, high in
             re.findall(r"QM_NIO_ARGUMENT_RANGE\(\w+, (-?\d+), (-?\d+),", header)}
    assert table, "no entries found in the header"
    dll = ctypes.CDLL(LIBRARY)
    cells = (ctypes.c_short * 8)()
    checked = 0
    for call, rules in _RULES.items():
        if call == "Qm_Set_IPAddress":
            continue
        function = getattr(dll, call)
        function.argtypes = PROTOTYPES[call]
        function.restype = ctypes.c_int
        for position, (name, rule) in enumerate(rules):
            if not isinstance(rule, tuple):
                continue
            assert rule in table, f"{call} {name}: {rule} is not a range of the library's table"
            low, high = rule
            for value in (low - 1, low, high, high + 1):
                args = []
                for index, (_, other) in enumerate(rules):
                    args.append(value if index == position else
                                other[0] if isinstance(other, tuple) else NOWHERE.encode())
                args += [cells] * (len(PROTOTYPES[call]) - len(args))
                refused = function(*args) == -1005
                assert refused == (not low <= value <= high), f"{call} {name}={value}"
                checked += 1
    assert checked >= 4 * 15


@pytest.mark.parametrize("mac", ["02-11-22-33-44-0a", "02:11:22:33:44:0a", "02-11-22-33-44-0A"])
def test_lower_case_hardware_addresses_are_taken_like_upper_case(mac) -> None:
    # The library takes upper case only; the package writes the digits upper
    # case as qmnio does, so the call gets past the argument check to the
    # test of whether the library is open.
    with pytest.raises(qmnio.NotReadyError):
        qmnio.Library().find_ip_address(mac)


def test_device_calls_from_two_threads_are_not_serialised() -> None:
    nio = qmnio.Library()
    both_inside = threading.Barrier(2, timeout=5)

    def inside_the_call(host: bytes) -> int:
        both_inside.wait()  # breaks (and raises) unless the other thread is inside too
        return 1

    nio._functions["Qm_IO_Get_Di"] = inside_the_call
    results: list = []
    threads = [threading.Thread(target=lambda: results.append(nio.read_di(NOWHERE))) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=10)
    assert results == [1, 1]


def test_sample_modules_reads_every_module_at_once() -> None:
    hosts = ["10.99.0.51", "10.99.0.52", "10.99.0.53"]
    all_reading = threading.Barrier(len(hosts), timeout=5)

    class Modules:
        def read_ai_channels(self, host: str, count: int) -> list:
            all_reading.wait()  # only passes when every module is read at the same time
            if host == hosts[1]:
                raise qmnio.DeviceTimeoutError(-301, "Qm_7608_AD_Get_MultiChannel")
            return [int(host.rsplit(".", 1)[1])] * count

    runs = qmnio.sample_modules(Modules(), hosts, interval=1, duration=0, channels=2)  # type: ignore[arg-type]
    assert list(runs) == hosts
    assert runs[hosts[0]].values == [[51, 51]] and runs[hosts[2]].values == [[53, 53]]
    assert isinstance(runs[hosts[1]], qmnio.DeviceTimeoutError)


@pytest.mark.parametrize("hosts", [[], ["10.99.0.51", "10.99.0.51"], [f"10.99.1.{i}" for i in range(257)]])
def test_sample_modules_refuses_a_bad_list_of_modules(hosts) -> None:
    with pytest.raises(ValueError, match="hosts: must be 1 to 256 different addresses"):
        qmnio.sample_modules(None, hosts, interval=1, duration=0)  # type: ignore[arg-type]


@pytest.mark.parametrize("hosts, named", [
    (["10.99.0.51", 5, "10.99.0.52"], "5"),
    (["10.99.0.51", b"10.99.0.52"], "b'10.99.0.52'"),
    (["10.99.0.51", "10.99.13"], "'10.99.13'"),
    (["10.99.0.51", "10.99.0.052"], "'10.99.0.052'"),
], ids=["number", "bytes", "short-form", "leading-zero"])
def test_sample_modules_checks_every_host_before_it_starts(hosts, named) -> None:
    reads: list = []

    class Modules:
        def read_ai_channels(self, host: str, count: int) -> list:
            reads.append(host)
            return [0] * count

    threads_before = threading.active_count()
    with pytest.raises(qmnio.ArgumentError) as raised:
        qmnio.sample_modules(Modules(), hosts, interval=1, duration=0)  # type: ignore[arg-type]
    assert f"host: {named}" in raised.value.detail, raised.value.detail
    assert reads == [] and threading.active_count() == threads_before


# Texts of digits and dots: an address in four decimal parts 0-255 without
# leading zeros, or nothing. The package's rule comes from the library's
# header; here it is compared with the library's own answers: on a closed
# library a refused text gives -1005, an accepted one -100.
@pytest.mark.parametrize("text", ["10.99.0.7", "0.0.0.0", "255.255.255.254", "10.99.13", "10.6488319", "0",
                                  "167772161", "10.99.0.013", "10.99.0.256", "1.2.3.4.5", "1..2.3", "1.2.3.",
                                  "10.99.0.7.", "."])
def test_the_package_takes_the_host_rule_of_the_library(text) -> None:
    from qmnio.library import host_text_problem

    nio = qmnio.Library()
    nio.close()
    library_refuses = nio._functions["Qm_IO_Get_Di"](text.encode()) == -1005
    assert bool(host_text_problem(text)) == library_refuses, text
    if library_refuses:
        # assign_ip_address refuses it itself, before its address check and the library.
        with pytest.raises(qmnio.ArgumentError, match="ip: "):
            nio.assign_ip_address("02-11-22-33-44-55", text)


def _close_in_child(nio: qmnio.Library) -> None:
    nio.close()  # the process's exit code is 0 only when this returned


def test_a_forked_process_closes_while_the_parent_has_a_call_in_flight() -> None:
    import multiprocessing

    context = multiprocessing.get_context("fork")
    with qmnio.Library() as nio:
        # Nothing answers there: the call waits for its connection meanwhile.
        caller = threading.Thread(target=lambda: pytest.raises(qmnio.QmNioError, nio.read_di, NOWHERE))
        caller.start()
        time.sleep(0.3)
        child = context.Process(target=_close_in_child, args=(nio,))
        child.start()
        child.join(timeout=3)
        hung = child.is_alive()
        if hung:
            child.kill()
            child.join()
        caller.join(timeout=10)
    assert not hung, "the child's close waited for the parent's call"
    assert child.exitcode == 0


def test_open_without_a_usable_interface_raises_open_error() -> None:
    if os.geteuid() != 0:
        pytest.skip("needs root for a network namespace")
    code = ("import qmnio\ntry:\n    qmnio.Library().open()\n"
            "except qmnio.OpenError as e:\n    print(type(e).__name__, e.name)")
    result = subprocess.run(["unshare", "--net", sys.executable, "-c", code],
                            capture_output=True, text=True, timeout=30)
    assert result.stdout == "OpenError RC_NO_INTERFACE\n", result.stderr


# -- the sampling schedule --------------------------------------------------

class FakeTime:
    """A clock that moves only when slept on or when a read takes time."""

    def __init__(self, read_takes: float) -> None:
        self.now = 100.0
        self.read_takes = read_takes
        self.reads_at = []

    def clock(self) -> float:
        return self.now

    def sleep(self, seconds: float) -> None:
        assert seconds > 0
        self.now += seconds

    def read_ai_channels(self, host: str, count: int):
        self.reads_at.append(round(self.now - 100.0, 6))
        self.now += self.read_takes
        return list(range(1, count + 1))


@pytest.mark.parametrize("interval, duration, read_takes, reads_at", [
    (1.0, 3.0, 0.1, [0, 1, 2, 3]),
    (0.5, 0.0, 0.1, [0]),
    (0.1, 0.3, 0.0, [0, 0.1, 0.2, 0.3]),
    # Reads slower than the interval: late slots are skipped, not caught up.
    (1.0, 5.0, 2.5, [0, 3]),
    (1.0, 4.0, 1.0, [0, 1, 2, 3, 4]),
], ids=["fast", "one", "tenths", "slow", "exact"])
def test_reads_start_on_the_interval_grid(interval, duration, read_takes, reads_at) -> None:
    fake = FakeTime(read_takes)
    samples = sample_analog_inputs(fake, NOWHERE, interval, duration, channels=3,  # type: ignore[arg-type]
                                   clock=fake.clock, sleep=fake.sleep)
    assert fake.reads_at == pytest.approx(reads_at)
    assert samples.times == pytest.approx(reads_at)
    assert samples.values == [[1, 2, 3]] * len(reads_at)


@pytest.mark.parametrize("interval, duration", [(0, 1), (-1, 1), (0.1, -1), (0.1, float("inf")),
                                                (float("nan"), 1), (0.000001, 1000),
                                                (1e-320, 1), (5e-324, 1e308), (float("inf"), 1)])
def test_bad_schedule_is_refused_before_any_read(interval, duration) -> None:
    fake = FakeTime(0)
    with pytest.raises(ValueError):
        sample_analog_inputs(fake, NOWHERE, interval, duration, clock=fake.clock, sleep=fake.sleep)  # type: ignore[arg-type]
    assert fake.reads_at == []


# -- the listing rules --------------------------------------------------------

def reply(length: int) -> bytes:
    return (bytes(24) + bytes([0x02, 0x11, 0x22, 0x33, 0x44, 0xAB]) + bytes(100))[:length]


def test_reply_of_thirty_bytes_gives_its_hardware_address() -> None:
    assert reply_hardware_address(reply(30)) == "02-11-22-33-44-AB"
    for length in (0, 4, 29, 31):
        assert reply_hardware_address(reply(length)) is None


def test_modules_sort_numerically_by_address_once_each() -> None:
    m = qmnio.Module
    assert sorted_modules([m("B", "10.0.0.10"), m("A", "10.0.0.9"), m("B", "10.0.0.10"), m("A", "10.0.0.10")]) == [
        m("A", "10.0.0.9"), m("A", "10.0.0.10"), m("B", "10.0.0.10")]


def host(last: int) -> str:
    return f"10.77.0.{last}"


SUBNET = Interface(0x0A4D0001, 0xFFFFFF00)  # 10.77.0.1/24


def mac_reply(last_byte: int) -> bytes:
    return bytes(24) + bytes([0x02, 0x11, 0x22, 0x33, 0x44, last_byte])


def test_listing_keeps_a_flood_bounded() -> None:
    listing = ScanListing(SUBNET, cap=8)
    for _ in range(20000):
        listing.take(mac_reply(0xAB), host(11))
    assert len(listing) == 1 and listing.left_out == 0
    for i in range(20):
        listing.take(mac_reply(i), host(12))
    assert (len(listing), listing.left_out, len(listing.modules())) == (8, 13, 8)
    listing.take(mac_reply(0xAB), host(11))  # already listed: a repeat, not left out
    assert listing.left_out == 13
    assert ScanListing(SUBNET).cap == qmnio.scan.MAX_LISTED_MODULES


def test_listing_counts_datagrams_that_are_no_reply() -> None:
    listing = ScanListing(SUBNET)
    for length, sender in ((31, host(12)), (1, host(13)), (29, host(12))):
        listing.take(reply(length), sender)
    assert (len(listing), listing.skipped, listing.first_skipped) == (0, 3, (31, host(12)))
    assert scan_notes(listing, 0.3) == [
        "qmnio: scan: skipped 3 datagrams that are no reply (a reply has 30 bytes); "
        "the first: a 31-byte datagram from 10.77.0.12",
        "qmnio: scan: no module answered within 0.3 s"]


@pytest.mark.parametrize("sender, netmask, notes", [
    (host(11), 0xFFFFFF00, ()),
    (host(0), 0xFFFFFF00, ("the subnet's network address",)),
    (host(255), 0xFFFFFF00, ("the subnet's broadcast address",)),
    ("10.77.255.255", 0xFFFF0000, ("the subnet's broadcast address",)),
    ("10.77.5.255", 0xFFFF0000, ()),
    ("10.78.0.11", 0xFFFFFF00, ("outside this computer's subnet",)),
    ("10.77.0.0", 0xFFFFFFFE, ()),
], ids=["plain", "network", "broadcast", "broadcast-16", "inside-16", "outside", "31"])
def test_listing_marks_addresses_no_module_can_have(sender, netmask, notes) -> None:
    listing = ScanListing(Interface(0x0A4D0001, netmask))
    listing.take(mac_reply(1), sender)
    assert listing.modules()[0].notes == notes


def test_listing_marks_a_hardware_address_heard_at_two_addresses() -> None:
    listing = ScanListing(SUBNET)
    for last_byte, sender in ((1, host(11)), (1, host(12)), (2, host(13))):
        listing.take(mac_reply(last_byte), sender)
    several = ("hardware address heard at several addresses",)
    assert [m.notes for m in listing.modules()] == [several, several, ()]
    assert module_line(listing.modules()[0]) == \
        "02-11-22-33-44-01  10.77.0.11  ! hardware address heard at several addresses"


def test_listing_json_matches_the_command_line_tool() -> None:
    listing = ScanListing(SUBNET, cap=1)
    listing.take(mac_reply(1), host(255))
    listing.take(mac_reply(2), host(12))
    listing.take(reply(31), host(13))
    assert scan_json(listing, 2.0) == (
        '{"command":"scan","ok":true,"modules":[{"mac":"02-11-22-33-44-01","ip":"10.77.0.255",'
        '"notes":["the subnet\'s broadcast address"]}],"skipped":1,"left_out":1}')
    assert scan_json(ScanListing(SUBNET), 0.3) == (
        '{"command":"scan","ok":false,"error":"NOT_FOUND","message":"no module answered within 0.3 s",'
        '"modules":[],"skipped":0,"left_out":0}')


def test_a_scan_that_could_not_be_made_is_json_like_the_tools() -> None:
    assert qmnio.scan.scan_failure_json("sending the discovery query to 10.77.0.255 failed: x") == (
        '{"command":"scan","ok":false,"error":"SCAN_FAILED","message":"sending the discovery query to '
        '10.77.0.255 failed: x","modules":[]}')


@pytest.mark.parametrize("wait", ["nan", "inf", "-inf", "0", "61", "1e-400"])
def test_command_line_wait_must_be_finite_and_in_range(wait) -> None:
    result = subprocess.run([sys.executable, "-m", "qmnio", "scan", f"--wait={wait}"],
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 2, result.stderr
    assert result.stdout == ""
    assert "--wait: must be 0.1 to 60 seconds" in result.stderr


def test_library_path_with_a_nul_character_is_a_load_error() -> None:
    with pytest.raises(qmnio.LibraryLoadError):
        qmnio.Library("a\0b")


def addr(text: str) -> bytes:
    return bytes(int(p) for p in text.split("."))


LOOPBACK = (addr("127.0.0.1"), addr("255.0.0.0"), 0x8)
ETHERNET = (addr("10.77.0.1"), addr("255.255.255.0"), 0)
TUNNEL = (addr("10.8.0.2"), addr("255.255.255.255"), 0x10)


@pytest.mark.parametrize("interfaces, broadcast", [
    ([LOOPBACK, ETHERNET], "10.77.0.255"),
    ([LOOPBACK, TUNNEL, ETHERNET], "10.77.0.255"),
    ([(addr("192.168.3.7"), addr("255.255.252.0"), 0)], "192.168.3.255"),
    ([LOOPBACK], None),
    ([ETHERNET, (addr("192.168.1.2"), addr("255.255.255.0"), 0)], None),
], ids=["one", "tunnel-skipped", "wide-mask", "none", "two"])
def test_broadcast_of_the_one_usable_interface(interfaces, broadcast) -> None:
    if broadcast is None:
        with pytest.raises(ScanError):
            subnet_broadcast(lambda: interfaces)
    else:
        assert subnet_broadcast(lambda: interfaces) == broadcast


def interface_info(flags: int, address: str, netmask: str, family: int = 2) -> bytes:
    def sockaddr(text: str) -> bytes:
        return family.to_bytes(2, "little") + bytes(2) + addr(text) + bytes(16)
    return flags.to_bytes(4, "little") + sockaddr(address) + sockaddr("0.0.0.0") + sockaddr(netmask)


def test_windows_rows_follow_the_librarys_rule() -> None:
    # Windows numbers the flags its own way: loopback 0x4, point-to-point 0x8.
    rows = (interface_info(0x1 | 0x4, "127.0.0.1", "255.0.0.0")
            + interface_info(0x1 | 0x8, "10.8.0.2", "255.255.255.255")
            + interface_info(0x1 | 0x4, "127.5.0.1", "255.255.255.0")
            + interface_info(0x1 | 0x2, "10.77.0.1", "255.255.255.0")
            + interface_info(0x1, "0.0.0.0", "0.0.0.0", family=23))
    parsed = qmnio.scan.windows_interface_rows(rows)
    assert [(bytes(a), bytes(m), f) for a, m, f in parsed] == [
        LOOPBACK, TUNNEL, (addr("127.5.0.1"), addr("255.255.255.0"), 0x8), ETHERNET]
    assert subnet_broadcast(lambda: parsed) == "10.77.0.255"


@pytest.mark.skipif(sys.platform != "linux", reason="the interface list of Linux")
def test_broadcast_of_this_namespace() -> None:
    if not os.environ.get("QMNIO_PRIVATE_NET"):
        pytest.skip("only inside tests/tools/private_net.sh, whose one interface is known")
    assert subnet_broadcast() == "10.99.0.255"


# -- the interface rule: the table that the library's and hostnet's tests read too


def _interface_cases():
    """(name, choice, rows, expected) of tests/support/interface_choice_cases.txt."""
    cases = []
    text = (SOURCE_ROOT / "tests/support/interface_choice_cases.txt").read_text()
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, choice, entries, expected = (field.strip() for field in line.split("|"))
        rows = []
        for word in ([] if entries == "-" else entries.split()):
            word, _, copies = word.partition("*")
            label, _, entry = word.partition("=")
            address, prefix, *flags = entry.split("/")
            netmask = (0xFFFFFFFF << (32 - int(prefix))) & 0xFFFFFFFF
            linux_flags = (0x8 if "L" in flags else 0) | (0x10 if "P" in flags else 0)
            rows += [(addr(address), netmask.to_bytes(4, "big"), linux_flags, label)] * int(copies or 1)
        cases.append(pytest.param("" if choice == "-" else choice, rows, expected, id=name))
    return cases


@pytest.mark.parametrize("choice, rows, expected", _interface_cases())
def test_interface_rule_shared_table(choice, rows, expected) -> None:
    if expected in ("NONE", "SEVERAL"):
        with pytest.raises(ScanError) as error:
            library_interface(lambda: rows, choice)
        count = len(qmnio.scan.choose_interface(rows, choice))
        assert (count == 0) == (expected == "NONE") and (count > 1) == (expected == "SEVERAL")
        if choice:
            assert f"QM_NIO_INTERFACE={choice}" in str(error.value)
    else:
        found = library_interface(lambda: rows, choice)
        assert str(ipaddress.IPv4Address(found.address)) == expected
        assert found.name == next(row[3] for row in rows if row[0] == addr(expected))


def test_interface_rule_reads_the_environment(monkeypatch) -> None:
    rows = [ETHERNET + ("eth0",), (addr("192.168.1.2"), addr("255.255.255.0"), 0, "eth1")]
    monkeypatch.setenv("QM_NIO_INTERFACE", "eth1")
    assert subnet_broadcast(lambda: rows) == "192.168.1.255"
    monkeypatch.setenv("QM_NIO_INTERFACE", "10.77.0.1")
    assert subnet_broadcast(lambda: rows) == "10.77.0.255"
    # An explicit choice wins over the environment; "" is no choice.
    assert subnet_broadcast(lambda: rows, "eth1") == "192.168.1.255"
    with pytest.raises(ScanError, match="2 usable network interfaces"):
        subnet_broadcast(lambda: rows, "")


@pytest.mark.skipif(sys.platform != "linux", reason="the interface list of Linux")
def test_library_takes_the_interface_argument(monkeypatch) -> None:
    if not os.environ.get("QMNIO_PRIVATE_NET"):
        pytest.skip("only inside tests/tools/private_net.sh, whose one interface is known")
    monkeypatch.delenv("QM_NIO_INTERFACE", raising=False)
    for good in ("qmtest0", "10.99.0.1"):
        nio = qmnio.Library(interface=good)
        nio.open()
        nio.close()
    nio = qmnio.Library(interface="eth9")
    with pytest.raises(errors.OpenError) as error:
        nio.open()
    assert error.value.code == -14 and "QM_NIO_INTERFACE=eth9" in str(error.value)
    # The choice is the call's: the process environment is as it was.
    assert "QM_NIO_INTERFACE" not in os.environ
    with pytest.raises(ValueError):
        qmnio.Library(interface="")

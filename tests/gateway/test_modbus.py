"""qm-gateway's Modbus TCP face on a bench of simulated modules, read and
written by clients nobody here wrote: mbpoll, pymodbus and a program of
libmodbus's client calls (qm-modbus-client). The face listens on 127.0.0.1
of the bench host namespace; the broker on the bench host's address."""

import json
import os
import random
import re
import socket
import struct
import subprocess
import threading
import time

from pymodbus.client import ModbusTcpClient

from harness import GATEWAY_INFO, Broker, Gateway, Subscriber, gateway_config, wait_until

INTERVAL_MS = 200
PORT = 15020
CLIENT = os.environ["QM_MODBUS_CLIENT"]


def modules(bench):
    return [
        {"name": "m1", "ip": bench.ip(1),
         "poll": {"ai": {"interval_ms": INTERVAL_MS,
                         "channels": {1: {"unit": "V", "scale": {"raw": [0, 4095], "value": [0, 10]},
                                          "decimals": 3}}},
                  "ao": {"interval_ms": INTERVAL_MS,
                         "channels": {2: {"unit": "V", "signed": True, "decimals": 3,
                                          "scale": {"raw": [-2048, 2047], "value": [-10, 10]}}}},
                  "di": {"interval_ms": INTERVAL_MS}, "do": {"interval_ms": INTERVAL_MS}}},
        {"name": "m2", "ip": bench.ip(2), "modbus_unit": 7, "poll": {"pins": {"interval_ms": INTERVAL_MS}}},
        {"name": "m3", "mac": bench.mac(3), "poll": {"di": {"interval_ms": INTERVAL_MS}}},
    ]


def start(tmp_path, started, bench, **modbus):
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    section = {"listen": "127.0.0.1:%d" % PORT}
    section.update(modbus)
    gateway = Gateway(str(tmp_path), gateway_config(broker, modules(bench), modbus=section)).start()
    started.append(gateway)
    assert gateway.wait_log("modbus: listening on", 5), gateway.read_log()
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    for topic in ("qm/m1/ai", "qm/m1/ao", "qm/m1/do", "qm/m2/pins", "qm/m3/di"):
        assert sub.wait(topic, timeout=5), "no %s: %s" % (topic, gateway.read_log())
    return broker, gateway, sub


def libmodbus(unit, function, address, count, *values):
    """qm-modbus-client: (exit status, output line)."""
    out = subprocess.run([CLIENT, "127.0.0.1", str(PORT), str(unit), str(function), str(address), str(count)] +
                         [str(v) for v in values], capture_output=True, text=True, timeout=10)
    return out.returncode, out.stdout.strip()


def mbpoll(unit, kind, address, count, *values, big_endian=False):
    """mbpoll once, addresses from 0: the values it printed, or its error text."""
    args = ["mbpoll", "-m", "tcp", "-p", str(PORT), "-a", str(unit), "-0", "-t", kind, "-r", str(address),
            "-1", "-o", "2"] + ([] if values else ["-c", str(count)]) + (["-B"] if big_endian else []) + ["127.0.0.1"]
    if values:
        args += ["--"] + [str(v) for v in values]
    out = subprocess.run(args, capture_output=True, text=True, timeout=10)
    found = re.findall(r"^\[(\d+)\]:\s+(\S+)", out.stdout, re.M)
    return ([float(v) if "." in v or "e" in v else int(v) for _, v in found],
            out.stdout + out.stderr)


def words_to_float(high, low):
    return struct.unpack(">f", struct.pack(">HH", high, low))[0]


def pymodbus_client():
    client = ModbusTcpClient("127.0.0.1", port=PORT, timeout=3)
    assert client.connect()
    return client


def test_reads_agree_with_the_simulator_and_mqtt(tmp_path, started, bench):
    bench.simctl(1, "set ai 3 1000")
    bench.simctl(1, "set di 165")
    bench.simctl(1, "set da 2 0C00")   # -1024 in the signed channel's codes
    bench.simctl(2, "set pins 5")      # in1 and out on
    broker, gateway, sub = start(tmp_path, started, bench)
    assert sub.wait("qm/m1/ai", lambda p: json.loads(p)["values"][2] == 1000, timeout=3)
    assert sub.wait("qm/m1/ao", lambda p: json.loads(p)["values"][1] == -1024, timeout=3)
    ai = sub.last_json("qm/m1/ai")
    ao = sub.last_json("qm/m1/ao")

    # Input registers: raw codes and values in units, by all three clients.
    status, line = libmodbus(1, 4, 0, 8)
    assert status == 0, line
    assert [int(v) for v in line.split()] == ai["values"]
    codes, text = mbpoll(1, "3", 0, 8)
    assert codes == ai["values"], text
    floats, text = mbpoll(1, "3:float", 8, 8, big_endian=True)
    assert [round(v, 3) for v in floats] == ai["scaled"], text
    client = pymodbus_client()
    started.append(client)
    answer = client.read_input_registers(8, 2, slave=1)
    assert not answer.isError(), answer
    assert abs(words_to_float(*answer.registers) - ai["scaled"][0]) < 0.0005

    # Holding registers: the analog outputs, the signed channel as int16.
    status, line = libmodbus(1, 3, 0, 4)
    assert status == 0, line
    registers = [int(v) for v in line.split()]
    assert [r - 65536 if r >= 32768 else r for r in registers] == ao["values"]
    signed_value = client.read_holding_registers(6, 2, slave=1)
    assert abs(words_to_float(*signed_value.registers) - ao["scaled"][1]) < 0.0005
    assert abs(ao["scaled"][1] - (-5.0)) < 0.01

    # Discrete inputs and coils: the input byte's bits, the pins.
    bits = client.read_discrete_inputs(0, 8, slave=1).bits[:8]
    assert bits == [bool(165 >> i & 1) for i in range(8)]
    assert sub.last_json("qm/m1/di")["value"] == 165
    pins = sub.last_json("qm/m2/pins")
    assert libmodbus(7, 2, 8, 2) == (0, "%d %d" % (pins["in1"], pins["in2"]))
    values, text = mbpoll(7, "0", 1, 1)
    assert values == [pins["out"]] == [1], text

    # The status block and the gateway unit, which lists the modules.
    status, line = libmodbus(1, 4, 24, 7)
    online, seconds, last_result, polls_high, polls_low, _, _ = [int(v) for v in line.split()]
    assert (online, last_result) == (1, 0) and seconds <= 2 and (polls_high << 16 | polls_low) > 0
    registers = client.read_input_registers(0, 12, slave=255).registers
    assert registers[0] == 3
    assert registers[9:12] == [1, 7, 3]
    assert client.read_discrete_inputs(0, 3, slave=255).bits[:3] == [True, True, True]
    client.close()


def test_writes_move_the_module_and_refusals(tmp_path, started, bench):
    broker, gateway, sub = start(tmp_path, started, bench, writable=True)
    assert libmodbus(1, 6, 0, 1, 1234) == (0, "ok")
    assert bench.simctl(1, "get da 1") == "04D2"
    # -5 V on the signed channel as a float: code -1024, the module's 0C00.
    high, low = struct.unpack(">HH", struct.pack(">f", -5.0))
    client = pymodbus_client()
    started.append(client)
    assert not client.write_registers(6, [high, low], slave=1).isError()
    assert bench.simctl(1, "get da 2") == "0C00"
    assert not client.write_coil(0, True, slave=1).isError()
    assert bench.simctl(1, "get do") == "1"
    values, text = mbpoll(7, "0", 1, 1, 1)
    assert bench.simctl(2, "get pin.out") == "1", text
    assert "modbus: write from 127.0.0.1:" in gateway.read_log()
    assert "unit 1 function 06 address 0 value raw:1234: done" in gateway.read_log()

    # Out of the channel's range: 03, and the module keeps its value.
    assert libmodbus(1, 6, 0, 1, 4096) == (3, "exception 03")
    high, low = struct.unpack(">HH", struct.pack(">f", 10.5))
    answer = client.write_registers(6, [high, low], slave=1)
    assert answer.isError() and answer.exception_code == 3
    assert bench.simctl(1, "get da 1") == "04D2" and bench.simctl(1, "get da 2") == "0C00"
    # An offline module: 0B, by each client.
    bench.stop_module(2)
    assert sub.wait("qm/m2/status", lambda p: p == "offline", timeout=5)
    assert libmodbus(7, 5, 1, 1, 0) == (3, "exception 0B")
    assert client.write_coil(1, False, slave=7).exception_code == 0x0B

    # writable false: every write answered 01, nothing reaches a module.
    with open(gateway.path) as f:
        config = json.load(f)
    config["modbus"]["writable"] = False
    with open(gateway.path, "w") as f:
        json.dump(config, f)
    gateway.send_signal(__import__("signal").SIGHUP)
    assert gateway.wait_log("configuration reloaded", 5)
    time.sleep(0.5)
    assert wait_until(lambda: libmodbus(1, 6, 0, 1, 7) == (3, "exception 01"), 3)
    assert client.write_coil(0, False, slave=1).exception_code == 1
    assert bench.simctl(1, "get da 1") == "04D2" and bench.simctl(1, "get do") == "1"
    client.close()


def test_exceptions_seen_by_foreign_clients(tmp_path, started, bench):
    broker, gateway, sub = start(tmp_path, started, bench)
    client = pymodbus_client()
    started.append(client)
    assert libmodbus(9, 4, 0, 1) == (3, "exception 0A")              # unit not configured
    assert client.read_input_registers(0, 1, slave=9).exception_code == 0x0A
    assert libmodbus(1, 4, 31, 1) == (3, "exception 02")             # past the status block
    assert client.read_coils(5, 1, slave=1).exception_code == 2
    assert client.read_input_registers(0, 126, slave=1).exception_code == 3   # beyond 125
    assert client.read_exception_status(slave=1).exception_code == 1        # function 07
    assert libmodbus(1, 5, 0, 1, 1) == (3, "exception 01")          # writable false
    values, text = mbpoll(9, "3", 0, 1)
    assert values == [] and re.search(r"(?i)gateway path|0x0a|unavailable", text), text

    bench.stop_module(3)
    assert sub.wait("qm/m3/status", lambda p: p == "offline", timeout=5)
    assert libmodbus(3, 2, 0, 1) == (3, "exception 0B")
    assert client.read_discrete_inputs(0, 1, slave=3).exception_code == 0x0B
    status, line = libmodbus(3, 4, 24, 3)   # the status block answers
    online, seconds, last_result = [int(v) for v in line.split()]
    assert online == 0 and last_result != 0
    assert client.read_discrete_inputs(0, 3, slave=255).bits[:3] == [True, True, False]
    client.close()


def test_hostile_clients_hold_nobody(tmp_path, started, bench):
    broker, gateway, sub = start(tmp_path, started, bench, max_connections=8)
    stop = threading.Event()
    latencies, failures = [], []

    def polite():   # one foreign client polling at 10 Hz throughout
        client = pymodbus_client()
        while not stop.is_set():
            begun = time.monotonic()
            answer = client.read_input_registers(0, 8, slave=1)
            latencies.append(time.monotonic() - begun)
            if answer.isError():
                failures.append(answer)
            time.sleep(max(0, 0.1 - (time.monotonic() - begun)))
        client.close()

    poller = threading.Thread(target=polite)
    poller.start()
    time.sleep(0.5)
    begun = time.time()
    request = struct.pack(">HHHB", 1, 0, 6, 1) + bytes([4, 0, 0, 0, 8])
    sockets = []
    try:
        half = socket.create_connection(("127.0.0.1", PORT))
        sockets.append(half)
        half.sendall(request[:5])
        slow = socket.create_connection(("127.0.0.1", PORT))
        sockets.append(slow)
        for byte in request:
            slow.sendall(bytes([byte]))
            time.sleep(0.01)
        assert len(slow.recv(64)) == 9 + 16
        greedy = socket.create_connection(("127.0.0.1", PORT))   # never reads its answers
        sockets.append(greedy)
        greedy.setblocking(False)
        try:
            for _ in range(5000):
                greedy.send(request)
        except BlockingIOError:
            pass
        for junk in (bytes(random.Random(7).getrandbits(8) for _ in range(4096)),
                     struct.pack(">HHH", 2, 0, 0) + b"\x01", struct.pack(">HHH", 3, 0, 65535) + b"\x01\x04"):
            s = socket.create_connection(("127.0.0.1", PORT))
            s.settimeout(3)
            s.sendall(junk)
            assert s.recv(64) == b"", "a broken frame did not close the connection"
            s.close()
        # 1,000 connection attempts (bounded), beyond max_connections.
        held = []
        for _ in range(1000):
            s = socket.create_connection(("127.0.0.1", PORT))
            held.append(s)
            if len(held) > 4:
                held.pop(0).close()
        for s in held:
            s.close()
        time.sleep(2.5)   # the half frame's 2 s
        half.settimeout(1)
        assert half.recv(64) == b"", "a half frame was not closed after 2 s"
    finally:
        stop.set()
        poller.join(10)
        for s in sockets:
            s.close()
    elapsed = time.time() - begun
    assert not failures, failures[:3]
    latencies.sort()
    assert latencies and latencies[int(len(latencies) * 0.99) - 1] < 0.1, latencies[-5:]
    # The MQTT readings kept their pace: every poll published (no deadband).
    readings = [m for m in sub.on("qm/m1/ai") if m[0] >= begun]
    assert len(readings) >= 0.8 * elapsed / (INTERVAL_MS / 1000), (len(readings), elapsed)
    log = gateway.read_log()
    assert "refused" in log and len(re.findall(r"modbus: refused", log)) < 20   # once a second at most
    # The health message counts the face's clients (at most every 10 s).
    info = sub.wait(GATEWAY_INFO, lambda p: json.loads(p).get("faces", {}).get("modbus", {})
                    .get("refused_clients", 0) > 0, timeout=12)
    assert info, sub.payloads(GATEWAY_INFO)[-1:]
    counts = json.loads(info)["faces"]["modbus"]
    assert counts["connections"] >= 8 and counts["requests"] >= 10 and counts["exceptions"] == 0

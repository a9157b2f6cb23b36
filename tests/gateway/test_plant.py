"""qm-gateway on a plant: no stale or foreign command reaches an output, every
command is answered, a stop ends in bounded time, a reload keeps what did not
change. Each test reproduces one fault seen against a real broker."""

import json
import os
import signal
import socket
import subprocess
import threading
import time

import paho.mqtt.client as mqtt
import pytest
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

from harness import (CLIENT_ID, GATEWAY_INFO, GATEWAY_STATUS, HOST_ADDRESS, UNIT_PROC_SANDBOX, Broker, Gateway,
                     Subscriber, gateway_config,
                     wait_until)

INTERVAL_MS = 200


def answers_after(sub, module, sent):
    return [json.loads(m[2]) for m in sub.on("qm/%s/result" % module) if m[0] >= sent]


def do_module(bench, k=1, name="m1", **extra):
    module = {"name": name, "ip": bench.ip(k), "poll": {"do": {"interval_ms": INTERVAL_MS}}}
    module.update(extra)
    return module


def start(tmp_path, started, modules, broker=None, name="gateway", mqtt5=False, wrapper=(), **extra):
    broker = broker or Broker(str(tmp_path)).start()
    if broker not in started:
        started.append(broker)
    config = gateway_config(broker, modules, **extra)
    if mqtt5:
        config["broker"]["mqtt_version"] = "5"
    gateway = Gateway(str(tmp_path), config, name=name, wrapper=wrapper).start()
    started.append(gateway)
    assert gateway.wait_log("connected to broker", 5), gateway.read_log()
    return broker, gateway


def kick(broker, client_id):
    """Connects with the gateway's client id, so that the broker drops the
    gateway's connection (it reconnects within reconnect_delay_max)."""
    thief = mqtt.Client(client_id=client_id)
    thief.connect(broker.address, broker.port, 30)
    thief.loop(0.2)
    thief.disconnect()


def test_retained_command_is_never_carried_out(tmp_path, started, bench):
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    sub.client.publish("qm/m1/do/set", "1", qos=1, retain=True).wait_for_publish(5)
    # At start: the broker hands the retained command over at once.
    sent = time.time()
    broker, gateway = start(tmp_path, started, [do_module(bench)], broker=broker)
    answer = sub.wait("qm/m1/result", timeout=3, after=sent)
    assert answer, gateway.read_log()
    answer = json.loads(answer)
    assert answer["code"] == -1005 and "retained" in answer["error"], answer
    assert bench.simctl(1, "get do") == "0"

    # After a reconnect: again answered, again not carried out, logged once.
    assert sub.wait("qm/m1/do", timeout=3)
    kicked = time.time()
    kick(broker, CLIENT_ID)
    assert wait_until(lambda: gateway.read_log().count("connected to broker") >= 2, 5), gateway.read_log()
    assert sub.wait("qm/m1/result", lambda p: "retained" in json.loads(p)["error"], timeout=3, after=kicked)
    time.sleep(3 * INTERVAL_MS / 1000)
    assert bench.simctl(1, "get do") == "0"
    assert gateway.read_log().count("a retained command on") == 1, gateway.read_log()

    # Clearing it the MQTT way (an empty retained payload) is taken silently.
    cleared = time.time()
    sub.client.publish("qm/m1/do/set", "", qos=1, retain=True).wait_for_publish(5)
    time.sleep(0.5)
    assert answers_after(sub, "m1", cleared) == []
    # A plain command still works.
    sub.publish("qm/m1/do/set", "1")
    assert sub.wait("qm/m1/result", lambda p: json.loads(p)["code"] == 0, timeout=3, after=cleared)
    assert bench.simctl(1, "get do") == "1"
    assert gateway.stop() == 0


def test_mqtt5_retained_live_and_expired_and_foreign_response_topics(tmp_path, started, bench):
    broker, gateway = start(tmp_path, started, [do_module(bench)], name="gateway5", mqtt5=True)
    sub = Subscriber(broker, ["qm/#"], version=mqtt.MQTTv5)
    started.append(sub)
    time.sleep(0.3)

    # With MQTT 5 the gateway sees the retain flag also on a live message.
    sent = time.time()
    info = sub.client.publish("qm/m1/do/set", "1", qos=1, retain=True)
    info.wait_for_publish(5)
    assert sub.wait("qm/m1/result", lambda p: "retained" in json.loads(p)["error"], timeout=3, after=sent)
    sub.client.publish("qm/m1/do/set", "", qos=1, retain=True).wait_for_publish(5)

    # A response topic outside qm/replies/ is refused, and nothing is written there.
    for topic in ["qm/m1/status", GATEWAY_STATUS, "homeassistant/switch/x/config", "qm/m2/do/set", "elsewhere"]:
        props = Properties(PacketTypes.PUBLISH)
        props.ResponseTopic = topic
        props.CorrelationData = b"c"
        sent = time.time()
        sub.publish("qm/m1/do/set", "1", properties=props)
        answer = sub.wait("qm/m1/result", timeout=3, after=sent)
        assert answer and "response topic" in json.loads(answer)["error"], (topic, answer)
        assert json.loads(answer)["code"] == -1005
        time.sleep(0.2)
        assert [m for m in sub.on(topic) if m[0] >= sent and m[2].startswith("{")] == [], topic
    assert bench.simctl(1, "get do") == "0"

    # A command refused for another reason (retained) is not answered on a
    # foreign response topic either: the gateway's own status topic keeps its text.
    props = Properties(PacketTypes.PUBLISH)
    props.ResponseTopic = GATEWAY_STATUS
    props.CorrelationData = b"r"
    sent = time.time()
    sub.client.publish("qm/m1/do/set", "1", qos=1, retain=True, properties=props).wait_for_publish(5)
    assert sub.wait("qm/m1/result", lambda p: "retained" in json.loads(p)["error"], timeout=3, after=sent)
    sub.client.publish("qm/m1/do/set", "", qos=1, retain=True).wait_for_publish(5)
    time.sleep(0.2)
    assert [m for m in sub.on(GATEWAY_STATUS) if m[0] >= sent] == []
    assert bench.simctl(1, "get do") == "0"

    # An expiry that has passed while the command waited: answered, not run.
    # The module's replies are slowed, so that the second command waits
    # longer in the gateway than its expiry.
    bench.simctl(1, "fault command delay 1500")
    sent = time.time()
    sub.publish("qm/m1/do/set", "0")
    props = Properties(PacketTypes.PUBLISH)
    props.MessageExpiryInterval = 1
    sub.publish("qm/m1/do/set", "1", properties=props)
    assert sub.wait("qm/m1/result", lambda p: "expired" in (json.loads(p).get("error") or ""), timeout=8,
                    after=sent), gateway.read_log()
    bench.simctl(1, "fault clear")
    time.sleep(0.5)
    assert bench.simctl(1, "get do") == "0"
    assert gateway.stop() == 0


@pytest.mark.parametrize("sandbox", [False, True], ids=["plain", "in_the_units_proc_sandbox"])
def test_swapped_addresses_of_mac_modules(tmp_path, started, bench, sandbox):
    """Under the unit's sandbox the host's /proc/net is hidden: the identity
    check must still be made (from the process's own view of the table),
    never taken as passed."""
    modules = [{"name": "pump", "mac": bench.mac(1), "poll": {"ai": {"interval_ms": INTERVAL_MS},
                                                            "do": {"interval_ms": INTERVAL_MS}}},
               {"name": "fan", "mac": bench.mac(2), "poll": {"ai": {"interval_ms": INTERVAL_MS},
                                                           "do": {"interval_ms": INTERVAL_MS}}}]
    bench.simctl(1, "set ai 1 0000FA")     # pump's first input reads 25
    bench.simctl(2, "set ai 1 0001F4")     # fan's reads 50
    broker, gateway = start(tmp_path, started, modules, wrapper=UNIT_PROC_SANDBOX if sandbox else ())
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/pump/ai", lambda p: json.loads(p)["values"][0] == 25, timeout=5), gateway.read_log()
    assert sub.wait("qm/fan/ai", lambda p: json.loads(p)["values"][0] == 50, timeout=5)

    # The two modules swap their addresses; the host forgets what it knew
    # of them, so that the next exchange goes to whoever holds the address.
    bench.simctl(1, "set ip 10.77.0.61")
    bench.simctl(2, "set ip " + bench.ip(1))
    bench.simctl(1, "set ip " + bench.ip(2))
    subprocess.run(["ip", "neigh", "flush", "all"], check=True)
    swapped = time.time()
    # A command at once: it never reaches the fan.
    sub.publish("qm/pump/do/set", "1")
    assert sub.wait("qm/pump/result", timeout=8, after=swapped), gateway.read_log()
    assert bench.simctl(2, "get do") == "0", "pump's command switched the fan"
    # Within two intervals the pump is offline, its failure names the mismatch.
    assert sub.wait("qm/pump/status", lambda p: p == "offline", timeout=2 * INTERVAL_MS / 1000 + 1.0,
                    after=swapped), gateway.read_log()
    assert sub.wait("qm/pump/failure", lambda p: "MAC_MISMATCH" in p, timeout=1, after=swapped)
    # ... and is found at its new address, reading its own values again.
    assert sub.wait("qm/pump/status", lambda p: p == "online", timeout=15, after=swapped), gateway.read_log()
    assert sub.wait("qm/fan/status", lambda p: p == "online", timeout=15, after=swapped)
    time.sleep(3 * INTERVAL_MS / 1000)
    # No reading of the other module was ever published under either name.
    assert [p for p in sub.payloads("qm/pump/ai") if json.loads(p)["values"][0] != 25] == []
    assert [p for p in sub.payloads("qm/fan/ai") if json.loads(p)["values"][0] != 50] == []
    assert "mismatch" in gateway.read_log().lower()
    assert gateway.stop() == 0
    # Back to their own addresses, for whatever runs next on this bench.
    bench.simctl(1, "set ip 10.77.0.61")
    bench.simctl(2, "set ip " + bench.ip(2))
    bench.simctl(1, "set ip " + bench.ip(1))
    subprocess.run(["ip", "neigh", "flush", "all"], check=True)


class RefusingBroker:
    """A minimal MQTT 3.1.1 broker that accepts the connection and refuses
    every subscription (SUBACK 0x80), as a broker's access rules may; it
    records what it is sent."""

    def __init__(self, address=HOST_ADDRESS, port=18838):
        self.address, self.port, self.published, self.refused = address, port, [], []
        self.listener = socket.create_server((address, port))
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    @staticmethod
    def _read(connection, count):
        data = b""
        while len(data) < count:
            more = connection.recv(count - len(data))
            if not more:
                raise OSError("closed")
            data += more
        return data

    def _serve(self, connection):
        try:
            while True:
                first = self._read(connection, 1)[0]
                length, shift = 0, 0
                while True:
                    byte = self._read(connection, 1)[0]
                    length |= (byte & 0x7F) << shift
                    shift += 7
                    if not byte & 0x80:
                        break
                body = self._read(connection, length)
                kind = first >> 4
                if kind == 1:                                   # CONNECT
                    connection.sendall(b"\x20\x02\x00\x00")
                elif kind == 8:                                 # SUBSCRIBE: refused
                    size = int.from_bytes(body[2:4], "big")
                    self.refused.append(body[4:4 + size].decode())
                    connection.sendall(b"\x90\x03" + body[:2] + b"\x80")
                elif kind == 3:                                 # PUBLISH
                    size = int.from_bytes(body[:2], "big")
                    topic, rest = body[2:2 + size].decode(), body[2 + size:]
                    if (first >> 1) & 3:
                        connection.sendall(b"\x40\x02" + rest[:2])
                        rest = rest[2:]
                    self.published.append((topic, rest.decode("utf-8", "replace")))
                elif kind == 12:                                # PINGREQ
                    connection.sendall(b"\xd0\x00")
                elif kind == 14:                                # DISCONNECT
                    return
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for connection in self.connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def test_refused_subscription_is_shown(tmp_path, started, bench):
    broker = RefusingBroker()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, [do_module(bench)])).start()
    started.append(gateway)
    assert gateway.wait_log("qm/m1/do/set", 5), gateway.read_log()
    memory = "qm/gateway/%s/discovery/+" % CLIENT_ID   # Home Assistant configs published before
    assert broker.refused == [memory, "qm/m1/do/set", "qm/m1/do/get"]
    log = gateway.read_log()
    assert "error" in log and "refused the subscription to qm/m1/do/set" in log, log
    info = wait_until(lambda: [p for t, p in broker.published if t == GATEWAY_INFO and "do/set" in p], 3)
    assert info and json.loads(info[-1])["subscriptions_refused"] == [memory, "qm/m1/do/get", "qm/m1/do/set"], \
        broker.published
    assert gateway.stop() == 0


def test_stop_answers_everything_in_bounded_time(tmp_path, started, bench):
    # m1 answers slowly; m2..m9 never answer: each of their polls waits out
    # the library's reply timeout.
    modules = [do_module(bench)] + [{"name": "s%d" % k, "ip": bench.ip(k), "poll": {"di": {"interval_ms": 500}}}
                                    for k in range(2, 10)]
    broker, gateway = start(tmp_path, started, modules)
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/m1/do", timeout=5)
    for k in range(2, 10):
        bench.simctl(k, "fault command silent")
    bench.simctl(1, "fault command delay 1500")
    time.sleep(2)      # every silent module is in a poll now
    sent = time.time()
    for value in ("1", "0", "1", "0", "1"):
        sub.publish("qm/m1/do/set", value)
    # The first command has reached the module (its answer is still on the
    # way), four wait.
    assert wait_until(lambda: bench.simctl(1, "get do") == "1", 5)
    stop_start = time.monotonic()
    assert gateway.stop(timeout=15) == 0
    took = time.monotonic() - stop_start
    assert took <= 6.5, "stop took %.1f s" % took
    time.sleep(0.3)
    answers = answers_after(sub, "m1", sent)
    assert len(answers) == 5, (answers, gateway.read_log())
    assert answers[0]["code"] == 0, answers
    assert all("stopping" in a["error"] for a in answers[1:]), answers
    # The command that ran switched the output, and its reading went out
    # before "offline".
    assert bench.simctl(1, "get do") == "1"
    order = [(m[1], m[2]) for m in sub.messages if m[0] >= sent]
    do_at = [i for i, (t, p) in enumerate(order) if t == "qm/m1/do" and json.loads(p)["value"] == 1]
    offline_at = [i for i, (t, p) in enumerate(order) if t == GATEWAY_STATUS and p == "offline"]
    assert do_at and offline_at and do_at[0] < offline_at[0], order


def test_stop_with_a_module_that_drips_its_reply(tmp_path, started, bench):
    # One reply byte a second: a call never reaches the reply timeout, since
    # every byte restarts the wait. The stop ends within its bound anyway.
    broker, gateway = start(tmp_path, started, [do_module(bench)])
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/m1/do", timeout=5)
    bench.simctl(1, "fault command slow 1000")
    time.sleep(2 * INTERVAL_MS / 1000)      # a poll is dripping now
    sent = time.time()
    for value in ("1", "0"):
        sub.publish("qm/m1/do/set", value)
    time.sleep(0.3)
    stop_start = time.monotonic()
    assert gateway.stop(timeout=30) == 0
    took = time.monotonic() - stop_start
    assert took <= 7, "stop took %.1f s" % took
    time.sleep(0.3)
    # Every command answered, and the gateway said goodbye.
    answers = answers_after(sub, "m1", sent)
    assert len(answers) == 2 and all("stopping" in a["error"] for a in answers), (answers, gateway.read_log())
    assert sub.wait("qm/gateway/%s/status" % CLIENT_ID, lambda p: p == "offline", timeout=1, after=sent)
    bench.simctl(1, "fault clear")


def test_sighup_reloads(tmp_path, started, bench):
    keep = {"name": "keep", "ip": bench.ip(1), "poll": {"ai": {"interval_ms": INTERVAL_MS}}}
    changed = {"name": "changed", "ip": bench.ip(2), "poll": {"di": {"interval_ms": 1000}}}
    removed = {"name": "removed", "ip": bench.ip(3), "poll": {"di": {"interval_ms": INTERVAL_MS}}}
    broker, gateway = start(tmp_path, started, [keep, changed, removed], home_assistant_discovery=True)
    sub = Subscriber(broker, ["qm/#", "homeassistant/#"])
    started.append(sub)
    assert sub.wait("qm/removed/di", timeout=5)
    assert sub.wait("qm/changed/di", timeout=5)
    # Home Assistant's configs come once the memory of an earlier run was read.
    assert sub.wait("homeassistant/binary_sensor/%s/removed_di/config" % CLIENT_ID, timeout=5)

    config = json.load(open(gateway.path))
    added = {"name": "added", "ip": bench.ip(3), "poll": {"do": {"interval_ms": INTERVAL_MS}}}
    config["modules"] = [keep, dict(changed, poll={"di": {"interval_ms": INTERVAL_MS}}), added]
    with open(gateway.path, "w") as f:
        json.dump(config, f)
    reloaded = time.time()
    gateway.send_signal(signal.SIGHUP)
    assert sub.wait("qm/added/do", timeout=3, after=reloaded), gateway.read_log()
    sub.publish("qm/added/do/set", "1")
    assert sub.wait("qm/added/result", lambda p: json.loads(p)["code"] == 0, timeout=3, after=reloaded)
    time.sleep(1.5)
    # The changed module polls at its new interval.
    assert len([m for m in sub.on("qm/changed/di") if m[0] >= reloaded + 0.5]) >= 4
    # The removed one is gone: no readings, its retained topics cleared.
    assert [m for m in sub.on("qm/removed/di") if m[0] >= reloaded + 0.5 and m[2]] == []
    removed_config = "homeassistant/binary_sensor/%s/removed_di/config" % CLIENT_ID
    assert [m for m in sub.on(removed_config) if m[0] < reloaded and m[2]]
    assert wait_until(lambda: [m for m in sub.on(removed_config) if m[0] >= reloaded and m[2] == ""], 2)
    late = Subscriber(broker, ["qm/removed/#", removed_config])
    started.append(late)
    assert [m for m in late.messages if m[2]] == [], late.messages
    # The kept module went on undisturbed: no new status, no gap in readings.
    assert [m for m in sub.on("qm/keep/status") if m[0] >= reloaded] == []
    # Module settings alone keep the broker connection: no "offline" of the
    # gateway, no second connection.
    assert [m for m in sub.on(GATEWAY_STATUS) if m[0] >= reloaded] == []
    assert gateway.read_log().count("connected to broker") == 1, gateway.read_log()
    arrivals = [m[0] for m in sub.on("qm/keep/ai") if m[0] >= reloaded - 1]
    assert max(b - a for a, b in zip(arrivals, arrivals[1:])) <= INTERVAL_MS / 1000 + 0.15

    # A broken file: logged, and the gateway keeps running on the old one.
    with open(gateway.path, "w") as f:
        f.write(json.dumps(config).replace('"modules"', '"modulez"'))
    broken = time.time()
    gateway.send_signal(signal.SIGHUP)
    assert gateway.wait_log("modulez", 3), gateway.read_log()
    assert gateway.process.poll() is None
    assert sub.wait("qm/added/do", timeout=2, after=broken + 0.5)
    assert [m for m in sub.on(GATEWAY_STATUS) if m[0] >= broken and m[2] == "offline"] == []

    # offline_after and value_topics restart every module, but the broker
    # connection stays: Home Assistant's entities do not flicker unavailable.
    config.update(offline_after=3, value_topics=True)
    with open(gateway.path, "w") as f:
        json.dump(config, f)
    settings = time.time()
    gateway.send_signal(signal.SIGHUP)
    assert sub.wait("qm/keep/ai/1", timeout=3, after=settings), gateway.read_log()
    assert [m for m in sub.on(GATEWAY_STATUS) if m[0] >= settings] == []
    assert gateway.read_log().count("connected to broker") == 1, gateway.read_log()
    assert gateway.stop() == 0


def test_client_id_takeover_is_named(tmp_path, started, bench):
    for version in ("5", "3.1.1"):
        broker = Broker(str(tmp_path), name="broker" + version.replace(".", "")).start()
        started.append(broker)
        config = gateway_config(broker, [do_module(bench)])
        config["broker"].update({"mqtt_version": version, "client_id": "twin"})
        first = Gateway(str(tmp_path), config, name="first" + version).start()
        started.append(first)
        assert first.wait_log("connected to broker", 5)
        second = Gateway(str(tmp_path), config, name="second" + version).start()
        started.append(second)
        both = lambda: first.read_log() + second.read_log()
        assert wait_until(lambda: "client id twin" in both() and "another client" in both(), 15), both()
        first.stop()
        second.stop()


def test_large_command_does_not_grow_memory(tmp_path, started, bench):
    broker, gateway = start(tmp_path, started, [do_module(bench)], name="gateway5", mqtt5=True)
    sub = Subscriber(broker, ["qm/m1/result"], version=mqtt.MQTTv5)
    started.append(sub)
    time.sleep(0.5)
    idle = gateway.peak_memory_kib()
    big = b"1" * (100 * 1024 * 1024)
    for _ in range(2):
        sub.client.publish("qm/m1/do/set", big, qos=1).wait_for_publish(60)
    del big
    sub.publish("qm/m1/do/set", "1")      # after the big ones: a small one still works
    assert sub.wait("qm/m1/result", lambda p: json.loads(p)["code"] == 0, timeout=30), gateway.read_log()
    grown = gateway.peak_memory_kib() - idle
    assert grown <= 10 * 1024, "peak memory grew by %d KiB" % grown
    assert gateway.stop() == 0

"""qm-gateway end to end on a bench of simulated modules, with a mosquitto
broker of the test's own on the bench host's address."""

import json
import re
import os
import signal
import subprocess
import tempfile
import time

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

from harness import GATEWAY, GATEWAY_STATUS, Broker, Gateway, Subscriber, Tls, gateway_config, wait_until

INTERVAL_MS = 200


def ok_answer(payload):
    return json.loads(payload)["code"] == 0


def three_modules(bench):
    return [
        {"name": "m1", "ip": bench.ip(1),
         "poll": {"ai": {"interval_ms": INTERVAL_MS}, "di": {"interval_ms": INTERVAL_MS},
                  "do": {"interval_ms": INTERVAL_MS}, "ao": {"interval_ms": INTERVAL_MS}}},
        {"name": "m2", "ip": bench.ip(2),
         "poll": {"ai": {"interval_ms": INTERVAL_MS, "deadband": 0}, "pins": {"interval_ms": INTERVAL_MS}}},
        {"name": "m3", "mac": bench.mac(3).replace("-", ":").lower(),
         "poll": {"di": {"interval_ms": INTERVAL_MS}}},
    ]


def run_gateway(tmp_path, started, bench, broker=None, **extra):
    broker = broker or Broker(str(tmp_path)).start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, three_modules(bench), **extra)).start()
    started.append(gateway)
    return broker, gateway


def test_retained_states_and_changes(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench)
    assert gateway.wait_log("connected to broker", 5), gateway.read_log()
    first = Subscriber(broker, ["qm/#"])
    started.append(first)
    assert first.wait("qm/m1/ai", timeout=3)
    assert first.wait("qm/m3/di", timeout=5), gateway.read_log()   # found by its MAC address
    time.sleep(0.5)

    # A subscriber that comes later sees every state at once, retained.
    late = Subscriber(broker, ["qm/#"])
    started.append(late)
    retained = {m[1]: m[2] for m in late.messages if m[3]}
    for topic in [GATEWAY_STATUS, "qm/m1/status", "qm/m2/status", "qm/m3/status",
                  "qm/m1/ai", "qm/m1/di", "qm/m1/do", "qm/m1/ao", "qm/m2/ai", "qm/m2/pins", "qm/m3/di"]:
        assert topic in retained, "no retained %s in %s" % (topic, sorted(retained))
    assert retained[GATEWAY_STATUS] == "online"
    assert retained["qm/m1/status"] == "online"
    ai = json.loads(retained["qm/m1/ai"])
    assert ai["values"] == [1, 2, 3, 4, 5, 6, 7, 8] and ai["time"].endswith("Z")
    assert json.loads(retained["qm/m2/pins"]) == {"time": json.loads(retained["qm/m2/pins"])["time"],
                                                  "in1": 0, "in2": 0, "out": 0}

    # A change in the module is published within one interval plus 100 ms.
    for k, topic, key, value, check in [
            (1, "qm/m1/ai", "ai 3", "0003E8", lambda p: json.loads(p)["values"][2] == 100),
            (1, "qm/m1/di", "di", "1", lambda p: json.loads(p)["value"] == 1),
            (2, "qm/m2/pins", "pins", "3", lambda p: json.loads(p)["in1"] == 1 and json.loads(p)["in2"] == 1)]:
        changed_at = time.time()
        bench.simctl(k, "set", key, value)
        got = late.wait(topic, check, timeout=2, after=changed_at)
        assert got, "%s not published after set %s" % (topic, key)
        arrival = [m[0] for m in late.on(topic) if m[2] == got][0]
        assert arrival - changed_at <= INTERVAL_MS / 1000 + 0.1, "%s took %.3f s" % (topic, arrival - changed_at)

    # The deadband 0 of m2's inputs: unchanged values are not published again.
    before = len(late.on("qm/m2/ai"))
    time.sleep(5 * INTERVAL_MS / 1000)
    assert len(late.on("qm/m2/ai")) == before
    assert len(late.on("qm/m1/ai")) >= before + 3   # no deadband: every poll

    assert gateway.stop() == 0
    assert "stopping on SIGTERM" in gateway.read_log()
    assert late.wait(GATEWAY_STATUS, lambda p: p == "offline", timeout=3)


def test_commands_and_refusals(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench, broker=None)
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/m2/pins", timeout=5)

    for topic, payload, check in [
            ("qm/m1/do/set", "1", lambda: bench.simctl(1, "get do") == "1"),
            ("qm/m1/do/set", "off", lambda: bench.simctl(1, "get do") == "0"),
            ("qm/m1/ao/3/set", "-2048", lambda: bench.simctl(1, "get da 3") == "0800"),
            ("qm/m1/ao/4/set", "4095", lambda: bench.simctl(1, "get da 4") == "0FFF"),
            ("qm/m2/pins/set", "ON", lambda: bench.simctl(2, "get pin.out") == "1")]:
        sent = time.time()
        sub.publish(topic, payload)
        answer = sub.wait("qm/%s/result" % topic.split("/")[1], timeout=3, after=sent)
        assert answer, "no answer to %s %s" % (topic, payload)
        answer = json.loads(answer)
        assert (answer["code"], answer["name"]) == (0, "RC_OK"), answer
        assert answer["command"] == topic.split("/", 2)[2]
        assert check(), "%s %s did not reach the module" % (topic, payload)
    # The new output state is published at once (codes as the device reports
    # them: -2048 travels as 0800).
    assert sub.wait("qm/m1/ao", lambda p: json.loads(p)["values"][2:] == [2048, 4095], timeout=1)

    # Refused: answered, and nothing reaches a module. What the polls alone
    # send is recorded first; afterwards nothing else may have been sent.
    def sent_since_reset():
        return set(bench.requests(1, "command")) | {"pin " + r for r in bench.requests(2, "pin")}
    for k in (1, 2):
        bench.simctl(k, "reset-log")
    time.sleep(5 * INTERVAL_MS / 1000)
    polls_alone = sent_since_reset()
    for k in (1, 2):
        bench.simctl(k, "reset-log")
    refusals = [("qm/m1/do/set", "2", "0, 1, ON or OFF"),
                ("qm/m1/ao/0/set", "5", "channel '0'"),
                ("qm/m1/ao/5/set", "5", "channel '5'"),
                ("qm/m1/ao/x/set", "5", "channel 'x'"),
                ("qm/m1/ao/01/set", "5", "channel '01'"),
                ("qm/m1/ao/1/set", "4096", "-2048 to 4095"),
                ("qm/m1/ao/1/set", "-2049", "-2048 to 4095"),
                ("qm/m1/ao/1/set", "1.5", "-2048 to 4095"),
                ("qm/m1/ao/1/set", "1" * 200, "200 bytes refused"),
                ("qm/m2/pins/set", "yes", "0, 1, ON or OFF")]
    for topic, payload, why in refusals:
        sent = time.time()
        sub.publish(topic, payload)
        command = topic.split("/", 2)[2]
        answer = sub.wait("qm/%s/result" % topic.split("/")[1], lambda p: json.loads(p)["command"] == command,
                          timeout=3, after=sent)
        assert answer, "no answer to %s %r" % (topic, payload)
        answer = json.loads(answer)
        assert answer["code"] == -1005 and answer["name"] == "RC_BAD_ARGUMENT" and why in answer["error"], answer
    # Unknown modules and outputs that a module is not configured for, and an
    # empty payload (the clearing of a retained command): ignored.
    sent = time.time()
    sub.publish("qm/m1/do/set", "")
    sub.publish("qm/nosuch/do/set", "1")
    sub.publish("qm/m3/do/set", "1")
    time.sleep(0.5)
    assert not [m for m in sub.messages if m[0] >= sent and m[1].endswith("/result")]
    assert sent_since_reset() <= polls_alone, sent_since_reset() - polls_alone
    assert bench.simctl(1, "get do") == "0" and bench.simctl(1, "get da 1") == "0000"
    assert gateway.stop() == 0


def test_mqtt5_response_topic(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench, broker=None)
    config = json.load(open(gateway.path))
    gateway.stop()
    config["broker"]["mqtt_version"] = "5"
    gateway = Gateway(str(tmp_path), config, name="gateway5").start()
    started.append(gateway)
    sub = Subscriber(broker, ["qm/replies/#", "qm/m1/result"], version=mqtt.MQTTv5)
    started.append(sub)
    assert gateway.wait_log("connected to broker", 5)
    time.sleep(0.3)
    for payload, code in [("1", 0), ("7", -1005)]:
        props = Properties(PacketTypes.PUBLISH)
        props.ResponseTopic = "qm/replies/me"
        props.CorrelationData = b"req-" + payload.encode()
        sent = time.time()
        sub.publish("qm/m1/do/set", payload, properties=props)
        assert sub.wait("qm/replies/me", lambda p: json.loads(p)["code"] == code, timeout=3, after=sent)
        assert sub.wait("qm/m1/result", lambda p: json.loads(p)["code"] == code, timeout=3, after=sent)
        reply = [m for m in sub.on("qm/replies/me") if m[0] >= sent][0]
        assert reply[4].CorrelationData == b"req-" + payload.encode()
    assert gateway.stop() == 0


def test_module_offline_online_and_moved(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench)
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/m2/status", lambda p: p == "online", timeout=5)
    assert sub.wait("qm/m3/status", lambda p: p == "online", timeout=5)

    stopped = time.time()
    bench.stop_module(2)
    # offline_after 2: the second failed poll marks it offline (plus one slot of slack).
    assert sub.wait("qm/m2/status", lambda p: p == "offline", timeout=3 * INTERVAL_MS / 1000 + 0.3, after=stopped), \
        gateway.read_log()
    # The failure episode: its time, code and name, once.
    failure = [json.loads(p) for p in sub.payloads("qm/m2/failure") if p]
    assert len(failure) == 1 and failure[0]["name"].startswith("RC_") and failure[0]["code"] < 0, failure
    # The other modules kept their polls.
    assert sub.wait("qm/m1/ai", timeout=1, after=time.time())
    restarted = time.time()
    bench.start_module(2)
    assert sub.wait("qm/m2/status", lambda p: p == "online", timeout=3, after=restarted), gateway.read_log()
    # Recovered: the retained failure is cleared.
    assert wait_until(lambda: [m for m in sub.on("qm/m2/failure") if m[0] >= restarted and m[2] == ""], 1)
    # Going offline and the start of the episode are warnings (journalctl -p
    # warning shows them); coming back is a notice, without the prefix.
    log = gateway.read_log()
    assert re.search(r"warning: module m2 at \S+: exchange failed \(RC_", log), log
    assert re.search(r"warning: module m2 at \S+ is offline after 2 failed polls", log), log
    assert re.search(r"(?<!warning: )module m2 at \S+ is online again", log), log

    # Module 3 is configured by MAC: it moves, is lost, and is found again.
    moved = time.time()
    bench.simctl(3, "set ip 10.77.0.63")
    assert sub.wait("qm/m3/status", lambda p: p == "offline", timeout=20, after=moved), gateway.read_log()
    assert sub.wait("qm/m3/status", lambda p: p == "online", timeout=20, after=moved), gateway.read_log()
    assert "found at 10.77.0.63" in gateway.read_log()
    assert gateway.stop() == 0


def test_broker_restart_and_last_will(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench)
    sub = Subscriber(broker, ["qm/#"])
    assert sub.wait("qm/m1/ai", timeout=5)
    sub.close()

    broker.kill()
    time.sleep(1.0)
    bench.simctl(1, "set di 1")      # changes while the broker is away
    time.sleep(0.5)
    broker.start()
    # A subscriber of the new broker (which kept nothing) gets every state
    # again, the latest ones, once the gateway is back.
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    for topic in [GATEWAY_STATUS, "qm/m1/status", "qm/m2/pins", "qm/m3/di"]:
        assert sub.wait(topic, timeout=5), "%s not published again: %s" % (topic, gateway.read_log())
    assert sub.wait("qm/m1/di", lambda p: json.loads(p)["value"] == 1, timeout=2)
    log = gateway.read_log()
    assert log.count("retrying with a growing pause") <= 2, log   # once per change, not per try
    assert log.count("connected to broker") == 2, log

    # SIGKILL: the broker publishes the last will.
    killed = time.time()
    gateway.stop(signal.SIGKILL)
    assert sub.wait(GATEWAY_STATUS, lambda p: p == "offline", timeout=5, after=killed)


def test_refused_starts_publish_nothing(tmp_path, started, bench):
    folder = str(tmp_path)
    tls = Tls(folder)
    other = Tls(folder, name="other")
    broker = Broker(folder, users={"gateway": "right horse", "watcher": "w"}, tls=tls, port=18883).start()
    started.append(broker)
    watch = Subscriber(broker, ["#"], tls=tls, user=("watcher", "w"))
    started.append(watch)
    modules = three_modules(bench)[:1]

    def config(password, ca):
        with open(os.path.join(folder, "password"), "w") as f:
            f.write(password + "\n")
        return gateway_config(broker, modules) | {
            "broker": {"host": broker.address, "port": broker.port, "username": "gateway",
                       "password_file": "password",
                       "tls": {"ca_file": ca, "cert_file": tls.client_cert, "key_file": tls.client_key}}}

    # A broker whose certificate is signed by the right CA but names
    # another server.
    misnamed = Tls(folder, name="misnamed", server_names="DNS:elsewhere.example")
    other_broker = Broker(folder, name="misnamed", users={"gateway": "right horse"}, tls=misnamed,
                          port=18884).start()
    started.append(other_broker)

    # Refusals that a restart cannot mend end the gateway with status 3, and
    # the log says which check failed.
    for name, password, ca, port, expect in [
            ("wrongpassword", "wrong horse", tls.ca, broker.port, "connection refused"),
            ("wrongca", "right horse", other.ca, broker.port, "does not verify against ca_file"),
            ("wrongname", "right horse", misnamed.ca, other_broker.port, "does not name " + broker.address)]:
        settings = config(password, ca)
        settings["broker"]["port"] = port
        if name == "wrongname":
            settings["broker"]["tls"] = {"ca_file": misnamed.ca, "cert_file": misnamed.client_cert,
                                         "key_file": misnamed.client_key}
        gateway = Gateway(folder, settings, name=name).start()
        started.append(gateway)
        assert gateway.process.wait(10) == 3
        log = gateway.read_log()
        assert expect in log and "horse" not in log, log
    # Plain MQTT to the TLS port: retried, with a hint.
    plain = gateway_config(broker, modules)
    gateway = Gateway(folder, plain, name="plain").start()
    started.append(gateway)
    assert gateway.wait_log("expects TLS", 5), gateway.read_log()
    assert gateway.stop() == 0

    # An unreadable configuration; the test runs as root, who reads any file,
    # so the gateway runs as nobody here.
    fd, unreadable = tempfile.mkstemp(suffix=".yaml")
    try:
        os.write(fd, json.dumps(config("right horse", tls.ca)).encode())
        os.close(fd)
        os.chmod(unreadable, 0)
        for mode in (["--check-config"], []):
            out = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", GATEWAY] + mode +
                                 [unreadable], capture_output=True, text=True, timeout=10)
            assert out.returncode == 2, out
            assert out.stderr.startswith(unreadable + ":1:1: cannot read the configuration file: Permission denied"), out
    finally:
        os.unlink(unreadable)
    time.sleep(0.3)
    assert [m for m in watch.messages if m[1].startswith("qm/")] == []

    # The right password and CA: the same setup runs.
    gateway = Gateway(folder, config("right horse", tls.ca), name="right").start()
    started.append(gateway)
    assert watch.wait("qm/m1/ai", timeout=5), gateway.read_log()
    assert gateway.stop() == 0
    assert "horse" not in gateway.read_log()


def test_reading_times_are_when_the_read_started(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench)
    sub = Subscriber(broker, ["qm/m1/#"])
    started.append(sub)
    assert sub.wait("qm/m1/status", lambda p: p == "online", timeout=5)
    # Module 1's four readings share its thread: while it is silent each
    # read waits out the reply timeout, so their slots fall far behind.
    bench.simctl(1, "fault command silent")
    time.sleep(6)
    bench.simctl(1, "fault clear")
    back = time.time()
    assert sub.wait("qm/m1/status", lambda p: p == "online", timeout=8, after=back)
    time.sleep(1)
    stamped = [(m[0], json.loads(m[2])["time"]) for m in sub.messages
               if m[0] >= back and m[1] in ("qm/m1/ai", "qm/m1/di", "qm/m1/do", "qm/m1/ao")]
    assert stamped
    for arrived, text in stamped:
        read = time.mktime(time.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")) - time.timezone + float(text[19:-1])
        assert arrived - read <= 0.1 + 0.1, "read at %s, arrived %.3f s later" % (text, arrived - read)
    assert gateway.stop() == 0


def test_reading_on_request(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench)
    sub = Subscriber(broker, ["qm/m2/#"])
    started.append(sub)
    assert sub.wait("qm/m2/ai", timeout=5)
    time.sleep(0.5)
    # m2's inputs have a deadband: unchanged, they are not published again,
    # except on request.
    sent = time.time()
    sub.publish("qm/m2/ai/get", "")
    answer = sub.wait("qm/m2/result", timeout=3, after=sent)
    assert answer and json.loads(answer)["command"] == "ai/get" and json.loads(answer)["code"] == 0, answer
    assert sub.wait("qm/m2/ai", timeout=1, after=sent)
    # At most one per module and second.
    sub.publish("qm/m2/pins/get", "")
    assert sub.wait("qm/m2/result", lambda p: "second" in (json.loads(p).get("error") or ""), timeout=3,
                    after=sent)
    assert gateway.stop() == 0


def test_silent_module_delays_no_other(tmp_path, started, bench):
    broker, gateway = run_gateway(tmp_path, started, bench)
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/m2/status", lambda p: p == "online", timeout=5)
    # Module 2 accepts connections and never answers: each of its polls
    # waits out the library's reply timeout (5 s).
    bench.simctl(2, "fault command silent")
    bench.simctl(2, "fault pin silent")
    time.sleep(2 * INTERVAL_MS / 1000)
    start = time.time()
    time.sleep(3)
    arrivals = [m[0] for m in sub.on("qm/m1/ai") if m[0] >= start]
    gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
    assert len(arrivals) >= 3 / (INTERVAL_MS / 1000) - 2, len(arrivals)
    assert max(gaps) <= INTERVAL_MS / 1000 + 0.1, gaps
    assert not [m for m in sub.on("qm/m2/ai") if m[0] >= start + 0.5]
    assert gateway.stop() == 0

"""The gateway on a broker that is not mosquitto: aedes, a broker library
for Node.js (run by interop/aedes_broker.mjs on the bench host's address,
in-memory store, MQTT 3.1.1). Checked against aedes 1.2.0 on Node.js 20.
What a plant relies on: the retained statuses and readings, a command
carried out and answered, the last will when the gateway dies, and every
retained state again after the broker restarted empty. Registered when
QM_AEDES_DIR names a folder with aedes installed (tests/README.md)."""

import json
import os
import signal
import time

from harness import GATEWAY_INFO, GATEWAY_STATUS, HOST_ADDRESS, Gateway, Program, Subscriber, gateway_config, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
POLL = {"interval_ms": 300}


class AedesBroker(Program):
    def __init__(self, folder, address=HOST_ADDRESS, port=18830):
        super().__init__(folder, "aedes", ["node", os.path.join(HERE, "interop", "aedes_broker.mjs"), address,
                                           str(port)], env={"QM_AEDES_DIR": os.environ["QM_AEDES_DIR"]})
        self.address, self.port = address, port

    def start(self):
        # The log is kept across restarts: wait for a line of this start.
        before = self.read_log().count("listening on") if os.path.exists(self.log) else 0
        super().start()
        assert wait_until(lambda: self.read_log().count("listening on") > before or self.process.poll() is not None,
                          20) and self.process.poll() is None, "aedes did not start: " + self.read_log()
        return self


def retained(broker, topics, timeout=10):
    """{topic: payload} of what the broker hands a client that subscribes
    now, retained, for each of topics (a topic missing after timeout: absent)."""
    sub = Subscriber(broker, ["qm/#"])
    try:
        wait_until(lambda: all(any(m[3] for m in sub.on(t)) for t in topics), timeout)
        return {t: [m[2] for m in sub.on(t) if m[3]][-1] for t in topics if any(m[3] for m in sub.on(t))}
    finally:
        sub.close()


def command(sub, topic, payload, timeout=5):
    """Publishes a command and returns its answer on qm/m1/result (None: no answer)."""
    sent = time.time()
    sub.publish("qm/m1/" + topic, payload)
    answer = sub.wait("qm/m1/result", lambda p: json.loads(p).get("command") == topic, timeout=timeout, after=sent)
    return json.loads(answer) if answer else None


def test_aedes_broker_carries_the_gateway(tmp_path, started, bench):
    broker = AedesBroker(str(tmp_path)).start()
    started.append(broker)
    config = gateway_config(broker, [{"name": "m1", "ip": bench.ip(1), "poll": {"ai": POLL, "do": POLL}}])
    config["broker"]["mqtt_version"] = "3.1.1"
    gateway = Gateway(str(tmp_path), config).start()
    started.append(gateway)
    assert gateway.wait_log("connected to broker", 10), gateway.read_log() + broker.read_log()
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    # Readings keep coming, and a client that comes later gets every state
    # from the broker's store.
    since = time.time()
    assert sub.wait("qm/m1/ai", timeout=5, after=since) and sub.wait("qm/m1/ai", timeout=5, after=time.time())
    states = [GATEWAY_STATUS, "qm/m1/status", "qm/m1/ai", "qm/m1/do"]
    kept = retained(broker, states + [GATEWAY_INFO])
    assert kept.keys() == set(states + [GATEWAY_INFO]), (kept, gateway.read_log())
    assert kept[GATEWAY_STATUS] == "online" and kept["qm/m1/status"] == "online"
    # aedes granted every command subscription (the gateway checks each SUBACK).
    assert json.loads(kept[GATEWAY_INFO])["subscriptions_refused"] == []
    assert json.loads(kept["qm/m1/do"])["value"] == 0
    assert len(json.loads(kept["qm/m1/ai"])["values"]) == 8

    # A command moves the module and is answered.
    answer = command(sub, "do/set", "1")
    assert answer and answer["code"] == 0 and answer["value"] == 1, (answer, gateway.read_log())
    assert bench.simctl(1, "get do") == "1"
    assert sub.wait("qm/m1/do", lambda p: json.loads(p)["value"] == 1, timeout=3)

    # The gateway dies: the broker publishes its last will, and keeps it.
    killed = time.time()
    gateway.stop(signal.SIGKILL)
    assert sub.wait(GATEWAY_STATUS, lambda p: p == "offline", timeout=5, after=killed), broker.read_log()
    assert retained(broker, [GATEWAY_STATUS]) == {GATEWAY_STATUS: "offline"}

    # A new gateway, then the broker restarts with nothing kept: the gateway
    # reconnects on its own, says online again, sends every retained state
    # again (the statuses change no more, so they come only from that) and
    # takes commands on its renewed subscriptions.
    gateway = Gateway(str(tmp_path), config, name="gateway-again").start()
    started.append(gateway)
    assert sub.wait(GATEWAY_STATUS, lambda p: p == "online", timeout=10, after=killed), gateway.read_log()
    sub.close()
    broker.kill()
    broker.start()
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    for topic in (GATEWAY_STATUS, "qm/m1/status"):
        assert sub.wait(topic, lambda p: p == "online", timeout=15), (topic, gateway.read_log(), broker.read_log())
    kept = retained(broker, states)
    assert kept.keys() == set(states), (kept, gateway.read_log(), broker.read_log())
    assert kept[GATEWAY_STATUS] == "online" and kept["qm/m1/status"] == "online"
    assert json.loads(kept["qm/m1/do"])["value"] == 1
    answer = command(sub, "do/set", "0")
    assert answer and answer["code"] == 0 and answer["value"] == 0, (answer, gateway.read_log())
    assert bench.simctl(1, "get do") == "0"
    assert gateway.stop() == 0
    assert retained(broker, [GATEWAY_STATUS]) == {GATEWAY_STATUS: "offline"}

"""Safe outputs when the supervisor is lost, on a bench of simulated modules:
the safe state is set after the broker has been gone for after_s, or after a
heartbeat stopped; never without safe_state; an offline module gets it when
it answers again; a newer command is not undone."""
import json
import time

from harness import Subscriber, wait_until
from test_plant import INTERVAL_MS, start

AFTER_S = 2


def module(bench, k, name, safe=True):
    entry = {"name": name, "ip": bench.ip(k),
             "poll": {"do": {"interval_ms": INTERVAL_MS}, "ao": {"interval_ms": INTERVAL_MS}}}
    if safe:
        entry["safe_state"] = {"after_s": AFTER_S, "do": 1, "ao": {"2": "raw:100"}}
    return entry


def outputs(bench, k):
    return bench.simctl(k, "get do"), bench.simctl(k, "get da 2")


def test_safe_state_after_the_broker_is_lost(tmp_path, started, bench):
    # m1 and m3 have a safe state, m2 none; m3 is silent when it is due.
    broker, gateway = start(tmp_path, started, [module(bench, 1, "m1"), module(bench, 2, "m2", safe=False),
                                                module(bench, 3, "m3")])
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    for name in ("m1", "m2", "m3"):
        assert sub.wait("qm/%s/status" % name, lambda p: p == "online", timeout=5), gateway.read_log()
    before = {k: outputs(bench, k) for k in (1, 2, 3)}
    sub.close()
    bench.simctl(3, "fault command silent")
    lost = time.monotonic()
    broker.kill()
    # Within after_s + 1 s: set on m1; m2 has none; m3 waits for its module.
    assert wait_until(lambda: bench.simctl(1, "get do") == "1", AFTER_S + 1.5), gateway.read_log()
    assert time.monotonic() - lost >= AFTER_S - 0.3
    assert wait_until(lambda: bench.simctl(1, "get da 2") == "0064", 1)
    time.sleep(0.5)
    assert outputs(bench, 2) == before[2]
    assert outputs(bench, 3) == before[3]
    assert "supervisor lost" in gateway.read_log()
    # m3 answers again: it gets its safe state then.
    bench.simctl(3, "fault clear")
    assert wait_until(lambda: outputs(bench, 3) == ("1", "0064"), 5), gateway.read_log()
    # The broker returns: nothing is undone, and the health message tells.
    broker.start()
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)

    def safe_state(payload):
        return json.loads(payload).get("safe_state", "missing")
    for name in ("m1", "m3"):
        assert sub.wait("qm/%s/health" % name, lambda p: (safe_state(p) or {}).get("state") == "applied",
                        timeout=15), (sub.payloads("qm/%s/health" % name), gateway.read_log())
    assert sub.wait("qm/m2/health", lambda p: safe_state(p) is None, timeout=5)
    assert outputs(bench, 1) == ("1", "0064")
    assert gateway.stop() == 0


def test_safe_state_after_the_heartbeat_stops_and_a_newer_command_stays(tmp_path, started, bench):
    broker, gateway = start(tmp_path, started, [module(bench, 1, "m1")], supervisor_topic="plant/scada/heartbeat")
    sub = Subscriber(broker, ["qm/#"])
    started.append(sub)
    assert sub.wait("qm/m1/status", lambda p: p == "online", timeout=5), gateway.read_log()
    # A heartbeat every half second keeps the outputs as they are.
    until = time.monotonic() + AFTER_S + 1.5
    while time.monotonic() < until:
        sub.publish("plant/scada/heartbeat", "alive")
        time.sleep(0.5)
    assert outputs(bench, 1) == ("0", "0000")
    stopped = time.monotonic()
    assert wait_until(lambda: outputs(bench, 1) == ("1", "0064"), AFTER_S + 1.5), gateway.read_log()
    assert time.monotonic() - stopped >= AFTER_S - 0.6
    # A newer command: not undone, and the safe state is not set again
    # while the heartbeat stays away.
    sent = time.time()
    sub.publish("qm/m1/do/set", "0")
    assert sub.wait("qm/m1/result", lambda p: json.loads(p)["code"] == 0, timeout=3, after=sent)
    time.sleep(AFTER_S + 1)
    assert bench.simctl(1, "get do") == "0"
    # The heartbeat returns, then stops again: a new loss sets it again.
    sub.publish("plant/scada/heartbeat", "alive")
    assert wait_until(lambda: bench.simctl(1, "get do") == "1", AFTER_S + 2), gateway.read_log()
    assert gateway.stop() == 0

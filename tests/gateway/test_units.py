"""Readings in engineering units and Home Assistant's configs for them, end
to end: configuration, payload, the number entity's range, a command in
units reaching the module as its raw code; and configs of entities that are
no longer configured emptied after a reload, a restart, and with discovery
switched off."""

import json
import signal
import time

from harness import CLIENT_ID, Broker, Gateway, Subscriber, gateway_config, wait_until

INTERVAL_MS = 200
HA = "homeassistant"


def config_topic(component, obj):
    return "%s/%s/%s/%s/config" % (HA, component, CLIENT_ID, obj)


def answer_to(sub, module, topic, payload):
    sent = time.time()
    sub.publish(topic, payload)
    answer = sub.wait("qm/%s/result" % module, timeout=3, after=sent)
    assert answer, "no answer to %s %s" % (topic, payload)
    return json.loads(answer)


def test_scaling_end_to_end(tmp_path, started, bench):
    # Input 3: 0-4095 as -20.0-120.0 degrees; output 2: 4-20 mA.
    module = {"name": "boiler", "ip": bench.ip(1), "poll": {
        "ai": {"interval_ms": INTERVAL_MS, "channels": {
            "3": {"name": "supply", "unit": "\u00b0C", "scale": {"raw": [0, 4095], "value": [-20, 120]},
                  "decimals": 1, "device_class": "temperature"}}},
        "ao": {"interval_ms": INTERVAL_MS, "channels": {
            "2": {"name": "valve", "unit": "mA", "scale": {"raw": [0, 4095], "value": [4, 20]},
                  "decimals": 2, "device_class": "current"}}},
        "di": {"interval_ms": INTERVAL_MS, "name": "door", "device_class": "door"}}}
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, [module], home_assistant_discovery=True,
                                                    value_topics=True)).start()
    started.append(gateway)
    sub = Subscriber(broker, ["qm/#", HA + "/#"])
    started.append(sub)

    # The payload: raw codes as before, and the values in units.
    ai = json.loads(sub.wait("qm/boiler/ai", timeout=5) or "null")
    assert ai, gateway.read_log()
    assert ai["values"] == [1, 2, 3, 4, 5, 6, 7, 8]
    assert ai["scaled"][2] == round(-20 + 3 * 140 / 4095, 1) and ai["scaled"][0] == 1
    changed = time.time()
    bench.simctl(1, "set", "ai 3", "0003E8")
    ai = json.loads(sub.wait("qm/boiler/ai", lambda p: json.loads(p)["values"][2] != 3, timeout=2, after=changed))
    assert ai["scaled"][2] == round(-20 + ai["values"][2] * 140 / 4095, 1), ai
    # The value topic: the same value as a plain number, retained.
    expected = "%.1f" % (-20 + ai["values"][2] * 140 / 4095)
    assert sub.wait("qm/boiler/ai/3", lambda p: p == expected, timeout=2), sub.payloads("qm/boiler/ai/3")[-3:]
    assert sub.wait("qm/boiler/ai/8", lambda p: p == "8", timeout=2)

    # Home Assistant: the sensor and the number in their units.
    sensor = json.loads(sub.wait(config_topic("sensor", "boiler_ai3"), timeout=5) or "null")
    assert sensor, gateway.read_log()
    assert (sensor["name"], sensor["unit_of_measurement"], sensor["device_class"]) == ("supply", "\u00b0C",
                                                                                       "temperature")
    assert sensor["suggested_display_precision"] == 1
    assert sensor["value_template"] == "{{ value_json['scaled'][2] }}"
    number = json.loads(sub.wait(config_topic("number", "boiler_ao2"), timeout=2))
    assert (number["min"], number["max"], number["step"], number["unit_of_measurement"]) == (4, 20, 0.01, "mA")
    assert number["command_topic"] == "qm/boiler/ao/2/set"
    plain = json.loads(sub.wait(config_topic("number", "boiler_ao1"), timeout=2))
    assert (plain["min"], plain["max"], plain["step"]) == (0, 4095, 1)
    door = json.loads(sub.wait(config_topic("binary_sensor", "boiler_di"), timeout=2))
    assert (door["name"], door["device_class"]) == ("door", "door")

    # What Home Assistant sends for 12 mA reaches the module as the nearest code.
    answer = answer_to(sub, "boiler", number["command_topic"], "12")
    assert (answer["code"], answer["value"]) == (0, 2048), answer
    assert bench.simctl(1, "get da 2") == "0800"
    ao = json.loads(sub.wait("qm/boiler/ao", lambda p: json.loads(p)["values"][1] == 2048, timeout=2))
    assert ao["scaled"][1] == 12.0 and ao["scaled"][0] == ao["values"][0]
    # A raw code in its explicit form; a value outside the range is refused.
    answer = answer_to(sub, "boiler", "qm/boiler/ao/2/set", "raw:100")
    assert (answer["code"], answer["value"]) == (0, 100), answer
    assert bench.simctl(1, "get da 2") == "0064"
    answer = answer_to(sub, "boiler", "qm/boiler/ao/2/set", "20.5")
    assert answer["name"] == "RC_BAD_ARGUMENT" and "from 4.00 to 20.00 mA" in answer["error"], answer
    assert bench.simctl(1, "get da 2") == "0064"
    assert gateway.stop() == 0


def retained(broker, topics):
    """The retained non-empty messages a new subscriber gets on `topics`."""
    late = Subscriber(broker, topics)
    try:
        # The broker hands its retained messages out one after the other:
        # take them once none has come for a moment (a loaded machine may
        # need more than the subscriber's own pause).
        count, end = -1, time.monotonic() + 3
        while count != len(late.messages) and time.monotonic() < end:
            count = len(late.messages)
            time.sleep(0.15)
        return {m[1]: m[2] for m in late.messages if m[3] and m[2]}
    finally:
        late.close()


def test_configs_no_longer_configured_are_emptied(tmp_path, started, bench):
    kept = {"name": "kept", "ip": bench.ip(1), "poll": {"di": {"interval_ms": INTERVAL_MS}}}
    gone = {"name": "gone", "ip": bench.ip(2), "poll": {"do": {"interval_ms": INTERVAL_MS},
                                                         "ai": {"interval_ms": INTERVAL_MS}}}
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    config = gateway_config(broker, [kept, gone], home_assistant_discovery=True)
    gateway = Gateway(str(tmp_path), config).start()
    started.append(gateway)
    memory = "qm/gateway/%s/discovery/" % CLIENT_ID
    assert wait_until(lambda: config_topic("switch", "gone_do") in retained(broker, [HA + "/#"]), 6), \
        gateway.read_log()
    # The configs and the memory go out together, but are read from the
    # broker one by one: wait for all of them.
    assert wait_until(lambda: len([t for t in retained(broker, [HA + "/#"])]) == 2 + 1 + 1 + 8 and
                      memory + "gone" in retained(broker, [memory + "+"]), 6), \
        retained(broker, [HA + "/#", memory + "+"]).keys()
    before = retained(broker, [HA + "/#", memory + "+"])
    assert json.loads(before[memory + "gone"])["configs"][0] == "sensor/gone_ai1"

    # A restart without the module: its configs and its memory are emptied.
    assert gateway.stop() == 0
    config["modules"] = [kept]
    gateway = Gateway(str(tmp_path), config, name="restarted").start()
    started.append(gateway)
    assert gateway.wait_log("no longer configured emptied", 12), gateway.read_log()
    # The log line comes when the empty configs are handed over, before
    # they reach the broker.
    assert wait_until(lambda: not [t for t in retained(broker, [HA + "/#", memory + "+"]) if "gone" in t], 3), \
        retained(broker, [HA + "/#", memory + "+"]).keys()
    after = retained(broker, [HA + "/#", memory + "+"])
    assert config_topic("binary_sensor", "kept_di") in after and memory + "kept" in after

    # A module removed by a reload (SIGHUP), then discovery switched off:
    # nothing of ours stays in Home Assistant's prefix.
    config["modules"] = [dict(kept, name="renamed")]
    with open(gateway.path, "w") as f:
        json.dump(config, f)
    gateway.send_signal(signal.SIGHUP)
    assert wait_until(lambda: config_topic("binary_sensor", "kept_di") not in retained(broker, [HA + "/#"]), 3)
    assert wait_until(lambda: config_topic("binary_sensor", "renamed_di") in retained(broker, [HA + "/#"]), 3)
    config["home_assistant_discovery"] = False
    with open(gateway.path, "w") as f:
        json.dump(config, f)
    gateway.send_signal(signal.SIGHUP)
    # The memory stays, for the module's own retained topics, naming no config.
    def nothing_for_home_assistant():
        now = retained(broker, [HA + "/#", memory + "+"])
        return list(now) == [memory + "renamed"] and json.loads(now[memory + "renamed"])["configs"] == []
    assert wait_until(nothing_for_home_assistant, 3), retained(broker, [HA + "/#", memory + "+"])
    assert gateway.stop() == 0
    # Started again with discovery off, it publishes none.
    gateway = Gateway(str(tmp_path), config, name="off").start()
    started.append(gateway)
    assert gateway.wait_log("connected to broker", 5)
    time.sleep(2.5)
    assert retained(broker, [HA + "/#"]) == {}
    assert nothing_for_home_assistant()
    assert gateway.stop() == 0


def test_retained_topics_of_what_is_gone_are_emptied(tmp_path, started, bench):
    kept = {"name": "kept", "ip": bench.ip(1), "poll": {"di": {"interval_ms": INTERVAL_MS},
                                                         "ai": {"interval_ms": INTERVAL_MS}}}
    gone = {"name": "gone", "ip": bench.ip(2), "poll": {"do": {"interval_ms": INTERVAL_MS}}}
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    config = gateway_config(broker, [kept, gone], value_topics=True)
    gateway = Gateway(str(tmp_path), config).start()
    started.append(gateway)
    wanted = {"qm/kept/status", "qm/kept/di", "qm/kept/ai", "qm/kept/ai/1", "qm/gone/status", "qm/gone/do"}
    assert wait_until(lambda: wanted <= set(retained(broker, ["qm/#"])), 6), gateway.read_log()

    # A reading taken from a module that stays (SIGHUP): its topics are
    # emptied, the others stay.
    config["modules"] = [dict(kept, poll={"di": {"interval_ms": INTERVAL_MS}}), gone]
    with open(gateway.path, "w") as f:
        json.dump(config, f)
    gateway.send_signal(signal.SIGHUP)
    assert wait_until(lambda: not [t for t in retained(broker, ["qm/kept/#"]) if "/ai" in t], 4), \
        retained(broker, ["qm/#"])
    assert {"qm/kept/di", "qm/kept/status", "qm/gone/do"} <= set(retained(broker, ["qm/#"]))

    # A module taken out while the gateway was stopped: emptied at the next
    # start, next to a gateway that says online.
    assert gateway.stop() == 0
    config["modules"] = [config["modules"][0]]
    gateway = Gateway(str(tmp_path), config, name="restarted").start()
    started.append(gateway)
    assert wait_until(lambda: not [t for t in retained(broker, ["qm/#"]) if t.startswith("qm/gone/")], 15), \
        retained(broker, ["qm/#"])
    now = retained(broker, ["qm/#"])
    assert now.get("qm/gateway/%s/status" % CLIENT_ID) == "online" and "qm/kept/di" in now
    assert gateway.stop() == 0

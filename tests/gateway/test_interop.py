"""The gateway as a client written with another MQTT library sees it: MQTT.js
(interop/mqttjs_client.mjs) reads every documented topic and payload and
sends every documented command. Registered when QM_MQTTJS_DIR names a folder
with MQTT.js installed (tests/README.md)."""

import json
import os
import subprocess

from harness import CLIENT_ID, Broker, Gateway, gateway_config

HERE = os.path.dirname(os.path.abspath(__file__))
SCALES = {"ai": {"3": {"raw": [0, 4095], "value": [-20, 120], "decimals": 1}},
          "ao": {"2": {"raw": [0, 4095], "value": [4, 20], "decimals": 2}}}


def channels(kind):
    return {channel: {"unit": "mA" if kind == "ao" else "\u00b0C",
                      "device_class": "current" if kind == "ao" else "temperature",
                      "scale": {"raw": s["raw"], "value": s["value"]}, "decimals": s["decimals"]}
            for channel, s in SCALES[kind].items()}


def test_mqttjs_reads_what_the_docs_say(tmp_path, started, bench):
    fast = {"interval_ms": 300}
    modules = [
        {"name": "boiler", "ip": bench.ip(1), "poll": {"ai": dict(fast, channels=channels("ai")), "di": fast,
                                                       "do": fast}},
        {"name": "valves", "mac": bench.mac(2), "poll": {"ao": dict(fast, channels=channels("ao"))}},
        {"name": "pump", "ip": bench.ip(3), "poll": {"pins": fast}},
    ]
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    config = gateway_config(broker, modules, value_topics=True, home_assistant_discovery=True)
    config["broker"]["mqtt_version"] = "5"
    gateway = Gateway(str(tmp_path), config).start()
    started.append(gateway)
    assert gateway.wait_log("connected to broker", 10), gateway.read_log()
    plan = {"prefix": "qm", "client_id": CLIENT_ID, "ha_prefix": "homeassistant", "modules": [
        {"name": "boiler", "kinds": ["ai", "di", "do"], "scales": {"ai": SCALES["ai"]}, "value_topics": True},
        {"name": "valves", "kinds": ["ao"], "scales": {"ao": SCALES["ao"]}, "value_topics": True},
        {"name": "pump", "kinds": ["pins"]}]}
    run = subprocess.run(["node", os.path.join(HERE, "interop", "mqttjs_client.mjs"),
                          "mqtt://%s:%d" % (broker.address, broker.port), json.dumps(plan)],
                         capture_output=True, text=True, timeout=120)
    print(run.stdout)
    assert run.returncode == 0, run.stdout + run.stderr + gateway.read_log()

"""Node-RED as the plant's supervisor: a flow publishes a heartbeat every
second on the gateway's supervisor_topic and switches a module's output on
when the gateway comes online, through Node-RED's own MQTT nodes and a
mosquitto broker of the test. While it runs, the module's safe state is not
set; once Node-RED is stopped, it is set after after_s, on the module and in
its health message. Checked against Node-RED 4.1.18 on Node.js 20. Node-RED
runs headless inside the bench (no editor, no admin API, no port), with its
user folder, settings and flow in the test's folder. Registered when
QM_NODERED_DIR names a folder with Node-RED installed (tests/README.md)."""

import json
import os
import time

from harness import HOST_ADDRESS, Broker, Gateway, Program, Subscriber, gateway_config, wait_until

SUPERVISOR_TOPIC = "plant/scada/heartbeat"
AFTER_S = 3
# Outputs as the simulator reports them (qm-simctl get do, get da 2).
COMMANDED = ("1", "0000")   # Node-RED's do/set 1; the analog output as reset
SAFE = ("0", "0064")        # the safe state below: do 0, output 2 at code 100


def supervisor_flow(broker):
    """The flow: a heartbeat every second, and do/set 1 for m1 whenever the
    gateway says online. Both MQTT outs have retain off: with the box left
    empty Node-RED passes msg.retain on, and a command that came from a
    retained status would go out retained (which the gateway refuses)."""
    tab = "supervisor"
    flow = [
        {"id": tab, "type": "tab", "label": "qm-gateway supervisor"},
        {"id": "broker", "type": "mqtt-broker", "name": "plant broker", "broker": broker.address,
         "port": str(broker.port), "clientid": "node-red-supervisor", "autoConnect": True, "usetls": False,
         "protocolVersion": "4", "keepalive": "15", "cleansession": True, "autoUnsubscribe": True},
        {"id": "beat", "type": "inject", "z": tab, "name": "every second", "props": [{"p": "payload"}],
         "repeat": "1", "once": True, "onceDelay": "0.1", "topic": "", "payload": "", "payloadType": "date",
         "wires": [["beat-out"]]},
        {"id": "beat-out", "type": "mqtt out", "z": tab, "name": "heartbeat", "topic": SUPERVISOR_TOPIC,
         "qos": "0", "retain": "false", "broker": "broker", "wires": []},
        {"id": "gateway-status", "type": "mqtt in", "z": tab, "name": "gateway status",
         "topic": "qm/gateway/+/status", "qos": "1", "datatype": "utf8", "broker": "broker", "nl": False,
         "rap": False, "inputs": 0, "wires": [["online"]]},
        {"id": "online", "type": "switch", "z": tab, "name": "online", "property": "payload",
         "propertyType": "msg", "rules": [{"t": "eq", "v": "online", "vt": "str"}], "checkall": "true",
         "outputs": 1, "wires": [["pump-on"]]},
        {"id": "pump-on", "type": "change", "z": tab, "name": "pump on",
         "rules": [{"t": "set", "p": "payload", "pt": "msg", "to": "1", "tot": "str"}], "wires": [["command-out"]]},
        {"id": "command-out", "type": "mqtt out", "z": tab, "name": "m1 do/set", "topic": "qm/m1/do/set",
         "qos": "1", "retain": "false", "broker": "broker", "wires": []},
    ]
    # A node of a tab has a place on it; without one Node-RED takes it for
    # a configuration node.
    for column, node in enumerate(n for n in flow if n.get("z") == tab):
        node.update(x=150 + 200 * column, y=100)
    return flow


def node_red(folder, broker):
    """Node-RED with its user folder, settings and flow under folder."""
    user_dir = os.path.join(folder, "node-red")
    os.makedirs(user_dir)
    settings = {
        "userDir": user_dir, "flowFile": "flows.json",
        "credentialSecret": False,                      # the flow holds no credentials
        "httpAdminRoot": False, "httpNodeRoot": False,  # headless: no editor, admin API or server
        "disableEditor": True, "uiHost": HOST_ADDRESS,
        "diagnostics": {"enabled": False, "ui": False}, "runtimeState": {"enabled": False, "ui": False},
        "telemetry": {"enabled": False, "updateNotification": False},
        "externalModules": {"autoInstall": False, "palette": {"allowInstall": False},
                            "modules": {"allowInstall": False}},
        "editorTheme": {"projects": {"enabled": False}},
        "logging": {"console": {"level": "info", "metrics": False, "audit": False}},
    }
    settings_file = os.path.join(user_dir, "settings.js")
    with open(settings_file, "w") as f:
        f.write("module.exports = %s;\n" % json.dumps(settings, indent=1))
    with open(os.path.join(user_dir, "flows.json"), "w") as f:
        json.dump(supervisor_flow(broker), f, indent=1)
    red = os.path.join(os.environ["QM_NODERED_DIR"], "node_modules", "node-red", "red.js")
    return Program(folder, "node-red", ["node", red, "--settings", settings_file])


def outputs(bench):
    return bench.simctl(1, "get do"), bench.simctl(1, "get da 2")


def safe_state(payload):
    return json.loads(payload).get("safe_state", "missing")


def test_node_red_heartbeat_holds_the_safe_state(tmp_path, started, bench):
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    sub = Subscriber(broker, ["qm/#", SUPERVISOR_TOPIC])
    started.append(sub)
    red = node_red(str(tmp_path), broker).start()
    started.append(red)
    # Node-RED takes seconds to start; its first heartbeat says it is up.
    # The gateway counts the supervisor's absence from its own start, so it
    # starts only then.
    assert sub.wait(SUPERVISOR_TOPIC, timeout=60), red.read_log()
    module = {"name": "m1", "ip": bench.ip(1),
              "poll": {"do": {"interval_ms": 200}, "ao": {"interval_ms": 200}},
              "safe_state": {"after_s": AFTER_S, "do": 0, "ao": {"2": "raw:100"}}}
    gateway = Gateway(str(tmp_path), gateway_config(broker, [module], supervisor_topic=SUPERVISOR_TOPIC)).start()
    started.append(gateway)
    assert gateway.wait_log("connected to broker", 10), gateway.read_log()
    hold_until = time.time() + AFTER_S + 2

    # Node-RED's command, sent when it saw the gateway online.
    answer = sub.wait("qm/m1/result", lambda p: json.loads(p).get("command") == "do/set", timeout=10)
    assert answer and json.loads(answer)["code"] == 0 and json.loads(answer)["value"] == 1, \
        (answer, red.read_log(), gateway.read_log())

    # While the heartbeat comes, nothing is set: over more than after_s + 2 s
    # from the gateway's start, and until a health message of the module
    # from after that time says so (health goes out every 10 s).
    health = None
    deadline = hold_until + 15
    while time.time() < deadline and health is None:
        assert outputs(bench) == COMMANDED, (outputs(bench), gateway.read_log())
        if time.time() >= hold_until:
            health = sub.wait("qm/m1/health", timeout=0, after=hold_until)
        time.sleep(0.3)
    assert health is not None, (sub.payloads("qm/m1/health"), gateway.read_log())
    assert safe_state(health) is None, health
    assert "supervisor lost" not in gateway.read_log()

    # Node-RED stops: its heartbeat ends, and after after_s the safe state
    # is set (within 1 s, and 3 s more for a loaded machine).
    stopped = time.monotonic()
    assert red.stop() == 0, red.read_log()
    last_beat = sub.on(SUPERVISOR_TOPIC)[-1][0]
    assert wait_until(lambda: outputs(bench) == SAFE, AFTER_S + 1 + 3, step=0.1), \
        (outputs(bench), gateway.read_log(), red.read_log())
    applied = time.time()
    assert time.monotonic() - stopped <= AFTER_S + 1 + 3
    # Not before the supervisor was gone for after_s (a margin for the
    # subscriber's view of the last beat and the polling above).
    assert applied - last_beat >= AFTER_S - 0.6, (applied - last_beat, gateway.read_log())
    assert "supervisor lost" in gateway.read_log()
    health = sub.wait("qm/m1/health", lambda p: (safe_state(p) or {}).get("state") == "applied", timeout=15,
                      after=applied - 1)
    assert health, (sub.payloads("qm/m1/health"), gateway.read_log())
    assert gateway.stop() == 0

"""Brokers that limit what they take, and brokers that do not answer: the
gateway keeps to what the broker announced instead of being closed again and
again, and its log names the cause it can tell."""

import json
import re
import socket
import time

import paho.mqtt.client as mqtt

from harness import GATEWAY_STATUS, Broker, Gateway, Subscriber, gateway_config


def ai_and_do_module(bench):
    # An ai reading is about 110 bytes as a PUBLISH, a do reading about 50.
    return {"name": "m1", "ip": bench.ip(1),
            "poll": {"ai": {"interval_ms": 200}, "do": {"interval_ms": 200}}}


def test_mqtt5_broker_maximum_packet_size_is_kept(tmp_path, started, bench):
    broker = Broker(str(tmp_path), extra="max_packet_size 100\n").start()
    started.append(broker)
    watcher = Subscriber(broker, ["qm/#"], version=mqtt.MQTTv5)
    started.append(watcher)
    config = gateway_config(broker, [ai_and_do_module(bench)])
    config["broker"]["mqtt_version"] = "5"
    gateway = Gateway(str(tmp_path), config).start()
    started.append(gateway)
    assert watcher.wait("qm/m1/do", timeout=10), gateway.read_log() + broker.read_log()
    time.sleep(4)
    log = gateway.read_log()
    # One connection that stays, the small readings flowing, the large ones
    # refused and logged once.
    assert log.count("connected to broker") == 1, log + broker.read_log()
    assert "retrying" not in log, log
    assert log.count("takes packets of at most 100 bytes") == 1, log
    # The one line names whichever large message came first (a reading, or
    # the info when the gateway is slow to read its module).
    first = re.search(r"the message on (\S+) \((\d+) bytes\) is not sent", log)
    assert first and int(first.group(2)) > 100, log
    assert len(watcher.on("qm/m1/do")) >= 10
    assert watcher.on("qm/m1/ai") == []
    assert watcher.payloads(GATEWAY_STATUS)[-1:] == ["online"]
    assert gateway.stop() == 0
    # The module's ai readings are counted as refused by the broker, not as sent.
    refused = re.search(r"module m1: .* (\d+) refused by the broker", gateway.read_log())
    assert refused and int(refused.group(1)) >= 5, gateway.read_log()


def test_mqtt311_oversize_disconnects_are_not_blamed_on_the_client_id_alone(tmp_path, started, bench):
    # MQTT 3.1.1 has no way to announce the limit: the broker closes the
    # connection, and the gateway's text must name that cause as well.
    broker = Broker(str(tmp_path), extra="max_packet_size 100\n").start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, [ai_and_do_module(bench)])).start()
    started.append(gateway)
    assert gateway.wait_log("times within 5 s of connecting", 20), gateway.read_log() + broker.read_log()
    assert "max_packet_size" in gateway.read_log()
    gateway.stop()


def test_a_broker_without_retained_messages_is_named(tmp_path, started, bench):
    broker = Broker(str(tmp_path), extra="retain_available false\n").start()
    started.append(broker)
    for version in ("5", "3.1.1"):
        config = gateway_config(broker, [ai_and_do_module(bench)])
        config["broker"]["mqtt_version"] = version
        gateway = Gateway(str(tmp_path), config, name="gateway" + version).start()
        started.append(gateway)
        assert gateway.wait_log("retain", 10), version + ": " + gateway.read_log() + broker.read_log()
        log = gateway.read_log()
        assert "expects TLS" not in log, version + ": " + log
        gateway.stop()


def test_a_stalled_broker_is_not_taken_for_tls(tmp_path, started, bench):
    # Takes the connection and never answers the CONNECT.
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 18839))
    listener.listen(8)
    started.append(listener)
    config = {"broker": {"host": "127.0.0.1", "port": 18839, "keepalive": 5, "reconnect_delay_max": 1},
              "modules": [ai_and_do_module(bench)]}
    gateway = Gateway(str(tmp_path), config).start()
    started.append(gateway)
    assert gateway.wait_log("did not answer the CONNECT within the keep-alive time (5 s)", 15), \
        gateway.read_log()
    assert "TLS" not in gateway.read_log()
    assert gateway.stop() == 0


def test_plain_mqtt_to_a_tls_port_is_named(tmp_path, started, bench):
    from harness import Tls
    tls = Tls(str(tmp_path))
    broker = Broker(str(tmp_path), tls=tls).start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, [ai_and_do_module(bench)])).start()
    started.append(gateway)
    assert gateway.wait_log("expects TLS on this port", 10), gateway.read_log()
    assert gateway.stop() == 0

"""qm-gateway on a host with two usable interfaces (a bench with
--other-segment): veth0 with module 1 (10.77.0.11), veth1 with the other
segment's module (02-11-22-33-55-01 at 10.78.0.11). Without the key
interface the library refuses the host; with it the gateway runs and
publishes the module on the chosen side, found by its MAC address."""

import os

from harness import Broker, Gateway, Subscriber, gateway_config

OTHER_MAC = "02-11-22-33-55-01"


def modules():
    return [{"name": "near", "ip": "10.77.0.11", "poll": {"di": {"interval_ms": 200}}},
            {"name": "far", "mac": OTHER_MAC, "poll": {"di": {"interval_ms": 200}}}]


def test_without_the_key_the_gateway_does_not_start(tmp_path, started):
    os.environ.pop("QM_NIO_INTERFACE", None)
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, modules())).start()
    started.append(gateway)
    assert gateway.process.wait(10) == 1
    assert "RC_SEVERAL_INTERFACES" in gateway.read_log()
    assert "interface" in gateway.read_log()


def test_the_chosen_interface_is_used(tmp_path, started):
    os.environ.pop("QM_NIO_INTERFACE", None)
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, modules(), interface="veth1")).start()
    started.append(gateway)
    assert gateway.wait_log("connected to broker", 5), gateway.read_log()
    assert "on network interface veth1" in gateway.read_log()
    subscriber = Subscriber(broker, ["qm/#"])
    started.append(subscriber)
    # The module behind veth1 is found by its MAC address and published;
    # the one given by address on the other side is reached by its route.
    assert subscriber.wait("qm/far/di", timeout=10), gateway.read_log()
    assert subscriber.wait("qm/far/status", lambda p: p == "online", timeout=5)
    assert gateway.stop() == 0


def test_an_interface_that_names_nothing_is_refused(tmp_path, started):
    broker = Broker(str(tmp_path)).start()
    started.append(broker)
    gateway = Gateway(str(tmp_path), gateway_config(broker, modules(), interface="wlan7")).start()
    started.append(gateway)
    assert gateway.process.wait(10) == 1
    log = gateway.read_log()
    assert "RC_NO_INTERFACE" in log and "wlan7" in log, log

"""One site broker bridged to a central one: a subscriber of the central
broker receives what the site's gateway publishes (docs/scale.md)."""

import json

from harness import Broker, Gateway, Subscriber, gateway_config


def test_readings_reach_the_central_broker(tmp_path, started, bench):
    folder = str(tmp_path)
    central = Broker(folder, name="central", address="127.0.0.1", port=18831).start()
    started.append(central)
    bridge = ("connection site-to-central\n"
              "address 127.0.0.1:18831\n"
              "topic qm/# out 1\n"
              "cleansession true\n"
              "restart_timeout 1\n")
    site = Broker(folder, name="site", extra=bridge).start()
    started.append(site)
    watcher = Subscriber(central, ["qm/#"])
    started.append(watcher)
    modules = [{"name": "m1", "ip": bench.ip(1), "poll": {"ai": {"interval_ms": 200}}}]
    gateway = Gateway(folder, gateway_config(site, modules)).start()
    started.append(gateway)
    assert watcher.wait("qm/m1/ai", lambda p: json.loads(p)["values"] == [1, 2, 3, 4, 5, 6, 7, 8], timeout=10), \
        gateway.read_log() + site.read_log()
    assert watcher.wait("qm/gateway/qm-gateway/status", lambda p: p == "online", timeout=2)
    bench.simctl(1, "set ai 1 0000FA")
    assert watcher.wait("qm/m1/ai", lambda p: json.loads(p)["values"][0] == 25, timeout=3)
    assert gateway.stop() == 0

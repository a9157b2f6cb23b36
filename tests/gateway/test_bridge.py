"""One site broker bridged to a central one: a subscriber of the central
broker receives what the site's gateway publishes (docs/scale.md)."""

import json
import socket
import threading
import time

from harness import GATEWAY_STATUS, Broker, Gateway, Subscriber, gateway_config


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
    assert watcher.wait(GATEWAY_STATUS, lambda p: p == "online", timeout=2)
    bench.simctl(1, "set ai 1 0000FA")
    assert watcher.wait("qm/m1/ai", lambda p: json.loads(p)["values"][0] == 25, timeout=3)
    assert gateway.stop() == 0


class LinkProxy:
    """A TCP relay standing for the wide-area link between the site broker
    and the central one: cut() drops every connection and refuses new ones
    until restore()."""

    def __init__(self, listen_port, target):
        self.listen_port, self.target = listen_port, target
        self.connections, self.listener, self.lock = [], None, threading.Lock()
        self.restore()

    def restore(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.listen_port))
        self.listener.listen(4)
        threading.Thread(target=self._accept, args=(self.listener,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            try:
                upstream = socket.create_connection(self.target, timeout=2)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.connections += [client, upstream]
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        # shutdown wakes the accept() in progress; close alone would leave
        # the socket listening until it returned.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        with self.lock:
            for s in self.connections:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
            self.connections = []

    def close(self):
        self.cut()


# docs/scale.md's recipe: readings and statuses go up on a connection that
# keeps its session; commands come down on one that does not, so that the
# central broker never queues a command while the link is down. MQTT 5 end
# to end, so that a retained command stays marked as such down to the gateway.
SITE_BRIDGE = """connection site1-up
address 127.0.0.1:18832
bridge_protocol_version mqttv50
topic qm/+/+ out 1 "" site1/
topic qm/gateway/# out 1 "" site1/
cleansession false
restart_timeout 1
connection site1-commands
address 127.0.0.1:18832
bridge_protocol_version mqttv50
topic qm/+/+/set in 1 "" site1/
topic qm/+/ao/+/set in 1 "" site1/
cleansession true
restart_timeout 1
"""


def start_site(tmp_path, started, bench, version="5"):
    """The recipe's shape: central broker, the link, the site broker with its
    bridge, a watcher at the centre and the site's gateway."""
    folder = str(tmp_path)
    central = Broker(folder, name="central", address="127.0.0.1", port=18831).start()
    started.append(central)
    link = LinkProxy(18832, ("127.0.0.1", 18831))
    started.append(link)
    site = Broker(folder, name="site", extra=SITE_BRIDGE).start()
    started.append(site)
    watcher = Subscriber(central, ["site1/#"])
    started.append(watcher)
    modules = [{"name": "m1", "ip": bench.ip(1), "poll": {"do": {"interval_ms": 200}}}]
    config = gateway_config(site, modules)
    config["broker"]["mqtt_version"] = version
    gateway = Gateway(folder, config, name="gateway" + version).start()
    started.append(gateway)
    assert watcher.wait("site1/qm/m1/do", timeout=10), gateway.read_log() + site.read_log()
    return link, site, watcher, gateway


def test_command_sent_while_the_link_is_down_is_not_carried_out(tmp_path, started, bench):
    link, site, watcher, gateway = start_site(tmp_path, started, bench)

    # With the link up a command from the centre is carried out, once.
    sent = time.time()
    watcher.publish("site1/qm/m1/do/set", "1")
    assert watcher.wait("site1/qm/m1/result", lambda p: json.loads(p)["code"] == 0, timeout=5, after=sent)
    assert bench.simctl(1, "get do") == "1"
    time.sleep(1)
    assert len([m for m in watcher.on("site1/qm/m1/result") if m[0] >= sent]) == 1

    # The link goes down; a command sent at the centre meanwhile is dropped
    # there, not carried out when the link returns.
    link.cut()
    time.sleep(1)
    watcher.publish("site1/qm/m1/do/set", "0")
    time.sleep(1)
    link.restore()
    back = time.time()
    assert watcher.wait("site1/qm/m1/do", timeout=15, after=back + 0.5), site.read_log()
    time.sleep(2)
    assert bench.simctl(1, "get do") == "1", "a command from the outage was carried out"
    assert gateway.stop() == 0


def test_retained_command_at_the_centre_is_never_carried_out(tmp_path, started, bench):
    # Each reconnect of the bridge hands the central broker's retained
    # messages down again; the gateway must see them as retained every time.
    link, site, watcher, gateway = start_site(tmp_path, started, bench)
    watcher.client.publish("site1/qm/m1/do/set", "1", qos=1, retain=True).wait_for_publish(5)
    for _ in range(3):
        link.cut()
        time.sleep(0.5)
        link.restore()
        back = time.time()
        # The bridge is up again: readings reach the centre once more.
        assert watcher.wait("site1/qm/m1/do", timeout=15, after=back + 0.5), site.read_log()
        time.sleep(1)
        assert bench.simctl(1, "get do") == "0", "a retained command was carried out: " + gateway.read_log()
    refusals = [json.loads(p) for p in watcher.payloads("site1/qm/m1/result")]
    assert refusals and all(r["code"] == -1005 and "retain" in r["error"] for r in refusals), refusals
    watcher.client.publish("site1/qm/m1/do/set", "", qos=1, retain=True).wait_for_publish(5)
    assert gateway.stop() == 0

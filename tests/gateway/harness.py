"""Brokers, gateways, simulated modules and subscribers for the gateway's
bench tests. Everything runs inside the bench's namespaces: the brokers listen
on the bench host's own address (10.77.0.1) or on 127.0.0.1 of the bench host
namespace, and every process started here is ended here."""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import bench_modules  # noqa: E402  (the bench's module table, tests/support)

HOST_ADDRESS = "10.77.0.1"
GATEWAY = os.environ["QM_GATEWAY"]
DEVSIM = os.environ["QM_DEVSIM"]
SIMCTL = os.environ["QM_SIMCTL"]


def default_client_id():
    """The gateway's default client id: qm-gateway-<host name>, the name cut
    to what a topic level of ours may hold."""
    host = re.sub(r"[^A-Za-z0-9_-]", "-", socket.gethostname())
    return ("qm-gateway-" + host)[:64]


CLIENT_ID = default_client_id()
GATEWAY_STATUS = "qm/gateway/%s/status" % CLIENT_ID
GATEWAY_INFO = "qm/gateway/%s/info" % CLIENT_ID


def wait_until(predicate, timeout, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def port_open(address, port):
    try:
        with socket.create_connection((address, port), timeout=0.2):
            return True
    except OSError:
        return False


class Bench:
    """The simulated modules of the bench this test runs on."""

    def __init__(self):
        self.name = os.environ["QM_BENCH_NAME"]
        self.state = os.environ["QM_BENCH_STATE"]
        self.count = int(os.environ["QM_BENCH_MODULES"])

    def mac(self, k):
        return bench_modules.mac(k)

    def ip(self, k):
        return bench_modules.ip(k)

    def control(self, k):
        return os.path.join(self.state, "%s-m%d.ctl" % (self.name, k))

    def simctl(self, k, *words):
        out = subprocess.run([SIMCTL, self.control(k), " ".join(words)], capture_output=True, text=True, timeout=10)
        assert out.returncode == 0, "qm-simctl %s: %s %s" % (" ".join(words), out.stdout, out.stderr)
        return out.stdout.strip()

    def requests(self, k, channel):
        return [line for line in self.simctl(k, "get requests", channel).splitlines() if line]

    def stop_module(self, k):
        pid_file = os.path.join(self.state, "%s-m%d.pid" % (self.name, k))
        with open(pid_file) as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGTERM)
        assert wait_until(lambda: not os.path.exists(pid_file), 5), "simulator of module %d did not stop" % k

    def start_module(self, k):
        """Starts module k's simulator again, as scripts/netbench.sh does."""
        ns = "%s-m%d" % (self.name, k)
        base = os.path.join(self.state, ns)
        with open(base + ".out", "ab") as out:
            subprocess.Popen(["ip", "netns", "exec", ns, DEVSIM, "--interface", "eth0", "--mac", self.mac(k),
                              "--control", base + ".ctl", "--log", base + ".log", "--pid-file", base + ".pid"],
                             stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True)
        assert wait_until(lambda: os.path.exists(base + ".pid"), 10), "simulator of module %d did not start" % k


class Broker:
    """A mosquitto broker of this test, configured in `folder`."""

    def __init__(self, folder, name="broker", address=HOST_ADDRESS, port=18830, users=None, tls=None,
                 extra=""):
        self.folder, self.address, self.port = folder, address, port
        self.conf = os.path.join(folder, name + ".conf")
        self.log = os.path.join(folder, name + ".log")
        # "user root": the broker keeps the rights to read its files in the
        # test's private folder (it would switch to the user mosquitto).
        lines = ["per_listener_settings false", "persistence false", "log_dest stderr", "user root",
                 "listener %d %s" % (port, address)]
        if users:
            passwd = os.path.join(folder, name + ".passwd")
            for i, (user, password) in enumerate(users.items()):
                subprocess.run(["mosquitto_passwd", "-b"] + (["-c"] if i == 0 else []) + [passwd, user, password],
                               check=True, capture_output=True)
            lines += ["allow_anonymous false", "password_file " + passwd]
        else:
            lines.append("allow_anonymous true")
        if tls:
            lines += ["cafile " + tls.ca, "certfile " + tls.server_cert, "keyfile " + tls.server_key,
                      "require_certificate true"]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n" + extra)
        self.process = None

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL,
                                        stderr=open(self.log, "ab"))
        assert wait_until(lambda: port_open(self.address, self.port), 5), "broker did not start: " + self.read_log()
        return self

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


class Program:
    """A program run by a test (the gateway, a Node.js broker, Node-RED),
    its output in `folder`/`name`.log; ended by the `started` fixture through
    kill()."""

    def __init__(self, folder, name, argv, env=None):
        self.name = name
        self.argv = list(argv)
        self.env = dict(os.environ, **(env or {}))
        self.log = os.path.join(folder, name + ".log")
        self.process = None

    def start(self):
        self.process = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=open(self.log, "ab"),
                                        stderr=subprocess.STDOUT, env=self.env)
        return self

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout):
        """True once text is in the log; False at timeout or when the program ended."""
        return wait_until(lambda: text in self.read_log() or self.process.poll() is not None, timeout) and \
            text in self.read_log()

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Signals the program and waits for it; its exit status."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
                raise AssertionError("%s did not stop within %d s" % (self.name, timeout))
        return self.process.returncode if self.process else None

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)


class Tls:
    """A CA, a server certificate for the bench host's address, and a client
    certificate, made with openssl for this test only."""

    def __init__(self, folder, name="ca", server_names="IP:%s,IP:127.0.0.1" % HOST_ADDRESS):
        def run(*args):
            subprocess.run(["openssl"] + list(args), check=True, capture_output=True)

        def path(leaf):
            return os.path.join(folder, leaf)

        self.ca, ca_key = path(name + ".crt"), path(name + ".key")
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name + " test CA",
            "-keyout", ca_key, "-out", self.ca)
        self.server_cert, self.server_key = path(name + "-server.crt"), path(name + "-server.key")
        ext = path(name + "-server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=%s\n" % server_names)
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + HOST_ADDRESS, "-keyout", self.server_key,
            "-out", path(name + "-server.csr"))
        run("x509", "-req", "-in", path(name + "-server.csr"), "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "2", "-extfile", ext, "-out", self.server_cert)
        self.client_cert, self.client_key = path(name + "-client.crt"), path(name + "-client.key")
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=qm-gateway test client", "-keyout", self.client_key,
            "-out", path(name + "-client.csr"))
        run("x509", "-req", "-in", path(name + "-client.csr"), "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "2", "-out", self.client_cert)


# The /proc that the shipped unit gives the gateway (ProcSubset=pid,
# ProtectProc=invisible): only the process folders, no /proc/net.
UNIT_PROC_SANDBOX = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                     'mount -t proc -o subset=pid,hidepid=invisible proc /proc && exec "$@"', "sandbox"]


class Gateway(Program):
    """qm-gateway with a configuration written from a dict."""

    def __init__(self, folder, config, name="gateway", wrapper=()):
        self.folder = folder
        self.path = os.path.join(folder, name + ".yaml")
        with open(self.path, "w") as f:
            json.dump(config, f, indent=1)   # JSON is YAML
        # `wrapper`: a command line the gateway is started under.
        super().__init__(folder, name, list(wrapper) + [GATEWAY, self.path])

    def send_signal(self, sig):
        self.process.send_signal(sig)

    def peak_memory_kib(self):
        """VmHWM: the most resident memory the process has had."""
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM")


def gateway_config(broker, modules, **extra):
    config = {"broker": {"host": broker.address, "port": broker.port, "reconnect_delay_max": 1},
              "offline_after": 2, "modules": modules}
    config.update(extra)
    return config


class Subscriber:
    """A paho client that records every message with its arrival time."""

    def __init__(self, broker, topics=("#",), version=mqtt.MQTTv311, tls=None, user=None):
        self.messages = []
        self.lock = threading.Lock()
        self.client = mqtt.Client(client_id="test-sub-%d" % os.getpid() + str(time.monotonic_ns() % 100000),
                                  protocol=version)
        if user:
            self.client.username_pw_set(*user)
        if tls:
            self.client.tls_set(ca_certs=tls.ca, certfile=tls.client_cert, keyfile=tls.client_key)
        self.client.on_message = self._on_message
        self.connected = threading.Event()
        self.client.on_connect = lambda *args: self.connected.set()
        self.client.connect(broker.address, broker.port, 30)
        self.client.loop_start()
        assert self.connected.wait(5), "subscriber could not connect"
        for topic in topics:
            self.client.subscribe(topic, 1)
        time.sleep(0.2)

    def _on_message(self, client, userdata, message):
        with self.lock:
            self.messages.append((time.time(), message.topic, message.payload.decode("utf-8", "replace"),
                                  bool(message.retain), getattr(message, "properties", None)))

    def on(self, topic):
        with self.lock:
            return [m for m in self.messages if m[1] == topic]

    def payloads(self, topic):
        return [m[2] for m in self.on(topic)]

    def last_json(self, topic):
        got = self.payloads(topic)
        return json.loads(got[-1]) if got else None

    def wait(self, topic, predicate=lambda payload: True, timeout=5, after=0.0):
        """The first payload on topic that arrived after `after` (time.time())
        and satisfies predicate, waiting up to timeout s; None if none came."""
        def find():
            for arrived, t, payload, _, _ in list(self.on(topic)):
                if arrived >= after and predicate(payload):
                    return payload
            return None
        return wait_until(find, timeout)

    def publish(self, topic, payload, properties=None):
        info = self.client.publish(topic, payload, qos=1, properties=properties)
        info.wait_for_publish(5)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()

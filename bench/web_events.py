#!/usr/bin/python3
"""What the web page's event stream costs the gateway, and how soon a reading
reaches a page, on a bench network.

Run inside a bench (scripts/netbench.sh exec NAME ...). Every module of the
bench is polled for its analog inputs every INTERVAL_MS, published to a
mosquitto broker of the benchmark's own (a subscriber counts the readings
delivered) and served by the web face. In alternating windows the gateway
runs with no page and with PAGES pages connected to /events; per window:

  CPU per reading   the gateway's user + system CPU (/proc/PID/stat, all
                    threads) over the readings delivered to the subscriber
  latency           (one page) the time from a reading's read (its "time")
                    to the arrival of the event that carries it, p50 / p99
                    / max; the other pages read and drop what comes
  first load        the bytes of GET /, /app.js and /app.css, headers included

usage: web_events.py GATEWAY [--seconds N] [--rounds N] [--pages N] [--interval MS]
"""
import argparse
import datetime
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

HOST = "10.77.0.1"
BROKER_PORT = 18851
WEB_PORT = 18090
WARM_UP_S = 5


def module_ips():
    table = os.environ.get("QM_BENCH_MODULE_TABLE")
    count = int(os.environ.get("QM_BENCH_MODULES", "0"))
    if not table or count <= 0:
        sys.exit("run inside a bench: scripts/netbench.sh exec NAME " + sys.argv[0] + " ...")
    ips = {}
    with open(table) as file:
        for line in file:
            fields = line.split()
            if len(fields) == 3:
                ips[int(fields[0])] = fields[2]
    return [ips[k] for k in range(1, count + 1)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def get(path):
    with socket.create_connection(("127.0.0.1", WEB_PORT), timeout=5) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (path, WEB_PORT)).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data
            data += chunk


class Page(threading.Thread):
    """One page's event stream; with `measure`, the latency of every ai reading."""

    def __init__(self, measure, stop):
        super().__init__(daemon=True)
        self.measure, self.stop, self.latencies, self.bytes = measure, stop, [], 0

    def run(self):
        s = socket.create_connection(("127.0.0.1", WEB_PORT), timeout=5)
        s.sendall(("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % WEB_PORT).encode())
        raw, body, header_done = b"", b"", False
        while not self.stop.is_set():
            try:
                chunk = s.recv(262144)
            except socket.timeout:
                continue
            if not chunk:
                break
            self.bytes += len(chunk)
            if not self.measure:
                continue
            now = time.time()
            raw += chunk
            if not header_done:
                if b"\r\n\r\n" not in raw:
                    continue
                raw = raw.split(b"\r\n\r\n", 1)[1]
                header_done = True
            # The stream is chunked: SIZE CRLF DATA CRLF.
            while b"\r\n" in raw:
                size_text, rest = raw.split(b"\r\n", 1)
                size = int(size_text, 16)
                if len(rest) < size + 2:
                    break
                body += rest[:size]
                raw = rest[size + 2:]
            while b"\n\n" in body:
                event, body = body.split(b"\n\n", 1)
                if b"event: change" not in event:
                    continue
                modules = json.loads(event.split(b"data: ", 1)[1])["modules"]
                for m in modules:
                    ai = m["values"].get("ai")
                    if ai:
                        read = datetime.datetime.strptime(ai["time"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(
                            tzinfo=datetime.timezone.utc).timestamp()
                        self.latencies.append(now - read)
        s.close()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gateway")
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--pages", type=int, default=20)
    parser.add_argument("--interval", type=int, default=100)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="qm-web-bench-")
    ips = module_ips()
    with open(os.path.join(folder, "broker.conf"), "w") as f:
        f.write("listener %d %s\nallow_anonymous true\npersistence false\nuser root\n" % (BROKER_PORT, HOST))
    broker = subprocess.Popen(["mosquitto", "-c", os.path.join(folder, "broker.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    # The page on the bench host's loopback, without login.
    config = {"broker": {"host": HOST, "port": BROKER_PORT}, "web": {"listen": "127.0.0.1:%d" % WEB_PORT},
              "modules": [{"name": "m%d" % (i + 1), "ip": ip, "poll": {"ai": {"interval_ms": args.interval}}}
                          for i, ip in enumerate(ips)]}
    with open(os.path.join(folder, "gateway.yaml"), "w") as f:
        json.dump(config, f)
    readings = [0]
    client = mqtt.Client()
    client.on_message = lambda c, u, m: readings.__setitem__(0, readings[0] + 1)
    client.connect(HOST, BROKER_PORT)
    client.subscribe("qm/+/ai")
    client.loop_start()
    gateway = subprocess.Popen([args.gateway, "--log-level", "warning", os.path.join(folder, "gateway.yaml")],
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "gateway.log"), "w"))
    results = {"none": [], "pages": []}
    try:
        time.sleep(WARM_UP_S)
        load = [get(p) for p in ("/", "/app.js", "/app.css")]
        print("first load: %d bytes (%s)" % (sum(len(x) for x in load), ", ".join(str(len(x)) for x in load)))
        for r in range(args.rounds):
            for side in (("none", "pages") if r % 2 == 0 else ("pages", "none")):
                stop = threading.Event()
                pages = [Page(i == 0, stop) for i in range(args.pages if side == "pages" else 0)]
                for page in pages:
                    page.start()
                time.sleep(2)
                load0 = os.getloadavg()[0]
                cpu0, n0, t0 = cpu_seconds(gateway.pid), readings[0], time.time()
                for page in pages:
                    page.latencies.clear()
                time.sleep(args.seconds)
                cpu1, n1, t1 = cpu_seconds(gateway.pid), readings[0], time.time()
                stop.set()
                for page in pages:
                    page.join(5)
                per = (cpu1 - cpu0) / max(1, n1 - n0) * 1e6
                line = "round %d %-5s load %.2f  readings/s %.0f  CPU per reading %.1f us  CPU %.0f %%" % (
                    r + 1, side, load0, (n1 - n0) / (t1 - t0), per, (cpu1 - cpu0) / (t1 - t0) * 100)
                if pages:
                    lat = pages[0].latencies
                    line += "  latency p50 %.0f ms p99 %.0f ms max %.0f ms (%d readings)  %.1f MB/s per page" % (
                        percentile(lat, 0.5) * 1e3, percentile(lat, 0.99) * 1e3, max(lat or [0]) * 1e3, len(lat),
                        pages[1].bytes / (t1 - t0 + 2) / 1e6 if len(pages) > 1 else 0)
                    results["pages"].append((per, percentile(lat, 0.99)))
                else:
                    results["none"].append((per, None))
                print(line, flush=True)
        none = statistics.median(p for p, _ in results["none"])
        with_pages = statistics.median(p for p, _ in results["pages"])
        print("median CPU per reading: no page %.1f us, %d pages %.1f us: %+.1f %%; p99 latency, worst round: %.0f ms"
              % (none, args.pages, with_pages, (with_pages / none - 1) * 100,
                 max(p99 for _, p99 in results["pages"]) * 1e3))
    finally:
        gateway.terminate()
        gateway.wait(20)
        client.loop_stop()
        broker.terminate()
        broker.wait(5)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The gateway's Modbus face against a bare libmodbus server, in one run, on a
bench of simulated modules (run it through bench/modbus_face.sh, which brings
the bench up; everything here stays inside the bench's host namespace).

Both servers answer the same read (function 04, 8 input registers) to the
same libmodbus client (bench_modbus_load): the face from the latest readings
of a module it polls, the bare server from a static mapping. For 1, 4 and 16
clients as fast as answers come: requests per second, p50/p99 latency, and
the server's CPU per request (the face: its serving thread "qm-modbus"; the
bare server: its process). Then 16 clients each polling at 10 Hz: their p99,
and the CPU per MQTT reading of every gateway thread but qm-modbus, against
the same window without Modbus clients, in alternating rounds.

    modbus_face.py QM_GATEWAY BENCH_MODBUS_LOAD [--seconds S] [--rounds R]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import bench_modules  # noqa: E402

FACE_PORT, BARE_PORT, BROKER_PORT = 15020, 15021, 18833
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, thread_name=None, exclude=None):
    """User + system CPU of a process's threads (those named thread_name, or
    all but those named exclude)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if thread_name and name != thread_name or exclude and name == exclude:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        total += int(fields[11]) + int(fields[12])
    return total / TICK


def load(tool, port, unit, clients, seconds, rate):
    out = subprocess.run([tool, "load", "127.0.0.1", str(port), str(unit), str(clients), str(seconds), str(rate)],
                         capture_output=True, text=True, timeout=seconds + 30)
    words = out.stdout.split()
    result = dict(zip(words[0::2], (float(w) for w in words[1::2])))
    if out.returncode != 0 or not result:
        raise SystemExit("bench_modbus_load failed: %s %s" % (out.stdout, out.stderr))
    return result


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Readings:
    """Counts the MQTT readings the gateway publishes."""

    def __init__(self):
        self.count = 0
        self.lock = threading.Lock()
        self.client = mqtt.Client(client_id="modbus-bench-%d" % os.getpid())
        self.client.on_message = self._on_message
        self.client.connect("127.0.0.1", BROKER_PORT, 30)
        self.client.subscribe("qm/+/ai", 0)
        self.client.loop_start()

    def _on_message(self, *args):
        with self.lock:
            self.count += 1

    def value(self):
        with self.lock:
            return self.count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gateway")
    parser.add_argument("tool")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    modules = int(os.environ.get("QM_BENCH_MODULES", "1"))
    folder = tempfile.mkdtemp(prefix="qm-modbus-bench-")
    processes = []
    try:
        with open(os.path.join(folder, "broker.conf"), "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\nuser root\n" % BROKER_PORT)
        processes.append(subprocess.Popen(["mosquitto", "-c", os.path.join(folder, "broker.conf")],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        config = {"broker": {"host": "127.0.0.1", "port": BROKER_PORT},
                  "modbus": {"listen": "127.0.0.1:%d" % FACE_PORT, "max_connections": 64},
                  "modules": [{"name": "m%d" % k, "ip": bench_modules.ip(k),
                               "poll": {"ai": {"interval_ms": 100}}} for k in range(1, modules + 1)]}
        with open(os.path.join(folder, "gateway.yaml"), "w") as f:
            json.dump(config, f)
        gateway = subprocess.Popen([args.gateway, "--log-level", "warning", os.path.join(folder, "gateway.yaml")],
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "gateway.log"), "w"))
        processes.append(gateway)
        bare = subprocess.Popen([args.tool, "serve", str(BARE_PORT)])
        processes.append(bare)
        readings = Readings()
        time.sleep(3)
        assert readings.value() > 0, "no readings from the gateway"

        print("== %s, %d CPUs, %d modules polled at 10 Hz, load %s" %
              (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.cpu_count(), modules, loadavg()))
        print("clients  side  requests/s  p50_us  p99_us  server_cpu_us/request")
        for clients in (1, 4, 16):
            for rnd in range(args.rounds):
                sides = [("bare", bare.pid, None, BARE_PORT), ("face", gateway.pid, "qm-modbus", FACE_PORT)]
                for name, pid, thread, port in (sides if rnd % 2 == 0 else sides[::-1]):
                    before = cpu_seconds(pid, thread)
                    result = load(args.tool, port, 1, clients, args.seconds, 0)
                    used = cpu_seconds(pid, thread) - before
                    print("%7d  %4s  %10.0f  %6.0f  %6.0f  %8.1f" %
                          (clients, name, result["rps"], result["p50_us"], result["p99_us"],
                           used / result["requests"] * 1e6))
        print("16 clients at 10 Hz each on the face, against the same window without clients:")
        print("round  modbus  p99_us  mqtt_readings  mqtt_cpu_us/reading  load")
        for rnd in range(args.rounds * 2):
            polling = rnd % 2 == 1
            before_cpu, before_count = cpu_seconds(gateway.pid, exclude="qm-modbus"), readings.value()
            if polling:
                result = load(args.tool, FACE_PORT, 1, 16, args.seconds * 2, 10)
            else:
                time.sleep(args.seconds * 2)
            used = cpu_seconds(gateway.pid, exclude="qm-modbus") - before_cpu
            count = readings.value() - before_count
            print("%5d  %6s  %6s  %13d  %19.1f  %s" %
                  (rnd + 1, "16x10" if polling else "none", "%.0f" % result["p99_us"] if polling else "-",
                   count, used / max(count, 1) * 1e6, loadavg()))
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The gateway's cost per reading, against the bare loop, on a bench network.

Run inside a bench (scripts/netbench.sh exec NAME ...); bench/gateway_costs.sh
brings one up, runs this and takes it down again. Every module of the bench is
polled for ai and di every INTERVAL_MS, with a mosquitto broker on the bench
host's address and a subscriber counting what arrives. Each figure comes from
a run of its own, measured over a window after a warm-up, and is divided by
the readings of that window (the gateway: delivered to the subscriber; the
bare loop: made):

  instructions  user-space instructions of all threads (callgrind, its
                instrumentation switched on for the window only)
  syscalls      system calls of all threads (strace -f -c attached to every
                thread for the window)
  allocations   heap allocations of the whole process (the counting allocator
                preloaded, armed for the window)

usage: gateway_costs.py GATEWAY BARE_PROGRAM HEAP_PRELOAD [--seconds N] [--interval MS]
                        [--skip instructions,syscalls,allocations]
BARE_PROGRAM is bench_gateway_load (its --bare mode is the bare loop).
"""
import argparse
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

BROKER = "10.77.0.1"
PORT = 18841
WARM_UP_S = 5
# Under callgrind everything runs some 50 times slower: a longer warm-up.
CALLGRIND_WARM_UP_S = 15


# Where a reading's instructions go (inclusive: each with what it calls).
AREAS = [
    ("the library's calls", [":Qm_7608_AD_Get_MultiChannel ", ":Qm_IO_Get_Di "]),
    ("payload text (whole)", ["qmgw::ReadingPayload", "qmgw::WriteReadingPayload"]),
    ("  of which the time text", ["qmgw::WriteIsoTime"]),
    ("topic text", ["qmgw::Topics::Reading("]),
    ("hand-off: worker -> store (lock, wake-up)", ["Relay::Publish("]),
    ("  of which StateStore::Record", ["qmgw::StateStore::Record("]),
    ("session thread (batch, send, poll)", ["qmgw::MqttSession::ServeConnection()"]),
    ("  of which libmosquitto", ["mosquitto_loop_read", "mosquitto_loop_write",
                                 "mosquitto_loop_misc", "mosquitto_publish_v5"]),
]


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


class Subscriber:
    """Counts the readings (qm/+/ai, qm/+/di) that reach the broker's far side."""

    def __init__(self):
        self.count = 0
        self.lock = threading.Lock()
        self.client = mqtt.Client(client_id="gateway-costs-subscriber")
        self.client.on_message = self._on_message
        self.client.connect(BROKER, PORT, 60)
        self.client.subscribe([("qm/+/ai", 0), ("qm/+/di", 0)])
        self.client.loop_start()

    def _on_message(self, client, userdata, message):
        if not message.retain:
            with self.lock:
                self.count += 1

    def read(self):
        with self.lock:
            return self.count

    def stop(self):
        self.client.disconnect()
        self.client.loop_stop()


def end(process, timeout=10):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def threads_of(pid):
    try:
        return sorted(int(t) for t in os.listdir("/proc/%d/task" % pid))
    except OSError:
        return []


class Side:
    """One side started fresh for one figure: the gateway or the bare loop."""

    def __init__(self, bench, kind, wrapper=(), env=None, lifetime=0):
        self.bench = bench
        self.kind = kind
        log = open(os.path.join(bench.dir, "%s-%d.log" % (kind, bench.next_log())), "w")
        if kind == "gateway":
            argv = list(wrapper) + [bench.gateway, bench.config]
        else:
            self.counters = os.path.join(bench.dir, "bare-counters")
            with open(self.counters, "wb") as file:
                file.write(bytes(4096))
            argv = list(wrapper) + [bench.bare, "--bare", str(lifetime), str(len(bench.ips)),
                                    str(bench.interval), self.counters]
        self.process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                        env=dict(os.environ, **(env or {})))

    def readings(self):
        """Readings so far: delivered (gateway) or made (bare loop)."""
        if self.kind == "gateway":
            return self.bench.subscriber.read()
        with open(self.counters, "rb") as file:
            return struct.unpack("q", file.read(8))[0]

    def stop(self):
        end(self.process, 60)


class Bench:
    def __init__(self, args):
        self.gateway, self.bare, self.preload = args.gateway, args.bare, args.preload
        self.seconds, self.interval = args.seconds, args.interval
        self.ips = module_ips()
        self.dir = tempfile.mkdtemp(prefix="qm-gateway-costs-")
        self.logs = 0
        self.config = os.path.join(self.dir, "gateway.yaml")
        with open(self.config, "w") as file:
            file.write("broker: {host: %s, port: %d}\nmodules:\n" % (BROKER, PORT))
            for k, ip in enumerate(self.ips, 1):
                file.write("  - {name: m%d, ip: %s, poll: {ai: {interval_ms: %d}, "
                           "di: {interval_ms: %d}}}\n" % (k, ip, self.interval, self.interval))
        conf = os.path.join(self.dir, "mosquitto.conf")
        with open(conf, "w") as file:
            file.write("listener %d %s\nallow_anonymous true\npersistence false\n" % (PORT, BROKER))
        self.broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        self.subscriber = Subscriber()

    def next_log(self):
        self.logs += 1
        return self.logs

    def close(self):
        self.subscriber.stop()
        end(self.broker)

    def window(self, side, warm_up, start=None, stop=None):
        """Readings of side in a window after warm_up, with start/stop hooks."""
        time.sleep(warm_up)
        if side.process.poll() is not None:
            raise RuntimeError("%s ended during the warm-up" % side.kind)
        if start:
            start()
        before = side.readings()
        time.sleep(self.seconds)
        after = side.readings()
        if stop:
            stop()
        return after - before

    def instructions(self, kind):
        out = os.path.join(self.dir, "callgrind.%s.out" % kind)
        wrapper = ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                   "--callgrind-out-file=" + out]
        side = Side(self, kind, wrapper, lifetime=CALLGRIND_WARM_UP_S + self.seconds + 5)
        control = lambda switch: subprocess.run(
            ["callgrind_control", "-i", switch, str(side.process.pid)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        readings = self.window(side, CALLGRIND_WARM_UP_S, lambda: control("on"),
                               lambda: control("off"))
        side.stop()
        total, areas = 0, {}
        summary = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                  "--auto=no", out], capture_output=True, text=True).stdout
        for line in summary.splitlines():
            match = re.match(r"\s*([\d,]+)\s+(\([^)]*\)\s+)?(PROGRAM TOTALS|\S.*)$", line)
            if not match:
                continue
            value = int(match.group(1).replace(",", ""))
            if match.group(3) == "PROGRAM TOTALS":
                total = value
                continue
            # Sorted from the largest: the first line that names a function
            # has its whole cost (the lines of its parts inlined from other
            # files repeat some of it).
            for area, names in AREAS:
                for name in names:
                    if name in match.group(3) and (area, name) not in areas:
                        areas[(area, name)] = value
        top = []
        for area, names in AREAS:
            if any((area, name) in areas for name in names):
                top.append((sum(areas.get((area, name), 0) for name in names), area))
        return total, readings, top

    def syscalls(self, kind):
        side = Side(self, kind, lifetime=WARM_UP_S + self.seconds + 5)
        out = os.path.join(self.dir, "strace.%s.out" % kind)
        tracer = []

        def start():
            argv = ["strace", "-f", "-c", "-o", out]
            for tid in threads_of(side.process.pid):
                argv += ["-p", str(tid)]
            tracer.append(subprocess.Popen(argv, stderr=subprocess.DEVNULL))
            time.sleep(0.3)  # attached

        def stop():
            tracer[0].send_signal(signal.SIGINT)
            tracer[0].wait(30)

        readings = self.window(side, WARM_UP_S, start, stop)
        side.stop()
        calls, by_call = 0, []
        with open(out) as file:
            for line in file:
                fields = line.split()
                if len(fields) >= 5 and fields[-1] == "total":
                    calls = int(fields[3])
                elif len(fields) >= 5 and re.match(r"[\d.]+$", fields[0]) and fields[-1] != "total":
                    by_call.append((int(fields[3]), fields[-1]))
        return calls, readings, sorted(by_call, reverse=True)[:14]

    def allocations(self, kind):
        out = os.path.join(self.dir, "heap.%s.out" % kind)
        env = {"LD_PRELOAD": self.preload,
               "QM_HEAP_WINDOW": "%d %d %s" % (WARM_UP_S, self.seconds, out)}
        side = Side(self, kind, env=env, lifetime=WARM_UP_S + self.seconds + 5)
        readings = self.window(side, WARM_UP_S)
        time.sleep(0.5)  # the counter's own window ends a little later
        side.stop()
        with open(out) as file:
            allocations = int(file.read().split()[0])
        return allocations, readings


def per(value, readings):
    return value / readings if readings else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("gateway")
    parser.add_argument("bare")
    parser.add_argument("preload")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--interval", type=int, default=100)
    parser.add_argument("--skip", default="")
    args = parser.parse_args()
    args.seconds = max(2, min(args.seconds, 120))
    skip = set(filter(None, args.skip.split(",")))
    bench = Bench(args)
    print("%d modules, ai and di every %d ms, %d s windows; load average %s" %
          (len(bench.ips), args.interval, args.seconds, open("/proc/loadavg").read().split()[0]))
    worked = True
    try:
        if "instructions" not in skip:
            for kind in ("gateway", "bare"):
                total, readings, top = bench.instructions(kind)
                worked &= readings > 0
                print("%-8s instructions per reading: %8.0f  (%d over %d readings)" %
                      (kind, per(total, readings), total, readings))
                for value, area in top:
                    print("           %8.0f  %s" % (per(value, readings), area))
                sys.stdout.flush()
        if "syscalls" not in skip:
            for kind in ("gateway", "bare"):
                calls, readings, top = bench.syscalls(kind)
                worked &= readings > 0
                print("%-8s system calls per reading: %6.2f  (%d over %d readings): %s" %
                      (kind, per(calls, readings), calls, readings,
                       ", ".join("%s %.2f" % (name, per(n, readings)) for n, name in top)))
                sys.stdout.flush()
        if "allocations" not in skip:
            for kind in ("gateway", "bare"):
                allocations, readings = bench.allocations(kind)
                worked &= readings > 0
                print("%-8s heap allocations per reading: %6.2f  (%d over %d readings)" %
                      (kind, per(allocations, readings), allocations, readings))
                sys.stdout.flush()
    finally:
        bench.close()
        print("load average at the end %s" % open("/proc/loadavg").read().split()[0])
    return 0 if worked else 1


if __name__ == "__main__":
    sys.exit(main())

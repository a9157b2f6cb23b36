#!/usr/bin/python3
"""qm-gateway's stop and its memory under huge commands, on a bench network
(bench/README.md, "qm-gateway: stop time and memory").

  scripts/netbench.sh up NAME 64 --devsim build/sim/qm-devsim
  scripts/netbench.sh exec NAME bench/gateway_stop_memory.py build/gateway/qm-gateway build/sim
  scripts/netbench.sh down NAME

1. Stop time: every module of the bench configured (ai and di every 100 ms),
   every module made silent (each poll then waits the library's reply
   timeout), then SIGTERM: the time until the gateway has exited.
2. Memory: one module, MQTT 5; 20 commands of 100 MiB each published to its
   do/set topic, then a small one that must be answered; the gateway's peak
   resident memory (VmHWM) against its resident memory before.
Each runs ROUNDS times (default 3); min, median and max are printed.
PARTS (environment) picks "stop", "memory" or both (default)."""

import json
import os
import signal
import statistics
import sys
import tempfile
import time

if len(sys.argv) < 3:
    sys.exit(__doc__)
os.environ["QM_GATEWAY"] = os.path.abspath(sys.argv[1])
os.environ["QM_DEVSIM"] = os.path.abspath(os.path.join(sys.argv[2], "qm-devsim"))
os.environ["QM_SIMCTL"] = os.path.abspath(os.path.join(sys.argv[2], "qm-simctl"))
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gateway"))

import paho.mqtt.client as mqtt  # noqa: E402

from harness import Bench, Broker, Gateway, Subscriber, gateway_config  # noqa: E402


def vm(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise RuntimeError("no " + key)


def stop_time(folder, bench):
    broker = Broker(folder, name="stop", port=18890).start()
    modules = [{"name": "m%d" % k, "ip": bench.ip(k),
                "poll": {"ai": {"interval_ms": 100}, "di": {"interval_ms": 100}}}
               for k in range(1, bench.count + 1)]
    gateway = Gateway(folder, gateway_config(broker, modules), name="stop").start()
    try:
        if not gateway.wait_log("connected to broker", 10):
            raise RuntimeError(gateway.read_log())
        time.sleep(1)
        for k in range(1, bench.count + 1):
            bench.simctl(k, "fault command silent")
        time.sleep(3)       # every module is in a poll that waits out the reply timeout
        start = time.monotonic()
        gateway.process.send_signal(signal.SIGTERM)
        gateway.process.wait(600)
        return time.monotonic() - start
    finally:
        if gateway.process.poll() is None:
            gateway.process.kill()
        for k in range(1, bench.count + 1):
            bench.simctl(k, "fault clear")
        broker.kill()


def memory_growth(folder, bench):
    broker = Broker(folder, name="memory", port=18891).start()
    config = gateway_config(broker, [{"name": "m1", "ip": bench.ip(1), "poll": {"do": {"interval_ms": 1000}}}])
    config["broker"]["mqtt_version"] = "5"
    gateway = Gateway(folder, config, name="memory").start()
    sub = None
    try:
        if not gateway.wait_log("connected to broker", 10):
            raise RuntimeError(gateway.read_log())
        sub = Subscriber(broker, ["qm/m1/result"], version=mqtt.MQTTv5)
        time.sleep(1)
        idle = vm(gateway.process.pid, "VmRSS")
        big = b"1" * (100 * 1024 * 1024)
        for _ in range(20):
            sub.client.publish("qm/m1/do/set", big, qos=1).wait_for_publish(120)
        del big
        sent = time.time()
        sub.publish("qm/m1/do/set", "0")
        if not sub.wait("qm/m1/result", lambda p: json.loads(p)["code"] == 0, timeout=30, after=sent):
            print("  (no answer to the small command after the big ones)")
        return idle, vm(gateway.process.pid, "VmHWM")
    finally:
        if sub:
            sub.close()
        gateway.stop()
        broker.kill()


def figures(values):
    return "min %.2f, median %.2f, max %.2f" % (min(values), statistics.median(values), max(values))


def main():
    bench = Bench()
    print("gateway %s, %d modules, load average %s" % (sys.argv[1], bench.count,
                                                        open("/proc/loadavg").read().split()[:3]))
    parts = os.environ.get("PARTS", "stop,memory").split(",")
    with tempfile.TemporaryDirectory() as folder:
        if "stop" in parts:
            stops = [stop_time(folder, bench) for _ in range(ROUNDS)]
            print("stop with %d silent modules, s: %s" % (bench.count, figures(stops)))
        grown = []
        for _ in range(ROUNDS if "memory" in parts else 0):
            idle, peak = memory_growth(folder, bench)
            grown.append((peak - idle) / 1024)
            print("  idle RSS %d KiB, peak %d KiB" % (idle, peak))
        if grown:
            print("peak RSS above idle after 20 commands of 100 MiB, MiB: %s" % figures(grown))
    print("load average %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()

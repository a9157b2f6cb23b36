"""Watching a signal: the analog inputs read at a fixed interval for a while.

::

    with qmnio.Library() as nio:
        samples = qmnio.sample_analog_inputs(nio, "10.77.0.11", interval=0.1, duration=5)
    for t, values in zip(samples.times, samples.values):
        print(f"{t:6.2f}", values)
"""

from __future__ import annotations

import math
import time
import threading
from typing import TYPE_CHECKING, Callable, Dict, List, NamedTuple, Sequence, Union

from .errors import ArgumentError, QmNioError
from .library import _BAD_ARGUMENT, host_text_problem

if TYPE_CHECKING:
    from .library import Library

#: The most samples one call takes, so that a typo cannot start an endless run.
MAX_SAMPLES = 100_000
#: The most modules sample_modules reads at once (one thread each).
MAX_MODULES = 256


class Samples(NamedTuple):
    """Timestamps and the values read at each of them."""

    started: float  # wall-clock time of the first read (time.time())
    times: List[float]  # seconds from the first read to the start of each read
    values: List[List[int]]  # channels 1..n of each read


def _slot_count(interval: float, duration: float) -> int:
    """The number of reads a schedule asks for; ValueError for a schedule that cannot run."""
    if not 0 < interval < math.inf:
        raise ValueError(f"interval: must be above 0 seconds and finite, not {interval}")
    if not 0 <= duration < math.inf:
        raise ValueError(f"duration: must be 0 or more seconds and finite, not {duration}")
    # A tiny interval makes the quotient infinite; that is too many samples too.
    quotient = duration / interval
    if not quotient < MAX_SAMPLES:
        raise ValueError(f"more than {MAX_SAMPLES} samples asked for (raise interval or lower duration)")
    slots = int(quotient + 1e-9) + 1
    if slots > MAX_SAMPLES:
        raise ValueError(f"{slots} samples asked for; at most {MAX_SAMPLES} (raise interval or lower duration)")
    return slots


def sample_analog_inputs(library: "Library", host: str, interval: float, duration: float,
                         channels: int = 8, *, clock: Callable[[], float] = time.monotonic,
                         sleep: Callable[[float], None] = time.sleep) -> Samples:
    """Reads channels 1..channels every interval seconds for duration seconds.

    Reads start at 0, interval, 2*interval, ... up to duration (both ends
    included), measured from the first read. A read that starts late (the
    previous one took longer than the interval) is taken at once, and slots
    that have passed meanwhile are skipped rather than read in a burst. Each
    read is one Qm_7608_AD_Get_MultiChannel call; a failure raises its
    exception and ends the run.
    """
    slots = _slot_count(interval, duration)
    started = time.time()
    first = clock()
    times: List[float] = []
    values: List[List[int]] = []
    slot = 0
    while slot < slots:
        now = clock()
        due = first + slot * interval
        if now < due:
            sleep(due - now)
            now = clock()
        times.append(now - first)
        values.append(library.read_ai_channels(host, channels))
        # The next slot that has not begun yet.
        slot = max(slot + 1, math.ceil((clock() - first) / interval - 1e-9))
    return Samples(started, times, values)


def sample_modules(library: "Library", hosts: Sequence[str], interval: float, duration: float,
                   channels: int = 8) -> Dict[str, Union[Samples, QmNioError]]:
    """sample_analog_inputs for several modules at once, one thread each.

    Each module keeps its own schedule, so a module that does not answer
    delays only its own reads. Every host is checked before any thread
    starts: one that is no text, or that the library would refuse, raises
    ArgumentError naming it, and nothing is read. Returns, per host, its
    Samples, or the exception that ended its run (the others go on).

    Time: duration bounds when the last read starts, not when the call
    returns. The call returns when the slowest module's run has ended, and
    each read is one library call, which waits up to the reply timeout (5 s)
    for each piece of the reply: a module that answers slowly, a byte at a
    time, holds its run for as long as its reads take (duration=2 took 19 s
    with a module sending a byte every 300 ms), and a silent one ends its run
    after one reply timeout with DeviceTimeoutError. Callers that need a
    deadline run the sampling where they can abandon it::

        with qmnio.Library() as nio:
            runs = qmnio.sample_modules(nio, ["10.77.0.11", "10.77.0.12"], interval=0.5, duration=10)
        for host, run in runs.items():
            print(host, run if isinstance(run, qmnio.QmNioError) else run.values[-1])
    """
    hosts = list(hosts)
    if not hosts or len(hosts) > MAX_MODULES or len(set(map(repr, hosts))) != len(hosts):
        raise ValueError(f"hosts: must be 1 to {MAX_MODULES} different addresses, not {hosts!r}")
    for host in hosts:
        problem = host_text_problem(host) if isinstance(host, str) else f"host: {host!r} is not text"
        if problem:
            raise ArgumentError(_BAD_ARGUMENT, "sample_modules", problem)
    _slot_count(interval, duration)  # a bad schedule is refused before any thread starts
    results: Dict[str, Union[Samples, QmNioError]] = {}

    def run(host: str) -> None:
        try:
            results[host] = sample_analog_inputs(library, host, interval, duration, channels)
        except QmNioError as error:
            results[host] = error

    threads = [threading.Thread(target=run, args=(host,), name=f"qmnio sampling {host}") for host in hosts]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return {host: results[host] for host in hosts}

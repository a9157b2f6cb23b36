"""The modules of the bench a test runs on (scripts/netbench.sh exec): module
K's hardware address and IPv4 address, read from the table the bench script
wrote ("K MAC IP" per line, its path in QM_BENCH_MODULE_TABLE). The script
alone decides the mapping; nothing here computes an address from K."""

import os

_table = None


def read_table(path):
    """[(mac, ip), ...] of the table at `path`, module 1 first."""
    entries = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) != 3 or words[0] != str(len(entries) + 1):
                raise ValueError("bench module table %s: bad line %r" % (path, line))
            entries.append((words[1], words[2]))
    return entries


def _current():
    global _table
    if _table is None:
        path = os.environ.get("QM_BENCH_MODULE_TABLE")
        if not path:
            raise RuntimeError("QM_BENCH_MODULE_TABLE is not set: run through scripts/netbench.sh exec")
        _table = read_table(path)
    return _table


def _entry(k):
    table = _current()
    if not 1 <= k <= len(table):
        raise IndexError("module %d is not on the bench (%d modules)" % (k, len(table)))
    return table[k - 1]


def mac(k, separator="-"):
    """Module k's hardware address, "02-11-22-33-44-01" (upper case)."""
    return _entry(k)[0].replace("-", separator)


def ip(k):
    """The address module k starts at, "10.77.0.11"."""
    return _entry(k)[1]


def count():
    return len(_current())

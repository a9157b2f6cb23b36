import pytest

import harness


@pytest.fixture
def bench():
    """The bench, its modules' values and faults back at their defaults (a
    bench may be shared by the tests of one run)."""
    bench = harness.Bench()
    for k in range(1, bench.count + 1):
        bench.simctl(k, "reset")
    return bench


@pytest.fixture
def started():
    """Collects brokers, gateways and subscribers; ends them all after the test."""
    things = []
    yield things
    for thing in reversed(things):
        for end in ("close", "kill"):
            if hasattr(thing, end):
                try:
                    getattr(thing, end)()
                except Exception:
                    pass

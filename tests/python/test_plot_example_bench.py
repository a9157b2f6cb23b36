"""The plot example, headless, against one simulated module."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import Bench

EXAMPLE = Path(os.environ.get("QMNIO_EXAMPLES", Path(__file__).resolve().parents[2] / "python/examples")) / "plot_analog_inputs.py"


def run_example(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(EXAMPLE), Bench.host(1), "--interval", "0.1", "--duration", "0.5", *args],
                          capture_output=True, text=True, timeout=60, env={**os.environ, "MPLBACKEND": "Agg"})


def test_writes_a_png_of_the_samples(bench: Bench, tmp_path: Path) -> None:
    pytest.importorskip("matplotlib")
    picture = tmp_path / "signal.png"
    result = run_example("--out", str(picture))
    assert result.returncode == 0, result.stderr
    assert "6 samples of 10.77.0.11 plotted to" in result.stdout
    data = picture.read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 1000


def test_csv_gives_one_row_per_sample(bench: Bench) -> None:
    bench.control(1).set("ai 2", "FFFFEC")
    result = run_example("--csv", "--channels", "1", "2")
    assert result.returncode == 0, result.stderr
    rows = result.stdout.splitlines()
    assert rows[0] == "time_s,AI1,AI2"
    assert len(rows) == 7 and all(row.endswith(",1,-2") for row in rows[1:])


@pytest.mark.parametrize("out", ["no-such-folder/signal.png", "."], ids=["missing-folder", "a-folder"])
def test_an_unwritable_out_is_refused_before_sampling(bench: Bench, tmp_path: Path, out: str) -> None:
    result = subprocess.run([sys.executable, str(EXAMPLE), Bench.host(1), "--interval", "0.1", "--duration", "0.5",
                             "--out", str(tmp_path / out)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 2
    assert "nothing was read" in result.stderr
    assert bench.control(1).get("connections command") == "0"
    assert list(tmp_path.iterdir()) == []

#!/usr/bin/env python3
"""Reads the analog inputs of a device for a while and plots them to a PNG.

    python3 plot_analog_inputs.py 10.77.0.11 --interval 0.1 --duration 10 --out signal.png

Needs the qmnio package and the Qm_Nio library; the picture needs matplotlib
(Debian: python3-matplotlib). Without matplotlib the samples are printed as
CSV instead (also with --csv). Runs without a display: the PNG is written
with matplotlib's file-only backend.
"""

from __future__ import annotations

import argparse
import csv
import sys
from pathlib import Path
from typing import List, Optional

import qmnio


def write_png(samples: qmnio.Samples, host: str, channels: List[int], path: str) -> bool:
    """Plots the chosen channels over time into path; False without matplotlib."""
    try:
        import matplotlib

        matplotlib.use("Agg")  # a file, never a window
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    figure, axes = plt.subplots(figsize=(8, 4.5), dpi=100)
    for channel in channels:
        axes.plot(samples.times, [row[channel - 1] for row in samples.values],
                  marker=".", linewidth=1, label=f"AI{channel}")
    axes.set_xlabel("time since the first read (s)")
    axes.set_ylabel("value")
    axes.set_title(f"analog inputs of {host}")
    axes.grid(True, alpha=0.3)
    axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0))  # beside the plot, never over it
    figure.tight_layout()
    figure.savefig(path)
    plt.close(figure)
    return True


def write_csv(samples: qmnio.Samples, channels: List[int]) -> None:
    out = csv.writer(sys.stdout)
    out.writerow(["time_s"] + [f"AI{c}" for c in channels])
    for when, row in zip(samples.times, samples.values):
        out.writerow([f"{when:.3f}"] + [row[c - 1] for c in channels])


def check_writable(path: str) -> Optional[str]:
    """Why path cannot be written, or None. Checked before sampling, so that
    a wrong path does not cost the whole run; nothing is left behind."""
    target = Path(path)
    if target.is_dir():
        return f"--out {path}: is a folder"
    existed = target.exists()
    try:
        with open(target, "ab"):
            pass
    except OSError as error:
        return f"--out {path}: cannot be written ({error.strerror})"
    if not existed:
        target.unlink()
    return None


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Plot a device's analog inputs to a PNG.")
    parser.add_argument("host", help="device address, e.g. 10.77.0.11")
    parser.add_argument("--interval", type=float, default=0.1, help="seconds between reads (default 0.1)")
    parser.add_argument("--duration", type=float, default=10.0, help="seconds to read (default 10)")
    parser.add_argument("--channels", type=int, nargs="+", default=list(range(1, 9)),
                        choices=range(1, 9), metavar="N", help="channels to plot (default 1-8)")
    parser.add_argument("--out", default="analog_inputs.png", help="PNG file to write")
    parser.add_argument("--csv", action="store_true", help="print CSV instead of plotting")
    parser.add_argument("--library", help="path of the Qm_Nio library")
    args = parser.parse_args(argv)
    if not args.csv:
        problem = check_writable(args.out)
        if problem:
            print(f"plot_analog_inputs: {problem}; nothing was read", file=sys.stderr)
            return 2

    try:
        with qmnio.Library(args.library) as nio:
            samples = qmnio.sample_analog_inputs(nio, args.host, args.interval, args.duration,
                                                 channels=max(args.channels))
    except (qmnio.QmNioError, qmnio.LibraryLoadError, ValueError) as error:
        print(f"plot_analog_inputs: {error}", file=sys.stderr)
        return 1
    if not args.csv and write_png(samples, args.host, args.channels, args.out):
        print(f"{len(samples.times)} samples of {args.host} plotted to {args.out}")
        return 0
    if not args.csv:
        print("plot_analog_inputs: matplotlib is not installed; the samples follow as CSV", file=sys.stderr)
    write_csv(samples, args.channels)
    return 0


if __name__ == "__main__":
    sys.exit(main())

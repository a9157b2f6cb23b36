#!/usr/bin/python3
"""Checks that the register tables of docs/modbus.md are what
`qm-gateway --modbus-map` prints for the configuration they describe: one
module of each kind, writable. Every row of the map is in the document, and
every row of the document in the map.

    check_modbus_doc.py QM_GATEWAY DOCS_MODBUS_MD
"""
import csv
import io
import pathlib
import subprocess
import sys
import tempfile

CONFIG = """broker: {host: 127.0.0.1}
modbus: {writable: true}
modules:
  - {name: inputs, ip: 10.77.0.11, poll: {ai: {interval_ms: 1000}}}
  - {name: outputs, ip: 10.77.0.12, poll: {ao: {interval_ms: 1000}}}
  - {name: io, ip: 10.77.0.13, poll: {di: {interval_ms: 1000}, do: {interval_ms: 1000}}}
  - {name: pins, ip: 10.77.0.14, poll: {pins: {interval_ms: 1000}}}
"""
COLUMNS = ["table", "address", "count", "type", "kind", "channel", "name", "access"]


def map_rows(gateway):
    with tempfile.TemporaryDirectory() as folder:
        config = pathlib.Path(folder) / "gateway.yaml"
        config.write_text(CONFIG)
        out = subprocess.run([gateway, "--modbus-map", str(config)], check=True,
                             capture_output=True, text=True).stdout
    rows = set()
    for row in csv.DictReader(io.StringIO(out)):
        # The status block is shown once, for the first module.
        if row["kind"] == "status" and row["unit"] != "1":
            continue
        rows.add(tuple(row[c] for c in COLUMNS))
    return rows


def doc_rows(path):
    rows = set()
    for line in pathlib.Path(path).read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == len(COLUMNS) and cells[0] in (
                "coil", "discrete_input", "input_register", "holding_register"):
            rows.add(tuple(cells))
    return rows


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    printed, documented = map_rows(sys.argv[1]), doc_rows(sys.argv[2])
    problems = [f"in the map, not in the document: {r}" for r in sorted(printed - documented)]
    problems += [f"in the document, not in the map: {r}" for r in sorted(documented - printed)]
    for problem in problems:
        print(problem)
    print(f"{len(printed)} rows of the map, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

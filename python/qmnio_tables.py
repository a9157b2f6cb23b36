"""Generates qmnio/_tables.py from the library's own headers.

The result codes (nio/include/Qm_Nio_result_codes.h), the argument ranges
(nio/include/Qm_Nio_argument_ranges.h), the interface rule's constants
(nio/include/Qm_Nio_interface_rule.h), the discovery datagram layout
(nio/protocol/qm_discovery_datagram.h) and the rule for host texts
(nio/text/host_text_rule.h) are written once, in C; the Python package takes
its copy from them whenever it is built, so that the two can never drift
apart. qmnio_build.py runs this while building; by hand:

    python3 qmnio_tables.py OUTPUT.py [SOURCE_ROOT]
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

RESULT_CODES_HEADER = Path("nio/include/Qm_Nio_result_codes.h")
ARGUMENT_RANGES_HEADER = Path("nio/include/Qm_Nio_argument_ranges.h")
DATAGRAM_HEADER = Path("nio/protocol/qm_discovery_datagram.h")
INTERFACE_RULE_HEADER = Path("nio/include/Qm_Nio_interface_rule.h")
HOST_TEXT_HEADER = Path("nio/text/host_text_rule.h")
#: Every header the tables are generated from.
HEADERS = (RESULT_CODES_HEADER, ARGUMENT_RANGES_HEADER, DATAGRAM_HEADER, INTERFACE_RULE_HEADER,
           HOST_TEXT_HEADER)

# QM_NIO_RESULT_CODE(RC_NAME, -1008, "meaning")
_RESULT_CODE = re.compile(r'QM_NIO_RESULT_CODE\(\s*(RC_[A-Z0-9_]+)\s*,\s*(-?\d+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\)')
# QM_NIO_ARGUMENT_RANGE(AO_VALUE, -2048, 4095, "meaning")
_ARGUMENT_RANGE = re.compile(r'QM_NIO_ARGUMENT_RANGE\(\s*([A-Z0-9_]+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,')
# #define QM_DISCOVERY_NAME value
_DATAGRAM_DEFINE = re.compile(r"^#define\s+QM_DISCOVERY_([A-Z_]+)\s+(.+?)\s*$", re.MULTILINE)
# #define QM_HOST_TEXT_NAME value (a number or a "text")
_HOST_TEXT_DEFINE = re.compile(r'^#define\s+QM_HOST_TEXT_([A-Z_]+)\s+(\d+|"[^"\\]*")\s*$', re.MULTILINE)


def default_source_root() -> Path:
    """The project folder that holds this package's folder python/."""
    return Path(__file__).resolve().parent.parent


def parse_result_codes(text: str) -> list[tuple[int, str, str]]:
    """(value, name, meaning) of every entry, in the header's order."""
    entries = [(int(value), name, meaning.encode().decode("unicode_escape"))
               for name, value, meaning in _RESULT_CODE.findall(text)]
    if not entries:
        raise ValueError("no QM_NIO_RESULT_CODE entries found")
    names = [name for _, name, _ in entries]
    values = [value for value, _, _ in entries]
    if len(set(names)) != len(names) or len(set(values)) != len(values):
        raise ValueError("result code names and values must be unique")
    return entries


def parse_argument_ranges(text: str) -> dict[str, tuple[int, int]]:
    """name -> (low, high) of every entry, in the header's order."""
    entries = [(name, (int(low), int(high))) for name, low, high in _ARGUMENT_RANGE.findall(text)]
    if not entries:
        raise ValueError("no QM_NIO_ARGUMENT_RANGE entries found")
    ranges = dict(entries)
    if len(ranges) != len(entries):
        raise ValueError("argument range names must be unique")
    if any(low > high for low, high in ranges.values()):
        raise ValueError("an argument range ends below its start")
    return ranges


def parse_datagram_layout(text: str) -> dict[str, int | bytes]:
    """The QM_DISCOVERY_ values: numbers, and the query as bytes."""
    layout: dict[str, int | bytes] = {}
    for name, value in _DATAGRAM_DEFINE.findall(text):
        if name.endswith("_BYTES"):
            layout[name] = bytes(int(part, 0) for part in value.split(","))
        else:
            layout[name] = int(value, 0)
    needed = {"PORT", "QUERY_BYTES", "QUERY_LENGTH", "REPLY_LENGTH", "REPLY_MAC_OFFSET", "MAC_LENGTH"}
    missing = needed - layout.keys()
    if missing:
        raise ValueError("discovery layout lacks " + ", ".join(sorted(missing)))
    if len(layout["QUERY_BYTES"]) != layout["QUERY_LENGTH"]:  # type: ignore[arg-type]
        raise ValueError("the discovery query's bytes and length disagree")
    return layout


# #define QM_NIO_NAME value (a number or a quoted text)
_RULE_DEFINE = re.compile(r'^#define\s+QM_NIO_([A-Z_]+)\s+(\d+|"[^"]*")\s*$', re.MULTILINE)


def parse_interface_rule(text: str) -> dict[str, int | str]:
    """The QM_NIO_ constants of the interface rule: numbers and texts."""
    rule: dict[str, int | str] = {}
    for name, value in _RULE_DEFINE.findall(text):
        rule[name] = value[1:-1] if value.startswith('"') else int(value)
    needed = {"INTERFACE_VARIABLE", "MAX_INTERFACES", "INTERFACE_NAME_SIZE"}
    missing = needed - rule.keys()
    if missing:
        raise ValueError("interface rule lacks " + ", ".join(sorted(missing)))
    return rule


def parse_host_text_rule(text: str) -> dict[str, int | str]:
    """The QM_HOST_TEXT_ values: numbers, and the allowed characters as text."""
    rule: dict[str, int | str] = {name: value.strip('"') if value.startswith('"') else int(value)
                                  for name, value in _HOST_TEXT_DEFINE.findall(text)}
    needed = {"MAX_LENGTH", "CHARACTERS", "DOTTED_PARTS", "PART_MAX"}
    missing = needed - rule.keys()
    if missing:
        raise ValueError("host text rule lacks " + ", ".join(sorted(missing)))
    return rule


def render(source_root: Path) -> str:
    """The text of _tables.py for the headers under source_root."""
    codes = parse_result_codes((source_root / RESULT_CODES_HEADER).read_text(encoding="utf-8"))
    ranges = parse_argument_ranges((source_root / ARGUMENT_RANGES_HEADER).read_text(encoding="utf-8"))
    layout = parse_datagram_layout((source_root / DATAGRAM_HEADER).read_text(encoding="utf-8"))
    lines = [
        '"""Generated by qmnio_tables.py from the library\'s headers; do not edit."""',
        "",
        "# (value, name, meaning) of every result code, from " + RESULT_CODES_HEADER.as_posix(),
        "RESULT_CODES = (",
    ]
    lines += [f"    ({value}, {name!r}, {meaning!r})," for value, name, meaning in codes]
    lines += [")", "", "# name -> (low, high) of every argument range, from " + ARGUMENT_RANGES_HEADER.as_posix(),
              "ARGUMENT_RANGES = {"]
    lines += [f"    {name!r}: ({low}, {high})," for name, (low, high) in ranges.items()]
    lines += ["}", "", "# The discovery datagrams, from " + DATAGRAM_HEADER.as_posix()]
    lines += [f"DISCOVERY_{name} = {value!r}" for name, value in sorted(layout.items())]
    rule = parse_interface_rule((source_root / INTERFACE_RULE_HEADER).read_text(encoding="utf-8"))
    lines += ["", "# Which interface the library opens on, from " + INTERFACE_RULE_HEADER.as_posix()]
    lines += [f"{name} = {value!r}" for name, value in sorted(rule.items())]
    rule = parse_host_text_rule((source_root / HOST_TEXT_HEADER).read_text(encoding="utf-8"))
    lines += ["", "# The rule for host texts, from " + HOST_TEXT_HEADER.as_posix()]
    lines += [f"HOST_TEXT_{name} = {value!r}" for name, value in sorted(rule.items())]
    return "\n".join(lines) + "\n"


def write(output: Path, source_root: Path | None = None) -> None:
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(render(source_root or default_source_root()), encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    write(Path(sys.argv[1]), Path(sys.argv[2]) if len(sys.argv) == 3 else None)

"""python3 -m qmnio scan [--wait S] [--json] [--library PATH]: list the modules on the subnet.

Prints one line per module, "MAC  IP", sorted by IP address (with --json one
object per line). Exit status: 0 modules found, 3 none answered, 5 the
library could not open, 1 other failures, 2 usage errors.
"""

from __future__ import annotations

import argparse
import json
import sys
from typing import List, Optional

from . import _tables, scan as scanning
from ._loader import LibraryLoadError
from .errors import OpenError, QmNioError
from .library import Library

EXIT_COMMUNICATION, EXIT_NOT_FOUND, EXIT_OPEN_FAILED = 1, 3, 5


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m qmnio", description=__doc__.split("\n", 1)[0])
    commands = parser.add_subparsers(dest="command", required=True)
    scan = commands.add_parser("scan", help="list every module on this computer's subnet")
    scan.add_argument("--wait", type=float, default=2.0, help="seconds to collect replies (default 2)")
    scan.add_argument("--json", action="store_true", help="one JSON object per module")
    scan.add_argument("--library", help="path of the Qm_Nio library")
    args = parser.parse_args(argv)
    if not 0 < args.wait <= scanning.MAX_WAIT:
        parser.error(f"--wait must be above 0 and at most {scanning.MAX_WAIT:g}")

    def skipped(sender: str, length: int) -> None:
        print(f"qmnio: scan: skipped a {length}-byte datagram from {sender} "
              f"(a reply has {_tables.DISCOVERY_REPLY_LENGTH} bytes)", file=sys.stderr)

    try:
        library = Library(args.library)
        library.open()
        try:
            modules = scanning.scan_subnet(scanning.subnet_broadcast(), args.wait, skipped)
        finally:
            library.close()
    except OpenError as error:
        print(f"qmnio: scan: could not open the library: {error}", file=sys.stderr)
        return EXIT_OPEN_FAILED
    except (LibraryLoadError, QmNioError, scanning.ScanError) as error:
        print(f"qmnio: scan: {error}", file=sys.stderr)
        return EXIT_COMMUNICATION
    for module in modules:
        if args.json:
            print(json.dumps({"command": "scan", "ok": True, "mac": module.mac, "ip": module.ip}))
        else:
            print(f"{module.mac}  {module.ip}")
    if not modules:
        print(f"qmnio: scan: no module answered within {args.wait:g} s", file=sys.stderr)
        return EXIT_NOT_FOUND
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""python3 -m qmnio scan [--wait S] [--json] [--library PATH] [--interface NAME|ADDRESS]: list the modules on the subnet.

Prints what ``qmnio scan`` prints: one line per module, "MAC  IP", sorted by
IP address, with "  ! " and notes for addresses no module can have; with
--json one object for the whole scan. Exit status: 0 modules found, 3 none
answered, 5 the library could not open, 1 other failures, 2 usage errors.
"""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional

from . import scan as scanning
from ._loader import LibraryLoadError
from .errors import OpenError, QmNioError
from .library import Library

EXIT_COMMUNICATION, EXIT_NOT_FOUND, EXIT_OPEN_FAILED = 1, 3, 5


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m qmnio", description=__doc__.split("\n", 1)[0])
    commands = parser.add_subparsers(dest="command", required=True)
    scan = commands.add_parser("scan", help="list every module on this computer's subnet")
    scan.add_argument("--wait", type=float, default=2.0,
                      help=f"seconds to collect replies ({scanning.MIN_WAIT:g}-{scanning.MAX_WAIT:g}, default 2)")
    scan.add_argument("--json", action="store_true", help="the whole scan as one JSON object")
    scan.add_argument("--library", help="path of the Qm_Nio library")
    scan.add_argument("--interface", metavar="NAME|ADDRESS",
                      help="the modules' network interface, by name or IPv4 address (as QM_NIO_INTERFACE)")
    args = parser.parse_args(argv)
    try:
        scanning.check_wait(args.wait)
    except ValueError as error:
        parser.error(f"--{error}")
    if args.interface == "":
        parser.error("--interface: must name an interface or give its IPv4 address")

    try:
        library = Library(args.library, interface=args.interface)
        library.open()
        try:
            choice = args.interface if args.interface is not None else scanning.interface_choice()
            listing = scanning.listen(scanning.library_interface(choice=choice), args.wait)
        finally:
            library.close()
    except OpenError as error:
        print(f"qmnio: scan: could not open the library: {error}", file=sys.stderr)
        return EXIT_OPEN_FAILED
    except (LibraryLoadError, QmNioError, scanning.ScanError) as error:
        if args.json and isinstance(error, scanning.ScanError):
            print(scanning.scan_failure_json(str(error)))
        else:
            print(f"qmnio: scan: {error}", file=sys.stderr)
        return EXIT_COMMUNICATION
    if args.json:
        print(scanning.scan_json(listing, args.wait))
    else:
        for module in listing.modules():
            print(scanning.module_line(module))
        for note in scanning.scan_notes(listing, args.wait):
            print(note, file=sys.stderr)
    return 0 if len(listing) else EXIT_NOT_FOUND


if __name__ == "__main__":
    sys.exit(main())

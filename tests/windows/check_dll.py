#!/usr/bin/python3
"""Static checks of a built Qm_Nio.dll, for either architecture.

    check_dll.py --table nio/Qm_Nio.exports --arch x86_64|i686 --version 0.9.7.7 Qm_Nio.dll
    check_dll.py --table nio/Qm_Nio.exports --arch i686 --caller caller.exe

Checks the export table (exactly the names and ordinals 1-24 of the table,
nothing else, no forwarders), the imported DLLs (system DLLs only), the
machine type, the version record (the number given with --version, "0.97G",
description, names),
and that a load entry exists. With --caller it checks a program linked
against an import library: it imports each of the plain export names from
Qm_Nio.dll, and nothing else (never a decorated name). Exits 1 with a list of what differs.
"""
import argparse
import sys

import pefile

MACHINES = {"x86_64": 0x8664, "i686": 0x14C}
SYSTEM_DLLS = {"kernel32.dll", "ws2_32.dll", "msvcrt.dll"}
VERSION_STRINGS = {
    "FileVersion": "0.97G",
    "ProductVersion": "0.97G",
    "FileDescription": "Qm_Nio.dll",
    "ProductName": "Qm_Nio",
    "InternalName": "Qm_Nio",
}

def read_table(path):
    table = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if not line[:1].isdigit():
                continue
            ordinal, name, _ = line.split()
            table[int(ordinal)] = name
    return table


def check_exports(pe, table, problems):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        problems.append("no export table")
        return
    exports = pe.DIRECTORY_ENTRY_EXPORT
    found = {}
    for symbol in exports.symbols:
        name = symbol.name.decode("ascii") if symbol.name else None
        if symbol.forwarder:
            problems.append(f"ordinal {symbol.ordinal} is forwarded")
        if name is None:
            problems.append(f"ordinal {symbol.ordinal} has no name")
            continue
        found[symbol.ordinal] = name
    if exports.struct.Base != 1:
        problems.append(f"ordinal base is {exports.struct.Base}, not 1")
    if found != table:
        for ordinal in sorted(set(found) | set(table)):
            if found.get(ordinal) != table.get(ordinal):
                problems.append(f"ordinal {ordinal}: exported {found.get(ordinal)!r}, "
                                f"table says {table.get(ordinal)!r}")
    if len(exports.symbols) != len(table):
        problems.append(f"{len(exports.symbols)} exports, table lists {len(table)}")


def check_imports(pe, problems):
    imported = {entry.dll.decode("ascii").lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    for dll in sorted(imported - SYSTEM_DLLS):
        problems.append(f"imports {dll}, which is no system DLL")
    for needed in ("kernel32.dll", "ws2_32.dll"):
        if needed not in imported:
            problems.append(f"does not import {needed}")


def check_version(pe, version_number, problems):
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        problems.append("no version record")
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    for field in ("File", "Product"):
        ms = getattr(fixed, field + "VersionMS")
        ls = getattr(fixed, field + "VersionLS")
        number = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if number != version_number:
            problems.append(f"{field.lower()} version {number}, not {version_number}")
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            for key, value in table.entries.items():
                strings[key.decode()] = value.decode()
    for key, wanted in VERSION_STRINGS.items():
        if strings.get(key) != wanted:
            problems.append(f"version string {key} is {strings.get(key)!r}, not {wanted!r}")


def check_caller(pe, table, problems):
    names = set(table.values())
    imported = [entry for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                if entry.dll.decode("ascii").lower() == "qm_nio.dll"]
    if not imported:
        problems.append("the caller does not import from Qm_Nio.dll")
        return
    for entry in imported:
        for symbol in entry.imports:
            name = symbol.name.decode("ascii") if symbol.name else f"#{symbol.ordinal}"
            if name not in names:
                problems.append(f"the caller imports {name!r}, which Qm_Nio.dll does not export")
            names.discard(name)
    # The callers take the address of every export: all must be imported.
    for name in sorted(names):
        problems.append(f"the caller does not import {name!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--arch", required=True, choices=sorted(MACHINES))
    parser.add_argument("--version", help="the project's version, four numbers: 0.9.7.7")
    parser.add_argument("--caller", action="store_true",
                        help="the file is a program linked against the import library")
    parser.add_argument("file")
    args = parser.parse_args()

    table = read_table(args.table)
    problems = []
    if sorted(table) != list(range(1, 25)):
        problems.append(f"the export table has ordinals {sorted(table)}, not 1-24")
    pe = pefile.PE(args.file)
    if pe.FILE_HEADER.Machine != MACHINES[args.arch]:
        problems.append(f"machine 0x{pe.FILE_HEADER.Machine:x}, not {args.arch}")
    if args.caller:
        check_caller(pe, table, problems)
    else:
        if not pe.is_dll():
            problems.append("not a DLL")
        if pe.OPTIONAL_HEADER.AddressOfEntryPoint == 0:
            problems.append("no load entry")
        check_exports(pe, table, problems)
        check_imports(pe, problems)
        if not args.version or len(args.version.split(".")) != 4:
            parser.error("a DLL check needs --version with four numbers")
        check_version(pe, tuple(int(part) for part in args.version.split(".")), problems)
    for problem in problems:
        print(f"{args.file}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"{args.file}: {'caller imports' if args.caller else 'exports, imports and version'} as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())

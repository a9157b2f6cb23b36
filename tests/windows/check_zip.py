#!/usr/bin/python3
"""Checks that a release zip holds what a Windows user needs, laid out as
README.txt inside it describes:

    check_zip.py build-win64/Qm_Nio-0.9.7.7-win64.zip

The version and the architecture come from the file name. Everything lies
in one top folder of the zip's own name; the programs are stripped and of
the zip's architecture; their debug information is in the -debug.zip beside
it. Exits 1 with a list of what differs.
"""
import io
import re
import sys
import zipfile
from pathlib import Path

import pefile

MACHINES = {"win64": 0x8664, "win32": 0x14C}
PROGRAMS = ["bin/Qm_Nio.dll", "bin/Qm_AddrTool.exe"]


def expected_files(version):
    return set(PROGRAMS) | {
        "lib/Qm_Nio.lib", "lib/libQm_Nio.dll.a", "lib/Qm_Nio.def",
        "include/Qm_Nio.h", "include/Qm_Nio_result_codes.h",
        "vba/Qm_Nio.bas",
        f"python/qmnio-{version}-py3-none-any.whl",
        "LICENSE", "README.txt",
    }


def section_names(pe, data):
    """The section names, long ones (/4 and so on) read from the string table."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + 18 * header.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and header.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("ascii", "replace")
        names.append(name)
    return names


def check_program(name, data, arch, problems):
    pe = pefile.PE(data=data, fast_load=True)
    if pe.FILE_HEADER.Machine != MACHINES[arch]:
        problems.append(f"{name}: machine 0x{pe.FILE_HEADER.Machine:x}, not {arch}")
    # Stripped: no symbols (a string table for long section names may stay).
    if pe.FILE_HEADER.NumberOfSymbols:
        problems.append(f"{name}: carries {pe.FILE_HEADER.NumberOfSymbols} symbols (not stripped)")
    sections = section_names(pe, data)
    debug = [s for s in sections if s.startswith(".debug")]
    if debug:
        problems.append(f"{name}: carries debug sections {debug}")
    if ".gnu_debuglink" not in sections:
        problems.append(f"{name}: does not name its debug file (.gnu_debuglink)")


def check_debug_zip(path, problems):
    if not path.exists():
        problems.append(f"no debug zip {path.name} beside it")
        return
    with zipfile.ZipFile(path) as debug:
        names = set(debug.namelist())
        for program in PROGRAMS:
            wanted = Path(program).name + ".debug"
            if wanted not in names:
                problems.append(f"{path.name}: missing {wanted}")
            elif b".debug_info" not in debug.read(wanted):
                problems.append(f"{path.name}: {wanted} holds no debug information")


def main():
    if len(sys.argv) != 2:
        print("usage: check_zip.py Qm_Nio-VERSION-ARCH.zip", file=sys.stderr)
        return 2
    path = Path(sys.argv[1])
    match = re.fullmatch(r"Qm_Nio-([0-9.]+)-(win32|win64)\.zip", path.name)
    if not match:
        print(f"{path}: not named Qm_Nio-VERSION-win32.zip or -win64.zip", file=sys.stderr)
        return 1
    version, arch = match.groups()
    top = f"Qm_Nio-{version}-{arch}/"
    problems = []
    with zipfile.ZipFile(path) as archive:
        entries = [name for name in archive.namelist() if not name.endswith("/")]
        outside = [name for name in entries if not name.startswith(top)]
        for name in outside:
            problems.append(f"{name} lies outside the top folder {top}")
        files = {name[len(top):]: name for name in entries if name.startswith(top)}
        for name in sorted(expected_files(version) - set(files)):
            problems.append(f"missing {top}{name}")
        for name in sorted(set(files) - expected_files(version)):
            problems.append(f"unexpected {top}{name}")

        def read(name):
            return archive.read(files[name]) if name in files else None

        for program in PROGRAMS:
            if read(program):
                check_program(program, read(program), arch, problems)
        lib = read("lib/Qm_Nio.lib")
        if lib is not None and not lib.startswith(b"!<arch>\n"):
            problems.append("lib/Qm_Nio.lib is no library archive")
        readme = read("README.txt")
        if readme is not None:
            text = readme.decode("ascii", "replace")
            bits = "64" if arch == "win64" else "32"
            other = "win32" if arch == "win64" else "win64"
            for needed in (f"{bits}-bit Windows", f"Qm_Nio-{version}-{other}.zip", "Qm_Nio.lib",
                           "libQm_Nio.dll.a", "Qm_Nio.bas", "Run as", "administrator",
                           "bitness of Office"):
                if needed not in text.replace("\r\n", " ").replace("  ", " "):
                    problems.append(f"README.txt does not mention {needed!r}")
            if "\n" in readme.replace(b"\r\n", b"").decode("ascii", "replace"):
                problems.append("README.txt has lines without CR LF")
            if "@" in re.sub(r"[\w.-]+@[\w.-]+", "", text):
                problems.append("README.txt holds an unreplaced @VARIABLE@")
        licence = read("LICENSE")
        if licence is not None and (b"MIT License" not in licence
                                    or b"Copyright (c) 2026 The Qm_Nio authors" not in licence):
            problems.append("LICENSE is not the project's MIT licence")
        wheel = read(f"python/qmnio-{version}-py3-none-any.whl")
        if wheel is not None:
            with zipfile.ZipFile(io.BytesIO(wheel)) as package:
                names = package.namelist()
                metadata = [n for n in names if n.endswith(".dist-info/METADATA")]
                if "qmnio/__init__.py" not in names or "qmnio/_tables.py" not in names:
                    problems.append("the wheel lacks the qmnio package")
                if not metadata or b"License: MIT" not in package.read(metadata[0]):
                    problems.append("the wheel's metadata does not name the MIT licence")
    check_debug_zip(path.with_name(f"Qm_Nio-{version}-{arch}-debug.zip"), problems)

    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"{path}: complete, in {top}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

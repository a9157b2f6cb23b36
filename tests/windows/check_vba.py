#!/usr/bin/python3
"""Checks the VBA module against the public header:

    check_vba.py --header nio/include/Qm_Nio.h vba/Qm_Nio.bas

Both branches of the module (#If VBA7 with PtrSafe, #Else without) must
declare every export of the header exactly once, from Lib "Qm_Nio.dll", as a
Function returning Long, with the header's number of arguments, each passed
explicitly ByVal or ByRef (VBA's default is ByRef, which silently turns an
int into a pointer):
    char * (const or not)  ByVal As String   (VBA passes a pointer to text)
    short *                ByRef As Integer
    short                  ByVal As Integer
    int                    ByVal As Long
So a pointer is passed by reference exactly where the C type is one. The
module's example must open and close the library. Exits 1 with a list of
what differs.
"""
import argparse
import re
import sys

C_DECLARATION = re.compile(r"QM_NIO_API\s+int\s+QM_NIO_CALL\s+(\w+)\s*\(([^)]*)\)\s*;")
VBA_DECLARE = re.compile(
    r'^(?:Public\s+|Private\s+)?Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]*)"'
    r'(?:\s+Alias\s+"([^"]*)")?\s*\((.*)\)\s*(?:As\s+(\w+))?$', re.IGNORECASE)
VBA_PARAMETER = re.compile(r"^(?:(ByVal|ByRef)\s+)?(\w+)(\(\))?\s+As\s+(\w+)$", re.IGNORECASE)


def expected_vba(c_parameter):
    """(passing, type) that VBA must use for one C parameter."""
    text = c_parameter.replace("const", " ")
    pointer = "*" in text
    base = text.replace("*", " ").split()[0]
    if base == "char" and pointer:
        return ("ByVal", "String")
    if base == "short":
        return ("ByRef" if pointer else "ByVal", "Integer")
    if base == "int" and not pointer:
        return ("ByVal", "Long")
    raise ValueError(f"no VBA form known for the C parameter {c_parameter!r}")


def read_header(path):
    with open(path, encoding="utf-8") as header:
        text = header.read()
    exports = {}
    for name, parameters in C_DECLARATION.findall(text):
        parameters = [p.strip() for p in parameters.split(",")]
        if parameters == ["void"]:
            parameters = []
        exports[name] = [expected_vba(p) for p in parameters]
    return exports


def logical_lines(path):
    """The module's lines with continuations (" _") joined and comments dropped."""
    with open(path, encoding="ascii") as module:
        raw = module.read().split("\n")
    lines = []
    pending = ""
    for line in raw:
        line = line.rstrip("\r")
        if not pending and line.lstrip().startswith("'"):
            continue
        if line.endswith(" _"):
            pending += line[:-2] + " "
            continue
        lines.append((pending + line).strip())
        pending = ""
    return lines


def read_module(path, problems):
    """{branch: {name: declaration}} for the branches "VBA7" and "VBA6"."""
    branches = {"VBA7": {}, "VBA6": {}}
    branch = None
    for line in logical_lines(path):
        key = line.lower()
        if re.match(r"#if\s+vba7\s+then$", key):
            branch = "VBA7"
            continue
        if key == "#else":
            branch = "VBA6"
            continue
        if key == "#end if":
            branch = None
            continue
        if not re.search(r"\bdeclare\b", key) or key.startswith(("dim ", "'")):
            continue
        match = VBA_DECLARE.match(line)
        if not match:
            problems.append(f"cannot read the declaration: {line}")
            continue
        if branch is None:
            problems.append(f"declaration outside #If VBA7 / #Else: {line}")
            continue
        name = match.group(3)
        if name in branches[branch]:
            problems.append(f"{branch}: {name} is declared twice")
        branches[branch][name] = match
    return branches


def check_declaration(branch, name, match, parameters, problems):
    ptrsafe, kind, _, library, alias, arguments, result = match.groups()
    where = f"{branch} {name}"
    if (ptrsafe is not None) != (branch == "VBA7"):
        problems.append(f"{where}: PtrSafe belongs to the VBA7 branch only")
    if kind.lower() != "function" or (result or "").lower() != "long":
        problems.append(f"{where}: must be a Function returning Long")
    if library.lower() != "qm_nio.dll":
        problems.append(f'{where}: Lib "{library}", not "Qm_Nio.dll"')
    if alias is not None and alias != name:
        problems.append(f'{where}: Alias "{alias}" names another export')
    given = [a.strip() for a in arguments.split(",")] if arguments.strip() else []
    if len(given) != len(parameters):
        problems.append(f"{where}: {len(given)} arguments, the header has {len(parameters)}")
        return
    for position, (argument, (passing, vba_type)) in enumerate(zip(given, parameters), 1):
        parsed = VBA_PARAMETER.match(argument)
        if not parsed:
            problems.append(f"{where}: cannot read argument {position}: {argument}")
            continue
        how, _, array, declared_type = parsed.groups()
        if how is None:
            problems.append(f"{where}: argument {position} without ByVal or ByRef (VBA would pass ByRef)")
        elif how.lower() != passing.lower():
            problems.append(f"{where}: argument {position} is {how}, must be {passing}")
        if array or declared_type.lower() != vba_type.lower():
            problems.append(f"{where}: argument {position} is As {declared_type}{array or ''}, "
                            f"must be As {vba_type}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--header", required=True)
    parser.add_argument("module")
    args = parser.parse_args()

    problems = []
    exports = read_header(args.header)
    if len(exports) != 24:
        problems.append(f"the header declares {len(exports)} exports, not 24")
    branches = read_module(args.module, problems)
    for branch, declared in branches.items():
        for name in sorted(set(exports) - set(declared)):
            problems.append(f"{branch}: {name} is not declared")
        for name in sorted(set(declared) - set(exports)):
            problems.append(f"{branch}: {name} is no export of the header")
        for name in sorted(set(declared) & set(exports)):
            check_declaration(branch, name, declared[name], exports[name], problems)
    code = "\n".join(logical_lines(args.module))
    for call in ("Qm_Open()", "Qm_Close"):
        if not re.search(r"^\s*(?:\w+\s*=\s*)?" + re.escape(call), code, re.MULTILINE):
            problems.append(f"the example never calls {call.rstrip('()')}")
    for problem in problems:
        print(f"{args.module}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"{args.module}: the {len(exports)} exports declared as the header has them, in both branches")
    return 0


if __name__ == "__main__":
    sys.exit(main())

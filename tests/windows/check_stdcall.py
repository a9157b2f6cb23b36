#!/usr/bin/python3
"""Checks the calling convention of every export of a 32-bit Qm_Nio.dll:
each must return with `ret` of 4 bytes per argument (__stdcall: the callee
removes its arguments), the byte count of the export table.

    check_stdcall.py --table nio/Qm_Nio.exports [--objdump PROGRAM] Qm_Nio.dll

The code is disassembled with objdump and followed from each export's entry
along every branch and unconditional jump (tail calls included) to the
returns it can reach; a call is stepped over. Paths end at a return, at an
indirect jump and at padding (int3, ud2). Symbols are not needed, so a
stripped DLL is checked the same way. Exits 1 with a list of what differs.
"""
import argparse
import re
import subprocess
import sys

import pefile

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
TARGET = re.compile(r"^(?:0x)?([0-9a-f]+)\b")  # objdump writes 0x without symbols
CONDITIONAL_JUMPS = {"ja", "jae", "jb", "jbe", "jc", "jcxz", "jecxz", "je", "jg", "jge", "jl", "jle",
                     "jna", "jnae", "jnb", "jnbe", "jnc", "jne", "jng", "jnge", "jnl", "jnle", "jno",
                     "jnp", "jns", "jnz", "jo", "jp", "jpe", "jpo", "js", "jz", "loop", "loope",
                     "loopne"}
PATH_ENDS = {"int3", "ud2", "hlt"}
MAX_STEPS = 200000


def read_table(path):
    table = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            if line[:1].isdigit():
                _, name, argument_bytes = line.split()
                table[name] = int(argument_bytes)
    return table


def disassemble(objdump, dll):
    """Address -> (mnemonic, operands) of every instruction in the code sections."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll],
                          check=True, capture_output=True, text=True).stdout
    code = {}
    order = []
    for line in text.splitlines():
        match = INSTRUCTION.match(line)
        if not match:
            continue
        address = int(match.group(1), 16)
        mnemonic = match.group(2)
        operands = match.group(3).split("#")[0].strip()
        # Prefixes stand before the instruction they belong to.
        if mnemonic in ("lock", "rep", "repz", "repnz", "data16", "notrack", "bnd") and operands:
            mnemonic, _, operands = operands.partition(" ")
            operands = operands.strip()
        code[address] = (mnemonic, operands)
        order.append(address)
    following = {order[i]: order[i + 1] for i in range(len(order) - 1)}
    return code, following


def returns_reached(entry, code, following):
    """The set of `ret` byte counts on every path from entry (None: plain ret),
    and a description of any path that could not be followed."""
    found = set()
    lost = []
    seen = set()
    pending = [entry]
    steps = 0
    while pending:
        address = pending.pop()
        while address is not None and address not in seen:
            steps += 1
            if steps > MAX_STEPS:
                lost.append("too many instructions")
                return found, lost
            seen.add(address)
            if address not in code:
                lost.append(f"no instruction at 0x{address:x}")
                break
            mnemonic, operands = code[address]
            if mnemonic == "ret":
                found.add(int(operands.lstrip("$"), 16) if operands else 0)
                break
            if mnemonic in PATH_ENDS:
                break
            if mnemonic.startswith("jmp"):
                target = TARGET.match(operands)
                if not target:  # through a table or a register: not followed
                    break
                address = int(target.group(1), 16)
                continue
            if mnemonic in CONDITIONAL_JUMPS:
                target = TARGET.match(operands)
                if target:
                    pending.append(int(target.group(1), 16))
            address = following.get(address)
    return found, lost


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("dll")
    args = parser.parse_args()

    table = read_table(args.table)
    pe = pefile.PE(args.dll)
    problems = []
    if pe.FILE_HEADER.Machine != 0x14C:
        problems.append("not a 32-bit x86 DLL")
    entries = {}
    exports = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    for symbol in exports:
        if symbol.name:
            entries[symbol.name.decode("ascii")] = pe.OPTIONAL_HEADER.ImageBase + symbol.address
    code, following = disassemble(args.objdump, args.dll)
    for name, argument_bytes in table.items():
        if name not in entries:
            problems.append(f"{name}: not exported")
            continue
        found, lost = returns_reached(entries[name], code, following)
        for reason in lost:
            problems.append(f"{name}: path not followed ({reason})")
        if not found:
            problems.append(f"{name}: no return found")
        elif found != {argument_bytes}:
            shown = ", ".join(f"ret {count}" for count in sorted(found))
            problems.append(f"{name}: returns with {shown}, the table says ret {argument_bytes}")
    for problem in problems:
        print(f"{args.dll}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"{args.dll}: each of the {len(table)} exports returns with ret of its argument bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())

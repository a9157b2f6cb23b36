#!/usr/bin/python3
"""Checks that a release zip holds what a Windows user needs:
check_zip.py ZIP  -> exit 1 and a list of what is missing."""
import sys
import zipfile

NEEDED = ["Qm_Nio.dll", "libQm_Nio.dll.a", "Qm_Nio.def", "Qm_Nio.h", "Qm_Nio_result_codes.h",
          "README-Windows.md", "Qm_AddrTool.exe"]

names = {name.split("/")[-1]: name for name in zipfile.ZipFile(sys.argv[1]).namelist()}
missing = [name for name in NEEDED if name not in names]
readme = zipfile.ZipFile(sys.argv[1]).read(names["README-Windows.md"]) if "README-Windows.md" in names else b""
if b"## Windows" not in readme:
    missing.append("the Windows section in README-Windows.md")
for name in missing:
    print(f"{sys.argv[1]}: missing {name}", file=sys.stderr)
if not missing:
    print(f"{sys.argv[1]}: complete")
sys.exit(1 if missing else 0)

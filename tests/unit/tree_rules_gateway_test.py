#!/usr/bin/python3
"""The gateway's folder rule of tree_rules.py on small trees: the core uses
no face, a face no other face, and only the program ties them."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import tree_rules  # noqa: E402


def tree(files):
    root = pathlib.Path(tempfile.mkdtemp())
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return root


HEADERS = {
    "gateway/src/core/state.h": "",
    "gateway/src/mqtt/topics.h": '#include "core/state.h"\n',
    "gateway/src/modbus/map.h": '#include "core/state.h"\n',
    "gateway/src/app/main.cpp": '#include "mqtt/topics.h"\n#include "modbus/map.h"\n',
}

CASES = [
    # (extra files, what the problems must name; empty: none)
    ({}, []),
    ({"gateway/src/core/worker.h": '#include "mqtt/topics.h"\n'},
     ["core/ may not use gateway/src/mqtt/"]),
    ({"gateway/src/modbus/server.cpp": '#include "mqtt/topics.h"\n'},
     ["modbus/ may not use gateway/src/mqtt/"]),
    ({"gateway/src/web/page.cpp": '#include "../modbus/map.h"\n'},
     ["web/ may not use gateway/src/modbus/"]),
    ({"gateway/src/loose.cpp": ""}, ["gateway/src/ holds only the folders"]),
    ({"gateway/CMakeLists.txt": "target_link_libraries(gateway_modbus PUBLIC gateway_core gateway_mqtt)\n"},
     ["gateway_modbus may not link gateway_mqtt"]),
]


def main():
    failures = 0
    for extra, expected in CASES:
        found = tree_rules.gateway_problems(tree({**HEADERS, **extra}))
        ok = len(found) == len(expected) and all(
            any(text in problem for problem in found) for text in expected)
        if not ok:
            failures += 1
            print(f"FAIL {sorted(extra)}: expected {expected}, found {found}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

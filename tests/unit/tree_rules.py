"""The boundaries between the parts of the tree (README.md, "Folders"), for
check_layers.py --tree.

Each part may use the parts in ALLOWED, both in its #include lines and in its
CMake files (include folders, linked targets, sources): the tools reach the
library only through its public headers and header-only targets, the gateway
does not use the CLI, the simulator uses nothing of the library (it is written
apart on purpose), and no product code uses tests/. tests/ itself may use
everything.
"""
import os
import pathlib
import re

# The areas a file or a target belongs to. "library" is the library's public
# face: its public headers (nio/include) and header-only targets (nio/tables,
# nio/protocol); "nio" is everything else of it.
LIBRARY_FOLDERS = ("nio/include", "nio/tables", "nio/protocol")
PRODUCTS = ("nio", "hostnet", "cli", "gateway", "sim", "addrtool")
ALLOWED = {
    "nio": {"nio", "library"},
    "hostnet": {"hostnet", "library"},
    "cli": {"cli", "hostnet", "library"},
    "gateway": {"gateway", "hostnet", "library"},
    "sim": {"sim"},
    "addrtool": {"addrtool", "library"},
    "bench": {"bench", "library", "test-support"},
}
WHY = {
    "nio": "the library's internal headers (use its public headers and targets)",
    "cli": "the CLI (qmnio)",
    "tests": "the tests",
    "test-support": "the tests' support code",
    "library": "the library (the simulator is written apart from it)",
}
# Where a quoted or angled include is looked for, after the including file's
# own folder: the include folders that the CMake targets give.
INCLUDE_ROOTS = ("nio/include", "nio/tables", "nio/protocol", "nio", "nio/link/posix",
                 "nio/link/windows", "hostnet/include", "cli/src", "gateway/src", "sim",
                 "addrtool/core", "addrtool/qt", "addrtool/win32", "tests/support", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCES = {".h", ".hpp", ".c", ".cpp"}
# CMake commands whose arguments name folders or targets of other parts.
CMAKE_COMMAND = re.compile(
    r"\b(target_include_directories|include_directories|target_link_libraries|add_library|"
    r"add_executable|target_sources)\s*\(", re.IGNORECASE)
CMAKE_PATH = re.compile(
    r"(?:\$\{(?:PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR)\}|\$\{CMAKE_CURRENT_SOURCE_DIR\}/\.\.|"
    r"(?<![\w}])\.\.)/((?:[\w.-]+/)*[\w.-]+)")


def area_of(relative):
    """The area of a path relative to the project folder."""
    text = relative.as_posix()
    if any(text == folder or text.startswith(folder + "/") for folder in LIBRARY_FOLDERS):
        return "library"
    if text == "tests/support" or text.startswith("tests/support/"):
        return "test-support"
    return relative.parts[0]


def part_of(relative):
    return relative.parts[0] if len(relative.parts) > 1 else None


def resolve(root, path, name, part):
    """The file that an include names, relative to root, or None."""
    own = [r for r in INCLUDE_ROOTS if r.split("/")[0] == part]
    folders = [str(path.parent)] + [str(root / r) for r in own + [r for r in INCLUDE_ROOTS if r not in own]]
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            relative = os.path.relpath(candidate, root)
            return None if relative.startswith("..") else pathlib.Path(relative)
    return None


def include_problems(root, path, part):
    found = []
    allowed = ALLOWED[part]
    relative = path.relative_to(root)
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = resolve(root, path, match.group(1), part)
        if target is None:
            continue
        area = area_of(target)
        if area not in allowed:
            found.append(f"{relative}:{number}: {line.strip()}: {part}/ may not use "
                         f"{WHY.get(area, area + '/')} ({target})")
    return found


def cmake_commands(text):
    """(command, arguments text, line number) of each command in CMAKE_COMMAND."""
    for match in CMAKE_COMMAND.finditer(text):
        depth, end = 1, match.end()
        while end < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        yield match.group(1).lower(), text[match.end():end - 1], text.count("\n", 0, match.start()) + 1


def cmake_files(folder):
    return sorted(p for p in folder.rglob("*") if p.name == "CMakeLists.txt" or p.suffix == ".cmake")


def target_owners(root):
    """Target name -> area, for every target the tree's CMake files define."""
    owners = {}
    # Only the parts' own files: a build folder's generated ones name the
    # same targets as imported ones.
    parts = [root / part for part in list(ALLOWED) + ["tests"] if (root / part).is_dir()]
    for path in [path for part in parts for path in cmake_files(part)]:
        relative = path.relative_to(root)
        for command, arguments, _ in cmake_commands(path.read_text(errors="replace")):
            if command not in ("add_library", "add_executable"):
                continue
            words = arguments.split()
            if not words or "$" in words[0]:
                continue
            interface = len(words) > 1 and words[1] in ("INTERFACE", "ALIAS")
            area = area_of(relative)
            if area == "nio":
                # The shared library and the header-only targets are the
                # library's public face; the object and static views are not.
                area = "library" if words[0] in PUBLIC_TARGETS or interface else "nio"
            owners[words[0]] = area
            if len(words) > 2 and words[1] == "ALIAS":
                owners[words[0]] = owners.get(words[2], area)
    return owners


PUBLIC_TARGETS = {"Qm_Nio", "Qm::Nio"}


def cmake_problems(root, path, part, owners):
    found = []
    relative = path.relative_to(root)
    allowed = ALLOWED[part]
    for command, arguments, number in cmake_commands(path.read_text(errors="replace")):
        named = set()
        for folder in CMAKE_PATH.findall(arguments):
            named.add(area_of(pathlib.Path(folder)))
        if command == "target_link_libraries":
            named |= {owners[word] for word in arguments.split() if word in owners}
        for area in sorted(named - allowed):
            found.append(f"{relative}:{number}: {command}: {part}/ may not use "
                         f"{WHY.get(area, area + '/')}")
    return found


# Inside the gateway: the core and its faces (gateway/src/FOLDER). The core
# uses no face, a face only the core, and only the program (app) ties them.
GATEWAY_SOURCES = pathlib.Path("gateway/src")
GATEWAY_ALLOWED = {
    "core": {"core"},
    "mqtt": {"mqtt", "core"},
    "modbus": {"modbus", "core"},
    "web": {"web", "core"},
    "app": {"app", "core", "mqtt", "modbus", "web"},
}
GATEWAY_TARGETS = {"gateway_core": "core", "gateway_mqtt": "mqtt", "gateway_modbus": "modbus",
                   "gateway_web": "web", "qm-gateway": "app"}


def gateway_folder(relative):
    """The gateway folder (core, mqtt, ...) of a path relative to the project, or None."""
    parts = relative.parts
    if len(parts) > 3 and pathlib.Path(*parts[:2]) == GATEWAY_SOURCES:
        return parts[2]
    return None


def gateway_problems(root):
    found = []
    folder = root / GATEWAY_SOURCES
    if not folder.is_dir():
        return found
    for path in sorted(p for p in folder.rglob("*") if p.suffix in SOURCES):
        relative = path.relative_to(root)
        own = gateway_folder(relative)
        if own not in GATEWAY_ALLOWED:
            found.append(f"{relative}: gateway/src/ holds only the folders {sorted(GATEWAY_ALLOWED)}")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            target = resolve(root, path, match.group(1), "gateway") if match else None
            used = gateway_folder(target) if target else None
            if used and used not in GATEWAY_ALLOWED[own]:
                found.append(f"{relative}:{number}: {line.strip()}: gateway/src/{own}/ may not "
                             f"use gateway/src/{used}/")
    cmake = root / "gateway" / "CMakeLists.txt"
    if cmake.is_file():
        for command, arguments, number in cmake_commands(cmake.read_text(errors="replace")):
            words = arguments.split()
            if command != "target_link_libraries" or not words or words[0] not in GATEWAY_TARGETS:
                continue
            own = GATEWAY_TARGETS[words[0]]
            for word in words[1:]:
                used = GATEWAY_TARGETS.get(word)
                if used and used not in GATEWAY_ALLOWED[own]:
                    found.append(f"gateway/CMakeLists.txt:{number}: {words[0]} may not link {word}")
    return found


def check(root):
    """(files read, problems) for the tree below root."""
    owners = target_owners(root)
    files, problems = [], []
    for part in ALLOWED:
        folder = root / part
        if not folder.is_dir():
            continue
        sources = sorted(p for p in folder.rglob("*") if p.suffix in SOURCES)
        if part != "nio":  # nio's own order is the layer check's
            for path in sources:
                problems += include_problems(root, path, part)
            files += sources
        for path in cmake_files(folder):
            problems += cmake_problems(root, path, part, owners)
            files.append(path)
    problems += gateway_problems(root)
    return files, problems

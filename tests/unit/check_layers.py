#!/usr/bin/python3
"""Checks the include order of the library's layers (nio/README.md), and
with --tree the boundaries between the programs around it (README.md).

Every #include "..." in nio/ must name a header of the including file's own
layer or of a layer below it, and only the platform folders (link/posix,
link/linux, link/windows, and api/windows for the load entry) may include the
operating system's headers. With --tree, in the whole tree: the programs
reach the library only through its public headers and targets, the gateway
does not use the CLI, the simulator uses nothing of the library, and no
product code uses tests/ (tree_rules.py). Prints each offending line and
exits 1 when there is one.

    check_layers.py NIO_FOLDER
    check_layers.py --tree PROJECT_FOLDER
"""
import pathlib
import re
import sys

# Each layer and the layers it may include, its own included.
ALLOWED = {
    "text": {"text"},
    "link": {"link", "text"},
    "device": {"device", "link", "text"},
    "module": {"module", "device", "link", "text"},
    "api": {"api", "module", "device", "link", "text"},
}
PLATFORMS = {"posix", "linux", "windows"}
# What a platform folder may include of the others: Linux is POSIX.
PLATFORM_ALSO = {"linux": {"posix"}, "posix": set(), "windows": set()}
# The public headers (include/) and the header-only targets that every layer
# and every program may use (tables/, protocol/).
PUBLIC = {"Qm_Nio.h", "Qm_Nio_result_codes.h", "Qm_Nio_argument_ranges.h", "Qm_Nio_interface_rule.h",
          "qm_argument_ranges.h", "qm_result_names.h", "qm_discovery_datagram.h",
          "qm_interface_choice.h"}
# Headers of the operating system that only a platform folder includes.
SYSTEM = re.compile(
    r"^(winsock2|ws2tcpip|windows|iphlpapi|unistd|poll|fcntl|netdb|ifaddrs|"
    r"arpa/.*|netinet/.*|net/.*|sys/.*|linux/.*)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def place(path, root):
    """(layer, platform or None) of a file below root."""
    parts = path.relative_to(root).parts
    layer = parts[0]
    # The link layer's platform folders, and the library's load entry on
    # Windows (api/windows).
    platform = parts[1] if len(parts) > 2 and parts[1] in PLATFORMS else None
    return layer, platform


def problems_of(path, root):
    layer, platform = place(path, root)
    if layer not in ALLOWED:
        return []
    found = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, name = match.groups()
        where = f"{path.relative_to(root)}:{number}: {line.strip()}"
        if kind == "<":
            if SYSTEM.match(name) and platform is None:
                found.append(f"{where}: system header outside a platform folder")
            continue
        if name in PUBLIC:
            continue
        if name == "socket_handle.h":
            if path.name != "platform.h" or layer != "link":
                found.append(f"{where}: only link/platform.h includes the platform's handle")
            continue
        target = name.split("/")
        if target[0] not in ALLOWED:
            found.append(f"{where}: not a header of the library's layers")
            continue
        if target[0] not in ALLOWED[layer]:
            found.append(f"{where}: {layer}/ may not include {target[0]}/")
            continue
        if target[0] == "link" and len(target) > 2 and target[1] in PLATFORMS:
            own = {platform} | PLATFORM_ALSO.get(platform, set()) if platform else set()
            if target[1] not in own:
                found.append(f"{where}: only link/{target[1]}/ includes its own headers")
    return found


def sources_below(root):
    return sorted(p for p in root.rglob("*") if p.suffix in {".h", ".cpp", ".c"})


def main():
    tree = len(sys.argv) == 3 and sys.argv[1] == "--tree"
    if len(sys.argv) != 2 and not tree:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[-1]).resolve()
    nio = root / "nio" if tree else root
    files = sources_below(nio)
    if not files:
        print(f"check_layers.py: no sources below {nio}", file=sys.stderr)
        return 2
    problems = [problem for path in files for problem in problems_of(path, nio)]
    if tree:
        import tree_rules  # beside this file
        tree_files, tree_problems = tree_rules.check(root)
        problems += tree_problems
        files += tree_files
    for problem in problems:
        print(problem)
    print(f"{len(files)} files, {len(problems)} includes against the layer order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

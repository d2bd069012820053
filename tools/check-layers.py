#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above its own.

The folders of the program stand in one order, lowest first; a file may
include headers of its own folder and of the folders below it, never of a
folder above. ui/kit/ is the toolkit below the rest of ui/.
"""
import pathlib
import re
import sys

ORDER = ["foundation", "archive", "database", "http", "sources", "cloud",
         "bookio", "ui/kit", "ui"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def layer_of(path: str):
    """Index in ORDER of the folder that holds `path`; None outside them."""
    best = None
    for index, folder in enumerate(ORDER):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(ORDER[best]):
                best = index
    return best


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    for folder in {f.split("/")[0] for f in ORDER}:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in SOURCES or not file.is_file():
                continue
            relative = file.relative_to(root).as_posix()
            own = layer_of(relative)
            text = file.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = layer_of(match.group(1))
                if target is not None and target > own:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{relative}:{line}: includes {match.group(1)}, "
                                  f"a layer above {ORDER[own]}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) go up the layers "
              f"({' < '.join(ORDER)})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

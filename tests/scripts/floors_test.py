#!/usr/bin/env python3
"""Every include runs downward: a file includes headers of its own folder and of
the floors below it, never of a floor above. The floors, top to bottom, are the
README's layout section."""
import pathlib
import re
import sys

FLOORS = ["app", "console", "databases", "process", "ui", "scan", "platform", "core"]
# The skin library and the bytes the program carries: only app/ includes it, and
# it includes only itself.
SKIN = "skin"

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
include = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
faults = []
for folder in FLOORS + [SKIN]:
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".c", ".cpp"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            target = match.group(1)
            if folder == SKIN or target == SKIN:
                allowed = target == SKIN and folder in (SKIN, "app")
            else:
                allowed = target in FLOORS and FLOORS.index(target) >= FLOORS.index(folder)
            if not allowed:
                faults.append(f"{path.relative_to(root)}:{number}: includes {target}/, "
                              f"which is not below {folder}/")
print("\n".join(faults) or "every include runs downward")
sys.exit(1 if faults else 0)

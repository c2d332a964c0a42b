#!/usr/bin/env python3
"""Rewrites quoted #include lines to the module-prefixed form.

Every module exposes its headers under its own name ("app_core/services/…",
"vault_core/session/…", "bridge_wire/codec.h"); cmake/PelmoraModules.cmake
maps each prefix to its folder. This rewrites an include written relative to
a module's folder, or beside the including file, into that form, so every
include line is the header's path from the repository root.

Usage: scripts/module_includes.py [--check] [files or folders...]
With --check it changes nothing and exits 1 if a line would change.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (folder relative to the repository, prefix used in includes). Keep in step
# with the pelmora_module_include calls.
MODULES = [
    ("bridge_wire", "bridge_wire"),
    ("bridge_wire/tests", "bridge_wire/tests"),
    ("platform", "platform"),
    ("vault_core", "vault_core"),
    ("vault_core/tools", "vault_core/tools"),
    ("vault_core/tests", "vault_core/tests"),
    ("app_core", "app_core"),
    ("design_system", "design_system"),
    ("pelmora", "pelmora"),
    ("pelmora/tests", "pelmora/tests"),
    ("host", "host"),
    ("vault_ui", "vault_ui"),
    ("cli", "cli"),
    ("bench", "bench"),
]

# Headers that moved to another module.
MOVED = {
    "bridge_generated/wire/": "bridge_wire/",
    "bridge_generated/core_abi.h": "bridge_wire/core_abi.h",
}

INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"(.*)$')
# Our own headers written with angle brackets ("<async/completer.h>"). Only
# files count: a folder named like a standard header ("platform/memory") does not.
ANGLED = re.compile(r'^(\s*#\s*include\s+)<([^>]+)>(.*)$')


def module_of(path):
    rel = os.path.relpath(path, ROOT)
    best = None
    for folder, prefix in MODULES:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best[0]):
                best = (folder, prefix)
    return best


def is_prefixed(name):
    for folder, prefix in MODULES:
        if name.startswith(prefix + "/") and os.path.isfile(os.path.join(ROOT, folder, name[len(prefix) + 1:])):
            return True
    return False


def rewrite(path, name):
    for old, new in MOVED.items():
        if name.startswith(old):
            name = new + name[len(old):]
    if is_prefixed(name):
        return name
    here = os.path.dirname(path)
    own = module_of(path)
    candidates = []
    if own:
        candidates.append(own)
        # A file's own folder inside its module ("autofill_queue.h" beside it).
        rel_here = os.path.relpath(here, os.path.join(ROOT, own[0]))
        if rel_here != "." and os.path.isfile(os.path.join(here, name)):
            return own[1] + "/" + os.path.normpath(os.path.join(rel_here, name))
    candidates += [m for m in MODULES if m != own]
    for folder, prefix in candidates:
        if os.path.isfile(os.path.join(ROOT, folder, name)):
            return prefix + "/" + name
    return name


def process(path, check):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    changed = False
    out = []
    for line in lines:
        m = INCLUDE.match(line)
        a = ANGLED.match(line) if not m else None
        if a and a.group(2).split("/")[0] not in ("QCoro", "gtest", "gmock", "benchmark", "nlohmann", "sodium"):
            new = rewrite(path, a.group(2))
            if new != a.group(2):
                line = f'{a.group(1)}"{new}"{a.group(3)}'
                changed = True
        if m:
            new = rewrite(path, m.group(2))
            if new != m.group(2):
                line = f'{m.group(1)}"{new}"{m.group(3)}'
                changed = True
        out.append(line)
    if changed:
        if check:
            print(f"{os.path.relpath(path, ROOT)}: includes not in module form")
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(out))
    return changed


def files(args):
    targets = args or [ROOT]
    for t in targets:
        if os.path.isfile(t):
            yield t
            continue
        for dirpath, dirnames, filenames in os.walk(t):
            dirnames[:] = [d for d in dirnames if d not in (".git", "build") and not d.startswith("build")]
            for fn in filenames:
                if fn.endswith((".h", ".cpp")):
                    yield os.path.join(dirpath, fn)


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    changed = [p for p in files(args) if process(p, check)]
    if check and changed:
        sys.exit(1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks that the modules depend on each other one way only.

Usage: scripts/check_layering.py BUILD_DIR

1. Include roots: every source file of a module (tests and benchmarks aside)
   is compiled with the include roots of the modules it may use, and no
   others; in particular the vault core sees only the wire library.
2. Include lines are in module form (scripts/module_includes.py --check).
"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Module folder -> the include prefixes its own sources may see. Lower
# modules never see higher ones.
ALLOWED = {
    "bridge_wire": {"bridge_wire", "bridge_wire/reasons"},
    # The catalogue of the core's reasons, seen by everything above the wire.
    "bridge_wire/reasons": {"bridge_wire/reasons"},
    "vault_core": {"vault_core", "vault_core/tools", "bridge_wire", "bridge_wire/reasons", "platform/csv"},
    "vault_core/tools": {"vault_core", "vault_core/tools", "bridge_wire", "bridge_wire/reasons"},
    "platform": {"platform"},
    # Qt-free pieces the vault core may use too.
    "platform/csv": {"platform/csv"},
    "platform/qr": {"platform/qr"},
    "app_core": {"app_core", "platform", "platform/csv", "bridge_wire/reasons"},
    "design_system": {"design_system", "platform"},
    "pelmora": {"pelmora", "app_core", "platform", "bridge_wire", "bridge_wire/reasons"},
    "vault_ui": {"vault_ui", "design_system", "app_core", "platform", "platform/csv", "platform/qr", "bridge_wire/reasons"},
    # The entry points assemble the screens over the services.
    "pelmora/app": {"pelmora", "vault_ui", "design_system", "app_core", "platform", "bridge_wire", "bridge_wire/reasons"},
}
# The screen renderer assembles sample screens over the services; it links the
# vault core (for its entry points) as the application executable does.
ALLOWED["pelmora/screens"] = {"pelmora", "vault_ui", "design_system", "app_core", "platform", "bridge_wire", "bridge_wire/reasons",
                              "vault_core", "vault_core/tools"}
# The host's library may use the application services; its main() assembles everything.
ALLOWED["host"] = {"host", "app_core", "platform"}
TOP_LEVEL = {"host/main.cpp"}
# The command-line tool speaks to the core only over its socket.
ALLOWED["cli"] = {"cli"}
SOURCE_TOPS = {m.split("/")[0] for m in ALLOWED}


def prefix_of_root(root_dir):
    # build/module_include/<name>/<prefix> -> prefix
    for dirpath, dirnames, filenames in os.walk(root_dir, followlinks=False):
        for entry in dirnames + filenames:
            full = os.path.join(dirpath, entry)
            if os.path.islink(full):
                return os.path.relpath(full, root_dir)
    return None


def check_includes(build):
    errors = []
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    roots_cache = {}
    for cmd in commands:
        src = os.path.relpath(os.path.realpath(cmd["file"]), ROOT)
        if src.startswith("..") or "/tests/" in src or src.startswith("bench/") or src in TOP_LEVEL:
            continue
        module = max((m for m in ALLOWED if src.startswith(m + "/")), key=len, default=None)
        if module is None:
            continue
        args = cmd.get("command", "")
        for inc in re.findall(r"(?:^|\s)-(?:I|isystem\s*)\s*(\S+)", args):
            inc = os.path.normpath(inc)
            real = os.path.realpath(inc)
            if "/module_include/" not in inc and any(real == os.path.join(ROOT, top) or real.startswith(
                    os.path.join(ROOT, top) + "/") for top in SOURCE_TOPS):
                errors.append(f"{src}: include path reaches a module's folder directly: {inc}")
                continue
            if "/module_include/" not in inc:
                continue
            if inc not in roots_cache:
                roots_cache[inc] = prefix_of_root(inc)
            prefix = roots_cache[inc]
            if prefix and prefix not in ALLOWED[module]:
                errors.append(f"{src}: sees module '{prefix}', which {module} may not use")
    return sorted(set(errors))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    errors = check_includes(build)
    form = subprocess.run([sys.executable, os.path.join(ROOT, "scripts/module_includes.py"), "--check", ROOT],
                          capture_output=True, text=True)
    if form.returncode != 0:
        errors += form.stdout.splitlines()
    for e in errors:
        print(e)
    print("layering: " + ("ok" if not errors else f"{len(errors)} problem(s)"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

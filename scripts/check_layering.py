#!/usr/bin/env python3
"""Checks that the modules depend on each other one way only.

Usage: scripts/check_layering.py BUILD_DIR | --self-test

1. Include roots: every source file of a module (tests and benchmarks aside)
   is compiled with the include roots of the modules it may use, and no
   others; in particular the vault core sees only the wire library. A unity
   batch's command counts for each file the batch includes, and a source
   that no command compiles is a failure, so every source is checked.
2. Include lines are in module form (scripts/module_includes.py --check).
3. Inside vault_ui, every include between its areas (its top-level folders)
   points down the table VAULT_UI_AREAS, and no files include each other in a
   circle (a header and its .cpp counted as one).

With --self-test it checks the checks themselves on small planted trees and
build folders.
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
ALLOWED["host"] = {"host", "app_core", "platform", "bridge_wire/reasons"}
TOP_LEVEL = {"host/main.cpp"}
# The command-line tool speaks to the core only over its socket, and says why
# it stopped in the words of the catalogue of reasons.
ALLOWED["cli"] = {"cli", "bridge_wire/reasons"}
SOURCE_TOPS = {m.split("/")[0] for m in ALLOWED}

# vault_ui's areas by rank: a file may include its own area and any area of a
# lower rank, never one of its own rank or above. Its tests are outside the rule.
VAULT_UI_AREAS = [
    # the localised texts
    {"l10n"},
    # helpers without widgets of their own kind: errors, toasts, copying, files
    {"utils"},
    # widgets and state the screens share: menus, sheets, dialog frames, rows,
    # the layout mode, the sidebar's selection, site icons; what several
    # screens read in from outside: a QR code in an image, pairing and set-up
    # codes, the set-up form, files picked for an import
    {"common", "incoming"},
    # the router and navigator the pages call; sharing dialogs; the generator
    {"router", "share", "generator"},
    {"auth", "shell", "watchtower"},
    {"settings"},
    {"vault"},
    # the phone layouts of the vault's pages, which the route table hands them
    {"mobile"},
    {"quick_access"},
    # the page behind every route: the one place that sees every screen
    {"routes"},
    # the renderer's sample states (a library of their own)
    {"screens"},
]
# Folders that belong to another folder's area (none at present).
VAULT_UI_FOLDER_AREA = {}
VAULT_UI_INCLUDE = re.compile(r'^\s*#\s*include\s+"vault_ui/([^"/]+)/[^"]*"', re.M)


def area_rank(areas):
    return {area: rank for rank, group in enumerate(areas) for area in group}


def vault_ui_sources(root):
    """(folder below vault_ui, path from root, text) of every .h and .cpp of
    vault_ui outside its tests."""
    base = os.path.join(root, "vault_ui")
    for dirpath, dirnames, filenames in os.walk(base):
        rel_dir = os.path.relpath(dirpath, base)
        if rel_dir == "tests" or rel_dir.startswith("tests" + os.sep):
            dirnames[:] = []
            continue
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                yield rel_dir, os.path.relpath(path, root), f.read()


def check_vault_ui_areas(root, areas=VAULT_UI_AREAS, folder_area=VAULT_UI_FOLDER_AREA):
    """Every include from one vault_ui area into another must point down."""
    rank = area_rank(areas)
    errors = []
    for rel_dir, src, text in vault_ui_sources(root):
        area = rel_dir.split(os.sep)[0]
        area = folder_area.get(area, area)
        if area not in rank:
            errors.append(f"{src}: vault_ui area '{area}' is not in the area table")
            continue
        for folder in VAULT_UI_INCLUDE.findall(text):
            target = folder_area.get(folder, folder)
            if target == area:
                continue
            if target not in rank:
                errors.append(f"{src}: includes vault_ui area '{target}', which is not in the area table")
            elif rank[target] >= rank[area]:
                errors.append(f"{src}: includes vault_ui/{folder}, which area '{area}' may not use")
    return sorted(set(errors))


VAULT_UI_FILE_INCLUDE = re.compile(r'^\s*#\s*include\s+"(vault_ui/[^"]+)\.h"', re.M)


def check_vault_ui_cycles(root):
    """No include circle between vault_ui's files: a header and its .cpp are one
    unit, and no unit reaches itself again through the units it includes."""
    edges = {}
    for _, src, text in vault_ui_sources(root):
        unit = src.rsplit(".", 1)[0]
        edges.setdefault(unit, set()).update(set(VAULT_UI_FILE_INCLUDE.findall(text)) - {unit})
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, circles = {}, {}, set(), [], []
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = len(index)
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                circle = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    circle.append(member)
                    if member == node:
                        break
                if len(circle) > 1:
                    circles.append(sorted(circle))
    return sorted("include circle between " + ", ".join(c) for c in circles)


def self_test():
    import shutil
    import tempfile

    roots = []

    def tree(files):
        root = tempfile.mkdtemp(prefix="layering-")
        roots.append(root)
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root

    areas = [{"common"}, {"router", "share"}, {"vault"}]
    folder_area = {"mobile": "vault"}
    down = '#include "vault_ui/common/menu.h"\n'
    cases = [
        ("a page using shared pieces", {"vault_ui/vault/page.cpp": down, "vault_ui/common/menu.h": ""}, []),
        ("tests may include anything", {"vault_ui/tests/vault/page_test.cpp": '#include "vault_ui/vault/page.h"\n',
                                        "vault_ui/common/menu.h": ""}, []),
        ("a shared piece reaching back up to a page",
         {"vault_ui/common/menu.cpp": '#include "vault_ui/vault/page.h"\n'},
         ["vault_ui/common/menu.cpp: includes vault_ui/vault, which area 'common' may not use"]),
        ("two areas of one rank",
         {"vault_ui/share/dialog.h": '  #  include "vault_ui/router/app_router.h"\n'},
         ["vault_ui/share/dialog.h: includes vault_ui/router, which area 'share' may not use"]),
        ("an area missing from the table", {"vault_ui/extra/thing.cpp": down},
         ["vault_ui/extra/thing.cpp: vault_ui area 'extra' is not in the area table"]),
        ("a folder within another area", {"vault_ui/mobile/home.cpp": '#include "vault_ui/vault/page.h"\n',
                                         "vault_ui/vault/page.cpp": '#include "vault_ui/mobile/home.h"\n'}, []),
        ("a folder within another area reaching back up",
         {"vault_ui/share/dialog.cpp": '#include "vault_ui/mobile/home.h"\n'},
         ["vault_ui/share/dialog.cpp: includes vault_ui/mobile, which area 'share' may not use"]),
    ]
    failed = 0
    for name, files, expected in cases:
        got = check_vault_ui_areas(tree(files), areas, folder_area)
        if got != expected:
            failed += 1
            print(f"FAIL {name}: expected {expected}, got {got}")
    # The phone layouts as an area of their own above the vault's pages.
    phone_areas = [{"common"}, {"vault"}, {"mobile"}]
    phone_cases = [
        ("a phone page using the vault's parts", {"vault_ui/mobile/home.cpp": '#include "vault_ui/vault/page.h"\n'}, []),
        ("a vault page making its phone layout",
         {"vault_ui/vault/page.cpp": '#include "vault_ui/mobile/home.h"\n'},
         ["vault_ui/vault/page.cpp: includes vault_ui/mobile, which area 'vault' may not use"]),
    ]
    for name, files, expected in phone_cases:
        got = check_vault_ui_areas(tree(files), phone_areas, {})
        if got != expected:
            failed += 1
            print(f"FAIL {name}: expected {expected}, got {got}")
    page_h = '#include "vault_ui/vault/part.h"\n'
    cycle_cases = [
        ("a page and its part, one way", {"vault_ui/vault/page.cpp": page_h, "vault_ui/vault/part.cpp": ""}, []),
        ("a part's .cpp including the page back",
         {"vault_ui/vault/page.cpp": page_h, "vault_ui/vault/part.cpp": '#include "vault_ui/vault/page.h"\n'},
         ["include circle between vault_ui/vault/page, vault_ui/vault/part"]),
        ("a circle through three files across areas",
         {"vault_ui/vault/page.h": page_h, "vault_ui/vault/part.cpp": '#include "vault_ui/mobile/home.h"\n',
          "vault_ui/mobile/home.cpp": '#include "vault_ui/vault/page.h"\n'},
         ["include circle between vault_ui/mobile/home, vault_ui/vault/page, vault_ui/vault/part"]),
        ("a file including its own header", {"vault_ui/vault/page.cpp": '#include "vault_ui/vault/page.h"\n'}, []),
        ("tests are outside the rule",
         {"vault_ui/vault/page.cpp": '#include "vault_ui/tests/vault/fake.h"\n',
          "vault_ui/tests/vault/fake.cpp": '#include "vault_ui/vault/page.h"\n'}, []),
    ]
    for name, files, expected in cycle_cases:
        got = check_vault_ui_cycles(tree(files))
        if got != expected:
            failed += 1
            print(f"FAIL {name}: expected {expected}, got {got}")
    # Compile commands as CMake writes them with unity builds on: a batch of
    # a target's sources, compiled with that target's include roots.
    def build_tree(batches, files):
        root = tree(files)
        build = os.path.join(root, "build")
        for name, prefix in (("host", "host"), ("design_system", "design_system"), ("app_core", "app_core")):
            os.makedirs(os.path.join(build, "module_include", name, os.path.dirname(prefix)), exist_ok=True)
            os.symlink(os.path.join(root, prefix), os.path.join(build, "module_include", name, prefix))
        commands = []
        for n, (target, roots_seen, members) in enumerate(batches):
            batch = os.path.join(build, target, "CMakeFiles", target + ".dir", "Unity", f"unity_{n}_cxx.cxx")
            os.makedirs(os.path.dirname(batch), exist_ok=True)
            with open(batch, "w") as f:
                f.write("/* generated by CMake */\n\n" + "".join(
                    f'#include "{os.path.join(root, m)}"\n\n' for m in members))
            flags = " ".join("-I" + os.path.join(build, "module_include", r) for r in roots_seen)
            commands.append({"directory": build, "file": batch,
                             "command": f"clang++ {flags} -o x.o -c {batch}"})
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(commands, f)
        return root, build

    host_files = {"host/panel.cpp": "", "host/idle.cpp": "", "design_system/theme/fonts.h": "",
                  "app_core/services/x.h": ""}
    unity_cases = [
        ("a unity batch within the host's own modules",
         [("host", ["host", "app_core"], ["host/panel.cpp", "host/idle.cpp"])], host_files, []),
        ("a unity batch of the host seeing the design system",
         [("host", ["host", "design_system"], ["host/panel.cpp", "host/idle.cpp"])], host_files,
         ["host/idle.cpp: sees module 'design_system', which host may not use",
          "host/panel.cpp: sees module 'design_system', which host may not use"]),
        ("a source no command compiles",
         [("host", ["host"], ["host/panel.cpp"])], host_files,
         ["host/idle.cpp: compiled by no command of build, so never checked"]),
    ]
    for name, batches, files, expected in unity_cases:
        root, build = build_tree(batches, files)
        got = check_includes(build, root)
        if got != expected:
            failed += 1
            print(f"FAIL {name}: expected {expected}, got {got}")
    for root in roots:
        shutil.rmtree(root)
    # The real table ranks every area once.
    seen = [a for group in VAULT_UI_AREAS for a in group]
    if len(seen) != len(set(seen)):
        failed += 1
        print("FAIL the area table names an area twice")
    print("layering self-test: " + ("ok" if not failed else f"{failed} failure(s)"))
    return 1 if failed else 0


def prefix_of_root(root_dir):
    # build/module_include/<name>/<prefix> -> prefix
    for dirpath, dirnames, filenames in os.walk(root_dir, followlinks=False):
        for entry in dirnames + filenames:
            full = os.path.join(dirpath, entry)
            if os.path.islink(full):
                return os.path.relpath(full, root_dir)
    return None


# A unity batch CMake writes for a target: it compiles the target's sources by
# including them, so its compile command is theirs.
UNITY_BATCH = re.compile(r"/CMakeFiles/[^/]+\.dir/Unity/unity_[0-9]+_cxx\.cxx$")
UNITY_MEMBER = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def compiled_sources(cmd):
    """The source files one compile command compiles: its own file, or every
    file of a unity batch."""
    path = os.path.realpath(cmd["file"])
    if not UNITY_BATCH.search(path):
        return [path]
    with open(path, encoding="utf-8", errors="replace") as f:
        return [os.path.realpath(os.path.join(os.path.dirname(path), member))
                for member in UNITY_MEMBER.findall(f.read())]


def product_source(src):
    """Whether a path from the root is a source of a module's own (tests and
    benchmarks aside)."""
    return not (src.startswith("..") or "/tests/" in src or src.startswith("bench/"))


def check_includes(build, root=ROOT):
    errors = []
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    roots_cache = {}
    seen = set()
    for cmd in commands:
        args = cmd.get("command", "")
        include_dirs = re.findall(r"(?:^|\s)-(?:I|isystem\s*)\s*(\S+)", args)
        for path in compiled_sources(cmd):
            src = os.path.relpath(path, root)
            seen.add(src)
            if not product_source(src) or src in TOP_LEVEL:
                continue
            module = max((m for m in ALLOWED if src.startswith(m + "/")), key=len, default=None)
            if module is None:
                continue
            for inc in include_dirs:
                inc = os.path.normpath(inc)
                real = os.path.realpath(inc)
                if "/module_include/" not in inc and any(real == os.path.join(root, top) or real.startswith(
                        os.path.join(root, top) + "/") for top in SOURCE_TOPS):
                    errors.append(f"{src}: include path reaches a module's folder directly: {inc}")
                    continue
                if "/module_include/" not in inc:
                    continue
                if inc not in roots_cache:
                    roots_cache[inc] = prefix_of_root(inc)
                prefix = roots_cache[inc]
                if prefix and prefix not in ALLOWED[module]:
                    errors.append(f"{src}: sees module '{prefix}', which {module} may not use")
    # A source no command compiles would be a source the check never read.
    for top in sorted(SOURCE_TOPS):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            for name in filenames:
                src = os.path.relpath(os.path.join(dirpath, name), root)
                if name.endswith(".cpp") and product_source(src) and src not in seen:
                    errors.append(f"{src}: compiled by no command of {os.path.relpath(build, root)}, so never checked")
    return sorted(set(errors))


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    errors = check_includes(build) + check_vault_ui_areas(ROOT) + check_vault_ui_cycles(ROOT)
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

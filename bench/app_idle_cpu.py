#!/usr/bin/env python3
"""Processor time and font pages of the real pelmora executable while nobody
touches it, on each screen a person can leave open.

Each screen gets its own launch over fresh directories (the harness of the
end-to-end tests: private buses, the window focused as a window manager
would). After the screen shows, 3 s of settling, then the process's user
plus system time from /proc/<pid>/stat over 10 s, as a share of one core.
Goal: under 2 % on every screen, and nothing to speak of while the window is
unmapped. Beside it, the font pages: the resident pages of the font files the
process holds mapped (/proc/<pid>/smaps), and how much of the CJK font files
was read since the launch (dropped from the page cache before it, counted in
it after with fincore; another process reading them at the same time adds to
the figure). With an English interface the CJK fallback should stay unread
until a CJK text is drawn.

Run under an X server, with the built executable (an optimised build: the
sanitized one costs several times the processor time) and a Python that has
the system's AT-SPI bindings (/usr/bin/python3 on Debian):

    cd build/bench && xvfb-run -a -s "-screen 0 1280x1024x24" \\
        env PELMORA_EXE=$PWD/host/pelmora \\
        /usr/bin/python3 ../../bench/app_idle_cpu.py [--repeat N] [--settle S] [--window S] [screen ...]

Screens: intro, intro-unmapped, welcome, unlock, home, intro-zh, home-zh.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host", "tests", "e2e"))
import pelmora_e2e as e  # noqa: E402

GOAL_PERCENT = 2.0
TICKS = os.sysconf("SC_CLK_TCK")
FONT_SUFFIXES = (".ttf", ".otf", ".ttc", ".otc", ".pfb")


def process_ticks(pid):
    with open("/proc/%d/stat" % pid, "rb") as f:
        line = f.read()
    fields = line[line.rindex(b")") + 2:].split()
    # utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
    return int(fields[11]) + int(fields[12])


def font_pages(pid):
    """Resident KiB of each mapped font file, by file name."""
    pages = {}
    current = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(None, 5)
            if len(head) >= 5 and "-" in head[0] and ":" not in head[0]:
                path = head[5].strip() if len(head) > 5 else ""
                current = os.path.basename(path) if path.lower().endswith(FONT_SUFFIXES) else None
            elif current and line.startswith("Rss:"):
                pages[current] = pages.get(current, 0) + int(line.split()[1])
    return pages


def is_cjk_font(name):
    return "cjk" in name.lower()


CJK_DIR = "/usr/share/fonts/opentype/noto"


def cjk_files():
    try:
        return [os.path.join(CJK_DIR, n) for n in os.listdir(CJK_DIR) if is_cjk_font(n)]
    except OSError:
        return []


def drop_cjk_pages():
    for path in cjk_files():
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def cjk_pages_read():
    """KiB of the CJK font files in the page cache."""
    files = cjk_files()
    if not files:
        return 0
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", *files],
                         capture_output=True, text=True)
    return sum(int(v) for v in out.stdout.split()) // 1024


def measure(app, settle, window):
    time.sleep(settle)
    pid = app.proc.pid
    before = process_ticks(pid)
    start = time.monotonic()
    time.sleep(window)
    used = process_ticks(pid) - before
    elapsed = time.monotonic() - start
    return 100.0 * used / TICKS / elapsed, font_pages(pid)


def open_intro(app):
    app.wait_for(name=e.text(app, "skip"))


def unmap(app):
    open_intro(app)
    app.xdotool("windowunmap", "--sync", app.window_id)


def open_welcome(app):
    app.wait_for(role="push button", name=e.text(app, "create_vault_row"))


def open_unlock(app):
    app.wait_for(role="password text", name=e.text(app, "master_field"))


def open_home(app):
    field = app.wait_for(role="password text", name=e.text(app, "master_field"))
    app.click(field)
    app.wait_focus(lambda f: f.name == e.text(app, "master_field"), "the master password field")
    app.type(e.MASTER)
    app.key("Return")
    e.wait_home(app, timeout=120)


# screen: (needs a vault, preferences, how to reach it, language)
SCREENS = {
    "intro": (False, {}, open_intro, "en"),
    "intro-unmapped": (False, {}, unmap, "en"),
    "welcome": (False, {"pref.intro_seen": "true"}, open_welcome, "en"),
    "unlock": (True, {}, open_unlock, "en"),
    "home": (True, {}, open_home, "en"),
    "intro-zh": (False, {}, open_intro, "zh"),
    "home-zh": (True, {}, open_home, "zh"),
}


class Vaults:
    """One data directory per language holding a vault made through the
    screens, copied for each launch that needs one."""

    def __init__(self):
        self.made = {}

    def seed(self, app, language):
        import shutil
        if language not in self.made:
            maker = e.App(language=language)
            try:
                maker.start()
                e.create_vault(maker)
                maker.stop()
                keep = os.path.join(e.tempfile.mkdtemp(prefix="pelmora-idle-"), "data")
                shutil.copytree(maker.data, keep)
                conf = os.path.join(maker.config, "pelmora", "pelmora.ini")
                self.made[language] = (keep, open(conf).read())
            finally:
                maker.close()
        data, conf = self.made[language]
        shutil.rmtree(app.data)
        shutil.copytree(data, app.data)
        with open(os.path.join(app.config, "pelmora", "pelmora.ini"), "w") as f:
            f.write(conf)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("screens", nargs="*", default=list(SCREENS))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--window", type=float, default=10.0)
    args = parser.parse_args()
    why = e.unavailable()
    if why:
        print("skipped:", why)
        return 0
    vaults = Vaults()
    print("cores: %d" % os.cpu_count())
    print("%-16s %28s %8s %10s %10s %12s" % ("screen", "CPU % of a core (runs)", "goal", "font KiB", "CJK KiB",
                                              "CJK read KiB"))
    failed = False
    for name in args.screens:
        needs_vault, prefs, reach, language = SCREENS[name]
        runs = []
        fonts = {}
        read = []
        for _ in range(args.repeat):
            app = e.App(language=language, prefs=prefs)
            try:
                if needs_vault:
                    vaults.seed(app, language)
                drop_cjk_pages()
                app.start()
                reach(app)
                percent, fonts = measure(app, args.settle, args.window)
                runs.append(percent)
                read.append(cjk_pages_read())
            finally:
                app.close()
        worst = max(runs)
        failed |= worst >= GOAL_PERCENT
        total = sum(fonts.values())
        cjk = sum(v for k, v in fonts.items() if is_cjk_font(k))
        print("%-16s %6.2f (%19s) %7s %10d %10d %12d" % (name, worst, " ".join("%.2f" % r for r in runs),
                                                         "< %.0f" % GOAL_PERCENT, total, cjk, min(read)), flush=True)
        for font, kib in sorted(fonts.items(), key=lambda kv: -kv[1]):
            print("    %-40s %8d KiB" % (font, kib))
    e._close_buses()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Drives the built pelmora executable as a person would, on the X display the
test runs under: keys come from xdotool into the window focused as a window
manager focuses it, and what the window shows is read through its
accessibility tree (AT-SPI), never from pixels.

Each test module gets a private session D-Bus and accessibility bus
(`Buses`, started once per process: the AT-SPI client library keeps one
connection for its life); each launch gets fresh data, runtime and config
directories (`App`). Every wait polls with a bound; nothing is decided by a
fixed sleep. Everything started here carries a tag in its environment and is
ended by process id on shutdown, even after a failure.

A test is a unittest script beside this module, registered with
`pelmora_add_e2e(<name> <script>)` (label x11; ctest gives it the built
executables in PELMORA_EXE and PELMORA_CLI):

    import pelmora_e2e as e

    class LockE2ETest(e.AppTestCase):
        def test_lock(self):
            app = self.launch(language="zh")   # a fresh data directory
            e.create_vault(app)                # onboarding, by clicks
            app.key("ctrl+l")
            app.wait_for(role="password text", name=e.text(app, "master_field"))
            self.assertNotEqual(app.cli("list").returncode, 0)

    if __name__ == "__main__":
        e.main()
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

# The tag every process started here inherits; shutdown ends exactly those.
_TAG_NAME = "PELMORA_E2E_TAG"

DEFAULT_TIMEOUT = float(os.environ.get("PELMORA_E2E_TIMEOUT", "30"))
MASTER = "correct horse battery staple"

_SESSION_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class E2EError(AssertionError):
    pass


def unavailable():
    """Why these tests cannot run here, or None."""
    if not os.environ.get("DISPLAY"):
        return "DISPLAY is not set; x11 tests run on a display of their own (scripts/run_with_display.sh)"
    for tool in ("xdotool", "dbus-daemon"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        return "at-spi2-core is not installed"
    try:
        import gi  # noqa: F401
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except Exception as e:  # pragma: no cover - depends on the machine
        return "the AT-SPI reader (python3-pyatspi) is missing: %s" % e
    return None


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, what="condition", interval=0.05):
    """Polls until predicate() returns something truthy and returns it."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception as e:  # the tree changes under us while a page is replaced
            last_error = e
        if time.monotonic() >= deadline:
            extra = " (last error: %r)" % (last_error,) if last_error else ""
            raise E2EError("timed out after %.0f s waiting for %s%s" % (timeout, what, extra))
        time.sleep(interval)


def _tagged_pids(tag):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read()
        except OSError:
            continue
        if (b"%s=%s\0" % (_TAG_NAME.encode(), tag.encode())) in env:
            pids.append(int(entry))
    return pids


def _end_tagged(tag, grace=3.0):
    """Ends every process carrying the tag: TERM, then KILL after a grace."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = _tagged_pids(tag)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and _tagged_pids(tag):
            time.sleep(0.05)


def _reap(proc, timeout=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(5)


class Buses:
    """A private session bus and the accessibility bus beside it."""

    def __init__(self):
        self.tag = uuid.uuid4().hex
        self.dir = tempfile.mkdtemp(prefix="pelmora-e2e-bus-")
        os.chmod(self.dir, 0o700)
        self.env = dict(os.environ)
        self.env[_TAG_NAME] = self.tag
        self.env["XDG_RUNTIME_DIR"] = self.dir
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self._procs = []
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        conf = os.path.join(self.dir, "session.conf")
        with open(conf, "w") as f:
            f.write(_SESSION_CONF.format(dir=self.dir))
        bus = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=self.env, start_new_session=True)
        self._procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise E2EError("the session bus did not start")
        self.address = address
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=self.env, start_new_session=True)
        self._procs.append(launcher)
        wait_until(self._a11y_address, timeout=15, what="the accessibility bus")
        # The reader in this process talks over the same buses.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ[_TAG_NAME] = self.tag

    def _a11y_address(self):
        out = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"],
            env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=5)
        return out.returncode == 0 and out.stdout.strip()

    def close(self):
        for proc in reversed(self._procs):
            _reap(proc)
        _end_tagged(self.tag)
        shutil.rmtree(self.dir, ignore_errors=True)


_buses = None


def buses():
    """The process's buses, started on first use and ended at exit."""
    global _buses
    if _buses is None:
        _buses = Buses()
        import atexit
        atexit.register(_close_buses)
    return _buses


def _close_buses():
    global _buses
    if _buses is not None:
        _buses.close()
        _buses = None


def _atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def _executable(variable):
    path = os.environ.get(variable)
    if not path:
        raise E2EError("%s is not set (ctest sets it to the built executable)" % variable)
    return path


class Node:
    """One accessible object, read fresh each time."""

    def __init__(self, acc):
        self.acc = acc

    @property
    def role(self):
        return self.acc.get_role_name()

    @property
    def name(self):
        return self.acc.get_name() or ""

    @property
    def description(self):
        return self.acc.get_description() or ""

    def states(self):
        Atspi = _atspi()
        s = self.acc.get_state_set()
        return {Atspi.StateType(i).value_nick for i in range(Atspi.StateType.LAST_DEFINED) if s.contains(i)}

    def _state_set(self):
        return self.acc.get_state_set()

    def has_state(self, nick):
        return nick in self.states()

    @property
    def focused(self):
        return self.has_state("focused")

    @property
    def showing(self):
        return self.has_state("showing")

    def text(self):
        t = self.acc.get_text_iface()
        if t is None:
            return ""
        return t.get_text(0, t.get_character_count()) or ""

    def children(self):
        out = []
        for i in range(self.acc.get_child_count()):
            c = self.acc.get_child_at_index(i)
            if c is not None:
                out.append(Node(c))
        return out

    def walk(self, showing_only=True):
        for n, _ in self.walk_with_states(showing_only):
            yield n

    def walk_with_states(self, showing_only=True):
        """Each object with its state set (None for the root), each set read
        once: every read is a round trip to the application."""
        Atspi = _atspi()
        stack = [(self, None)]
        while stack:
            n, st = stack.pop()
            yield n, st
            try:
                kids = n.children()
            except Exception:
                continue
            for c, cst in reversed([(c, c._state_set()) for c in kids]):
                if not showing_only or cst.contains(Atspi.StateType.SHOWING):
                    stack.append((c, cst))

    def extents(self):
        Atspi = _atspi()
        e = self.acc.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        return (e.x, e.y, e.width, e.height)

    def do_action(self, name=None):
        a = self.acc.get_action_iface()
        for i in range(a.get_n_actions()):
            if name is None or a.get_action_name(i) == name:
                return a.do_action(i)
        raise E2EError("%s has no action %r" % (self, name))

    def __eq__(self, other):
        return isinstance(other, Node) and self.acc == other.acc

    def __hash__(self):
        return hash(self.acc)

    def __repr__(self):
        return "<%s %r>" % (self.role, self.name)


def _matches(node, role, name, contains):
    if role is not None and node.role != role:
        return False
    n = node.name
    if name is not None and n != name:
        return False
    if contains is not None and contains not in n and contains not in node.description:
        return False
    return True


class App:
    """One launch of the pelmora executable over fresh directories.

    language: "en" or "zh"; the preference is written before the launch.
    """

    def __init__(self, language="en", size=(1180, 760), extra_env=None, prefs=None):
        self.buses = buses()
        Atspi = _atspi()
        self.Atspi = Atspi
        self.root = tempfile.mkdtemp(prefix="pelmora-e2e-app-")
        os.chmod(self.root, 0o700)
        self.data = os.path.join(self.root, "data")
        self.runtime = os.path.join(self.root, "runtime")
        self.config = os.path.join(self.root, "config")
        self.home = os.path.join(self.root, "home")
        for d in (self.data, self.runtime, self.config, self.home):
            os.makedirs(d, mode=0o700)
        os.makedirs(os.path.join(self.config, "pelmora"), mode=0o700)
        values = {"pref.locale": language}
        values.update(prefs or {})
        # QSettings' INI file for the organisation and application "pelmora".
        with open(os.path.join(self.config, "pelmora", "pelmora.ini"), "w") as f:
            f.write("[General]\n")
            for k, v in values.items():
                f.write("%s=%s\n" % (k, v))
        self.env = dict(self.buses.env)
        self.env.update({
            "PELMORA_DATA_DIR": self.data,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.home, "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "HOME": self.home,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "LANG": "C.UTF-8",
        })
        self.env.update(extra_env or {})
        self.size = size
        self.language = language
        self.proc = None
        self.log_path = os.path.join(self.root, "pelmora.log")
        self._log = None
        self._app_node = None
        self.window_id = None

    # ---- lifetime

    def start(self):
        exe = _executable("PELMORA_EXE")
        # The shared display once refused a connection for a moment in a full
        # suite: a start that ended on exactly that is made once more. Any
        # other failure, and a second refusal, stand.
        for attempt in (1, 2):
            if self._log:
                self._log.close()
            self._log = open(self.log_path, "wb")
            self.proc = subprocess.Popen([exe], env=self.env, stdin=subprocess.DEVNULL, stdout=self._log,
                                         stderr=subprocess.STDOUT, start_new_session=True)
            try:
                self.window_id = wait_until(self._find_window, what="the main window to map")
                break
            except E2EError:
                refused = self.proc.poll() is not None and "could not connect to display" in self.log()
                if attempt == 2 or not refused:
                    raise
                sys.stderr.write("pelmora could not connect to the display; starting it once more\n")
        self.resize(*self.size)
        self.focus()
        wait_until(lambda: self.app_node() is not None, what="the application on the accessibility bus")
        return self

    def resize(self, width, height):
        self.xdotool("windowsize", "--sync", self.window_id, str(width), str(height))

    def _find_window(self):
        if self.proc.poll() is not None:
            raise E2EError("pelmora exited with %s:\n%s" % (self.proc.returncode, self.log()))
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^Pelmora$"],
                             env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        ids = out.stdout.decode().split()
        return ids[0] if ids else None

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        if self._log:
            self._log.close()
            self._log = None
        self._app_node = None

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # ---- input

    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=20)
        if r.returncode != 0:
            raise E2EError("xdotool %s failed: %s" % (" ".join(args), r.stderr.decode()))
        return r.stdout.decode()

    def focus(self, window_id=None):
        """Gives the window the input focus as a window manager would."""
        self.xdotool("windowfocus", "--sync", window_id or self.window_id)

    def key(self, *keys):
        """Presses each key chord in turn ("ctrl+l", "Tab", "Return")."""
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)

    def type(self, text):
        # From stdin: a text may start with "-" or hold any character.
        r = subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "15", "--file", "-"], env=self.env,
                           input=text.encode(), capture_output=True, timeout=60)
        if r.returncode != 0:
            raise E2EError("xdotool type failed: %s" % r.stderr.decode())

    def click(self, node):
        x, y, w, h = node.extents()
        at = (x + w // 2, y + h // 2)
        # "--sync" waits for the pointer to move, forever when it is there already.
        where = dict(line.split("=", 1) for line in self.xdotool("getmouselocation", "--shell").split())
        if (int(where.get("X", -1)), int(where.get("Y", -1))) != at:
            self.xdotool("mousemove", "--sync", str(at[0]), str(at[1]))
        self.xdotool("click", "1")

    # ---- reading

    def app_node(self):
        if self._app_node is not None:
            return self._app_node
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is None:
                continue
            try:
                if a.get_process_id() == self.proc.pid:
                    a.set_cache_mask(self.Atspi.Cache.NONE)
                    self._app_node = Node(a)
                    return self._app_node
            except Exception:
                continue
        return None

    def windows(self):
        return [w for w in self.app_node().children() if w.showing]

    def find_all(self, role=None, name=None, contains=None, within=None):
        roots = [within] if within is not None else self.windows()
        out = []
        for r in roots:
            for n in r.walk():
                if _matches(n, role, name, contains):
                    out.append(n)
        return out

    def find(self, role=None, name=None, contains=None, within=None):
        found = self.find_all(role, name, contains, within)
        return found[0] if found else None

    def wait_for(self, role=None, name=None, contains=None, within=None, timeout=DEFAULT_TIMEOUT):
        what = "%s %r" % (role or "object", name if name is not None else contains)
        try:
            return wait_until(lambda: self.find(role, name, contains, within), timeout, what=what)
        except E2EError as e:
            raise E2EError("%s\nthe window shows:\n%s" % (e, self.describe()))

    def describe(self, limit=80):
        """The showing objects that have a name, one a line, for messages."""
        lines = []
        try:
            for r in self.windows():
                for n in r.walk():
                    if n.name and len(lines) < limit:
                        lines.append("  %s %r%s" % (n.role, n.name[:80], " (focused)" if n.focused else ""))
        except Exception as e:  # the application may have gone
            lines.append("  (unreadable: %r)" % (e,))
        return "\n".join(lines)

    def wait_gone(self, role=None, name=None, contains=None, timeout=DEFAULT_TIMEOUT):
        what = "%s %r to go" % (role or "object", name if name is not None else contains)
        wait_until(lambda: self.find(role, name, contains) is None, timeout, what=what)

    def focused(self):
        """The innermost object holding the keyboard focus in a showing
        window, or None (its containers report the focus too)."""
        Atspi = self.Atspi
        found = None
        for r in self.windows():
            for n, st in r.walk_with_states():
                st = st or n._state_set()
                if st.contains(Atspi.StateType.FOCUSED) and st.contains(Atspi.StateType.FOCUSABLE):
                    found = n
        return found

    def wait_focus(self, predicate, what, timeout=DEFAULT_TIMEOUT):
        def check():
            f = self.focused()
            return f if f is not None and predicate(f) else None
        try:
            return wait_until(check, timeout, what="focus on " + what)
        except E2EError as e:
            raise E2EError("%s; focus is on %r" % (e, self.focused()))

    def texts(self):
        """Every name and text the showing windows carry, for messages."""
        out = []
        for r in self.windows():
            for n in r.walk():
                if n.name:
                    out.append(n.name)
        return out

    # ---- the command-line tool

    def cli(self, *args, timeout=20):
        exe = _executable("PELMORA_CLI")
        return subprocess.run([exe, *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)


class AppTestCase(unittest.TestCase):
    """Skips when the machine cannot run these tests; ends every launch."""

    @classmethod
    def setUpClass(cls):
        why = unavailable()
        if why:
            raise unittest.SkipTest(why)

    def launch(self, **kwargs):
        app = App(**kwargs)
        self.addCleanup(app.close)

        def dump():
            if sys.exc_info()[0] is not None or self._outcome_failed():
                sys.stderr.write("---- pelmora log ----\n%s\n" % app.log())
        self.addCleanup(dump)
        return app.start()

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        result = getattr(outcome, "result", None)
        if result is None:
            return False
        return any(t is self for t, _ in list(result.failures) + list(result.errors))


def main():
    try:
        unittest.main(verbosity=2)
    finally:
        _close_buses()


# ---- flows shared by the tests

TEXTS = {
    "en": {
        "skip": "Skip",
        "create_vault_row": "Create a new vault",
        "create": "Create vault",
        "memorized": "I’ve memorized it — create vault",
        "skip_kit": "Skip for now",
        "unlock": "Unlock",
        "settings": "Settings",
        "back": "Back",
        "master_field": "Master password",
        "confirm_field": "Confirm master password",
        "change_master": "Change master password",
    },
    "zh": {
        "skip": "跳过",
        "create_vault_row": "创建新的保险库",
        "create": "创建保险库",
        "memorized": "我已牢记,创建保险库",
        "skip_kit": "暂时跳过",
        "unlock": "解锁",
        "settings": "设置",
        "back": "返回",
        "master_field": "主密码",
        "confirm_field": "确认主密码",
        "change_master": "修改主密码",
    },
}


def text(app, key):
    return TEXTS[app.language][key]


def fill_new_master_password(app, password=MASTER, confirmation=None):
    """On the create page: both fields typed, as a person types them."""
    first = app.wait_for(role="password text", name=text(app, "master_field"))
    app.click(first)
    app.wait_focus(lambda f: f.name == text(app, "master_field"), "the master password field")
    app.type(password)
    app.key("Tab")
    app.wait_focus(lambda f: f.name == text(app, "confirm_field"), "the confirmation field")
    app.type(password if confirmation is None else confirmation)


def create_vault(app, password=MASTER):
    """From a first launch to the vault's list: the introduction skipped, a
    vault created and the kit skipped, each by a click where a person would."""
    app.click(app.wait_for(name=text(app, "skip")))
    app.click(app.wait_for(role="push button", name=text(app, "create_vault_row")))
    app.wait_for(role="push button", name=text(app, "create"))
    fill_new_master_password(app, password)
    app.click(app.find(role="push button", name=text(app, "create")))
    app.click(app.wait_for(role="push button", name=text(app, "memorized")))
    app.click(app.wait_for(role="push button", name=text(app, "skip_kit"), timeout=60))
    wait_home(app)


_KEY_NAMES = {"\\": "backslash", "Space": "space", "Ctrl": "ctrl", "Shift": "shift", "Alt": "alt", "Meta": "super"}


def quick_access_keys(app):
    """The xdotool chord of the quick-access shortcut the host registered
    (another launch still holding the first choice moves it to the next)."""
    def registered():
        for line in app.log().splitlines():
            if "hotkey choice pushed" in line and "registered=" in line:
                return line.split("registered=", 1)[1].strip()
        return None
    chord = wait_until(registered, what="the quick-access shortcut to be registered")
    parts = chord.split("+")
    if chord.endswith("++"):
        parts = parts[:-2] + ["plus"]
    return "+".join(_KEY_NAMES.get(p, p.lower() if len(p) > 1 else p) for p in parts)


def wait_home(app, timeout=DEFAULT_TIMEOUT):
    """The vault's list: the sidebar's settings button stands beside it."""
    return app.wait_for(role="push button", name=text(app, "settings"), timeout=timeout)

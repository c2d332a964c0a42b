"""Two GUI tests started side by side, each the way ctest starts a test that
needs a display (the command given as arguments, before the test's own),
never read each other's clipboard: each sets its own text, waits until the
other has set its, and reads its own back.

    display_isolation_test.py [runner...]

Exit code 77 (skipped) when the tests run without a display or xclip is missing.
"""

import subprocess
import sys
import tempfile

CHILD = r"""
import os, shutil, subprocess, sys, time
name, other, folder = sys.argv[1:4]
if not os.environ.get("DISPLAY") or shutil.which("xclip") is None:
    sys.exit(77)
# xclip stays behind to serve the selection until its display goes.
subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=name.encode(), stderr=subprocess.DEVNULL,
               check=True, timeout=30)
open(os.path.join(folder, name), "w").close()
deadline = time.monotonic() + 60
while not os.path.exists(os.path.join(folder, other)):
    if time.monotonic() > deadline:
        sys.exit("%s: the other test never set its clipboard" % name)
    time.sleep(0.02)
got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=30).stdout.decode()
if got != name:
    sys.exit("%s: read %r from the clipboard, set by a test beside it" % (name, got))
"""


def main():
    runner = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="pelmora-display-isolation-") as folder:
        tests = [
            subprocess.Popen(runner + [sys.executable, "-c", CHILD, name, other, folder])
            for name, other in (("first", "second"), ("second", "first"))
        ]
        codes = [test.wait(timeout=180) for test in tests]
    if all(code == 77 for code in codes):
        print("no display or no xclip: skipped")
        return 77
    return 0 if codes == [0, 0] else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The GTK window under Xvfb: the program's window opens 920 x 800 titled
"Zuv"; the page renders and a command called from the page is answered; a
missing or corrupt window icon still starts with the default icon; without a
display the program says so and fails.
Usage: window_test.py ZUV_EXE WINDOW_PROBE_EXE RESULTS_DIR (under xvfb-run)"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

zuv_exe, probe_exe, results = sys.argv[1:4]
os.makedirs(results, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


home = tempfile.mkdtemp(prefix="zuv-window-")
env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
           TMPDIR=home, LOCALAPPDATA=os.path.join(home, "local"))

for icon, window_icon in (("good", 512), ("missing", 0), ("truncated", 0), ("corrupt", 0)):
    result = os.path.join(results, f"window_probe_{icon}.json")
    snapshot = os.path.join(results, f"window_{icon}.png")
    for f in (result, snapshot):
        if os.path.exists(f):
            os.remove(f)
    run = subprocess.run([probe_exe, result, snapshot, icon], env=env, timeout=90,
                         capture_output=True, text=True)
    check(run.returncode == 0, f"{icon}: probe ended {run.returncode}: {run.stderr}")
    if not os.path.exists(result):
        failures.append(f"{icon}: no result")
        continue
    state = json.load(open(result))
    message = json.loads(state["message"])
    check(message == {"ok": True, "payload": None, "rendered": True, "bridge": "function"},
          f"{icon}: the page saw {message}")
    check((state["title"], state["width"], state["height"]) == ("Zuv", 920, 800),
          f"{icon}: window {state}")
    check(state["icon"] == window_icon, f"{icon}: window icon {state['icon']}")
    check(state["default_icon"] == 16, f"{icon}: default icon {state['default_icon']}")
    check(os.path.getsize(snapshot) > 1000 if os.path.exists(snapshot) else False,
          f"{icon}: no snapshot")

# The program itself: its window appears on the display, 920 x 800, "Zuv".
zuv = subprocess.Popen([zuv_exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
found = None
deadline = time.monotonic() + 60
while found is None and time.monotonic() < deadline and zuv.poll() is None:
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    m = re.search(r'"Zuv": \("[^"]*" "[^"]*"\)\s+(\d+)x(\d+)', tree)
    if m:
        found = (int(m.group(1)), int(m.group(2)))
    else:
        time.sleep(0.2)
check(found == (920, 800), f"the program's window: {found}")
check(zuv.poll() is None, f"the program ended early: {zuv.returncode}")
zuv.kill()
zuv.communicate()

# Without a display the shell cannot start.
headless = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
run = subprocess.run([zuv_exe], env=headless, capture_output=True, text=True, timeout=60)
check(run.returncode == 1, f"without a display: status {run.returncode}")
check(run.stderr.startswith("Error arrancando Zuv: "), f"without a display: {run.stderr!r}")

subprocess.run(["rm", "-rf", home])
if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("window: ok")

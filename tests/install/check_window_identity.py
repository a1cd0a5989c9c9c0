"""Checks that the host's top-level window carries the title and the window
class that the installed desktop entry names.

Usage: check_window_identity.py PID TITLE CLASS. The window is found by its
_NET_WM_PID; WM_CLASS (instance and class) must both be CLASS, which is what
the desktop entry's StartupWMClass says, so a dock groups the window with the
entry's icon. Exits 0 when they match, 1 naming what differs.
"""
import re
import subprocess
import sys

pid, title, wm_class = sys.argv[1], sys.argv[2], sys.argv[3]


def prop(window, name):
    out = subprocess.run(["xprop", "-id", window, name], capture_output=True, text=True).stdout
    return out.split("=", 1)[1].strip() if "=" in out else None


tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
windows = re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE)
mine = [w for w in windows if prop(w, "_NET_WM_PID") == pid]
shown = [w for w in mine if prop(w, "_NET_WM_NAME") not in (None, '""')]
if not shown:
    print(f"window identity: no titled window of process {pid}", file=sys.stderr)
    sys.exit(1)
window = shown[0]
found_title = prop(window, "_NET_WM_NAME")
found_class = prop(window, "WM_CLASS")
expected_class = f'"{wm_class}", "{wm_class}"'
problems = []
if found_title != f'"{title}"':
    problems.append(f"title {found_title}, expected \"{title}\"")
if found_class != expected_class:
    problems.append(f"WM_CLASS {found_class}, expected {expected_class}")
if problems:
    print("window identity: " + "; ".join(problems), file=sys.stderr)
    sys.exit(1)
print(f"window identity: \"{title}\", class {wm_class}")

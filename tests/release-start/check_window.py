"""Waits for the host's window and the page's heading on the accessibility bus.

Exits 0 once a frame of the host shows a heading with the expected text; 1
with the step that failed when the host exits first or nothing shows in time.
"""
import os
import subprocess
import sys
import time

import pyatspi

pid, expected = int(sys.argv[1]), sys.argv[2]
DEBUG = os.environ.get("NORVO_RELEASE_START_DEBUG")
# Generous on a loaded machine; the loop ends as soon as the heading shows.
deadline = time.monotonic() + float(os.environ.get("NORVO_RELEASE_START_SECONDS", "120"))


def host_alive():
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def find(acc, role, depth=0):
    """Yields the descendants of acc with the role, depth first."""
    if acc is None or depth > 80:
        return
    try:
        if acc.getRoleName() == role:
            yield acc
        count = acc.childCount
    except Exception:  # an object that went away while walking
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from find(child, role, depth + 1)


def host_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def painted(heading):
    """Whether the screen shows text where the heading sits.

    The accessibility tree holds the heading as soon as the page's document
    does; only the pixels say the web view drew it. Text on the page's
    background shows as a spread of grey levels, an unpainted area as almost
    none.
    """
    try:
        x, y, w, h = heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        return False
    if w <= 0 or h <= 0:
        return False
    spread = subprocess.run(
        ["convert", "x:root", "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "gray",
         "-format", "%[fx:standard_deviation]", "info:"],
        capture_output=True, text=True)
    if DEBUG:
        print(f"heading at {x},{y} {w}x{h}: spread {spread.stdout.strip()} {spread.stderr.strip()}", file=sys.stderr)
    try:
        return float(spread.stdout.strip()) > PAINTED_SPREAD
    except ValueError:
        return False


# Grey-level standard deviation (0..1) above which an area holds drawn text.
PAINTED_SPREAD = 0.08

step = "the host starts"
while time.monotonic() < deadline:
    if not host_alive():
        print(f"release start: failed at '{step}': the host exited", file=sys.stderr)
        sys.exit(1)
    app = host_app()
    if app is not None:
        step = "the window opens"
        frames = list(find(app, "frame"))
        if frames:
            step = "the page paints its heading"
            heading = next((h for f in frames for h in find(f, "heading") if h.name == expected), None)
            if heading is not None and painted(heading):
                print(f"release start: window \"{frames[0].name}\" shows the heading \"{expected}\"")
                sys.exit(0)
    time.sleep(0.5)
print(f"release start: failed at '{step}': nothing after the time allowed", file=sys.stderr)
sys.exit(1)

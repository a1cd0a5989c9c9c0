#!/usr/bin/env bash
# Runs the demo host under Xvfb with its own session bus and checks, in a
# throw-away home: every page check passes; local storage survives a
# restart; the file choosers are modal and answer the page; a second launch
# hands its arguments to the first and exits 0 without a window; a hung page
# cannot keep its window from closing. Writes a screenshot to $SCREENSHOT
# when set.
# Usage: run_demo.sh <path to webshell_demo>
set -euo pipefail
demo="$(realpath "$1")"
if [[ -z "${WEBSHELL_DEMO_INNER:-}" ]]; then
  export WEBSHELL_DEMO_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x1100x24" dbus-run-session -- "$0" "$@"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="" XDG_CACHE_HOME=""
mkdir -p "$HOME"

wait_for() {  # file pattern: waits until the report file has a line matching it
  for _ in $(seq 1 600); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "gave up waiting for '$2' in $1" >&2
  cat "$1" >&2 || true
  return 1
}

# First start: all checks, counter 1.
"$demo" --exit-after-report --report-file="$work/first.txt" >/dev/null 2>"$work/first.err"
grep -q "DEMO-REPORT ok counter=1" "$work/first.txt" || { cat "$work/first.txt" >&2; exit 1; }
# Both file choosers of the checks were modal to the main window.
[ "$(grep -c "CHOOSER modal to main: yes" "$work/first.txt")" = 2 ] || { cat "$work/first.txt" >&2; exit 1; }

# Second start stays up; a later launch forwards to it.
"$demo" --report-file="$work/second.txt" >/dev/null 2>"$work/second.err" &
primary=$!
wait_for "$work/second.txt" "DEMO-REPORT"
grep -q "DEMO-REPORT ok counter=2" "$work/second.txt" || { cat "$work/second.txt" >&2; exit 1; }

(cd /tmp && "$demo" --norvo-request-file=/tmp/x "two words" >"$work/later.out" 2>&1)
echo "later launch exited with $?"
wait_for "$work/second.txt" "SECOND-INSTANCE"
wait_for "$work/second.txt" "PAGE-SAW-SECOND"
grep "SECOND-INSTANCE" "$work/second.txt"
grep -q 'SECOND-INSTANCE \[".*webshell_demo","--norvo-request-file=/tmp/x","two words"\] cwd=/tmp' "$work/second.txt"
if grep -q "DEMO-READY" "$work/later.out"; then
  echo "the later launch opened a window of its own" >&2
  exit 1
fi
if [[ -n "${SCREENSHOT:-}" ]]; then import -window root "$SCREENSHOT"; fi
kill -0 "$primary"
kill "$primary"
wait "$primary" || true

# A page that hangs after reviewing one close request: a further request
# closes the window and the process ends.
# The allowance is generous: a sanitizer build beside other suites takes
# several times a quiet machine's 16 s. A real hang still ends here and says
# what the demo had reported.
if ! timeout 120 "$demo" --close-test --report-file="$work/close.txt" >/dev/null 2>"$work/close.err"; then
  echo "the close test did not end by itself; it reported:" >&2
  cat "$work/close.txt" >&2 || true
  echo "its log ends:" >&2
  tail -20 "$work/close.err" >&2 || true
  exit 1
fi
grep -q "CLOSE-SEEN window still open: yes" "$work/close.txt" || { cat "$work/close.txt" >&2; exit 1; }
grep -q "CLOSING-BUSY-PAGE" "$work/close.txt"
echo "demo checks passed"

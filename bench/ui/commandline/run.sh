#!/usr/bin/env bash
# Time from the hotkey press to a launcher window that is mapped and holds the input focus, on
# an Xvfb display with openbox, RUNS times each (median and spread in milliseconds):
#   - the floor of this stack: a bare Xlib program that maps and focuses a window created
#     beforehand (xlibfloor),
#   - the resident stand-in window (latencyprobe: our hotkey and foreground path),
#   - ziven itself (started with a temporary HOME and "/standalone") when its build is there and
#     its main window answers the hotkey,
#   - dmenu and rofi -dmenu started cold (process start to window mapped and focused/grabbing).
# Then whether five keys typed right after the hotkey (at once, and after 30 ms) all reach the
# stand-in's entry.
# Needs rofi and suckless-tools (bench only: scripts/install-deps.sh --bench).
# Environment: RUNS (default 50), ZIVEN (path of the program, default the default build's).
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=build/default
harness=$build/bench/ui/commandline/hotkeylatency
probe=$build/bench/ui/commandline/latencyprobe
floor=$build/bench/ui/commandline/xlibfloor
ziven=${ZIVEN:-$build/src/app/ziven}
runs=${RUNS:-50}
for exe in "$harness" "$probe" "$floor"; do
  [ -x "$exe" ] || { echo "run.sh: $exe missing; build the default preset first" >&2; exit 1; }
done
for tool in xvfb-run openbox rofi dmenu; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool missing; run scripts/install-deps.sh --bench" >&2; exit 1; }
done

. bench/desktop.sh
seq -f "eintrag %g" 200 >"$tmp/items"

echo "hotkey/start to window mapped and focused, ms ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"

# A resident program that prints "ready" once it owns the hotkey: resident_runs CLASS PROGRAM; then
# the harness's runs. The typed runs include the delay before typing.
resident_runs() {
  local cls=$1 exe=$2
  "$exe" >"$tmp/$cls.out" 2>"$tmp/$cls.err" &
  local pid=$!
  pids+=($pid)
  for _ in $(seq 200); do grep -q ready "$tmp/$cls.out" && break; sleep 0.05; done
  if grep -q ready "$tmp/$cls.out"; then
    echo "-- $cls"
    "$harness" hotkey --class "$cls" --runs "$runs"
    [ "$cls" = xlibfloor ] || {
      "$harness" hotkey --class "$cls" --runs 20 --type abcde --type-delay 0
      "$harness" hotkey --class "$cls" --runs 20 --type abcde --type-delay 30
    }
  else
    echo "$cls did not start: $(cat "$tmp/$cls.err")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
resident_runs xlibfloor "$floor"
resident_runs latencyprobe "$probe"

if [ -x "$ziven" ]; then
  "$ziven" /standalone >"$tmp/ziven.out" 2>&1 &
  ziven_pid=$!
  pids+=($ziven_pid)
  sleep 3
  # Escape twice: the first selects the typed text, the second hides the window.
  "$harness" hotkey --class ziven --runs "$runs" --hide-escapes 2 ||
    echo "ziven: the hotkey showed no focused window (is the main window in this build?)"
  kill "$ziven_pid" 2>/dev/null || true
  wait "$ziven_pid" 2>/dev/null || true
else
  echo "ziven: $ziven missing"
fi

"$harness" cold --runs "$runs" --input "$tmp/items" -- dmenu
"$harness" cold --runs "$runs" --input "$tmp/items" -- rofi -dmenu

#!/usr/bin/env bash
# Start-up and idle memory of ziven beside the least a Qt tray program does (mintray: a hidden
# window, a tray icon, the hotkey grabbed), on an Xvfb display with openbox and trayer:
#   - process start until the tray icon is embedded and Ctrl+Alt+Space is grabbed (RUNS times),
#     for ziven also with a command file of COMMANDS commands (default 10000, 0 skips it),
#   - the proportional set size (PSS) a few seconds after start, and for ziven also after one
#     use of the command window (hotkey, then Escape).
# PSS depends on what else maps the same libraries at that moment; the private dirty memory
# (what this process alone holds) is printed beside it.
# Needs trayer and openbox (scripts/install-deps.sh).
# Environment: RUNS (default 20), ZIVEN (path of the program, default the default build's),
# ZIVEN_BASE (a second build, e.g. before a change: measured the same way in the same run).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/default
harness=$build/bench/ui/commandline/hotkeylatency
mintray=$build/bench/app/mintray
ziven=${ZIVEN:-$build/src/app/ziven}
base=${ZIVEN_BASE:-}
runs=${RUNS:-20}
commands=${COMMANDS:-10000}
for exe in "$harness" "$mintray" "$ziven" ${base:+"$base"}; do
  [ -x "$exe" ] || { echo "run.sh: $exe missing; build the default preset first" >&2; exit 1; }
done
for tool in xvfb-run openbox trayer; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool missing; run scripts/install-deps.sh" >&2; exit 1; }
done

. bench/desktop.sh
trayer --edge bottom --align right --widthtype request >/dev/null 2>&1 &
pids+=($!)
sleep 1

pss() { # pid -> PSS and private dirty memory in MB
  awk '/^Pss:/ { p = $2 } /^Private_Dirty:/ { d = $2 } END { printf "%.1f (private dirty %.1f)", p / 1024, d / 1024 }' \
    "/proc/$1/smaps_rollup"
}
ratio() { # two pss outputs -> both ratios
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, /[ ()]+/); split(b, y, /[ ()]+/); printf "%.2f, private dirty %.2f", x[1] / y[1], x[4] / y[4] }'
}

echo "start to tray and hotkey, ms; idle PSS, MB ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
"$harness" tray --runs "$runs" -- "$mintray"
"$harness" tray --runs "$runs" -- "$ziven" /standalone
[ -z "$base" ] || "$harness" tray --runs "$runs" -- "$base" /standalone
if [ "$commands" -gt 0 ]; then
  mkdir -p "$tmp/data"
  awk -v n="$commands" 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commands>"
    for (i = 1; i <= n; i++)
      printf "  <command shortcut=\"befehl%d\" description=\"Beschreibung %d\" execute=\"/usr/bin/true %d\"/>\n", i, i, i
    print "</commands>"
  }' >"$tmp/data/ziven.xml"
  for exe in "$ziven" ${base:+"$base"}; do
    "$harness" tray --runs "$runs" -- "$exe" /standalone "/datafolder=$tmp/data"
  done
fi

# Memory: each program alone, settled for a few seconds.
"$mintray" >/dev/null 2>&1 &
pid=$!
pids+=($pid)
sleep 4
min=$(pss "$pid")
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "PSS mintray $min MB"
for exe in "$ziven" ${base:+"$base"}; do
  "$exe" /standalone >/dev/null 2>&1 &
  pid=$!
  pids+=($pid)
  sleep 4
  idle=$(pss "$pid")
  # Escape twice: the first selects the typed text, the second hides the window.
  "$harness" hotkey --class ziven --runs 1 --hide-escapes 2 >/dev/null || true
  sleep 2
  used=$(pss "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  printf 'PSS %s idle %s MB (ratio %s), after one use %s MB (ratio %s)\n' "$exe" "$idle" "$(ratio "$idle" "$min")" \
    "$used" "$(ratio "$used" "$min")"
done

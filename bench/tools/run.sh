#!/usr/bin/env bash
# Loading a generated 50 MB UTF-8 text (a million lines with umlauts) into the text editor and,
# as the baseline, into a bare editor control through SCI_SETTEXT; then the same data as one
# line. A fresh process per run, RUNS runs (default 5) alternating, medians of: time to the
# first paint with text, largest gap of a 10 ms GUI-thread timer, peak memory (VmHWM).
# Environment: BUILD (default build/default).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build/default}
harness=$build/bench/tools/texteditorload
runs=${RUNS:-5}
[ -x "$harness" ] || { echo "run.sh: $harness missing; build the target texteditorload first" >&2; exit 1; }
if [ -z "${ZV_TEXTED_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env ZV_TEXTED_ON_XVFB=1 "$0" "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp QT_QPA_PLATFORM=xcb
"$harness" generate "$tmp/lines.txt"
"$harness" generate "$tmp/oneline.txt" oneline
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-9s %10s %10s %10s\n' data mode paint_ms gap_ms peak_MB
for data in lines oneline; do
  for mode in editor baseline; do : > "$tmp/$data-$mode"; done
  for _ in $(seq "$runs"); do
    for mode in editor baseline; do
      "$harness" "$mode" "$tmp/$data.txt" >> "$tmp/$data-$mode" || echo "first_paint_ms=-1 max_gap_ms=-1 vmhwm_kb=-1" >> "$tmp/$data-$mode"
    done
  done
  for mode in editor baseline; do
    f=$tmp/$data-$mode
    paint=$(sed 's/.*first_paint_ms=\([-0-9]*\).*/\1/' "$f" | median)
    gap=$(sed 's/.*max_gap_ms=\([-0-9]*\).*/\1/' "$f" | median)
    peak=$(sed 's/.*vmhwm_kb=\([-0-9]*\).*/\1/' "$f" | median)
    printf '%-10s %-9s %10s %10s %10s\n' "$data" "$mode" "$paint" "$gap" "$((peak / 1024))"
  done
done

#!/usr/bin/env bash
# The image editor on Xvfb (no window manager): opening a 12-megapixel JPEG (4000 × 3000, seeded
# plasma, quality 90) to the first paint of the image, beside ImageMagick's display started cold
# on the same file until its window is mapped, interleaved RUNS times (default 10), medians and
# ratio; then single repaints of a 1280 × 1024 view while wheel-zooming from fit to 1000 % and
# panning, on that image and on a 1-megapixel one in the same run (median, slowest, ratio).
# Environment: BUILD (default build/default).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build/default}
harness=$build/bench/image/imageeditorview
[ -x "$harness" ] || { echo "imageeditor.sh: $harness missing; build the target imageeditorview first" >&2; exit 1; }
convert=$(command -v convert-im6.q16 || true)
[ -n "$convert" ] && command -v display-im6.q16 >/dev/null || { echo "imageeditor.sh: ImageMagick missing" >&2; exit 1; }
if [ -z "${ZV_IMGED_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" env ZV_IMGED_ON_XVFB=1 "$0" "$@"
fi
runs=${RUNS:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp QT_QPA_PLATFORM=xcb XDG_CACHE_HOME=$tmp/cache
"$convert" -seed 4711 -size 4000x3000 plasma:fractal -quality 90 "$tmp/12mp.jpg"
"$convert" -seed 4711 -size 1155x866 plasma:fractal -quality 90 "$tmp/1mp.jpg"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$tmp/ours"
: > "$tmp/theirs"
for _ in $(seq "$runs"); do
  "$harness" open "$tmp/12mp.jpg" | sed 's/.*open_ms=//' >> "$tmp/ours"
  "$harness" display "$tmp/12mp.jpg" | sed 's/.*mapped_ms=//' >> "$tmp/theirs"
done
ours=$(median < "$tmp/ours")
theirs=$(median < "$tmp/theirs")
awk -v o="$ours" -v t="$theirs" 'BEGIN { printf "open 12 MP: editor %.0f ms, display %.0f ms, ratio %.2f (goal <= 1.0)\n", o, t, o / t }'
big=$("$harness" repaint "$tmp/12mp.jpg")
small=$("$harness" repaint "$tmp/1mp.jpg")
echo "repaint 12 MP: $big"
echo "repaint  1 MP: $small"
bm=$(sed 's/.*median_ms=\([0-9.]*\).*/\1/' <<<"$big")
sm=$(sed 's/.*median_ms=\([0-9.]*\).*/\1/' <<<"$small")
awk -v b="$bm" -v s="$sm" 'BEGIN { printf "repaint median ratio 12 MP / 1 MP: %.2f (goal <= 1.5; each <= 16 ms)\n", b / s }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), runs: $runs"

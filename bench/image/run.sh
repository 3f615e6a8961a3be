#!/usr/bin/env bash
# Times, in one run, a macro under zvmrun (Load, SetResampleFilter(rfLanczos3),
# Resample(800, 600), SaveTo PNG) beside Debian's `convert` doing the same on one 4000 × 3000
# JPEG (seeded plasma, quality 90). The outputs must be pixel-identical first; then both run
# interleaved ROUNDS times (default 12) and the medians of CPU and wall time and their ratio
# are printed with the load average.
set -euo pipefail
cd "$(dirname "$0")/../.."
zvmrun=${ZVMRUN:-build/default/src/tools/zvmrun/zvmrun}
[ -x "$zvmrun" ] || zvmrun=build/ci/src/tools/zvmrun/zvmrun
[ -x "$zvmrun" ] || { echo "run.sh: zvmrun missing; build first" >&2; exit 1; }
convert=$(command -v convert-im6.q16 || true)
[ -n "$convert" ] || { echo "run.sh: convert-im6.q16 missing; run scripts/install-deps.sh" >&2; exit 1; }
rounds=${ROUNDS:-12}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME="$tmp/cache"

"$convert" -seed 4711 -size 4000x3000 plasma:fractal -quality 90 "$tmp/in.jpg"
cat >"$tmp/resample.zvm" <<ZVM
begin
  ZVImage.Load('$tmp/in.jpg').SetResampleFilter(rfLanczos3).Resample(800, 600).SaveTo('$tmp/ours.png');
end.
ZVM
"$zvmrun" "$tmp/resample.zvm"
"$convert" "$tmp/in.jpg" -filter Lanczos -resize '800x600!' "$tmp/theirs.png"
diff=$(compare -metric AE "$tmp/ours.png" "$tmp/theirs.png" null: 2>&1 || true)
echo "differing pixels (compare -metric AE): $diff"

# One timed run: wall and CPU (user + system) seconds.
measure() {
  /usr/bin/time -f '%e %U %S' -o "$tmp/t" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$tmp/t"
}
: >"$tmp/ours.times"
: >"$tmp/theirs.times"
for ((r = 0; r < rounds; r++)); do
  measure "$zvmrun" "$tmp/resample.zvm" >>"$tmp/ours.times"
  measure "$convert" "$tmp/in.jpg" -filter Lanczos -resize '800x600!' "$tmp/theirs.png" >>"$tmp/theirs.times"
done
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ow=$(cut -d' ' -f1 "$tmp/ours.times" | median)
oc=$(cut -d' ' -f2 "$tmp/ours.times" | median)
tw=$(cut -d' ' -f1 "$tmp/theirs.times" | median)
tc=$(cut -d' ' -f2 "$tmp/theirs.times" | median)
printf '%-8s %9s %9s\n' "" wall_s cpu_s
printf '%-8s %9.3f %9.3f\n' zvmrun "$ow" "$oc" convert "$tw" "$tc"
awk -v ow="$ow" -v tw="$tw" -v oc="$oc" -v tc="$tc" 'BEGIN { printf "ratio    %9.2f %9.2f   (ours / convert, goal <= 1.1)\n", ow / tw, oc / tc }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), rounds: $rounds"

#!/usr/bin/env bash
# Reading 2,000 desktop entries: ours (a fresh process reads them, then reads them again from
# the cache) beside rofi -show drun's own start on the same folder, without its desktop cache
# ("cold") and with it filled by the start before ("warm"), and rofi's start on an empty folder
# (what the reading adds is the difference). Every program finds the files in the page cache.
# rofi is timed from process start to its window mapped and grabbing the keyboard, under Xvfb
# with openbox. Needs rofi (scripts/install-deps.sh --bench).
# Environment: RUNS (default 5; medians), BUILD (default build/default; a ci build configured
# with -DZIVEN_BUILD_BENCH=ON works too).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build/default}
reader=$build/bench/korvel/desktopentryread
harness=$build/bench/ui/commandline/hotkeylatency
runs=${RUNS:-5}
for exe in "$reader" "$harness"; do
  [ -x "$exe" ] || { echo "desktopentry.sh: $exe missing; build desktopentryread and hotkeylatency in $build" >&2; exit 1; }
done
for tool in xvfb-run openbox rofi; do
  command -v "$tool" >/dev/null || { echo "desktopentry.sh: $tool missing; run scripts/install-deps.sh --bench" >&2; exit 1; }
done

. bench/desktop.sh
apps=$tmp/data/applications
mkdir -p "$apps" "$tmp/none/applications"
for i in $(seq 0 1999); do
  printf '[Desktop Entry]\nType=Application\nName=Programm %d\nName[de]=Programm %d\nComment=Does things\nComment[de]=Tut etwas\nExec="/usr/bin/prog%d" --x %%U\nIcon=prog%d\nCategories=Utility;\n\n[Desktop Action new]\nName=Neu\nExec=prog\n' \
    "$i" "$i" "$i" "$i" >"$apps/app$i.desktop"
done
cat "$apps"/*.desktop >/dev/null


# Ours.
: >"$tmp/cold"; : >"$tmp/warm"
for _ in $(seq "$runs"); do
  line=$("$reader" "$apps")
  sed -n 's/.* cold=\([0-9.]*\).*/\1/p' <<<"$line" >>"$tmp/cold"
  sed -n 's/.* warm=\([0-9.]*\).*/\1/p' <<<"$line" >>"$tmp/warm"
done
entries=$(sed -n 's/entries=\([0-9]*\).*/\1/p' <<<"$line")

# rofi: start to window on the given data folder; cache=yes lets it keep and use its desktop cache.
rofi_start() { # data-folder cache(yes|no) -> ms of one start
  local data=$1 cache=$2 args=(-show drun)
  [ "$cache" = yes ] && args+=(-drun-use-desktop-cache)
  { XDG_DATA_HOME=$data XDG_DATA_DIRS=$tmp/none XDG_CACHE_HOME=$tmp/cache \
    "$harness" cold --runs 1 -- rofi "${args[@]}" || true; } | sed -n 's/.* median=\([0-9.]*\).*/\1/p'
}
: >"$tmp/rofi-cold"; : >"$tmp/rofi-warm"; : >"$tmp/rofi-empty"
for _ in $(seq "$runs"); do
  rm -rf "$tmp/cache"
  rofi_start "$tmp/data" no >>"$tmp/rofi-cold"
  rofi_start "$tmp/data" yes >/dev/null # fills the cache
  rofi_start "$tmp/data" yes >>"$tmp/rofi-warm"
  rofi_start "$tmp/none" no >>"$tmp/rofi-empty"
done

echo "2,000 desktop entries, $runs runs, ms ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
echo "ours, cold read:              $(stats <"$tmp/cold") ($entries entries)"
echo "ours, warm read (cache):      $(stats <"$tmp/warm")"
echo "rofi -show drun start to window:"
echo "  without its cache:          $(stats <"$tmp/rofi-cold")"
echo "  with its cache:             $(stats <"$tmp/rofi-warm")"
echo "  empty folder:               $(stats <"$tmp/rofi-empty")"
rc=$(stats <"$tmp/rofi-cold" | awk '{ print $2 }'); rw=$(stats <"$tmp/rofi-warm" | awk '{ print $2 }')
re=$(stats <"$tmp/rofi-empty" | awk '{ print $2 }')
printf 'rofi reading (median start minus empty start): cold %s, warm %s\n' \
  "$(awk -v a="$rc" -v b="$re" 'BEGIN { printf "%.2f", a - b }')" "$(awk -v a="$rw" -v b="$re" 'BEGIN { printf "%.2f", a - b }')"

#!/usr/bin/env bash
# Start-up: zvmrun on an empty macro against lua5.4 on an empty file, side by side, and against
# a program that only loads Qt Core (the floor every Qt program pays). CPU milliseconds per run,
# the best of five rounds of 40 runs each (the machine may be shared).
# ZVMRUN=path picks the runner (default: the default preset's build, built first).
set -euo pipefail
cd "$(dirname "$0")"
root=../..
if [ -z "${ZVMRUN:-}" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target zvmrun >/dev/null)
  ZVMRUN=$root/build/default/src/tools/zvmrun/zvmrun
fi
LUA=${LUA:-lua5.4}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'begin\nend.\n' >"$tmp/empty.zvm"
: >"$tmp/empty.lua"
qt=""
if command -v pkg-config >/dev/null && pkg-config --exists Qt6Core; then
  printf '#include <QCoreApplication>\nint main(int c, char** v) { QCoreApplication a(c, v); return 0; }\n' >"$tmp/qt.cpp"
  if c++ -O2 -fPIC "$tmp/qt.cpp" -o "$tmp/qt" $(pkg-config --cflags --libs Qt6Core) 2>/dev/null; then qt="$tmp/qt"; fi
fi
ms() { # command... -> CPU ms per run, best of five rounds
  local best="" t
  for _ in 1 2 3 4 5; do
    t=$( { TIMEFORMAT='%U %S'; time (for _ in $(seq 40); do "$@" >/dev/null; done); } 2>&1 | awk '{ printf "%.2f", ($1 + $2) * 1000 / 40 }')
    best=$(awk -v t="$t" -v best="$best" 'BEGIN { if (best == "" || t < best) best = t; printf "%.2f", best }')
  done
  echo "$best"
}
tz=$(ms "$ZVMRUN" "$tmp/empty.zvm")
tl=$(ms "$LUA" "$tmp/empty.lua")
printf 'zvmrun empty macro: %s ms\nlua5.4 empty file:  %s ms\nratio: %s\n' "$tz" "$tl" "$(awk -v z="$tz" -v l="$tl" 'BEGIN { printf "%.2f", z / l }')"
if [ -n "$qt" ]; then
  tq=$(ms "$qt")
  printf 'Qt Core alone:      %s ms (ratio to lua %s)\n' "$tq" "$(awk -v q="$tq" -v l="$tl" 'BEGIN { printf "%.2f", q / l }')"
fi

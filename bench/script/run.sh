#!/usr/bin/env bash
# Runs the six script benchmarks with zvmrun, Lua 5.4 and Python 3 side by side and prints each
# time, the ratio to Lua (below 1 is faster than Lua) and the geometric mean of the ratios; then
# the lists benchmark against Lua alone.
# ZVMRUN=path picks the runner (default: the default preset's build, built first).
set -euo pipefail
cd "$(dirname "$0")"
root=../..
if [ -z "${ZVMRUN:-}" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target zvmrun >/dev/null)
  ZVMRUN=$root/build/default/src/tools/zvmrun/zvmrun
fi
LUA=${LUA:-lua5.4}
PY=${PY:-/usr/bin/python3}
# CPU seconds (user + system) rather than wall time: the machine may be shared.
seconds() { # command... -> the best of three runs
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
    best=$(awk -v t="$t" -v best="$best" 'BEGIN { if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  echo "$best"
}
printf '%-8s %8s %8s %8s %10s\n' bench zvm lua python zvm/lua
logsum=0
count=0
for b in fib loops strings sort sieve float; do
  # the outputs must agree before the times mean anything
  z=$("$ZVMRUN" "$b.zvm"); l=$("$LUA" "$b.lua")
  if [ "$b" != strings ] && [ "$b" != sort ] && [ "$z" != "$l" ]; then echo "$b: zvm printed '$z', lua '$l'" >&2; fi
  tz=$(seconds "$ZVMRUN" "$b.zvm")
  tl=$(seconds "$LUA" "$b.lua")
  tp=$(seconds "$PY" "$b.py")
  ratio=$(awk -v z="$tz" -v l="$tl" 'BEGIN { printf "%.2f", z / l }')
  logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
  count=$((count + 1))
  printf '%-8s %8s %8s %8s %10s\n' "$b" "$tz" "$tl" "$tp" "$ratio"
done
awk -v s="$logsum" -v n="$count" 'BEGIN { printf "geometric mean of zvm/lua: %.2f\n", exp(s / n) }'
# Open-array calls and a sorted string list (Duplicates, Find, IndexOfName); outside the mean.
z=$("$ZVMRUN" lists.zvm); l=$("$LUA" lists.lua)
if [ "$z" != "$l" ]; then echo "lists: zvm printed '$z', lua '$l'" >&2; fi
tz=$(seconds "$ZVMRUN" lists.zvm)
tl=$(seconds "$LUA" lists.lua)
printf '%-8s %8s %8s %8s %10s\n' lists "$tz" "$tl" - "$(awk -v z="$tz" -v l="$tl" 'BEGIN { printf "%.2f", z / l }')"

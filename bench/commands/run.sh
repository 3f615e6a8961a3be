#!/usr/bin/env bash
# Times, in one run, our command filter and `fzf --filter` over the same N commands (one line
# each: shortcut, aliases, description, target) and prints the ratio. Both are whole processes:
# read the lines, filter once, print the matches. The in-process times of our filter (the sort
# after loading, which the command window does on a worker thread, the first keystroke and a
# later one) are printed beside it.
# Environment: SIZES (default "1000 10000 100000"), QUERIES ("g goo qxzj"), ROUNDS (10).
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=build/default/bench/commands/filtercli
[ -x "$cli" ] || { echo "run.sh: $cli missing; build the default preset first" >&2; exit 1; }
command -v fzf >/dev/null || { echo "run.sh: fzf missing; run scripts/install-deps.sh" >&2; exit 1; }
sizes=${SIZES:-"1000 10000 100000"}
queries=${QUERIES:-"g goo qxzj"}
rounds=${ROUNDS:-10}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%8s %6s %9s %9s %7s %8s %8s  %s\n' commands query ours_ms fzf_ms ratio matches fzf_hits "our filter in-process"
for n in $sizes; do
  "$cli" generate "$n" >"$tmp/items"
  for q in $queries; do
    ours=0
    theirs=0
    for ((r = 0; r < rounds; r++)); do
      t0=$(date +%s%N)
      "$cli" filter "$q" <"$tmp/items" >"$tmp/ours" 2>"$tmp/err"
      t1=$(date +%s%N)
      fzf --filter "$q" <"$tmp/items" >"$tmp/fzf" || true
      t2=$(date +%s%N)
      ours=$((ours + t1 - t0))
      theirs=$((theirs + t2 - t1))
    done
    awk -v n="$n" -v q="$q" -v o="$ours" -v t="$theirs" -v r="$rounds" \
        -v m="$(wc -l <"$tmp/ours")" -v f="$(wc -l <"$tmp/fzf")" -v e="$(sed 's/^filter: //' "$tmp/err")" \
        'BEGIN { printf "%8d %6s %9.2f %9.2f %7.2f %8d %8d  %s\n", n, q, o/r/1e6, t/r/1e6, o/t, m, f, e }'
  done
done
echo "ratio = our time / fzf's time for the whole process (below 1: ours is faster)"

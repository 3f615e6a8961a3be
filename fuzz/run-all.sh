#!/usr/bin/env bash
# Builds the `fuzz` preset (clang, libFuzzer, ASan, UBSan) and runs every fuzz target for the
# given number of seconds each (default 10), starting from its seed corpus in fuzz/corpus/NAME.
# Prints each target's last status line; fails on the first crash, hang or sanitizer report.
set -euo pipefail
seconds=${1:-10}
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=fuzz/corpus-work
for exe in build/fuzz/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue # skip the automoc folders
  name=$(basename "$exe")
  mkdir -p "$work/$name"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name: ${seconds}s"
  log="$work/$name.log"
  rc=0
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    "$work/$name" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$log" || true
  [ "$rc" -eq 0 ] || { tail -n 40 "$log"; echo "$name failed (exit $rc)"; exit 1; }
done

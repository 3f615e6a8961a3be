#!/usr/bin/env bash
# Builds the default preset and runs every benchmark (Google Benchmark executables and the
# scripts that time whole processes). Extra arguments go to each Google Benchmark executable.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
for exe in build/default/bench/*/bench_* build/default/bench/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" "$@"
done
for script in bench/*/run.sh bench/*/*/run.sh bench/script/startup.sh bench/image/imageeditor.sh; do
  [ -x "$script" ] || continue
  echo "== $script"
  "$script"
done

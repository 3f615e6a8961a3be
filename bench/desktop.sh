# Sourced by the benchmarks that time windows (bench/app/run.sh, bench/ui/commandline/run.sh):
# re-runs the calling script under xvfb-run, then gives it a temporary home ($tmp), a cleanup
# that ends every process listed in pids, and a running openbox.
if [ -z "${ZV_BENCH_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env ZV_BENCH_ON_XVFB=1 "$0" "$@"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME/Documents" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

# openbox runs the marker command once its start-up is complete; its root property comes earlier,
# and a window mapped in between is never managed.
openbox --sm-disable --startup "touch '$tmp/wm-started'" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 400); do
  [ -e "$tmp/wm-started" ] && break
  sleep 0.05
done

# stats < numbers: "median M (p10 A, p90 B, n N)" of one number per line.
stats() {
  sort -n | awk '{ v[NR] = $1 }
    END { if (NR == 0) { print "no runs"; exit }
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "median %.2f (p10 %.2f, p90 %.2f, n %d)\n", m, v[int(0.1 * (NR - 1)) + 1], v[int(0.9 * (NR - 1)) + 1], NR }'
}

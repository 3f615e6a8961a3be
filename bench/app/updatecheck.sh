#!/usr/bin/env bash
# What the update check at start costs: an installed copy started until its tray icon is
# embedded and its hotkey grabbed (the command window can be called), RUNS times each, the two
# kinds alternating:
#   - checking against a local server whose update.xml offers no newer version,
#   - the same start with "/noupdates".
# Prints both medians and their difference, and how many update.xml requests reached the server
# (the check begins two seconds after the start, so runs ended at the tray send none).
# Needs trayer and openbox (scripts/install-deps.sh) and the harness of bench/ui/commandline.
# Environment: RUNS (default 30), BUILD (build folder, default build/default; a ci build
# configured with -DZIVEN_BUILD_BENCH=ON works too).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build/default}
harness=$build/bench/ui/commandline/hotkeylatency
ziven=$build/src/app/ziven
runs=${RUNS:-30}
for exe in "$harness" "$ziven"; do
  [ -x "$exe" ] || { echo "updatecheck.sh: $exe missing; build hotkeylatency and ziven in $build first" >&2; exit 1; }
done
for tool in xvfb-run openbox trayer python3; do
  command -v "$tool" >/dev/null || { echo "updatecheck.sh: $tool missing; run scripts/install-deps.sh" >&2; exit 1; }
done

. bench/desktop.sh
trayer --edge bottom --align right --widthtype request >/dev/null 2>&1 &
pids+=($!)

# The update server: an update.xml naming an older version.
mkdir -p "$tmp/www"
echo '<Ziven version="1.0.0.0" file="/ziven"/>' >"$tmp/www/update.xml"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$tmp/www" "$port" 2>"$tmp/server.log" >/dev/null &
pids+=($!)
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/update.xml')" 2>/dev/null && break
  sleep 0.1
done

# An installed copy (the check is off for a copy elsewhere or a standalone one), its settings
# naming the server and a key, and one command (no first-start balloon).
install=$XDG_DATA_HOME/Tessarin/Ziven
mkdir -p "$install" "$tmp/data"
cp "$ziven" "$install/ziven"
key=$(head -c 32 /dev/urandom | base64)
cat >"$tmp/data/ziven.cfg" <<CFG
<?xml version="1.0" encoding="UTF-8"?>
<settings><version>4.0.0.1</version><enviroment><updateserver>http://127.0.0.1:$port</updateserver><updatekey>$key</updatekey></enviroment></settings>
CFG
echo '<commands><command shortcut="t" description="Test" execute="true"/></commands>' >"$tmp/data/ziven.xml"
sleep 1

once() { # arguments... -> milliseconds of one start, or nothing when it failed
  { "$harness" tray --runs 1 -- "$install/ziven" "/datafolder=$tmp/data" "$@" || true; } | sed -n 's/.* median=\([0-9.]*\).*/\1/p'
}
: >"$tmp/check" ; : >"$tmp/nocheck"
for _ in $(seq "$runs"); do
  once >>"$tmp/check"
  once /noupdates >>"$tmp/nocheck"
done
requests=$(grep -c 'GET /update.xml' "$tmp/server.log" || true)

with=$(stats <"$tmp/check")
without=$(stats <"$tmp/nocheck")
echo "start to tray and hotkey, ms, $runs runs each, alternating ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
echo "update check against 127.0.0.1: $with"
echo "/noupdates:                     $without"
m1=$(awk '{ print $2 }' <<<"$with"); m2=$(awk '{ print $2 }' <<<"$without")
printf 'difference of the medians %s ms (goal < 25 ms); update.xml requests served: %s\n' \
  "$(awk -v a="$m1" -v b="$m2" 'BEGIN { printf "%.2f", a - b }')" "$requests"

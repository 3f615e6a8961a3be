#!/usr/bin/env bash
# FTP Load and Save of a 200 MB file through zvmrun beside curl, against one pyftpdlib server on
# 127.0.0.1; time (s) and peak memory (KiB, of the whole process) per run, and the ratios.
# Usage: bench/net/run.sh [BUILD_DIR]   (default build/default; needs curl: install-deps.sh --bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
zvmrun=$build/src/tools/zvmrun/zvmrun
[ -x "$zvmrun" ] || { echo "no $zvmrun"; exit 1; }
command -v curl >/dev/null || { echo "curl missing (scripts/install-deps.sh --bench)"; exit 1; }
work=$(mktemp -d)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/root" "$work/local"
head -c 200000000 /dev/urandom > "$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -u zv -P pw -d "$work/root" -w >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.1; done

macro() { # $1 body after the connect
  printf "begin\n  if not ZVNetwork.FTP.Connect('127.0.0.1:%s', 'zv', ZVString.Encrypt('pw').ToText) then WriteLn('no connect');\n  %s\nend.\n" "$port" "$1" > "$work/m.zvm"
}
measure() { # prints "seconds kib"
  /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null
  cat "$work/t"
}
uptime
macro ""
idle=$(measure "$zvmrun" "$work/m.zvm")
macro "if not ZVNetwork.FTP.Load('big.bin', '$work/local/down.bin') then WriteLn('load failed');"
load=$(measure "$zvmrun" "$work/m.zvm")
curlget=$(measure curl -s -u zv:pw -o "$work/local/curl.bin" "ftp://127.0.0.1:$port/big.bin")
macro "if not ZVNetwork.FTP.Save('$work/local/up.bin', 'up1.bin') then WriteLn('save failed');"
save=$(measure "$zvmrun" "$work/m.zvm")
curlput=$(measure curl -s -u zv:pw -T "$work/local/up.bin" "ftp://127.0.0.1:$port/up2.bin")
cmp -s "$work/root/big.bin" "$work/local/down.bin" || echo "Load: file differs"
echo "zvmrun connect only: $idle"
echo "Load: $load   curl: $curlget"
echo "Save: $save   curl: $curlput"
awk -v a="$load" -v b="$curlget" -v c="$save" -v d="$curlput" -v i="$idle" 'BEGIN {
  split(a, l); split(b, g); split(c, s); split(d, p); split(i, z);
  printf "time ratio Load/curl %.2f, Save/curl %.2f; Load peak memory growth over connect only: %d KiB\n",
         l[1] / g[1], s[1] / p[1], l[2] - z[2] }'

#!/usr/bin/env bash
# The macro editor's figures: keystroke to highlight (under Xvfb: editor, bare QsciScintilla,
# QPlainTextEdit with a highlighter) and the compile time of a generated 10,000-line program
# (editor path, bare engine, Lua's load() and Python's compile(), each best of 10 in its own
# process, start-up excluded). Environment: BUILD (default build/default).
set -euo pipefail
cd "$(dirname "$0")/../../.."
build=${BUILD:-build/default}
dir=$build/bench/ui/macroeditor
[ -x "$dir/macroeditor_keystroke" ] && [ -x "$dir/macroeditor_compiletime" ] ||
  { echo "run.sh: build macroeditor_keystroke and macroeditor_compiletime first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/ui/macroeditor/generate.py "$tmp"
HOME=$tmp QT_QPA_PLATFORM=offscreen "$dir/macroeditor_compiletime" "$tmp/program.zvm"
lua5.4 -e "
local f = assert(io.open('$tmp/program.lua')); local src = f:read('a'); f:close()
local best = math.huge
for _ = 1, 10 do
  local t = os.clock(); assert(load(src)); best = math.min(best, os.clock() - t)
end
print(string.format('lua_load_ms=%.2f', best * 1000))"
python3 -c "
import time
src = open('$tmp/program.py').read()
best = min((lambda t: (compile(src, 'program.py', 'exec'), time.perf_counter() - t)[1])(time.perf_counter()) for _ in range(10))
print('python_compile_ms=%.2f' % (best * 1000))"
HOME=$tmp xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$dir/macroeditor_keystroke"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

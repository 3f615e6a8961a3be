#!/usr/bin/env python3
"""Writes one program of about 10,000 lines as .zvm, .lua and .py into the folder given:
999 small functions of ten lines and a main part that calls one."""
import sys, os

out = sys.argv[1]
n = 999
zvm, lua, py = [], [], []
for k in range(1, n + 1):
    zvm += [f"function F{k}(a: Integer): Integer;", "var i, s: Integer;", "begin", "  s := 0;",
            "  for i := 1 to a do", f"    s := s + i * {k % 7 + 1};", "  if s > 100 then", "    s := s - 1;",
            "  Result := s;", "end;"]
    lua += [f"function F{k}(a)", "  local s = 0", "  for i = 1, a do", f"    s = s + i * {k % 7 + 1}",
            "  end", "  if s > 100 then", "    s = s - 1", "  end", "  return s", "end"]
    py += [f"def F{k}(a):", "    s = 0", "    for i in range(1, a + 1):", f"        s = s + i * {k % 7 + 1}",
           "    if s > 100:", "        s = s - 1", "    return s", "", "", ""]
zvm += ["begin", "  F1(10);", "end."]
lua += ["F1(10)"]
py += ["F1(10)"]
for ext, lines in (("zvm", zvm), ("lua", lua), ("py", py)):
    with open(os.path.join(out, "program." + ext), "w") as f:
        f.write("\n".join(lines) + "\n")

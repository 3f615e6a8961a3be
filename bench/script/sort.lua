local t = {}
local seed = 12345
for i = 1, 100000 do
  seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
  t[#t + 1] = "line " .. ((seed >> 8) & 0xFFFFFF)
end
table.sort(t)
print(t[1] .. " " .. t[#t] .. " " .. #t)

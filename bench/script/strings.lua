local parts = {}
for i = 1, 200000 do parts[#parts + 1] = tostring(i) .. ";" end
local s = table.concat(parts)
local n = 0
for i = 1, #s do
  if s:byte(i) == 55 then n = n + 1 end
end
print(#s .. " " .. n .. " " .. s:find("199999;", 1, true))

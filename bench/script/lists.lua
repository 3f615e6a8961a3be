-- The same work as lists.zvm: a sum over a table passed to a function, then a sorted list of
-- 100,000 "name=value" lines with binary search for adding (duplicates ignored) and finding,
-- and a linear search by name.
local function sum(t)
  local r = 0
  for j = 1, #t do r = r + t[j] end
  return r
end
local a = {}
for i = 0, 15 do a[#a + 1] = i end
local s = 0
for i = 1, 200000 do s = s + sum(a) + sum({i, i + 1, i + 2}) end

local function find(t, x)
  local lo, hi = 1, #t
  while lo <= hi do
    local mid = (lo + hi) // 2
    if t[mid] < x then lo = mid + 1 elseif t[mid] > x then hi = mid - 1 else return true, mid end
  end
  return false, lo
end
local L = {}
for i = 0, 99999 do L[#L + 1] = "key" .. ((i * 7919) % 100000) .. "=" .. i end
table.sort(L)
for i = 0, 99999 do
  local x = "key" .. ((i * 7919) % 100000) .. "=" .. i
  local ok, at = find(L, x)
  if not ok then table.insert(L, at, x) end
end
local found = 0
for i = 0, 99999 do
  if find(L, "key" .. ((i * 7919) % 100000) .. "=" .. i) then found = found + 1 end
end
local function indexOfName(t, name)
  for j = 1, #t do
    local line = t[j]
    local eq = string.find(line, "=", 1, true)
    if eq and eq - 1 == #name and string.sub(line, 1, eq - 1) == name then return j - 1 end
  end
  return -1
end
for i = 0, 99 do
  if indexOfName(L, "key" .. (i * 997)) >= 0 then found = found + 1 end
end
print(s .. " " .. #L .. " " .. found)

local sin, sqrt = math.sin, math.sqrt
local x = 0.0
for i = 1, 5000000 do
  x = x + sin(i * 0.001) * sqrt(i)
end
print(math.floor(x + 0.5))

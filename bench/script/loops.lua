local s = 0
for i = 1, 5000 do
  for j = 1, 10000 do
    s = (s + (i ~ j)) & 65535
  end
end
print(s)

parts = []
for i in range(1, 200001):
    parts.append(str(i) + ";")
s = "".join(parts)
n = 0
for c in s:
    if c == "7":
        n += 1
print(len(s), n, s.find("199999;") + 1)

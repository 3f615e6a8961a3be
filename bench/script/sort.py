t = []
seed = 12345
for i in range(100000):
    seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
    t.append("line " + str((seed >> 8) & 0xFFFFFF))
t.sort()
print(t[0], t[-1], len(t))

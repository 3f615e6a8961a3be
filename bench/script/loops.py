s = 0
for i in range(1, 5001):
    for j in range(1, 10001):
        s = (s + (i ^ j)) & 65535
print(s)

N = 5000000
flags = [False, False] + [True] * (N - 1)
i = 2
while i * i <= N:
    if flags[i]:
        j = i * i
        while j <= N:
            flags[j] = False
            j += i
    i += 1
count = 0
for k in range(2, N + 1):
    if flags[k]:
        count += 1
print(count)

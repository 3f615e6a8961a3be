from math import sin, sqrt
x = 0.0
for i in range(1, 5000001):
    x += sin(i * 0.001) * sqrt(i)
print(round(x))

# Building and summing a 1,000,000-entry table.
t = {}
for i in range(1, 1000001):
    t[i] = float(i)
total = 0.0
for i in range(1, 1000001):
    total = total + t[i]
print(total)

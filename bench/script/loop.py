# A loop of 10,000,000 additions.
s = 0.0
for i in range(1, 10000001):
    s = s + 1.0
print(s)

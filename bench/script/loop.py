# A numeric loop: 10,000,000 rounds of float arithmetic.
s, x = 0.0, 0.0
for i in range(1, 10000001):
    x = x * 0.5 + 1.0
    s = s + x
print(s, x)

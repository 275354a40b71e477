# Concatenating 100,000 pieces one at a time.
s = ""
for i in range(100000):
    s = s + "x"
print(len(s))

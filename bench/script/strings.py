# Building and scanning strings: 300,000 keys made of text and numbers ("x" + str(i)),
# numbers turned into text, the pieces merged into one buffer, then scanned three ways: a
# pattern with two captures, a plain find of each separator, and byte by byte.
import re
parts = []
for i in range(1, 300001):
    key = "x" + str(i)
    parts.append(key + "=" + str(i / 4))
s = ";".join(parts)
n, total = 0, 0
for m in re.finditer(r"x(\d+)=([^;]*)", s):
    k, v = m.group(1, 2)
    n = n + 1
    total = total + len(k) + len(v)
fields, pos = 0, 0
while True:
    a = s.find(";", pos)
    if a < 0:
        break
    fields = fields + 1
    pos = a + 1
digits = 0
for i in range(0, len(s), 4):
    c = ord(s[i])
    if c >= 48 and c <= 57:
        digits = digits + 1
print(len(s), n, total, fields, digits)

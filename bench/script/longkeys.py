# Long keys: 20,000 keys of 4 KB that share a 4,096-byte prefix and a one-byte tail and differ
# only in the number between them, inserted into one dict, then each looked up once.
p, t = "y" * 4096, {}
for i in range(1, 20001):
    t[p + str(i) + "w"] = i
total = 0
for i in range(1, 20001):
    total = total + t[p + str(i) + "w"]
print(len(t), total)

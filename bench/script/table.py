# Tables: a 1,000,000-entry list built and summed, 200,000 sparse number keys in a dict,
# and 200,000 small records (dicts) with two named fields read back.
t = []
for i in range(1, 1000001):
    t.append(float(i))
total = 0.0
for i in range(0, 1000000):
    total = total + t[i]
h, hits = {}, 0
for i in range(1, 200001):
    h[i * 3] = i
for i in range(1, 600001):
    if i in h:
        hits = hits + 1
recs, best = [], 0.0
for i in range(1, 200001):
    recs.append({"id": i, "score": i / 7})
for i in range(0, 200000):
    r = recs[i]
    if r["score"] > best:
        best = r["score"]
print(total, hits, best)

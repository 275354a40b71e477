# Method calls: 3,000,000 rounds of p.add(d) and p.len2() on instances of a class.
class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y
    def add(self, d):
        self.x = self.x + d.x
        self.y = self.y + d.y
    def len2(self):
        return self.x * self.x + self.y * self.y
p, d = Vec(0.0, 0.0), Vec(0.5, 0.25)
big = 0
for i in range(1, 3000001):
    p.add(d)
    if p.len2() > 100:
        big = big + 1
        p.x = 0.0
        p.y = 0.0
print(p.x, p.y, big)

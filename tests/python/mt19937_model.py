"""Pure-Python models of the engine and of libstdc++'s draw algorithms, written
from their published definitions, to check exact draws of the library."""
import math


class MT19937:
    """The 32-bit Mersenne Twister (Matsumoto and Nishimura, 1998)."""

    def __init__(self, seed):
        mt = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            mt.append((1812433253 * (mt[-1] ^ (mt[-1] >> 30)) + i) & 0xFFFFFFFF)
        self.mt = mt
        self.index = 624

    def _twist(self):
        mt = self.mt
        for i in range(624):
            y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
            mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
        self.index = 0

    def __call__(self):
        if self.index >= 624:
            self._twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def canonical(engine):
    """generate_canonical<double, 53>: two outputs, the first is the low half."""
    lo = float(engine())
    hi = float(engine()) * 4294967296.0
    r = (lo + hi) / 18446744073709551616.0
    return r if r < 1.0 else math.nextafter(1.0, 0.0)


class PolarNormal:
    """Marsaglia's polar method as libstdc++'s normal_distribution runs it: the
    pair's second deviate is returned and the first is kept for the next call."""

    def __init__(self, mean=0.0, std_dev=1.0):
        self.mean, self.std_dev = mean, std_dev
        self.spare = None

    def __call__(self, engine):
        if self.spare is not None:
            z, self.spare = self.spare, None
        else:
            while True:
                x = 2.0 * canonical(engine) - 1.0
                y = 2.0 * canonical(engine) - 1.0
                r2 = x * x + y * y
                if r2 <= 1.0 and r2 != 0.0:
                    break
            mult = math.sqrt(-2.0 * math.log(r2) / r2)
            self.spare = x * mult
            z = y * mult
        return z * self.std_dev + self.mean


def uniform(a, b):
    return lambda engine: canonical(engine) * (b - a) + a


def exponential(lam):
    return lambda engine: -math.log(1.0 - canonical(engine)) / lam


class Empirical:
    """The weighted empirical draw: a value picked by its cumulative weight, then
    spread between its neighbours' midpoints by two more uniforms."""

    def __init__(self, data, weight=None):
        weight = list(weight) if weight else [1.0] * len(data)
        order = sorted(range(len(data)), key=lambda i: (data[i], i))
        self.x = [float(data[i]) for i in order]
        w = [float(weight[i]) for i in order]
        total = 0.0
        for v in w:
            total += v
        self.c, running = [], 0.0
        for i, v in enumerate(w):
            running = v / total if i == 0 else running + v / total
            self.c.append(running)

    def __call__(self, engine):
        x, c, n = self.x, self.c, len(self.x)
        u0 = canonical(engine)
        k = next((i for i, ci in enumerate(c) if not ci < u0), n)
        u1, u2 = canonical(engine), canonical(engine)
        a, b = u1 / (u1 + u2), u2 / (u1 + u2)
        if k == n:
            return x[n - 1]
        if k == 0:
            return a * x[0] + b * x[1]
        if k == n - 1:
            return a * x[n - 2] + b * x[n - 1]
        return 0.5 * (a * (x[k] + x[k - 1]) + b * (x[k + 1] + x[k]))


def draws(dist, n, seed):
    engine = MT19937(seed)
    return [dist(engine) for _ in range(n)]


def static_blocks(m, threads):
    """Contiguous blocks of OpenMP's static schedule without a chunk size."""
    q, r = divmod(m, threads)
    start = 0
    for t in range(threads):
        size = q + 1 if t < r else q
        yield t, range(start, start + size)
        start += size


def parallel_draws(make_dist, m, threads, seed):
    """The parallel form: engine t is seeded with output t of the master engine and
    draws thread t's block through its own distribution object."""
    master = MT19937(seed)
    seeds = [master() for _ in range(threads)]
    out = [None] * m
    for t, block in static_blocks(m, threads):
        engine, dist = MT19937(seeds[t]), make_dist()
        for i in block:
            out[i] = dist(engine)
    return out

"""Reference draws written from the published definitions, to pin the library's
random results exactly: the 32-bit Mersenne Twister, libstdc++'s
generate_canonical<double, 53> and its Marsaglia-polar normal distribution."""

import math


class MT19937:
    """32-bit Mersenne Twister (Matsumoto and Nishimura, 1998)."""

    def __init__(self, seed):
        self.mt = [0] * 624
        self.mt[0] = seed % 2**32
        for i in range(1, 624):
            prev = self.mt[i - 1]
            self.mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF
        self.index = 624

    def _twist(self):
        mt = self.mt
        for i in range(624):
            y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
            v = mt[(i + 397) % 624] ^ (y >> 1)
            if y & 1:
                v ^= 0x9908B0DF
            mt[i] = v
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
    """Uniform draw in [0, 1) from two outputs, the first the low half."""
    lo = engine()
    hi = engine()
    value = (float(lo) + float(hi) * 4294967296.0) / 18446744073709551616.0
    return value if value < 1.0 else math.nextafter(1.0, 0.0)


class Normal:
    """Standard normal draws by the Marsaglia polar method, keeping the spare value."""

    def __init__(self):
        self.saved = None

    def __call__(self, engine):
        if self.saved is not None:
            value, self.saved = self.saved, None
            return value
        while True:
            x = 2.0 * canonical(engine) - 1.0
            y = 2.0 * canonical(engine) - 1.0
            r2 = x * x + y * y
            if r2 <= 1.0 and r2 != 0.0:
                break
        mult = math.sqrt(-2.0 * math.log(r2) / r2)
        self.saved = x * mult
        return y * mult

#pragma once

#include <cstdint>
#include <random>

namespace quorvane {

// A uniform draw in [0, 1) from two consecutive 32-bit outputs of the engine
// (the first output is the low half), as libstdc++ defines it.
inline double uniform01(std::mt19937& engine) {
    return std::generate_canonical<double, 53>(engine);
}

// A sub-seed for a part or a per-thread engine: the next full 32-bit output,
// handed to an int parameter (outputs of 2^31 and more arrive negative).
inline int next_int_seed(std::mt19937& engine) {
    return static_cast<int>(engine());
}

// Engines are seeded from an int kept modulo 2^32.
inline std::mt19937 make_engine(int seed) {
    return std::mt19937(static_cast<std::uint32_t>(seed));
}

}  // namespace quorvane

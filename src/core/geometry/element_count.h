#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quorvane {

// a * b * c for the element count of a 3-D array, refused (as the standard
// vector refuses) when the product leaves 64 bits or the vector's limit: a
// wrapped product would allocate a small array and index far beyond it.
inline std::int64_t element_count(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t n;
    if (__builtin_mul_overflow(a, b, &n) || __builtin_mul_overflow(n, c, &n) ||
        (n > 0 && static_cast<std::uint64_t>(n) > std::vector<double>().max_size()))
        throw std::length_error("cannot create std::vector larger than max_size()");
    return n;
}

}  // namespace quorvane

#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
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

// Exhausted memory with the reason in its text (Python: MemoryError).
class ResultTooLarge : public std::bad_alloc {
public:
    explicit ResultTooLarge(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The most memory this process can hold: physical memory and swap, less where
// an address-space or control-group limit is lower.
std::uint64_t memory_limit_bytes();

// Refuses, before any work, a result of count items of bytes_each bytes that
// needs more than memory_limit_bytes(): grown item by item it could only end,
// after all the work, in exhausted memory. `what` names the result's maker.
void check_result_size(std::uint64_t count, std::uint64_t bytes_each, const char* what);

}  // namespace quorvane

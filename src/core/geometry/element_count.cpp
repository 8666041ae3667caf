/*
 * Estimates how much memory the process may use and refuses result sizes beyond that with a
 * descriptive ResultTooLarge. memory_limit_bytes starts from RAM plus swap and lowers this to the
 * address-space limit and the control-group limit where they are set. check_result_size compares
 * count times item size against the estimate, which it reads again on each call.
 */
#include "core/geometry/element_count.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace quorvane {

std::uint64_t memory_limit_bytes() {
    std::uint64_t limit = UINT64_MAX;
    struct sysinfo info {};
    if (sysinfo(&info) == 0)
        limit = (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
    struct rlimit address_space {};
    if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY)
        limit = std::min<std::uint64_t>(limit, address_space.rlim_cur);
    // Control group v2 ("max" when unlimited, which does not read as a number).
    std::ifstream group("/sys/fs/cgroup/memory.max");
    std::uint64_t group_limit = 0;
    // A missing file, or text that does not parse as a number such as "max", leaves the limit
    // unchanged.
    if (group >> group_limit) limit = std::min(limit, group_limit);
    return limit;
}

void check_result_size(std::uint64_t count, std::uint64_t bytes_each, const char* what) {
    std::uint64_t bytes;
    // A product that overflows is refused just like one above the limit.
    const bool overflow = __builtin_mul_overflow(count, bytes_each, &bytes);
    const std::uint64_t limit = memory_limit_bytes();
    if (!overflow && bytes <= limit) return;
    char text[256];
    const double gib = 1024.0 * 1024.0 * 1024.0;
    // The size in the message is recomputed in doubles, so it stays meaningful even when the
    // 64-bit product overflowed.
    std::snprintf(text, sizeof text, "%s: the result needs %.4g GiB (%llu items of %llu bytes), more than the %.4g GiB "
                  "of memory this process can have", what, static_cast<double>(count) * static_cast<double>(bytes_each) / gib,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(bytes_each),
                  static_cast<double>(limit) / gib);
    throw ResultTooLarge(text);
}

}  // namespace quorvane

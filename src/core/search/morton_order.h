#pragma once

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/geometry/bounding_box.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

// Z-order (Morton) keys of locations within their bounding box, 21 bits per
// axis: nearby locations get nearby keys, so visiting locations by key keeps
// successive kd-tree queries on the same nodes and data (cache-friendly).
class MortonKeys {
public:
    explicit MortonKeys(const std::vector<Eigen::Vector3d>& locs) {
        const Extent box = extent_of(locs);
        lo_ = box.lower;
        for (int d = 0; d < 3; ++d) {
            // An axis without extent, or with an infinite one, orders nothing.
            const double extent = box.length[d];
            scale_[d] = extent > 0 && std::isfinite(extent) ? cells / extent : 0.0;
        }
    }

    std::uint64_t operator()(const Eigen::Vector3d& x) const {
        std::uint64_t key = 0;
        for (int d = 0; d < 3; ++d) key |= spread(cell(x[d], d)) << d;
        return key;
    }

private:
    static constexpr double cells = 2097151.0;  // 2^21 - 1

    std::uint64_t cell(double v, int d) const {
        const double q = (v - lo_[d]) * scale_[d];
        if (!(q >= 0)) return 0;  // also NaN
        return static_cast<std::uint64_t>(std::min(q, cells));
    }

    // The 21 low bits of v moved to every third bit.
    static std::uint64_t spread(std::uint64_t v) {
        v &= 0x1fffff;
        v = (v | v << 32) & 0x1f00000000ffffULL;
        v = (v | v << 16) & 0x1f0000ff0000ffULL;
        v = (v | v << 8) & 0x100f00f00f00f00fULL;
        v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
        v = (v | v << 2) & 0x1249249249249249ULL;
        return v;
    }

    Eigen::Vector3d lo_;
    Eigen::Vector3d scale_;
};

// The indices of locs in Z-order (Morton order) of the locations, sorted by
// threads OpenMP threads; the same order for any number of threads.
inline KeyedOrder morton_order(const std::vector<Eigen::Vector3d>& locs, int threads) {
    const MortonKeys key(locs);
    return sorted_by_key(static_cast<std::int64_t>(locs.size()), threads,
                         [&](std::int64_t i) { return key(locs[static_cast<std::size_t>(i)]); });
}

// body(state, i) for every location i of locs, as parallel_for_with_state, but
// over the locations ordered along a Z-order (Morton) curve: each block is one
// compact part of space, and successive neighbour searches touch the same
// memory. Results written per item do not depend on the order. end_block(state)
// runs after the last item of each block (when no item failed), for work that
// a body leaves pending to do it for several items at once.
template <class MakeState, class Body, class EndBlock>
void parallel_for_locations(const std::vector<Eigen::Vector3d>& locs, int n_threads, MakeState&& make_state,
                            Body&& body, EndBlock&& end_block) {
    const int T = check_n_threads(n_threads);
    if (locs.empty()) return;
    parallel_for_in_order(morton_order(locs, T), T, make_state, body, end_block);
}

template <class MakeState, class Body>
void parallel_for_locations(const std::vector<Eigen::Vector3d>& locs, int n_threads, MakeState&& make_state,
                            Body&& body) {
    parallel_for_locations(locs, n_threads, make_state, body, [](auto&) {});
}

}  // namespace quorvane

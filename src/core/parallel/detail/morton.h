#pragma once

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/geometry/bounding_box.h"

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

}  // namespace quorvane

/*
 * Computes the per-axis minimum, maximum and extent of a point set, keeping the points themselves
 * as corners.
 */
#include "core/bounding_box.h"

namespace quorvane {

BoundingBox::BoundingBox(const std::vector<Eigen::Vector3d>& points)
    : lower(1e30, 1e30, 1e30), upper(-1e30, -1e30, -1e30), length(0, 0, 0), corners(points) {
    // Strict comparisons: a NaN coordinate changes nothing.
    for (const auto& p : points) {
        for (int a = 0; a < 3; ++a) {
            // Points (0, 2) and (3, 1) on x and y give lower (0, 1), upper (3, 2) and length (3,
            // 1).
            if (p[a] < lower[a]) lower[a] = p[a];
            if (p[a] > upper[a]) upper[a] = p[a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        if (lower[a] <= upper[a]) length[a] = upper[a] - lower[a];
    }
}

}  // namespace quorvane

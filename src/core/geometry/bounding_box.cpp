/*
 * Computes the per-axis bounds of a point set and stores them, together with the points, in a
 * BoundingBox.
 */
#include "core/geometry/bounding_box.h"

namespace quorvane {

Extent extent_of(const std::vector<Eigen::Vector3d>& points) {
    Extent e{Eigen::Vector3d(1e30, 1e30, 1e30), Eigen::Vector3d(-1e30, -1e30, -1e30), Eigen::Vector3d::Zero()};
    for (const auto& p : points) {
        for (int a = 0; a < 3; ++a) {
            if (p[a] < e.lower[a]) e.lower[a] = p[a];
            if (p[a] > e.upper[a]) e.upper[a] = p[a];
        }
    }
    for (int a = 0; a < 3; ++a) {
        // A single point, or points that are equal on an axis, give lower == upper there, and so a
        // length of 0 through the subtraction.
        if (e.lower[a] <= e.upper[a]) e.length[a] = e.upper[a] - e.lower[a];
    }
    return e;
}

BoundingBox::BoundingBox(const std::vector<Eigen::Vector3d>& points) : corners(points) {
    const Extent e = extent_of(points);
    lower = e.lower;
    upper = e.upper;
    length = e.length;
}

}  // namespace quorvane

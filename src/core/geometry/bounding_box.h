#pragma once

#include <Eigen/Core>
#include <vector>

namespace quorvane {

// Per-axis bounds of a point set, the library's one rule for the extent of
// locations: lower and upper start at 1e30 and -1e30 and move only by strict
// comparisons, so a NaN coordinate changes nothing; an axis on which no point
// has a number keeps them and gets length 0.
struct Extent {
    Eigen::Vector3d lower;
    Eigen::Vector3d upper;
    Eigen::Vector3d length;
};

Extent extent_of(const std::vector<Eigen::Vector3d>& points);

// Axis-aligned extent of a point set, with the points it was built from.
struct BoundingBox {
    explicit BoundingBox(const std::vector<Eigen::Vector3d>& corners);

    Eigen::Vector3d lower;
    Eigen::Vector3d upper;
    Eigen::Vector3d length;
    std::vector<Eigen::Vector3d> corners;
};

}  // namespace quorvane

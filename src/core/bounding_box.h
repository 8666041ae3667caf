#pragma once

#include <Eigen/Core>
#include <vector>

namespace quorvane {

// Axis-aligned extent of a point set. An empty set (or an axis on which no
// point has a number) keeps lower = 1e30, upper = -1e30 and gets length 0.
struct BoundingBox {
    explicit BoundingBox(const std::vector<Eigen::Vector3d>& corners);

    Eigen::Vector3d lower;
    Eigen::Vector3d upper;
    Eigen::Vector3d length;
    std::vector<Eigen::Vector3d> corners;
};

}  // namespace quorvane

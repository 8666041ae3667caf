#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <nanoflann.hpp>

#include "core/geometry/ellipsoid.h"

namespace quorvane {

namespace __private_nanoflann {

// The point set as nanoflann reads it; the tree computes its own bounding box.
template <typename T>
struct PointCloud {
    std::vector<Eigen::Vector3d> pts;

    std::size_t kdtree_get_point_count() const { return pts.size(); }
    T kdtree_get_pt(std::size_t idx, std::size_t dim) const { return pts[idx][dim]; }
    template <class BBOX>
    bool kdtree_get_bbox(BBOX&) const {
        return false;
    }
};

}  // namespace __private_nanoflann

// kd-tree over data locations, optionally searched in the isotropic space of an
// ellipsoid (a radius of 1 is then the ellipsoid itself). Immutable once built;
// the tree refers to this object's cloud, so it must not move or be copied.
// The cloud holds the (searched) points in the order of the tree's leaves, so
// that a search reads nearby memory; the tree's results are positions in the
// cloud, and point_index maps them back to positions in the locations given.
class Neighborhood {
public:
    using Cloud = __private_nanoflann::PointCloud<double>;
    using Index = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud, double, unsigned int>,
                                                      Cloud, 3, unsigned int>;

    explicit Neighborhood(const std::vector<Eigen::Vector3d>& locations);
    Neighborhood(const std::vector<Eigen::Vector3d>& locations, const Ellipsoid& ellipsoid);
    Neighborhood(long size, const std::function<Eigen::Vector3d(long)>& point_at);

    Neighborhood(const Neighborhood&) = delete;
    Neighborhood& operator=(const Neighborhood&) = delete;

    // The min(size, max_size) nearest points, nearest first. A negative max_size
    // throws std::length_error.
    std::vector<std::size_t> find_neighbors(const Eigen::Vector3d& point, int max_size) const;
    // Every point strictly closer than max_radius, nearest first.
    std::vector<std::size_t> find_neighbors(const Eigen::Vector3d& point, double max_radius) const;
    // Throws std::out_of_range when there is no point.
    std::size_t nearest_neighbor(const Eigen::Vector3d& point) const;

    Cloud cloud;
    std::vector<unsigned int> point_index;
    std::shared_ptr<Index> index;
    bool use_ellipsoid = false;
    Ellipsoid ellipsoid;

private:
    Eigen::Vector3d query_point(const Eigen::Vector3d& point) const {
        return use_ellipsoid ? Eigen::Vector3d(ellipsoid.matrix * point) : point;
    }
};

}  // namespace quorvane

#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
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
// Every index a query returns is a position in the list of locations given.
class Neighborhood {
public:
    // Scratch space of the queries that write into a caller's list: once it has
    // grown to the largest query, such a query allocates nothing. One per thread.
    class SearchBuffers {
        friend class Neighborhood;
        std::vector<unsigned int> indices;
        std::vector<double> distances;
        std::vector<std::pair<unsigned int, double>> matches;
    };

    // A location with a NaN or infinite coordinate (also once mapped by the
    // ellipsoid) throws std::invalid_argument naming its index.
    explicit Neighborhood(const std::vector<Eigen::Vector3d>& locations);
    Neighborhood(const std::vector<Eigen::Vector3d>& locations, const Ellipsoid& ellipsoid);
    Neighborhood(long size, const std::function<Eigen::Vector3d(long)>& point_at);

    Neighborhood(const Neighborhood&) = delete;
    Neighborhood& operator=(const Neighborhood&) = delete;

    // The number of points.
    std::size_t size() const { return cloud_.pts.size(); }
    bool uses_ellipsoid() const { return use_ellipsoid_; }

    // The min(size, max_size) nearest points, nearest first; equal distances in
    // the order the search reaches them. A negative max_size throws std::length_error.
    std::vector<std::size_t> find_neighbors(const Eigen::Vector3d& point, int max_size) const;
    // Every point strictly closer than max_radius, nearest first.
    std::vector<std::size_t> find_neighbors(const Eigen::Vector3d& point, double max_radius) const;
    // The same queries into found (its contents replaced), on the buffers given.
    void find_neighbors(const Eigen::Vector3d& point, int max_size, std::vector<std::size_t>& found,
                        SearchBuffers& buffers) const;
    void find_neighbors(const Eigen::Vector3d& point, double max_radius, std::vector<std::size_t>& found,
                        SearchBuffers& buffers) const;
    // Throws std::out_of_range when there is no point.
    std::size_t nearest_neighbor(const Eigen::Vector3d& point) const;

private:
    using Cloud = __private_nanoflann::PointCloud<double>;
    using Index = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud, double, unsigned int>,
                                                      Cloud, 3, unsigned int>;

    Eigen::Vector3d query_point(const Eigen::Vector3d& point) const {
        return use_ellipsoid_ ? Eigen::Vector3d(ellipsoid_.matrix * point) : point;
    }
    // The k nearest into indices (positions in the locations given) and their
    // squared distances; returns how many were found (fewer for a NaN query).
    template <class IndexType>
    std::size_t nearest(const Eigen::Vector3d& point, std::size_t k, IndexType* indices, double* distances) const;
    // Every point closer than radius with its squared distance, nearest first,
    // as positions in the cloud.
    void within(const Eigen::Vector3d& point, double radius,
                std::vector<std::pair<unsigned int, double>>& matches) const;

    // The (searched) points in the order of the tree's leaves, so that a search
    // reads nearby memory; point_index_ maps a position in the cloud back to a
    // position in the locations given.
    Cloud cloud_;
    std::vector<unsigned int> point_index_;
    std::shared_ptr<Index> index_;
    bool use_ellipsoid_ = false;
    Ellipsoid ellipsoid_;
};

}  // namespace quorvane

#include "core/search/neighborhood.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvane {

namespace {

#if NANOFLANN_VERSION >= 0x150
using SearchParameters = nanoflann::SearchParameters;
#else
using SearchParameters = nanoflann::SearchParams;
#endif

// Collects every point whose squared distance is strictly below the squared
// radius; kept here so that the result layout does not depend on the
// nanoflann version (1.5 changed the radius result items; later versions may
// ask a result set to sort itself, which the caller does here).
class RadiusCollector {
public:
    using DistanceType = double;
    using IndexType = unsigned int;

    RadiusCollector(double radius_sq, std::vector<std::pair<unsigned int, double>>& found)
        : radius_sq_(radius_sq), found_(found) {}

    std::size_t size() const { return found_.size(); }
    bool full() const { return true; }
    bool addPoint(double dist, unsigned int index) {
        if (dist < radius_sq_) found_.emplace_back(index, dist);
        return true;
    }
    double worstDist() const { return radius_sq_; }
    void sort() {}

private:
    double radius_sq_;
    std::vector<std::pair<unsigned int, double>>& found_;
};

}  // namespace

Neighborhood::Neighborhood(long size, const std::function<Eigen::Vector3d(long)>& point_at) {
    if (size < 0) size = 0;
    if (static_cast<unsigned long>(size) > std::numeric_limits<unsigned int>::max())
        throw std::length_error("a neighborhood holds fewer than 2^32 points");
    cloud_.pts.reserve(static_cast<std::size_t>(size));
    for (long i = 0; i < size; ++i) {
        // The tree would take a NaN coordinate for a split value and hide
        // other points behind it: no query could be trusted.
        const Eigen::Vector3d point = point_at(i);
        if (!point.allFinite())
            throw std::invalid_argument("locations[" + std::to_string(i) + "] is not finite");
        cloud_.pts.push_back(point);
    }
    index_ = std::make_shared<Index>(3, cloud_, nanoflann::KDTreeSingleIndexAdaptorParams(10));

    // Store the points in the tree's order and let the tree address them
    // directly: the tree's structure, hence the order in which a search visits
    // points and breaks ties, is unchanged.
#if NANOFLANN_VERSION >= 0x150
    auto& tree_order = index_->vAcc_;
#else
    auto& tree_order = index_->vAcc;
#endif
    point_index_.assign(tree_order.begin(), tree_order.end());
    // pts[p] = old pts[point_index_[p]] in place, cycle by cycle, so that the
    // points are never held twice.
    std::vector<bool> placed(cloud_.pts.size(), false);
    for (std::size_t start = 0; start < cloud_.pts.size(); ++start) {
        if (placed[start]) continue;
        const Eigen::Vector3d first = cloud_.pts[start];
        std::size_t p = start;
        for (std::size_t from = point_index_[p]; from != start; p = from, from = point_index_[p]) {
            cloud_.pts[p] = cloud_.pts[from];
            placed[p] = true;
        }
        cloud_.pts[p] = first;
        placed[p] = true;
    }
    for (std::size_t p = 0; p < tree_order.size(); ++p) tree_order[p] = static_cast<unsigned int>(p);
}

Neighborhood::Neighborhood(const std::vector<Eigen::Vector3d>& locations)
    : Neighborhood(static_cast<long>(locations.size()), [&](long i) { return locations[i]; }) {}

Neighborhood::Neighborhood(const std::vector<Eigen::Vector3d>& locations, const Ellipsoid& ellipsoid)
    : Neighborhood(static_cast<long>(locations.size()), [&](long i) -> Eigen::Vector3d {
          const Eigen::Vector3d mapped = ellipsoid.matrix * locations[i];
          if (locations[i].allFinite() && !mapped.allFinite()) {
              throw std::invalid_argument("locations[" + std::to_string(i) +
                                          "] is not finite in the ellipsoid's space");
          }
          return mapped;
      }) {
    use_ellipsoid_ = true;
    ellipsoid_ = ellipsoid;
}

template <class IndexType>
std::size_t Neighborhood::nearest(const Eigen::Vector3d& point, std::size_t k, IndexType* indices,
                                  double* distances) const {
    nanoflann::KNNResultSet<double, IndexType, std::size_t> found(k);
    found.init(indices, distances);
    const Eigen::Vector3d q = query_point(point);
    index_->findNeighbors(found, q.data(), SearchParameters());
    // A query with NaN coordinates is nearer than nothing.
    const std::size_t count = found.size();
    for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<IndexType>(point_index_[indices[i]]);
    return count;
}

void Neighborhood::within(const Eigen::Vector3d& point, double radius,
                          std::vector<std::pair<unsigned int, double>>& matches) const {
    matches.clear();
    RadiusCollector collector(radius * radius, matches);
    const Eigen::Vector3d q = query_point(point);
    index_->findNeighbors(collector, q.data(), SearchParameters());
    // Equal distances keep the order that std::sort leaves them in.
    std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

std::vector<std::size_t> Neighborhood::find_neighbors(const Eigen::Vector3d& point, int max_size) const {
    if (max_size < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    const std::size_t k = std::min(size(), static_cast<std::size_t>(max_size));
    std::vector<std::size_t> result(k);
    if (k == 0) return result;
    // Small searches (the usual estimation neighbourhood) keep their distances on the stack.
    constexpr std::size_t stack_size = 128;
    std::array<double, stack_size> stack_dists;
    std::vector<double> heap_dists;
    double* dists = stack_dists.data();
    if (k > stack_size) {
        heap_dists.resize(k);
        dists = heap_dists.data();
    }
    result.resize(nearest(point, k, result.data(), dists));
    return result;
}

void Neighborhood::find_neighbors(const Eigen::Vector3d& point, int max_size, std::vector<std::size_t>& found,
                                  SearchBuffers& buffers) const {
    if (max_size < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    found.clear();
    const std::size_t k = std::min(size(), static_cast<std::size_t>(max_size));
    if (k == 0) return;
    if (buffers.indices.size() < k) {
        buffers.indices.resize(k);
        buffers.distances.resize(k);
    }
    const std::size_t count = nearest(point, k, buffers.indices.data(), buffers.distances.data());
    found.assign(buffers.indices.begin(), buffers.indices.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<std::size_t> Neighborhood::find_neighbors(const Eigen::Vector3d& point, double max_radius) const {
    std::vector<std::size_t> result;
    if (size() == 0) return result;
    std::vector<std::pair<unsigned int, double>> matches;
    within(point, max_radius, matches);
    result.reserve(matches.size());
    for (const auto& match : matches) result.push_back(point_index_[match.first]);
    return result;
}

void Neighborhood::find_neighbors(const Eigen::Vector3d& point, double max_radius, std::vector<std::size_t>& found,
                                  SearchBuffers& buffers) const {
    found.clear();
    if (size() == 0) return;
    within(point, max_radius, buffers.matches);
    for (const auto& match : buffers.matches) found.push_back(point_index_[match.first]);
}

std::size_t Neighborhood::nearest_neighbor(const Eigen::Vector3d& point) const {
    const std::vector<std::size_t> nearest = find_neighbors(point, 1);
    if (nearest.empty()) throw std::out_of_range("nearest_neighbor: no nearest point (empty neighborhood or NaN query)");
    return nearest.front();
}

}  // namespace quorvane

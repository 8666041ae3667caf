/*
 * Selects the neighbours of one target at a time on buffers the instance keeps: operator() runs
 * the kd-tree search, then the optional octant cap, then the optional drillhole cap. Each cap
 * compacts result_ in place, keeping earlier entries first, so the search order survives and only
 * later entries are dropped. result_ holds data indices, mapped from tree positions through
 * point_index.
 */
#include "core/search/detail/neighbor_search.h"

#include <algorithm>
#include <array>

namespace quorvane {

NeighborSearch::NeighborSearch(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                               int max_neighbors, double max_radius, int max_neighbors_octant,
                               const std::vector<int>& dhids, int max_neis_by_dhid)
    : data_locs_(data_locs),
      neighborhood_(neighborhood),
      max_neighbors_(max_neighbors),
      max_radius_(max_radius),
      max_neighbors_octant_(max_neighbors_octant),
      dhids_(dhids),
      max_neis_by_dhid_(max_neis_by_dhid) {
    // The k-nearest buffers never exceed the cloud size; when max_neighbors is zero or negative
    // the radius search is used and they stay empty.
    if (max_neighbors_ > 0) {
        const std::size_t k = std::min<std::size_t>(neighborhood_.cloud.pts.size(), max_neighbors_);
        knn_indices_.resize(k);
        knn_distances_.resize(k);
        result_.reserve(k);
    }
}

const std::vector<std::size_t>& NeighborSearch::operator()(const Eigen::Vector3d& target) {
    search(target);
    if (max_neighbors_octant_ > 0) cap_by_octant(target);
    if (max_neis_by_dhid_ > 0 && !dhids_.empty()) cap_by_dhid();
    return result_;
}

void NeighborSearch::search(const Eigen::Vector3d& target) {
    result_.clear();
    if (neighborhood_.cloud.pts.empty()) return;
    const Eigen::Vector3d query = neighborhood_.use_ellipsoid ? Eigen::Vector3d(neighborhood_.ellipsoid.matrix * target)
                                                              : target;
#if NANOFLANN_VERSION >= 0x150
    const nanoflann::SearchParameters params;
#else
    const nanoflann::SearchParams params;
#endif
    if (max_neighbors_ > 0) {
        const std::size_t k = knn_indices_.size();
        if (k == 0) return;
        nanoflann::KNNResultSet<double, unsigned int> results(k);
        results.init(knn_indices_.data(), knn_distances_.data());
        neighborhood_.index->findNeighbors(results, query.data(), params);
        // A query that compares with nothing (NaN coordinates) fills fewer entries.
        const std::size_t found = results.size();
        for (std::size_t i = 0; i < found; ++i) result_.push_back(neighborhood_.point_index[knn_indices_[i]]);
    } else {
        // The bound is the squared radius, e.g. max_radius 10 is passed as 100; the matches are
        // then sorted by distance, nearest first.
        nanoflann::RadiusResultSet<double, unsigned int> results(max_radius_ * max_radius_, radius_matches_);
        neighborhood_.index->findNeighbors(results, query.data(), params);
        std::sort(radius_matches_.begin(), radius_matches_.end(),
                  [](const RadiusMatch& a, const RadiusMatch& b) { return a.second < b.second; });
        for (const RadiusMatch& match : radius_matches_) result_.push_back(neighborhood_.point_index[match.first]);
    }
}

void NeighborSearch::cap_by_octant(const Eigen::Vector3d& target) {
    std::array<int, 8> counts{};
    std::size_t kept = 0;
    for (const std::size_t index : result_) {
        const Eigen::Vector3d d = data_locs_[index] - target;
        // Bit 0 is set for x > 0, bit 1 for y, bit 2 for z; a zero difference falls on the
        // non-positive side, and d = (1, -2, 3) gives octant 5.
        const int key = (d.x() > 0 ? 1 : 0) + (d.y() > 0 ? 2 : 0) + (d.z() > 0 ? 4 : 0);
        if (counts[key] < max_neighbors_octant_) {
            ++counts[key];
            // kept never passes the read position, so only entries already read are overwritten.
            result_[kept++] = index;
        }
    }
    result_.resize(kept);
}

void NeighborSearch::cap_by_dhid() {
    // Cleared but not freed, so capacity carries over between targets; the lookup is linear in the
    // distinct drillholes seen.
    dhid_counts_.clear();
    std::size_t kept = 0;
    for (const std::size_t index : result_) {
        // dhids_ is indexed by data index, like data_locs_.
        const int id = dhids_[index];
        auto it = std::find_if(dhid_counts_.begin(), dhid_counts_.end(),
                               [id](const std::pair<int, int>& c) { return c.first == id; });
        if (it == dhid_counts_.end()) {
            dhid_counts_.emplace_back(id, 0);
            it = dhid_counts_.end() - 1;
        }
        if (it->second < max_neis_by_dhid_) {
            ++it->second;
            result_[kept++] = index;
        }
    }
    result_.resize(kept);
}

}  // namespace quorvane

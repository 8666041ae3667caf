/*
 * Implements NeighborSelection: a search writes into the caller's buffers, then the octant and
 * drillhole caps compact that same list in place, so a thread that reuses one Buffers allocates
 * only while the buffers grow. The free functions wrap the same steps in new lists:
 * create_nei_getter copies a selection into a callable, and filter_by_octant and filter_by_dhid
 * copy their input before capping it.
 */
#include "core/search/neighbor_selection.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace quorvane {

namespace {

// The caps, in place: neighbours keep their order.
void cap_by_octant(std::vector<std::size_t>& neighbors, const std::vector<Eigen::Vector3d>& data_locs,
                   const Eigen::Vector3d& target, int max_per_octant) {
    std::array<int, 8> counts{};
    std::size_t kept = 0;
    for (const std::size_t index : neighbors) {
        const Eigen::Vector3d d = data_locs[index] - target;
        const int key = (d.x() > 0 ? 1 : 0) + (d.y() > 0 ? 2 : 0) + (d.z() > 0 ? 4 : 0);
        if (counts[key] < max_per_octant) {
            ++counts[key];
            // kept never passes the read position, so each write lands on an entry already read
            // and the survivors keep their order.
            neighbors[kept++] = index;
        }
    }
    neighbors.resize(kept);
}

// counts: (id, count) pairs, few enough (one per drillhole among the
// neighbours) for a linear search; kept by the caller between calls.
void cap_by_dhid(std::vector<std::size_t>& neighbors, const std::vector<int>& dhids, int max_per_dhid,
                 std::vector<std::pair<int, int>>& counts) {
    // counts is a reused buffer that still holds the previous target's tallies, and clearing it
    // starts every drillhole at zero.
    counts.clear();
    std::size_t kept = 0;
    for (const std::size_t index : neighbors) {
        const int id = dhids.at(index);
        auto it = std::find_if(counts.begin(), counts.end(), [id](const std::pair<int, int>& c) { return c.first == id; });
        if (it == counts.end()) {
            counts.emplace_back(id, 0);
            // emplace_back may reallocate, so the iterator is taken again from the new end rather
            // than kept from before.
            it = counts.end() - 1;
        }
        if (it->second < max_per_dhid) {
            ++it->second;
            neighbors[kept++] = index;
        }
    }
    neighbors.resize(kept);
}

}  // namespace

NeighborSelection::NeighborSelection(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                                     const NeighborOptions& options)
    : data_locs_(data_locs),
      neighborhood_(neighborhood),
      max_neighbors_(options.max_neighbors),
      max_radius_(options.max_radius),
      max_neighbors_octant_(options.max_neighbors_octant),
      dhids_(options.dhids),
      max_neis_by_dhid_(options.max_neis_by_dhid) {
    // The search returns positions in the neighborhood's list, which then index
    // data_locs and dhids: both must cover every indexed point.
    if (data_locs.size() < neighborhood.size())
        throw std::invalid_argument("data_locs must hold one location per point of the neighborhood");
    // dhids_ refers to options.dhids itself, so this checks the very list the selection will read
    // later.
    if (!dhids_.empty() && dhids_.size() < data_locs.size())
        throw std::invalid_argument("dhids must be empty or hold one id per data location");
}

const std::vector<std::size_t>& NeighborSelection::select(const Eigen::Vector3d& target, Buffers& buffers) const {
    std::vector<std::size_t>& selected = buffers.selected;
    // Both searches replace the contents of selected, so nothing from a previous target survives.
    if (max_neighbors_ > 0) neighborhood_.find_neighbors(target, max_neighbors_, selected, buffers.search);
    else neighborhood_.find_neighbors(target, max_radius_, selected, buffers.search);
    if (max_neighbors_octant_ > 0) cap_by_octant(selected, data_locs_, target, max_neighbors_octant_);
    // The octant cap runs first, so the drillhole tallies count only the neighbours it kept.
    if (max_neis_by_dhid_ > 0 && !dhids_.empty()) cap_by_dhid(selected, dhids_, max_neis_by_dhid_, buffers.dhid_counts);
    return selected;
}

bool NeighborSelection::selects_every_point() const {
    // A radius search never qualifies, because max_neighbors_ must be positive. With 50 points,
    // max_neighbors_ 60 and no cap, this gives true; with 60 points and max_neighbors_ 50, it
    // gives false.
    return max_neighbors_ > 0 && static_cast<std::size_t>(max_neighbors_) >= neighborhood_.size() &&
           max_neighbors_octant_ <= 0 && (max_neis_by_dhid_ <= 0 || dhids_.empty());
}

std::vector<std::size_t> NeighborSelection::select(const Eigen::Vector3d& target) const {
    Buffers buffers;
    select(target, buffers);
    // buffers is local, so its list can be moved out rather than copied.
    return std::move(buffers.selected);
}

NeiGetter create_nei_getter(const std::vector<Eigen::Vector3d>& data_locs, const Neighborhood& neighborhood,
                            const NeighborOptions& options) {
    const NeighborSelection selection(data_locs, neighborhood, options);
    // The lambda holds its own copy of the selection. That copy's references still point at
    // data_locs, neighborhood and options.dhids, so these must outlive the getter.
    return [selection](const Eigen::Vector3d& target) { return selection.select(target); };
}

std::vector<std::size_t> filter_by_octant(const std::vector<std::size_t>& neighbors,
                                          const std::vector<Eigen::Vector3d>& data_locs,
                                          const Eigen::Vector3d& target, int max_per_octant) {
    std::vector<std::size_t> kept = neighbors;
    cap_by_octant(kept, data_locs, target, max_per_octant);
    return kept;
}

std::vector<std::size_t> filter_by_dhid(const std::vector<std::size_t>& neighbors, const std::vector<int>& dhids,
                                        int max_per_dhid) {
    std::vector<std::size_t> kept = neighbors;
    std::vector<std::pair<int, int>> counts;
    cap_by_dhid(kept, dhids, max_per_dhid, counts);
    return kept;
}

}  // namespace quorvane

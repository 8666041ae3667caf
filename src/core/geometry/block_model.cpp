/*
 * Builds a masked grid. The constructor checks the mask against the cell count and records the
 * flat indices of active cells in ascending order. The position-based lookups map an active
 * position through that list to the base grid's flat index.
 */
#include "core/geometry/block_model.h"

#include <stdexcept>

namespace quorvane {

BlockModel::BlockModel(const CartesianGrid& grid, const std::vector<bool>& mask_)
    : base_grid(grid), mask(mask_) {
    // The sizes are compared before any flag is read, so the scan below never indexes past the end
    // of the mask.
    if (static_cast<long>(mask.size()) != base_grid.size) {
        throw std::invalid_argument("mask must hold one flag per grid cell: " + std::to_string(mask.size()) +
                                    " flags for " + std::to_string(base_grid.size) + " cells");
    }
    for (long u = 0; u < base_grid.size; ++u) {
        if (mask[static_cast<std::size_t>(u)]) active_indices.push_back(u);
    }
}

Eigen::Vector3d BlockModel::location_at(long p) const {
    if (p < 0 || p >= active_size()) throw std::out_of_range("invalid index");
    return base_grid.location_at(active_indices[static_cast<std::size_t>(p)]);
}

Eigen::Vector3d BlockModel::location_ijk(long i, long j, long k) const {
    const auto [nx, ny, nz] = base_grid.number_of_cells;
    if (i < 0 || i >= nx || j < 0 || j >= ny || k < 0 || k >= nz) throw std::out_of_range("invalid index");
    // A cell inside the grid but masked out raises a different exception type from an out-of-range
    // index, though both carry the same message.
    if (!mask[static_cast<std::size_t>(base_grid.index(i, j, k))]) throw std::runtime_error("invalid index");
    return base_grid.location_ijk(i, j, k);
}

CellIndex BlockModel::ijk(long p) const {
    if (p < 0 || p >= active_size()) throw std::out_of_range("invalid index");
    return base_grid.ijk(active_indices[static_cast<std::size_t>(p)]);
}

std::vector<Eigen::Vector3d> BlockModel::locations() const {
    std::vector<Eigen::Vector3d> result;
    result.reserve(active_indices.size());
    for (long u : active_indices) result.push_back(base_grid.location_at(u));
    return result;
}

}  // namespace quorvane

#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/geometry/cartesian_grid.h"

namespace quorvane {

// A grid with a mask of active cells, enumerated in flat-index order.
class BlockModel {
public:
    // Throws std::invalid_argument when the mask does not hold one flag per cell.
    BlockModel(const CartesianGrid& base_grid, const std::vector<bool>& mask);

    // Node of the active cell at position p (0 .. active count - 1);
    // std::out_of_range "invalid index" outside.
    Eigen::Vector3d location_at(long p) const;
    // Node of cell (i, j, k): std::out_of_range "invalid index" outside the grid,
    // std::runtime_error "invalid index" for an inactive cell.
    Eigen::Vector3d location_ijk(long i, long j, long k) const;
    // (i, j, k) of the active cell at position p.
    CellIndex ijk(long p) const;
    std::vector<Eigen::Vector3d> locations() const;
    long active_size() const { return static_cast<long>(active_indices.size()); }

    CartesianGrid base_grid;
    std::vector<bool> mask;
    std::vector<long> active_indices;
};

}  // namespace quorvane

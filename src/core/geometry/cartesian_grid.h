#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <tuple>
#include <vector>

#include "core/geometry/bounding_box.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane {

using CellCounts = std::tuple<long, long, long>;
using CellIndex = std::tuple<long, long, long>;

// The cell of a coordinate c measured in cells along an axis of n cells (cell
// k covers [k, k + 1)): c truncated, the nearest edge cell outside the axis,
// cell 0 for NaN. Comparing before converting keeps any double defined.
inline long cell_along_axis(double c, long n) {
    if (!(c >= 0)) return 0;
    if (c >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<long>(c);
}

// A regular, possibly rotated grid of nx x ny x nz cells, each represented by
// its node; cell (i, j, k) has flat index (i * ny + j) * nz + k. Only the eight
// corner nodes are stored: every other location is computed on demand, from
// this object's own fields, so copies stay independent.
class CartesianGrid {
public:
    // Throws std::invalid_argument for a count below 1 on an axis or a size
    // beyond 64 bits.
    CartesianGrid(const Eigen::Vector3d& length, const CellCounts& number_of_cells,
                  const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation);
    // Cells per axis = length / cell_size, a quotient within 1e-9 of an integer
    // taken as that integer, else truncated; the length is kept as given.
    CartesianGrid(const Eigen::Vector3d& length, const Eigen::Vector3d& cell_size,
                  const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation);
    // Exactly the given counts, length = counts * cell_size.
    CartesianGrid(const CellCounts& number_of_cells, const Eigen::Vector3d& cell_size,
                  const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation);

    // Node of a flat index; indices outside the grid follow the same formula.
    Eigen::Vector3d location_at(long u) const;
    Eigen::Vector3d location_ijk(long i, long j, long k) const;
    long index(long i, long j, long k) const;
    CellIndex ijk(long u) const;
    // Unit-cube coordinates transformation.matrix * (location - origin), in
    // which node (i, j, k) sits at (i / nx, j / ny, k / nz): the grid's one
    // way of placing a location, which cell lookups and binnings divide by
    // inv_number_of_cells.
    Eigen::Vector3d unit_coordinates(const Eigen::Vector3d& location) const {
        return transformation.matrix * (location - origin);
    }
    // The cell that holds a location (the cell whose node is its lower corner),
    // each unit coordinate divided by inv_number_of_cells and taken by
    // cell_along_axis: a location outside the grid gets the nearest edge cell;
    // callers that must answer NaN at a NaN location check it themselves.
    CellIndex cell_of(const Eigen::Vector3d& location) const;
    std::vector<Eigen::Vector3d> locations() const;
    BoundingBox bounding_box() const { return BoundingBox(corners); }

    Ellipsoid transformation;
    Eigen::Vector3d origin;
    Eigen::Vector3d rotation;
    Eigen::Vector3d inv_number_of_cells;
    Eigen::Vector3d cell_size;
    long size;
    CellCounts number_of_cells;
    std::vector<Eigen::Vector3d> corners;
};

}  // namespace quorvane

#include <gtest/gtest.h>

#include <cmath>

#include "core/geometry/cartesian_grid.h"

using namespace quorvane;
using V = Eigen::Vector3d;

// A location inside a cell, anywhere up to its far faces, belongs to the cell
// whose node is its lower corner; beyond the grid, the nearest edge cell.
TEST(CartesianGrid, CellOfALocation) {
    const CartesianGrid grid(V(10, 20, 30), CellCounts(10, 10, 10), V(-5, 0, 5), V(90, 0, 0));
    for (long u : {0L, 123L, 999L, 456L}) {
        const auto [i, j, k] = grid.ijk(u);
        EXPECT_EQ(grid.cell_of(grid.location_at(u) + V(0.5, 1.0, 1.5)), grid.ijk(u)) << u;
        EXPECT_EQ(grid.cell_of(grid.location_at(u) + V(0.999, 1.999, 2.999)), CellIndex(i, j, k)) << u;
    }
    EXPECT_EQ(grid.cell_of(V(-1e9, 1e9, 7)), CellIndex(0, 9, 0));
    EXPECT_EQ(grid.cell_of(V(-5, 3, 1e300)), CellIndex(0, 1, 9));
    // The unit-cube map spreads a NaN to every axis: cell 0 throughout, never
    // an index out of range.
    EXPECT_EQ(grid.cell_of(V(NAN, 3, 7)), CellIndex(0, 0, 0));
}

// A rotated grid reads cells along its own axes: rotation (0, 0, 0) turns the
// first grid axis onto +y.
TEST(CartesianGrid, CellOfALocationInARotatedGrid) {
    const CartesianGrid grid(V(10, 10, 10), CellCounts(10, 5, 2), V(1, 2, 3), V(0, 0, 0));
    for (long u = 0; u < grid.size; u += 7) {
        const V inside = grid.location_at(u) + grid.transformation.inv_matrix * V(0.05, 0.1, 0.25);
        EXPECT_EQ(grid.cell_of(inside), grid.ijk(u)) << u;
    }
    EXPECT_EQ(grid.cell_of(V(1, 2, 3) + V(0, 3.5, 0)), CellIndex(3, 0, 0));
}

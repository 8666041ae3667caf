/*
 * Builds a rotated, regularly divided box from a length and counts, from a length and cell sizes,
 * or from counts and cell sizes. The last two derive the missing piece and delegate to the first.
 * That first constructor checks the counts and precomputes the reciprocal counts, the cell size,
 * the cell total and eight corner nodes. Flat indices run with k fastest, then j, then i, and
 * index, ijk, location_at and locations all share that order.
 */
#include "core/geometry/cartesian_grid.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvane {

namespace {

// Rejects any count below 1 and any product nx*ny*nz that overflows long, so size and every
// in-range flat index fit.
CellCounts checked_counts(const CellCounts& n) {
    const long c[3] = {std::get<0>(n), std::get<1>(n), std::get<2>(n)};
    for (long v : c) {
        if (v < 1) throw std::invalid_argument("number of cells must be at least 1 on every axis");
    }
    long size;
    if (__builtin_mul_overflow(c[0], c[1], &size) || __builtin_mul_overflow(size, c[2], &size)) {
        throw std::invalid_argument("number of cells too large");
    }
    return n;
}

// A quotient such as 2.1 / 0.7 = 2.9999999999999996 must count 3 cells, not 2.
long count_cells(double length, double cell_size) {
    const double q = length / cell_size;
    // The quotient is checked before rounding, so a NaN, infinite or negative quotient, such as
    // one from a zero or negative cell size, never reaches the cast.
    if (!std::isfinite(q) || q < 0.5 || q >= 2147483648.0) {
        throw std::invalid_argument("cell size must divide the length into 1 to 2^31 - 1 cells");
    }
    const double r = std::round(q);
    // Within 1e-9 of an integer the quotient rounds, so 2.9999999999999996 gives 3; otherwise it
    // truncates, so 2.5 counts 2 cells.
    const long n = std::abs(q - r) <= 1e-9 ? static_cast<long>(r) : static_cast<long>(q);
    // Example: a length of 0.7 over a cell size of 1 passes the check above at q = 0.7, but
    // truncates to 0 and is rejected here.
    if (n < 1 || n > 2147483647L) {
        throw std::invalid_argument("cell size must divide the length into 1 to 2^31 - 1 cells");
    }
    return n;
}

Eigen::Vector3d lengths_of(const CellCounts& n, const Eigen::Vector3d& cell_size) {
    return Eigen::Vector3d(static_cast<double>(std::get<0>(n)) * cell_size[0],
                           static_cast<double>(std::get<1>(n)) * cell_size[1],
                           static_cast<double>(std::get<2>(n)) * cell_size[2]);
}

}  // namespace

CartesianGrid::CartesianGrid(const Eigen::Vector3d& length, const CellCounts& n,
                             const Eigen::Vector3d& origin_, const Eigen::Vector3d& rotation_)
    : transformation(length[0], length[1], length[2], rotation_[0], rotation_[1], rotation_[2]),
      origin(origin_),
      rotation(rotation_),
      number_of_cells(checked_counts(n)) {
    const auto [nx, ny, nz] = number_of_cells;
    inv_number_of_cells = Eigen::Vector3d(1.0 / nx, 1.0 / ny, 1.0 / nz);
    cell_size = transformation.inv_matrix * inv_number_of_cells;
    size = nx * ny * nz;
    corners.reserve(8);
    // With nx = 1 both ends are 0, so corners repeats nodes; the list always holds eight entries,
    // with i outermost and k innermost.
    for (long i : {0L, nx - 1}) {
        for (long j : {0L, ny - 1}) {
            for (long k : {0L, nz - 1}) corners.push_back(location_ijk(i, j, k));
        }
    }
}

CartesianGrid::CartesianGrid(const Eigen::Vector3d& length, const Eigen::Vector3d& cell_size_,
                             const Eigen::Vector3d& origin_, const Eigen::Vector3d& rotation_)
    : CartesianGrid(length,
                    CellCounts(count_cells(length[0], cell_size_[0]), count_cells(length[1], cell_size_[1]),
                               count_cells(length[2], cell_size_[2])),
                    origin_, rotation_) {}

CartesianGrid::CartesianGrid(const CellCounts& n, const Eigen::Vector3d& cell_size_,
                             const Eigen::Vector3d& origin_, const Eigen::Vector3d& rotation_)
    : CartesianGrid(lengths_of(checked_counts(n), cell_size_), n, origin_, rotation_) {}

Eigen::Vector3d CartesianGrid::location_ijk(long i, long j, long k) const {
    const Eigen::Vector3d unit(static_cast<double>(i) * inv_number_of_cells[0],
                               static_cast<double>(j) * inv_number_of_cells[1],
                               static_cast<double>(k) * inv_number_of_cells[2]);
    return origin + transformation.inv_matrix * unit;
}

long CartesianGrid::index(long i, long j, long k) const {
    // Indices far outside the grid wrap instead of overflowing (no range check).
    using U = unsigned long;
    const U ny = static_cast<U>(std::get<1>(number_of_cells)), nz = static_cast<U>(std::get<2>(number_of_cells));
    return static_cast<long>((static_cast<U>(i) * ny + static_cast<U>(j)) * nz + static_cast<U>(k));
}

CellIndex CartesianGrid::ijk(long u) const {
    const long ny = std::get<1>(number_of_cells), nz = std::get<2>(number_of_cells);
    const long q = u / nz;
    // This is the inverse of index for 0 <= u < size. With ny = 3 and nz = 4, u = 17 gives q = 4
    // and so (1, 1, 1), and index(1, 1, 1) = (1*3+1)*4+1 = 17.
    return CellIndex(q / ny, q % ny, u % nz);
}

CellIndex CartesianGrid::cell_of(const Eigen::Vector3d& location) const {
    const Eigen::Vector3d unit = unit_coordinates(location);
    return CellIndex(cell_along_axis(unit[0] / inv_number_of_cells[0], std::get<0>(number_of_cells)),
                     cell_along_axis(unit[1] / inv_number_of_cells[1], std::get<1>(number_of_cells)),
                     cell_along_axis(unit[2] / inv_number_of_cells[2], std::get<2>(number_of_cells)));
}

Eigen::Vector3d CartesianGrid::location_at(long u) const {
    const auto [i, j, k] = ijk(u);
    return location_ijk(i, j, k);
}

std::vector<Eigen::Vector3d> CartesianGrid::locations() const {
    std::vector<Eigen::Vector3d> result;
    result.reserve(static_cast<std::size_t>(size));
    for (long u = 0; u < size; ++u) result.push_back(location_at(u));
    return result;
}

}  // namespace quorvane

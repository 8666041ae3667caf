#include "fft/compute_variogram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/geometry/bounding_box.h"
#include "core/geometry/directions.h"
#include "core/geometry/element_count.h"
#include "core/geometry/ellipsoid.h"
#include "core/geometry/finite_locations.h"
#include "core/parallel/parallel_loop.h"
#include "core/random/random.h"
#include "fft/array.h"
#include "fft/variogram_map.h"

namespace quorvane {

namespace {

const double missing = std::numeric_limits<double>::quiet_NaN();

void check_arguments(const std::vector<Eigen::Vector3d>& corners, const std::vector<Eigen::Vector3d>& locations,
                     const std::vector<double>& data, int nx, int ny, int nz, int n_directions, int n_lags,
                     double bandwidth, const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation) {
    if (corners.empty()) throw std::invalid_argument("corners must not be empty");
    check_finite_locations(corners, "corners");
    check_finite_locations(locations, "locations");
    if (data.size() != locations.size())
        throw std::invalid_argument("data must hold one value per location: " + std::to_string(data.size()) +
                                    " values for " + std::to_string(locations.size()) + " locations");
    // NaN is a missing datum; an infinite one is not, yet the map would take
    // it for one and drop its pairs.
    check_no_infinite_values(data, "data");
    if (nx < 1 || ny < 1 || nz < 1) throw std::invalid_argument("nx, ny and nz must be at least 1");
    if (n_directions < 0) throw std::invalid_argument("n_directions must not be negative");
    if (n_lags < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    if (!(std::isfinite(bandwidth) && bandwidth >= 0))
        throw std::invalid_argument("bandwidth must be a finite non-negative number");
    if (!origin.allFinite()) throw std::invalid_argument("origin must be finite");
    if (!rotation.allFinite()) throw std::invalid_argument("rotation must be finite");
}

// Whether a location whose unit-cube coordinate along an axis of n cells is u,
// c = u / inv_n in cells, is binned: less than one cell below the lower face
// still counts (its cell number truncates to 0), and so does the upper face,
// u = 1 up to rounding, where the grid's nodes of index n - 1 land.
bool binned_along(double u, double c, long n) { return c > -1.0 && (c < static_cast<double>(n) || u <= 1.0 + 1e-9); }

// The location whose datum each cell of the binning grid holds, -1 where no
// present datum falls. Cells are found in parallel; data are taken in location
// order, so that the last present datum of a cell wins whatever the thread
// count. A missing datum (an empty cell or inactive block of a finer grid)
// takes no cell: it must not hide the data before it in its cell.
std::vector<long> cell_sources(const CartesianGrid& grid, const std::vector<Eigen::Vector3d>& locations,
                               const std::vector<double>& data, int n_threads) {
    const auto [nx, ny, nz] = grid.number_of_cells;
    const Eigen::Vector3d& inv_n = grid.inv_number_of_cells;
    std::vector<long> cell(locations.size());
    parallel_for(static_cast<std::int64_t>(locations.size()), n_threads, [&](std::int64_t p) {
        // The cell comes from these coordinates (as grid.cell_of takes it),
        // without transforming the location a second time.
        const Eigen::Vector3d u = grid.unit_coordinates(locations[p]);
        const Eigen::Vector3d c = u.cwiseQuotient(inv_n);
        const bool inside =
            binned_along(u[0], c[0], nx) && binned_along(u[1], c[1], ny) && binned_along(u[2], c[2], nz);
        cell[p] = -1;
        if (inside)
            cell[p] = grid.index(cell_along_axis(c[0], nx), cell_along_axis(c[1], ny), cell_along_axis(c[2], nz));
    });
    std::vector<long> source(static_cast<std::size_t>(grid.size), -1);
    for (std::size_t p = 0; p < locations.size(); ++p)
        if (cell[p] >= 0 && !std::isnan(data[p])) source[cell[p]] = static_cast<long>(p);
    return source;
}

// One datum per cell of the binning grid, NaN where no present datum falls.
std::vector<double> bin_data(const std::vector<long>& sources, const std::vector<double>& data) {
    std::vector<double> binned(sources.size(), missing);
    for (std::size_t c = 0; c < sources.size(); ++c)
        if (sources[c] >= 0) binned[c] = data[sources[c]];
    return binned;
}

// The variogram map of the binned data: the cells' sources are let go before
// the map is made.
std::tuple<std::vector<double>, std::vector<double>> binned_variogram_map(
    const CartesianGrid& grid, const std::vector<Eigen::Vector3d>& locations, const std::vector<double>& data,
    int n_threads) {
    const std::vector<double> binned = bin_data(cell_sources(grid, locations, data, n_threads), data);
    return compute_variogram_map(grid, binned);
}

// The map holds half the mean squared difference of each lag's pairs, which
// can exceed the largest double for finite data (a pair of +-1e160): every lag
// of the variogram would then be infinite or NaN. Such data are refused by the
// datum that takes part farthest from the mean, named by its location's index.
void check_finite_map(const std::vector<double>& map_values, const CartesianGrid& grid,
                      const std::vector<Eigen::Vector3d>& locations, const std::vector<double>& data, int n_threads,
                      const ValueName& data_name) {
    const bool finite =
        std::all_of(map_values.begin(), map_values.end(), [](double v) { return std::isfinite(v); });
    if (finite) return;
    const std::vector<long> sources = cell_sources(grid, locations, data, n_threads);
    const std::vector<double> binned = bin_data(sources, data);
    check_finite_spread(
        false, binned.data(), binned.size(),
        [&](std::size_t c) { return data_name(static_cast<std::size_t>(sources[c])); },
        "the variogram of the data overflows");
}

// Per direction n_lags lengths |N(0, 1)| (never below 1e-10), ascending.
void draw_lags(const std::vector<Eigen::Vector3d>& directions, int n_lags, int seed, const Ellipsoid& frame,
               std::vector<Eigen::Vector3d>& lags, std::vector<int>& direction_id) {
    std::mt19937 engine = make_engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> lengths(static_cast<std::size_t>(n_lags));
    for (std::size_t r = 0; r < directions.size(); ++r) {
        for (double& w : lengths) {
            do {
                w = std::abs(normal(engine));
            } while (w < 1e-10);
        }
        std::sort(lengths.begin(), lengths.end());
        for (const double w : lengths) {
            lags.push_back(frame.inv_matrix * (w * directions[r]));
            direction_id.push_back(static_cast<int>(r));
        }
    }
}

struct Accumulated {
    double weight = 0.0;
    double value = 0.0;
};

// The pair-weighted mean of the map over the grid lags (i, j, k), |i| <= nx/2
// and so on, whose unit-cube position (i/nx, j/ny, k/nz) lies strictly within
// rho of q, visited with i outermost and k innermost.
Accumulated accumulate(const Eigen::Vector3d& q, double rho, const fft::array& gamma, const fft::array& pairs,
                       const std::int64_t n[3]) {
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const double nd = static_cast<double>(n[a]);
        const std::int64_t half = n[a] / 2;
        // One lattice step of margin on each side; the distance test decides.
        const double from = std::floor((q[a] - rho) * nd) - 1, to = std::ceil((q[a] + rho) * nd) + 1;
        lo[a] = from <= static_cast<double>(-half) ? -half : static_cast<std::int64_t>(from);
        hi[a] = to >= static_cast<double>(half) ? half : static_cast<std::int64_t>(to);
    }
    const double rho2 = rho * rho;
    Accumulated acc;
    for (std::int64_t i = lo[0]; i <= hi[0]; ++i) {
        const double di = q[0] - static_cast<double>(i) / static_cast<double>(n[0]);
        for (std::int64_t j = lo[1]; j <= hi[1]; ++j) {
            const double dj = q[1] - static_cast<double>(j) / static_cast<double>(n[1]);
            for (std::int64_t k = lo[2]; k <= hi[2]; ++k) {
                const double dk = q[2] - static_cast<double>(k) / static_cast<double>(n[2]);
                if (!(di * di + dj * dj + dk * dk < rho2)) continue;
                const double c = pairs(i, j, k);
                const double total = acc.weight + c;
                if (total == 0) continue;
                acc.value = c / total * gamma(i, j, k) + acc.weight / total * acc.value;
                acc.weight = total;
            }
        }
    }
    return acc;
}

// compute_variogram of the located data, its data named by data_name.
experimental_variogram variogram_through_map(const std::vector<Eigen::Vector3d>& corners,
                                             const std::vector<Eigen::Vector3d>& locations,
                                             const std::vector<double>& data, int nx, int ny, int nz,
                                             int n_directions, int n_lags, double bandwidth, int n_threads, int seed,
                                             const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation,
                                             const ValueName& data_name) {
    check_arguments(corners, locations, data, nx, ny, nz, n_directions, n_lags, bandwidth, origin, rotation);
    // What cannot fit is refused before any work: the lags with their
    // unit-cube copies, ids and sums, and the variogram map with its data.
    if (n_directions > 0 && n_lags > 0)
        check_result_size(2 * static_cast<std::uint64_t>(n_directions) * static_cast<std::uint64_t>(n_lags),
                          2 * sizeof(Eigen::Vector3d) + sizeof(int) + sizeof(Accumulated), "compute_variogram");
    check_variogram_map_memory(nx, ny, nz);
    const int threads = check_n_threads(n_threads);

    // The binning grid spans the corners in the rotated frame.
    const Ellipsoid rotated(1, 1, 1, rotation[0], rotation[1], rotation[2]);
    const BoundingBox box(rotated.forward(corners, threads));
    const CartesianGrid grid(box.length, CellCounts(nx, ny, nz), origin, rotation);
    const auto [map_values, map_pairs] = binned_variogram_map(grid, locations, data, threads);
    check_finite_map(map_values, grid, locations, data, threads, data_name);
    const fft::array gamma(const_cast<double*>(map_values.data()), 2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    const fft::array pairs(const_cast<double*>(map_pairs.data()), 2 * nx - 1, 2 * ny - 1, 2 * nz - 1);

    const std::vector<Eigen::Vector3d> directions = generate_random_sphere(n_directions, 0);
    std::vector<Eigen::Vector3d> lags;
    std::vector<int> direction_id;
    draw_lags(directions, n_lags, seed, grid.transformation, lags, direction_id);
    const std::vector<Eigen::Vector3d> unit_lags = grid.transformation.forward(lags, threads);

    // Each lag gathers its own grid lags in a fixed order: the same sums for
    // any thread count.
    const double rho = bandwidth * std::sqrt(1.0 / (double(nx) * nx) + 1.0 / (double(ny) * ny) + 1.0 / (double(nz) * nz));
    const std::int64_t n[3] = {nx, ny, nz};
    std::vector<Accumulated> accumulated(lags.size());
    parallel_for(static_cast<std::int64_t>(lags.size()), threads,
                 [&](std::int64_t l) { accumulated[l] = accumulate(unit_lags[l], rho, gamma, pairs, n); });

    std::vector<Eigen::Vector3d> kept_lags;
    std::vector<double> values;
    std::vector<int> npairs, ids;
    for (std::size_t l = 0; l < lags.size(); ++l) {
        const Accumulated& a = accumulated[l];
        if (!(a.weight >= 1)) continue;
        kept_lags.push_back(lags[l]);
        values.push_back(a.value);
        // Pair counts are whole numbers; a sum beyond the int range saturates.
        npairs.push_back(static_cast<int>(std::min(std::round(a.weight), double(std::numeric_limits<int>::max()))));
        ids.push_back(direction_id[l]);
    }
    return experimental_variogram(kept_lags, values, npairs, ids, directions);
}

}  // namespace

experimental_variogram compute_variogram(const std::vector<Eigen::Vector3d>& corners,
                                         const std::vector<Eigen::Vector3d>& locations,
                                         const std::vector<double>& data, int nx, int ny, int nz, int n_directions,
                                         int n_lags, double bandwidth, int n_threads, int seed,
                                         const Eigen::Vector3d& origin, const Eigen::Vector3d& rotation) {
    return variogram_through_map(corners, locations, data, nx, ny, nz, n_directions, n_lags, bandwidth, n_threads,
                                 seed, origin, rotation, indexed_name("data"));
}

experimental_variogram compute_variogram(const CartesianGrid& grid, const std::vector<double>& data,
                                         int n_directions, int n_lags, double bandwidth, int n_threads, int seed,
                                         int nx, int ny, int nz) {
    if (static_cast<long>(data.size()) != grid.size)
        throw std::invalid_argument("data must hold one value per grid cell: " + std::to_string(data.size()) +
                                    " values for " + std::to_string(grid.size) + " cells");
    return variogram_through_map(grid.corners, grid.locations(), data, nx, ny, nz, n_directions, n_lags, bandwidth,
                                 n_threads, seed, grid.origin, grid.rotation, indexed_name("data"));
}

experimental_variogram compute_variogram(const BlockModel& model, const std::vector<double>& data,
                                         int n_directions, int n_lags, double bandwidth, int n_threads, int seed,
                                         int nx, int ny, int nz) {
    if (static_cast<long>(data.size()) != model.active_size())
        throw std::invalid_argument("data must hold one value per active cell: " + std::to_string(data.size()) +
                                    " values for " + std::to_string(model.active_size()) + " active cells");
    // Named by active index, before the data spread over the whole grid.
    check_no_infinite_values(data, "data");
    std::vector<double> all(static_cast<std::size_t>(model.base_grid.size), missing);
    for (std::size_t a = 0; a < data.size(); ++a) all[model.active_indices[a]] = data[a];
    // A datum of the whole grid is named by its active index.
    const auto active_name = [&model](std::size_t cell) {
        const auto& active = model.active_indices;
        const auto at = std::lower_bound(active.begin(), active.end(), static_cast<long>(cell));
        return "data[" + std::to_string(at - active.begin()) + "]";
    };
    const CartesianGrid& grid = model.base_grid;
    return variogram_through_map(grid.corners, grid.locations(), all, nx, ny, nz, n_directions, n_lags, bandwidth,
                                 n_threads, seed, grid.origin, grid.rotation, active_name);
}

}  // namespace quorvane

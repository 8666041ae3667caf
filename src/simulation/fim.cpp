#include "simulation/fim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "core/geometry/bounding_box.h"
#include "core/geometry/cartesian_grid.h"
#include "core/geometry/element_count.h"
#include "core/geometry/finite_locations.h"
#include "core/random/random.h"
#include "core/parallel/parallel_loop.h"
#include "fft/array.h"
#include "fft/threading.h"
#include "simulation/rotation_generator.h"

namespace quorvane::fft {

namespace {

constexpr double pi = 3.141592653589793;
constexpr int kernel_resolution = 2000000;

std::int64_t clamp_index(std::int64_t i, std::int64_t n) { return std::min(std::max<std::int64_t>(i, 0), n - 1); }

// Lag held by cell c of an axis of n cells: c - n/2, except that for an even
// n the last cell holds n/2, the periodic image of -n/2.
std::int64_t lag_of_cell(std::int64_t c, std::int64_t n) {
    const std::int64_t h = n / 2;
    return (n % 2 == 0 && c == n - 1) ? h : c - h;
}

// The covariance at the lags of the grid's cells, forward transformed: the
// moduli of this spectrum are the density the random phases are drawn over.
// Along an axis of n cells the lags run from -n/2 to n - n/2 - 1 cells, each
// stored at its periodic index.
complex_array correlation_spectrum(const Covariance& covariance, std::int64_t nx, std::int64_t ny, std::int64_t nz,
                                   const Eigen::Vector3d& cell, int T) {
    const std::int64_t hx = nx / 2, hy = ny / 2, hz = nz / 2;
    complex_array spectrum;
    array correlation(nx, ny, nz, 0.0);
    const Kernel kernel = get_kernel(covariance, kernel_resolution);
    // Every element once: lags -h .. n - h - 1 cover each residue of an axis.
    parallel_for(nx, T, [&](std::int64_t ci) {
        const double di = static_cast<double>(ci - hx) * cell.x();
        for (std::int64_t j = -hy; j < ny - hy; ++j) {
            const double dj = static_cast<double>(j) * cell.y();
            for (std::int64_t k = -hz; k < nz - hz; ++k) {
                const double dk = static_cast<double>(k) * cell.z();
                correlation(ci - hx, j, k) = kernel(std::sqrt(di * di + dj * dj + dk * dk));
            }
        }
    });
    spectrum.forward(correlation.data, nx, ny, nz);
    return spectrum;
}

// Replaces each element of the spectrum by sqrt(|S| / n_cells) e^(i phi), phi
// uniform in (-pi, pi). The first spectral index is split in T static blocks,
// block t drawing its elements in row-major order from engine t (seeded by the
// t-th output of the seed's engine): the realisation depends on the seed and
// the thread count, not on the scheduling.
void draw_random_phases(complex_array& spectrum, std::int64_t n_cells, int seed, int T) {
    auto master = make_engine(seed);
    std::vector<std::mt19937> engines;
    for (int t = 0; t < T; ++t) engines.push_back(make_engine(next_int_seed(master)));
    const std::int64_t row_size = spectrum.n1 * spectrum.n2;
    const double n_total = static_cast<double>(n_cells);
    parallel_for_with_state(
        spectrum.n0, T, [&](int t) -> std::mt19937& { return engines[static_cast<std::size_t>(t)]; },
        [&](std::mt19937& engine, std::int64_t row) {
            std::uniform_real_distribution<double> unit(-1.0, 1.0);
            for (std::int64_t e = row * row_size; e < (row + 1) * row_size; ++e) {
                const double modulus = std::sqrt(spectrum.norm(e));
                const double a = std::sqrt(modulus / n_total);
                const double phi = pi * unit(engine);
                spectrum.real(e) = a * std::cos(phi);
                spectrum.imag(e) = a * std::sin(phi);
            }
        });
}

// The half spectrum of an nx x ny x nz field stands for a Hermitian one, but
// its planes of last index 0 (and nz/2 for an even nz) hold both k and -k:
// independent phases there lose half of their variance and leave the field's
// covariance short of the model by half its average along z. Makes those
// planes Hermitian: the higher element of each pair becomes the conjugate of
// the lower one; a self-conjugate element becomes real, its real part times
// sqrt(2) so that it keeps its variance.
void make_real_planes_hermitian(complex_array& spectrum, std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    const std::int64_t nzh = spectrum.n2;
    for (std::int64_t kz : {std::int64_t{0}, nz % 2 == 0 ? nz / 2 : std::int64_t{-1}}) {
        if (kz < 0) continue;
        for (std::int64_t i = 0; i < nx; ++i)
            for (std::int64_t j = 0; j < ny; ++j) {
                const std::int64_t mi = (nx - i) % nx, mj = (ny - j) % ny;
                const std::int64_t e = (i * ny + j) * nzh + kz, m = (mi * ny + mj) * nzh + kz;
                if (e == m) {
                    spectrum.real(e) *= std::sqrt(2.0);
                    spectrum.imag(e) = 0.0;
                } else if (e > m) {
                    spectrum.real(e) = spectrum.real(m);
                    spectrum.imag(e) = -spectrum.imag(m);
                }
            }
    }
}

// The field rolled by half a period on every axis: cell c of an axis of n
// cells holds the field's element at lag_of_cell(c, n). Which element sits in
// which cell is part of the realisation a seed gives.
std::vector<double> recentred(const array& field, int T) {
    const std::int64_t nx = field.n0, ny = field.n1, nz = field.n2;
    std::vector<double> grid(static_cast<std::size_t>(field.size), 0.0);
    parallel_for(nx, T, [&](std::int64_t ci) {
        const std::int64_t li = lag_of_cell(ci, nx);
        for (std::int64_t cj = 0; cj < ny; ++cj) {
            const std::int64_t lj = lag_of_cell(cj, ny);
            for (std::int64_t ck = 0; ck < nz; ++ck)
                grid[static_cast<std::size_t>((ci * ny + cj) * nz + ck)] = field(li, lj, lag_of_cell(ck, nz));
        }
    });
    return grid;
}

}  // namespace

FimCovSimulation::FimCovSimulation(const std::vector<Eigen::Vector3d>& locations, int nx_, int ny_, int nz_,
                                   const Covariance& covariance, int seed, int n_threads)
    : nx(std::max(nx_, 1)), ny(std::max(ny_, 1)), nz(std::max(nz_, 1)), ellipsoid(covariance.ellipsoid),
      amplitude(std::sqrt(covariance.sill)) {
    check_finite_locations(locations, "FIM: corners");
    const int T = check_n_threads(n_threads);
    // The plans' thread count is the process's: held until both transforms are done.
    std::lock_guard<std::mutex> fim_lock(fftw_mutex());
    init_threads();
    set_default_n_threads(T);
    set_fft_n_threads(T);

    lay_out_grid(locations, T);
    const std::int64_t n_cells = element_count(nx, ny, nz);
    complex_array spectrum = correlation_spectrum(covariance, nx, ny, nz, cell, T);
    draw_random_phases(spectrum, n_cells, seed, T);
    make_real_planes_hermitian(spectrum, nx, ny, nz);
    array field(nx, ny, nz, 0.0);
    field.backward(spectrum);
    spectrum = complex_array();  // freed before the grid is allocated: the peak holds two arrays, not three
    grid = recentred(field, T);
}

void FimCovSimulation::lay_out_grid(const std::vector<Eigen::Vector3d>& locations, int T) {
    const Extent box = extent_of(ellipsoid.forward(locations, T));
    // Finite locations can still leave the doubles once mapped.
    if (!box.length.allFinite())
        throw std::invalid_argument("FIM: the extent of the corners overflows in the structure's isotropic space");
    size = 1.5 * box.length;
    std::int64_t* counts[3] = {&nx, &ny, &nz};
    for (int a = 0; a < 3; ++a) {
        if (size[a] < 1e-20) {
            *counts[a] = 1;
            cell[a] = size[a] + 1e-20;
        } else {
            cell[a] = size[a] / static_cast<double>(*counts[a]) + 1e-20;
        }
    }
    origin = box.lower - 2 * cell;
}

std::int64_t FimCovSimulation::index(std::int64_t i, std::int64_t j, std::int64_t k) const {
    return (clamp_index(i, nx) * ny + clamp_index(j, ny)) * nz + clamp_index(k, nz);
}

std::int64_t FimCovSimulation::index(const std::tuple<std::int64_t, std::int64_t, std::int64_t>& ijk) const {
    return index(std::get<0>(ijk), std::get<1>(ijk), std::get<2>(ijk));
}

std::tuple<std::int64_t, std::int64_t, std::int64_t> FimCovSimulation::cell_index(const Eigen::Vector3d& point) const {
    // Counted in the cell size the grid was laid out with, not through a
    // CartesianGrid's unit cube: the lowest mapped location sits on the
    // boundary of cells 1 and 2, and one more rounding moves it across.
    const Eigen::Vector3d c = (point - origin).cwiseQuotient(cell);
    return {cell_along_axis(c.x(), nx), cell_along_axis(c.y(), ny), cell_along_axis(c.z(), nz)};
}

std::int64_t FimCovSimulation::flat_index(const Eigen::Vector3d& point) const { return index(cell_index(point)); }

double FimCovSimulation::operator()(const Eigen::Vector3d& location) const {
    const Eigen::Vector3d p = ellipsoid.matrix * location;
    if (!p.allFinite()) return std::numeric_limits<double>::quiet_NaN();
    return amplitude * grid[static_cast<std::size_t>(flat_index(p))];
}

std::vector<double> FimCovSimulation::evaluate(const std::vector<Eigen::Vector3d>& locations, int n_threads) const {
    return parallel_map(locations, n_threads, [this](const Eigen::Vector3d& x) { return (*this)(x); });
}

}  // namespace quorvane::fft

namespace quorvane {

SpatialFunction create_fim_simulator(const std::vector<Eigen::Vector3d>& locations, const Covariance& covariance,
                                     int seed, int nx, int ny, int nz, int n_threads) {
    auto simulation = std::make_shared<const fft::FimCovSimulation>(locations, nx, ny, nz, covariance, seed, n_threads);
    return [simulation](const Eigen::Vector3d& x) { return (*simulation)(x); };
}

SpatialFunction create_fim_simulator(const std::vector<Eigen::Vector3d>& locations,
                                     const std::vector<Covariance>& covariances, int seed, int nx, int ny, int nz,
                                     int n_threads) {
    return create_structure_sum(covariances, seed, [&](const Covariance& cov, int s) {
        return create_fim_simulator(locations, cov, s, nx, ny, nz, n_threads);
    });
}

SimulatorFactory create_fim_factory(const std::vector<Eigen::Vector3d>& locations, int nx, int ny, int nz,
                                    int n_threads) {
    return [locations, nx, ny, nz, n_threads](const std::vector<Covariance>& covariances, int seed) {
        return create_fim_simulator(locations, covariances, seed, nx, ny, nz, n_threads);
    };
}

SimulatorGenerator create_fim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                  const Covariance& covariance, int seed, int nx, int ny, int nz,
                                                  int n_threads, int n_base_simulation_points) {
    return create_structure_generator(
        locations, covariance, n_threads, n_base_simulation_points,
        [=](const std::vector<Eigen::Vector3d>& rc, const Covariance& isotropic) {
            return create_fim_simulator(rc, isotropic, seed, nx, ny, nz, n_threads);
        });
}

SimulatorGenerator create_fim_simulator_generator(const std::vector<Eigen::Vector3d>& locations,
                                                  const std::vector<Covariance>& covariances, int seed, int nx,
                                                  int ny, int nz, int n_threads, int n_base_simulation_points) {
    return create_model_generator(covariances, seed, [&](const Covariance& cov, int s) {
        return create_fim_simulator_generator(locations, cov, s, nx, ny, nz, n_threads, n_base_simulation_points);
    });
}

}  // namespace quorvane

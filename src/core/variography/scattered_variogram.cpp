#include "core/variography/scattered_variogram.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "core/geometry/bounding_box.h"
#include "core/geometry/directions.h"
#include "core/geometry/ellipsoid.h"
#include "core/geometry/extreme_points.h"
#include "core/geometry/finite_locations.h"
#include "core/search/neighborhood.h"
#include "core/random/random.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

constexpr int max_orthogonal_tries = 1000;

void check_arguments(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data_values,
                     double angle_tol, int n_lags, double lag_tol, double bandwidth, int n_directions,
                     double tol) {
    if (data_values.size() != data_locs.size()) {
        throw std::invalid_argument("data_values must hold one value per location: " +
                                    std::to_string(data_values.size()) + " values for " +
                                    std::to_string(data_locs.size()) + " locations");
    }
    // An infinite datum would make every squared difference it enters infinite
    // or NaN, and its pairs would drop out of the classes unseen.
    check_finite_values(data_values, "data_values");
    for (const auto& p : data_locs) {
        if (!p.allFinite()) throw std::invalid_argument("data_locs must be finite");
    }
    if (n_lags < 0) throw std::invalid_argument("n_lags must not be negative");
    if (n_directions < 0) throw std::invalid_argument("n_directions must not be negative");
    // No angle is greater than NaN: every pair would pass as if there were no limit.
    if (std::isnan(angle_tol)) throw std::invalid_argument("angle_tol must not be NaN");
    // A non-finite lag_tol makes every class distance infinite or NaN.
    if (!std::isfinite(lag_tol)) throw std::invalid_argument("lag_tol must be finite");
    if (!(bandwidth > 0)) throw std::invalid_argument("bandwidth must be positive");
    if (!(tol < 1)) throw std::invalid_argument("tol must be below 1");
}

// The data around which pairs are sampled: every datum when there are at most
// n_centers + 1 of them, else n_centers drawn among the largest values.
std::vector<std::size_t> choose_centers(const std::vector<double>& values, int n_centers, std::mt19937& engine) {
    const std::size_t N = values.size();
    std::vector<std::size_t> centers;
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(n_centers)) >= static_cast<std::uint64_t>(N) - 1) {
        centers.resize(N);
        std::iota(centers.begin(), centers.end(), std::size_t{0});
        return centers;
    }
    std::vector<std::pair<double, std::size_t>> order(N);
    for (std::size_t i = 0; i < N; ++i) order[i] = {-values[i], i};
    std::sort(order.begin(), order.end());
    const double share = static_cast<double>(n_centers) / static_cast<double>(N) + 0.25;
    std::vector<std::size_t> candidates;
    for (std::size_t j = 0; j < N && static_cast<double>(j) < share * static_cast<double>(N); ++j) {
        candidates.push_back(order[j].second);
    }
    std::shuffle(candidates.begin(), candidates.end(), engine);
    candidates.resize(std::min(candidates.size(), static_cast<std::size_t>(n_centers)));
    return candidates;
}

struct DirectionResult {
    std::vector<Eigen::Vector3d> lags;
    std::vector<double> variogram;
    std::vector<int> npairs;
};

// Whether a pair whose direction cosine with the search direction is c lies
// farther than angle_tol (radians) from it. An undefined cosine (two data at
// one location) is never too far. acos is only needed near the threshold.
struct AngleTest {
    explicit AngleTest(double angle_tol) : tol(angle_tol), cos_tol(std::cos(angle_tol)) {}
    bool too_far(double c) const {
        if (!(c <= 1)) return false;  // NaN or rounding above 1: acos is NaN, not greater
        if (tol < 0) return true;
        if (tol >= 1.5707963267948966) return std::acos(c) > tol;
        if (std::abs(c - cos_tol) > 1e-9) return c < cos_tol;
        return std::acos(c) > tol;
    }
    double tol;
    double cos_tol;
};

}  // namespace

Eigen::Vector3d random_orthogonal_direction(Eigen::Vector3d dir, std::mt19937& engine, double tol) {
    if (!(tol < 1)) throw std::invalid_argument("tol must be below 1");
    const Eigen::Vector3d d = dir / dir.norm();
    if (!d.allFinite()) throw std::invalid_argument("direction must be a finite non-zero vector");
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int attempt = 0; attempt < max_orthogonal_tries; ++attempt) {
        Eigen::Vector3d v;
        v[0] = uniform(engine);
        v[1] = uniform(engine);
        v[2] = uniform(engine);
        v /= v.norm();
        const double p = v.dot(d);
        if (std::abs(std::abs(p) - 1) > tol) return v - p * d;
    }
    // Positive-octant candidates can all lie within tol of dir (for instance
    // dir = (1, 1, 1) / sqrt(3) with tol = 0.5): take the least aligned axis.
    Eigen::Index axis;
    d.cwiseAbs().minCoeff(&axis);
    const Eigen::Vector3d e = Eigen::Vector3d::Unit(axis);
    return e - e.dot(d) * d;
}

experimental_variogram compute_exp_variogram(const std::vector<Eigen::Vector3d>& data_locs,
                                             const std::vector<double>& data_values, int n_centers,
                                             double angle_tol, int n_lags, double lag_tol, double bandwidth,
                                             int window_size, int n_directions, double tol, int n_threads,
                                             int seed) {
    check_arguments(data_locs, data_values, angle_tol, n_lags, lag_tol, bandwidth, n_directions, tol);
    const int n = check_n_threads(n_threads);
    std::mt19937 engine = make_engine(seed);
    const AngleTest angle_test(angle_tol / 180 * 3.141592653589793);

    // Draws reach the 64-bit seed parameters unchanged: a draw read as a
    // negative int would collapse the quasi-random directions onto one axis.
    const std::int64_t extreme_seed = engine();
    const BoundingBox box(extreme_points(data_locs, 300, extreme_seed, n));
    const Ellipsoid extent(box.length[0], box.length[1], box.length[2], 90, 0, 0);
    const std::int64_t sphere_seed = engine();
    const std::vector<Eigen::Vector3d> D = generate_random_sphere(n_directions, sphere_seed);
    const std::size_t m = D.size();
    std::vector<std::mt19937> engines(m);
    for (auto& e : engines) e.seed(engine());
    const std::vector<std::size_t> centers = choose_centers(data_values, n_centers, engine);

    // Each direction builds, uses and releases its own search tree, so only one
    // tree per thread is alive at a time.
    std::vector<DirectionResult> results(m);
    parallel_for(static_cast<std::int64_t>(m), n, [&](std::int64_t k) {
        const Eigen::Vector3d& d = D[k];
        std::mt19937& rng = engines[k];
        const double u = (extent.inv_matrix * d).norm();
        const Eigen::Vector3d r = random_orthogonal_direction(d, rng, tol);
        const Eigen::Vector3d c = d.cross(r);
        Eigen::Matrix3d M;
        M.row(0) = d / d.norm() / (3 * u);
        M.row(1) = r / r.norm() / (u * bandwidth);
        M.row(2) = c / c.norm() / (u * bandwidth);
        const Neighborhood search(data_locs, Ellipsoid(M));

        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> distances(static_cast<std::size_t>(n_lags));
        for (double& r_i : distances) {
            const double z = normal(rng);
            r_i = (extent.inv_matrix * ((std::abs(z) + lag_tol) * d)).norm();
        }
        std::sort(distances.begin(), distances.end());
        std::vector<double> mean(distances.size(), 0.0);
        std::vector<std::int64_t> count(distances.size(), 0);
        const long last = static_cast<long>(n_lags) - 1;

        for (std::size_t center : centers) {
            const std::vector<std::size_t> Q = search.find_neighbors(data_locs[center], 1.01);
            for (std::size_t a = 0; a < Q.size(); ++a) {
                const Eigen::Vector3d& pa = data_locs[Q[a]];
                const double za = data_values[Q[a]];
                for (std::size_t b = a + 1; b < Q.size(); ++b) {
                    const Eigen::Vector3d delta = data_locs[Q[b]] - pa;
                    const double G = delta.norm();
                    if (angle_test.too_far(std::abs(d.dot(delta)) / G)) continue;
                    const long L = std::lower_bound(distances.begin(), distances.end(), G) - distances.begin();
                    if (L == n_lags) continue;
                    const double diff = za - data_values[Q[b]];
                    const double gamma = 0.5 * diff * diff;
                    const long from = std::max(0L, L - window_size);
                    const long to = std::min(last, L + window_size);
                    for (long j = from; j <= to; ++j) {
                        const double cnt = static_cast<double>(count[j]);
                        mean[j] = cnt * mean[j] / (cnt + 1) + gamma / (cnt + 1);
                        ++count[j];
                    }
                }
            }
        }
        DirectionResult& out = results[k];
        for (std::size_t j = 0; j < distances.size(); ++j) {
            if (count[j] == 0) continue;
            out.lags.push_back(distances[j] * d);
            out.variogram.push_back(mean[j]);
            out.npairs.push_back(static_cast<int>(std::min<std::int64_t>(count[j], INT32_MAX)));
        }
    });

    std::vector<Eigen::Vector3d> lags;
    std::vector<double> variogram;
    std::vector<int> npairs, direction_id;
    for (std::size_t k = 0; k < m; ++k) {
        const DirectionResult& res = results[k];
        lags.insert(lags.end(), res.lags.begin(), res.lags.end());
        variogram.insert(variogram.end(), res.variogram.begin(), res.variogram.end());
        npairs.insert(npairs.end(), res.npairs.begin(), res.npairs.end());
        direction_id.insert(direction_id.end(), res.lags.size(), static_cast<int>(k));
    }
    return experimental_variogram(lags, variogram, npairs, direction_id, D);
}

}  // namespace quorvane

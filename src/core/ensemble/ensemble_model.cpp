/*
 * Blends weighted ellipsoids into one. Each ellipsoid becomes an axis matrix, and the matrices are
 * averaged with their weights, each aligned first by row order and sign with the running average.
 * ensemble_ellipsoid feeds existing ellipsoids into that blend through their ranges and angles.
 * ensemble_local_ellipsoids does this per target over the neighbouring ellipsoids, with
 * inverse-cube distance weights, on several threads.
 */
#include "core/ensemble/ensemble_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/geometry/finite_locations.h"
#include "core/parallel/parallel_loop.h"
#include "core/search/neighbor_selection.h"
#include "core/search/neighborhood.h"

namespace quorvane {

namespace {

// Rows: the axes of the ellipsoid, each times its range (plus 1e-6).
Eigen::Matrix3d axis_matrix(double r1, double r2, double r3, double azimuth, double dip, double rake) {
    // Ranges go in as reciprocals; the added 1e-6 keeps a zero range finite, since 1 / 1e-6 = 1e6.
    return Ellipsoid(1 / (1e-6 + r1), 1 / (1e-6 + r2), 1 / (1e-6 + r3), azimuth, dip, rake).matrix;
}

void check_length(const std::vector<double>& list, std::size_t n, const char* name) {
    if (list.size() != n)
        throw std::invalid_argument(std::string(name) + " has " + std::to_string(list.size()) +
                                    " entries for " + std::to_string(n) + " ellipsoids");
}

// A range or angle that is not a number has no axis: the ellipsoid's guard
// would give it a range of 1 and the blend a plausible shape. Weights may be
// anything: weights that cannot be normalised give NaN throughout.
void check_geometry(const std::vector<double>& list, std::size_t n, const char* name) {
    check_length(list, n, name);
    check_finite_values(list, name);
}

}  // namespace

// Tries all 48 candidates, 6 row orders times 8 sign patterns. Bit 2 - i of s flips row i, so s =
// 4 negates only row 0. The strict comparison keeps the first of equal distances; if every
// distance is NaN, m comes back unchanged with distance 1e30.
std::tuple<Eigen::Matrix3d, double> align_axis_matrix(const Eigen::Matrix3d& reference, const Eigen::Matrix3d& m) {
    static constexpr int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    Eigen::Matrix3d best = m;
    double best_distance = 1e30;
    for (const auto& p : permutations)
        for (int s = 0; s < 8; ++s) {
            Eigen::Matrix3d candidate;
            for (int i = 0; i < 3; ++i) {
                const double sign = (s >> (2 - i)) & 1 ? -1.0 : 1.0;
                candidate.row(i) = sign * m.row(p[i]);
            }
            const double distance = (reference - candidate).norm();
            if (distance < best_distance) {
                best_distance = distance;
                best = candidate;
            }
        }
    return {best, best_distance};
}

Ellipsoid ensemble_model(const std::vector<double>& w, const std::vector<double>& r1, const std::vector<double>& r2,
                         const std::vector<double>& r3, const std::vector<double>& azimuth,
                         const std::vector<double>& dip, const std::vector<double>& rake) {
    // The count comes from r1, and every other list is checked against it; w is checked for length
    // only.
    const std::size_t n = r1.size();
    if (n == 0) throw std::invalid_argument("ensemble_model needs at least one ellipsoid");
    check_length(w, n, "w");
    check_geometry(r1, n, "r1");
    check_geometry(r2, n, "r2");
    check_geometry(r3, n, "r3");
    check_geometry(azimuth, n, "azimuth");
    check_geometry(dip, n, "dip");
    check_geometry(rake, n, "rake");

    std::vector<Eigen::Matrix3d> axes(n);
    for (std::size_t i = 0; i < n; ++i) axes[i] = axis_matrix(r1[i], r2[i], r3[i], azimuth[i], dip[i], rake[i]);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Heaviest first; stable_sort keeps equal weights in their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return w[a] > w[b]; });

    Eigen::Matrix3d average = axes[order[0]];
    double weight = w[order[0]];
    std::vector<bool> used(n, false);
    used[order[0]] = true;
    // Each step adds the unused ellipsoid that aligns closest to the running average, not the next
    // heaviest; the weight order only settles equal distances.
    for (std::size_t step = 1; step < n; ++step) {
        double best_distance = 1e40;
        std::size_t best = n;
        Eigen::Matrix3d best_aligned = Eigen::Matrix3d::Zero();
        for (std::size_t j : order) {
            if (used[j]) continue;
            const auto [aligned, distance] = align_axis_matrix(average, axes[j]);
            if (distance < best_distance) {
                best_distance = distance;
                best = j;
                best_aligned = aligned;
            }
        }
        // No candidate came under 1e40, as when every remaining distance is NaN; the rest are left
        // out.
        if (best == n) break;
        // A running weighted mean: with weights 3 and 1 the new average is (3 A + 1 B) / 4, so
        // only the ratios of the weights matter.
        average = (average * weight + best_aligned * w[best]) / (weight + w[best]);
        weight += w[best];
        used[best] = true;
    }
    // Turns a row of length r into one of length 1/r in the same direction, so a range of 100
    // gives 0.01, the reciprocal form that axis_matrix passed in.
    for (int i = 0; i < 3; ++i) average.row(i) /= average.row(i).squaredNorm();
    return Ellipsoid(sort_matrix3d(average, true));
}

Ellipsoid ensemble_ellipsoid(const std::vector<double>& w, const std::vector<Ellipsoid>& ellipsoids) {
    const std::size_t n = ellipsoids.size();
    if (n == 0) throw std::invalid_argument("ensemble_ellipsoid needs at least one ellipsoid");
    std::vector<double> r1(n), r2(n), r3(n), azimuth(n), dip(n), rake(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The ranges and angles are read from each matrix after sort_matrix3d and then blended as
        // if they had been given as lists.
        const EllipsoidInfo info = extract_ellipsoid_info(sort_matrix3d(ellipsoids[i].matrix, true));
        r1[i] = info.r1;
        r2[i] = info.r2;
        r3[i] = info.r3;
        azimuth[i] = info.azimuth;
        dip[i] = info.dip;
        rake[i] = info.rake;
    }
    return ensemble_model(w, r1, r2, r3, azimuth, dip, rake);
}

std::vector<Ellipsoid> ensemble_local_ellipsoids(const std::vector<Eigen::Vector3d>& target_locs,
                                                 const std::vector<Eigen::Vector3d>& ellipsoid_locs,
                                                 const std::vector<Ellipsoid>& ellipsoids,
                                                 const std::vector<double>& ellipsoid_weights,
                                                 const NeighborOptions& neighbor_options, double eps, int n_threads) {
    const std::size_t n = ellipsoid_locs.size();
    // All three lists are read through the same neighbour indices, so their lengths must match.
    if (ellipsoids.size() != n || ellipsoid_weights.size() != n)
        throw std::invalid_argument("ellipsoid_locs, ellipsoids and ellipsoid_weights must have the same length");
    // Named here: the neighbourhood would name its own argument.
    check_finite_locations(ellipsoid_locs, "ellipsoid_locs");
    // Targets without neighbours keep this default-constructed ellipsoid.
    std::vector<Ellipsoid> result(target_locs.size());
    // Built once and shared by all threads; each thread gets its own selection buffers from
    // make_buffers.
    const Neighborhood neighborhood(ellipsoid_locs);
    const NeighborSelection selection(ellipsoid_locs, neighborhood, neighbor_options);
    auto make_buffers = [] { return NeighborSelection::Buffers{}; };
    parallel_for_with_state(static_cast<std::int64_t>(target_locs.size()), n_threads, make_buffers,
                            [&](NeighborSelection::Buffers& buffers, std::int64_t t) {
        const Eigen::Vector3d& x = target_locs[t];
        const std::vector<std::size_t>& idx = selection.select(x, buffers);
        if (idx.empty()) return;
        std::vector<double> weights(idx.size());
        std::vector<Ellipsoid> local(idx.size());
        double sum = 0;
        for (std::size_t k = 0; k < idx.size(); ++k) {
            const double d = (x - ellipsoid_locs[idx[k]]).norm();
            // Inverse cube of the distance times the ellipsoid's own weight. At d = 2 with eps =
            // 0.001 the factor is 1 / 8.001, and eps keeps a coincident ellipsoid (d = 0) at 1 /
            // eps.
            weights[k] = 1 / (d * d * d + eps) * ellipsoid_weights[idx[k]];
            sum += weights[k];
            local[k] = ellipsoids[idx[k]];
        }
        // Normalised to sum to 1, although ensemble_model uses only the ratios.
        for (double& v : weights) v /= sum;
        result[t] = ensemble_ellipsoid(weights, local);
    });
    return result;
}

}  // namespace quorvane

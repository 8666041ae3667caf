/*
 * Resamples an experimental variogram onto new random lags along its own directions. One pass over
 * the input gathers, per direction, the longest lag and the entry count, and gathers the total
 * pair count. New radii are drawn serially from one seeded engine. Each new lag is then estimated
 * in parallel from nearby input entries found through a search tree over the input lag vectors.
 * Lags with no positive pair estimate are dropped before the result is built.
 */
#include "core/variography/variogram_smoothing.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "core/search/neighborhood.h"
#include "core/random/random.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

// Truncation toward zero of a weighted mean pair count; non-finite or
// out-of-range means (all-zero pair counts give 0 / 0) count as no pairs.
int truncated_count(double x) {
    if (!(x > 0)) return 0;
    // The cap is one below INT32_MAX, so the + 1 that smooth_variogram adds to each kept count
    // stays in range.
    if (x >= 2147483646.0) return 2147483646;
    return static_cast<int>(x);
}

}  // namespace

experimental_variogram smooth_variogram(const experimental_variogram& vario, int n_lags, int max_n_neis,
                                        double max_r, double bandwidth, double power_a, double max_weight,
                                        int sampling_size, int n_threads, int seed) {
    const auto& L = vario.lags();
    const auto& V = vario.variogram();
    const auto& P = vario.npairs();
    const auto& I = vario.direction_id();
    const auto& D = vario.directions();
    const int n = check_n_threads(n_threads);
    // Compared with a NaN bandwidth, no distance is too far: the axis would be ignored.
    if (std::isnan(bandwidth)) throw std::invalid_argument("bandwidth must not be NaN");

    // All random draws come from this engine in the serial loop below, so the new lags depend on
    // seed alone and not on the thread count.
    std::mt19937 engine = make_engine(seed);
    if (D.empty()) throw std::runtime_error("No lags...");
    // The tree indexes the input lag vectors, so the neighbour searches below run in lag space,
    // not data space.
    const Neighborhood tree(L);

    // I[e] is used directly as an index; the experimental_variogram constructor is declared to
    // reject ids outside the direction set.
    std::vector<double> longest(D.size(), 0.0);
    std::vector<long> count(D.size(), 0);
    double W = 0;
    for (std::size_t e = 0; e < L.size(); ++e) {
        const std::size_t k = static_cast<std::size_t>(I[e]);
        longest[k] = std::max(longest[k], L[e].norm());
        ++count[k];
        W += static_cast<double>(P[e]);
    }

    std::vector<Eigen::Vector3d> new_lags;
    std::vector<int> new_ids;
    for (std::size_t k = 0; k < D.size(); ++k) {
        // A direction without entries is skipped only when n_lags < 1. With n_lags >= 1 it still
        // gets n_lags lags, all at 0.02 * max_r, since its longest stays 0.
        if (count[k] == 0 && n_lags < 1) continue;
        const long m = n_lags >= 1 ? n_lags : count[k];
        std::normal_distribution<double> normal(0.0, 1.0);
        std::vector<double> r(static_cast<std::size_t>(m));
        // Radii are half-normal draws scaled by the longest lag plus 0.02 * max_r, so they can
        // exceed the longest lag; for example, longest 10, draw -1.5 and max_r 50 give 15 + 1 =
        // 16.
        for (double& r_j : r) r_j = std::abs(normal(engine)) * longest[k] + 0.02 * max_r;
        std::sort(r.begin(), r.end());
        for (double r_j : r) {
            new_lags.push_back(r_j * D[k]);
            new_ids.push_back(static_cast<int>(k));
        }
    }
    // Reached when n_lags < 1 and no direction has an entry.
    if (new_lags.empty()) throw std::runtime_error("No lags...");

    std::vector<double> gamma(new_lags.size(), 0.0);
    std::vector<int> pairs(new_lags.size(), 0);
    // Each iteration writes only its own gamma and pairs slots, so iterations are independent.
    parallel_for(static_cast<std::int64_t>(new_lags.size()), n, [&](std::int64_t i) {
        const Eigen::Vector3d& p = new_lags[i];
        const Eigen::Vector3d& v = D[static_cast<std::size_t>(new_ids[i])];
        // With max_n_neis >= 1 the nearest entries are taken by count, and the max_r test below
        // still filters them.
        const std::vector<std::size_t> candidates =
            max_n_neis < 1 ? tree.find_neighbors(p, max_r) : tree.find_neighbors(p, max_n_neis);
        double s_gamma = 0, s_n = 0, s_w = 0, c_gamma = 0, c_n = 0, c_w = 0;
        for (std::size_t e : candidates) {
            const Eigen::Vector3d delta = p - L[e];
            const double u = delta.norm();
            if (u > max_r) continue;
            const double a = v.dot(delta);
            // delta minus a * v is the offset across the direction's axis; entries farther than
            // bandwidth from it are skipped.
            if ((delta - a * v).norm() > bandwidth) continue;
            // W scales every weight of one estimate alike, so it cancels in the ratios below.
            const double c = P[e] / W;
            // A coincident entry would get an infinite inverse-distance weight, so such entries
            // are pooled apart and weighted by pair share alone.
            if (u > 1e-30) {
                const double w = std::pow(1 / u, power_a) * c;
                s_gamma += w * V[e];
                s_w += w;
                s_n += w * P[e];
            } else {
                c_gamma += c * V[e];
                c_w += c;
                c_n += c * P[e];
            }
        }
        // For example, max_weight 0.7, a distance-weighted mean of 2 and a coincident mean of 4
        // give 0.3 * 2 + 0.7 * 4 = 3.4.
        if (c_w > 0 && s_w > 0) {
            gamma[i] = (s_gamma / s_w) * (1 - max_weight) + (c_gamma / c_w) * max_weight;
            pairs[i] = truncated_count((s_n / s_w) * (1 - max_weight) + (c_n / c_w) * max_weight);
        } else if (c_w > 0) {
            gamma[i] = c_gamma / c_w;
            pairs[i] = truncated_count(c_n / c_w);
        } else if (s_w > 0) {
            gamma[i] = s_gamma / s_w;
            pairs[i] = truncated_count(s_n / s_w);
        }
    });

    std::vector<Eigen::Vector3d> lags;
    std::vector<double> values;
    std::vector<int> npairs, ids;
    for (std::size_t i = 0; i < new_lags.size(); ++i) {
        // A weighted mean pair count below 1 truncates to 0 and drops the lag, so every kept count
        // after the + 1 is at least 2.
        if (pairs[i] <= 0) continue;
        lags.push_back(new_lags[i]);
        values.push_back(gamma[i]);
        npairs.push_back(pairs[i] + 1);
        ids.push_back(new_ids[i]);
    }
    if (lags.empty()) throw std::runtime_error("No lags found");
    return experimental_variogram(lags, values, npairs, ids, D);
}

}  // namespace quorvane

/*
 * Scores covariance models by inverse-distance cross-validation over folds of the data. Options
 * and folds are checked first. Each fold's finite absolute errors are then summed on its own
 * worker, the per-fold sums are added in fold order, and their mean is scaled by a range penalty.
 * The ellipsoid error wraps one unit-sill structure into a model. The closure factory checks the
 * folds once, then copies them and reuses them on every call with max_size fixed at -1.
 */
#include "fitting/covariance_error.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/estimation/folds.h"
#include "core/estimation/kfold.h"
#include "core/geometry/finite_locations.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

// An infinite max_distance passes; only NaN is refused, while the other two options must be
// finite.
void check_error_options(double max_distance, double power_a, double regularization_const) {
    if (std::isnan(max_distance)) throw std::invalid_argument("max_distance must not be NaN");
    if (!std::isfinite(power_a)) throw std::invalid_argument("power_a must be finite");
    if (!std::isfinite(regularization_const)) throw std::invalid_argument("regularization_const must be finite");
}

// One value per location; an infinite value would make its fold's mean, and so
// every z-score of the fold, not a number, and the fold would silently drop out
// of the error, and values whose squares overflow would make every z-score 0,
// a perfect score. NaN keeps its effect (the fold's errors are NaN).
void check_folds(const std::vector<Fold>& folds) {
    for (std::size_t k = 0; k < folds.size(); ++k) {
        const auto& [locs, values] = folds[k];
        if (locs.size() != values.size())
            throw std::invalid_argument("fold " + std::to_string(k) + " has " + std::to_string(values.size()) +
                                        " values for " + std::to_string(locs.size()) + " locations");
        // Messages name a fold's values as its second element, e.g. folds[2][1] for the third
        // fold.
        const std::string name = "folds[" + std::to_string(k) + "][1]";
        check_no_infinite_values(values, name);
        check_standardizable(values, indexed_name(name));
    }
}

double range_penalty(const std::vector<Covariance>& covariances) {
    double p = 0;
    for (const Covariance& cov : covariances)
        for (int i = 0; i < 3; ++i) p += std::log(1 + 1 / cov.ellipsoid.matrix.row(i).squaredNorm());
    return p;
}

}  // namespace

double compute_covariance_error_idw(const std::vector<Covariance>& covariances, const std::vector<Fold>& folds,
                                    double max_distance, int max_size, double power_a, int min_partition_size,
                                    int max_partition_size, int n_partitions, double regularization_const,
                                    int n_threads, int seed) {
    check_error_options(max_distance, power_a, regularization_const);
    check_folds(folds);
    // Per-fold sums, added in fold order afterwards: the same result for every thread count.
    std::vector<double> sums(folds.size(), 0.0);
    std::vector<long long> counts(folds.size(), 0);
    // Iteration k writes only sums[k] and counts[k], so the workers share no written state and
    // need no lock.
    parallel_for(static_cast<std::int64_t>(folds.size()), n_threads, [&](std::int64_t k) {
        const auto& [locs, values] = folds[k];
        const std::vector<std::vector<double>> errors =
            kfold_cross_validation_using_idw(locs, values, covariances, max_distance, max_size, power_a,
                                             min_partition_size, max_partition_size, n_partitions, 1, seed);
        for (const std::vector<double>& row : errors)
            for (double e : row)
                if (std::isfinite(e)) {
                    sums[k] += std::abs(e);
                    ++counts[k];
                }
    });
    double sum = 0;
    long long count = 0;
    for (std::size_t k = 0; k < folds.size(); ++k) {
        sum += sums[k];
        count += counts[k];
    }
    // Only reached when no fold produced a single finite error, including an empty folds vector.
    if (count == 0) return std::numeric_limits<double>::infinity();
    // E.g. sum 6 over count 3 with regularization_const 0.5 and penalty 2 gives 2 * (1 + 1) = 4.
    return sum / static_cast<double>(count) * (1 + regularization_const * range_penalty(covariances));
}

Covariance unit_structure(const Ellipsoid& ellipsoid, const Kernel& cov_kernel) {
    Covariance cov;
    // A kernel without a library kind falls back to the spherical label; the kernel itself still
    // computes the values.
    cov.type = cov_kernel.kind().value_or(Covariance::Type::spherical);
    cov.sill = 1.0;
    cov.ellipsoid = ellipsoid;
    cov.kernel = cov_kernel;
    return cov;
}

double compute_ellipsoid_error_idw(const Ellipsoid& ellipsoid, const Kernel& cov_kernel,
                                   const std::vector<Fold>& folds, double max_distance, int max_size,
                                   double power_a, int min_partition_size, int max_partition_size,
                                   int n_partitions, double regularization_const, int n_threads, int seed) {
    return compute_covariance_error_idw({unit_structure(ellipsoid, cov_kernel)}, folds, max_distance, max_size,
                                        power_a, min_partition_size, max_partition_size, n_partitions,
                                        regularization_const, n_threads, seed);
}

CovarianceErrorFunction create_covariance_idw_error(const std::vector<Fold>& folds, double max_distance,
                                                    double power_a, int min_partition_size,
                                                    int max_partition_size, int n_partitions,
                                                    double regularization_const, int seed) {
    check_error_options(max_distance, power_a, regularization_const);
    check_folds(folds);
    return [folds, max_distance, power_a, min_partition_size, max_partition_size, n_partitions,
            regularization_const, seed](const std::vector<Covariance>& covariances, int n_threads) {
        // Each call passes its own thread count, while folds and options come from the copies
        // captured above.
        return compute_covariance_error_idw(covariances, folds, max_distance, -1, power_a, min_partition_size,
                                            max_partition_size, n_partitions, regularization_const, n_threads,
                                            seed);
    };
}

}  // namespace quorvane

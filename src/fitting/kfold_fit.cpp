#include "fitting/kfold_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/geometry/element_count.h"
#include "core/geometry/finite_locations.h"
#include "core/random/random.h"
#include "fitting/cost_functors.h"
#include "fitting/fit_solver.h"
#include "fitting/nested_parameters.h"

namespace quorvane {

void check_partition_sizes(int min_partition_size, int max_partition_size) {
    // A partition's known points number min_partition_size plus a draw modulo
    // the difference: a negative count has no meaning (and a very negative one
    // would overflow the difference).
    if (min_partition_size < 0) throw std::invalid_argument("min_partition_size must not be negative");
    if (max_partition_size <= min_partition_size)
        throw std::invalid_argument("max_partition_size must exceed min_partition_size");
}

std::tuple<Ellipsoid, LeastSquaresReport> fit_ellipsoid_using_kfold(const std::vector<Fold>& folds,
                                                                    const Covariance::Type& cov_type, double r1_max,
                                                                    double r2_max, double r3_max,
                                                                    const ellipsoid_lbfgs_parameters& options) {
    if (!std::isfinite(options.cauchy_loss) || !std::isfinite(options.regularization_const))
        throw std::invalid_argument("cauchy_loss and regularization_const must be finite");
    // Standardise over every value of every fold (a datum in two folds counts twice).
    std::vector<double> values;
    for (std::size_t f = 0; f < folds.size(); ++f) {
        const auto& [fold_locs, fold_values] = folds[f];
        const std::string name = "folds[" + std::to_string(f) + "]";
        if (fold_locs.size() != fold_values.size())
            throw std::invalid_argument(name + " needs one value per location");
        // Named as Python indexes them: a fold is the pair (locations, values).
        check_finite_locations(fold_locs, name + "[0]");
        check_finite_values(fold_values, name + "[1]");
        values.insert(values.end(), fold_values.begin(), fold_values.end());
    }
    // Every partition holds its own copy of its fold's points.
    if (options.n_partitions > 0)
        check_result_size(static_cast<std::uint64_t>(options.n_partitions),
                          values.size() * (sizeof(Eigen::Vector3d) + sizeof(double)),
                          "optimize_ellipsoid_using_kfold");
    // A value of the joined list is named by its fold and its place in it.
    const auto fold_value_name = [&folds](std::size_t j) {
        std::size_t f = 0;
        while (j >= std::get<1>(folds[f]).size()) j -= std::get<1>(folds[f++]).size();
        return "folds[" + std::to_string(f) + "][1][" + std::to_string(j) + "]";
    };
    const auto standardized = standardize(values, fold_value_name);
    const double mean = std::get<1>(standardized), sd = std::get<2>(standardized);

    // One structure: sill 1, ranges half their maxima, angles 0.
    const Eigen::Vector3d max_ranges(r1_max, r2_max, r3_max);
    constexpr int block_size = StructureParameters<double>::size;
    std::vector<double> block(block_size);
    StructureParameters<double>(block.data()).start(1.0, 0.5 * max_ranges);
    ExceptionCollector errors;
    ceres::Problem problem;
    std::mt19937 engine = make_engine(options.seed);
    const std::uint32_t modulus = static_cast<std::uint32_t>(options.max_partition_size - options.min_partition_size);
    for (const Fold& fold : folds) {
        const auto& [locs, values] = fold;
        const long n = static_cast<long>(locs.size());
        for (int p = 0; p < options.n_partitions; ++p) {
            long k = options.min_partition_size + static_cast<long>(engine() % modulus);
            if (k > n) k = n - 2;
            // At least one test point: a partition without one has no mean error.
            else if (k == n) k = n - 1;
            if (k < 0) throw std::length_error("a fold of " + std::to_string(n) + " points cannot be partitioned");
            std::vector<std::size_t> order(n);
            std::iota(order.begin(), order.end(), std::size_t(0));
            std::shuffle(order.begin(), order.end(), engine);
            KfoldOptimization f{cov_type, {}, {}, {}, {}, &errors};
            for (long j = 0; j < n; ++j) {
                const std::size_t i = order[j];
                const double z = (values[i] - mean) / sd;
                if (j < k) {
                    f.known_values.push_back(z);
                    f.known_locs.push_back(locs[i]);
                } else {
                    f.test_values.push_back(z);
                    f.test_locs.push_back(locs[i]);
                }
            }
            const int n_residuals = static_cast<int>(f.test_locs.size()) + 1;
            problem.AddResidualBlock(make_cost_function(std::move(f), block_size, n_residuals),
                                     make_cauchy_loss(options.cauchy_loss), block.data());
        }
    }
    if (options.regularization_const > 0)
        problem.AddResidualBlock(make_cost_function(Regularization{cov_type, r1_max, r2_max, r3_max,
                                                                  options.regularization_const, 1},
                                                   block_size, 4),
                                 nullptr, block.data());
    const LeastSquaresReport report =
        solve_least_squares(problem, block, structure_bounds(0, 1e-4, 1.0001, 0.001 * max_ranges, max_ranges),
                            options.n_iterations, options.n_threads, options.debug, errors);
    return {fitted_ellipsoid(StructureParameters<const double>(block.data())), report};
}

Ellipsoid optimize_ellipsoid_using_kfold(const std::vector<Fold>& folds, const Covariance::Type& cov_type,
                                         double r1_max, double r2_max, double r3_max,
                                         const ellipsoid_lbfgs_parameters& options, double* final_cost) {
    if (folds.empty()) throw std::invalid_argument("folds must not be empty");
    check_partition_sizes(options.min_partition_size, options.max_partition_size);
    const std::pair<const char*, double> maxima[] = {{"r1_max", r1_max}, {"r2_max", r2_max}, {"r3_max", r3_max}};
    for (const auto& [name, r] : maxima)
        if (!std::isfinite(r) || r <= 0) throw std::invalid_argument(std::string(name) + " must be positive");
    const auto [ellipsoid, report] = fit_ellipsoid_using_kfold(folds, cov_type, r1_max, r2_max, r3_max, options);
    if (final_cost) *final_cost = report.final_cost;
    if (!report.usable) throw std::runtime_error("the k-fold ellipsoid fit failed: " + report.message);
    return ellipsoid;
}

}  // namespace quorvane

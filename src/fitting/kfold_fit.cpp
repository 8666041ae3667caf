#include "fitting/kfold_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace {

// The fit's settings, as given (the partition sizes and maximum ranges checked
// by the caller, the losses by check_losses).
struct KfoldFit {
    Covariance::Type type;
    Eigen::Vector3d max_ranges;
    ellipsoid_lbfgs_parameters options;

    bool regularized() const { return options.regularization_const > 0; }
};

// The one block: one structure.
constexpr int block_size = StructureParameters<double>::size;

void check_losses(const ellipsoid_lbfgs_parameters& options) {
    if (!std::isfinite(options.cauchy_loss) || !std::isfinite(options.regularization_const))
        throw std::invalid_argument("cauchy_loss and regularization_const must be finite");
}

// Every value of every fold, in order (a datum in two folds counts twice),
// each fold checked before its values join.
std::vector<double> checked_fold_values(const std::vector<Fold>& folds) {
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
    return values;
}

// Every partition holds its own copy of its fold's points: refused before the
// copies are made when they cannot fit in memory.
void check_partition_copies(const ellipsoid_lbfgs_parameters& options, std::size_t n_values) {
    if (options.n_partitions > 0)
        check_result_size(static_cast<std::uint64_t>(options.n_partitions),
                          n_values * (sizeof(Eigen::Vector3d) + sizeof(double)), "optimize_ellipsoid_using_kfold");
}

// The mean and standard deviation of the joined values: the partitions hold
// z-scores, so the fit does not depend on the data's scale.
struct Standardization {
    double mean, sd;

    double z_score(double value) const { return quorvane::z_score(value, mean, sd); }
};

// Standardises over values, every value of every fold; a value that standardize
// refuses is named by its fold and its place in it.
Standardization standardization(const std::vector<Fold>& folds, std::vector<double>& values) {
    const auto fold_value_name = [&folds](std::size_t j) {
        std::size_t f = 0;
        while (j >= std::get<1>(folds[f]).size()) j -= std::get<1>(folds[f++]).size();
        return "folds[" + std::to_string(f) + "][1][" + std::to_string(j) + "]";
    };
    const auto standardized = standardize(values, fold_value_name);
    return {std::get<1>(standardized), std::get<2>(standardized)};
}

// One structure: sill 1, ranges half their maxima, angles 0.
std::vector<double> start_block(const KfoldFit& fit) {
    std::vector<double> block(block_size);
    StructureParameters<double>(block.data()).start(1.0, 0.5 * fit.max_ranges);
    return block;
}

// The known-point count of a partition of a fold of n points: drawn from
// engine in [min_partition_size, max_partition_size), then cut to leave at
// least one test point. std::length_error for a fold too small to split.
long known_count(const ellipsoid_lbfgs_parameters& options, long n, std::mt19937& engine) {
    const std::uint32_t modulus = static_cast<std::uint32_t>(options.max_partition_size - options.min_partition_size);
    long k = options.min_partition_size + static_cast<long>(engine() % modulus);
    if (k > n) k = n - 2;
    // At least one test point: a partition without one has no mean error.
    else if (k == n) k = n - 1;
    if (k < 0) throw std::length_error("a fold of " + std::to_string(n) + " points cannot be partitioned");
    return k;
}

// The residuals of one partition of fold: its points shuffled by engine, the
// first k known and the others tested, as z-scores.
KfoldOptimization partition(const KfoldFit& fit, const Fold& fold, long k, const Standardization& z,
                            std::mt19937& engine, ExceptionCollector& errors) {
    const auto& [locs, values] = fold;
    const long n = static_cast<long>(locs.size());
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::shuffle(order.begin(), order.end(), engine);
    KfoldOptimization f{fit.type, {}, {}, {}, {}, &errors};
    for (long j = 0; j < n; ++j) {
        const std::size_t i = order[j];
        const double value = z.z_score(values[i]);
        if (j < k) {
            f.known_values.push_back(value);
            f.known_locs.push_back(locs[i]);
        } else {
            f.test_values.push_back(value);
            f.test_locs.push_back(locs[i]);
        }
    }
    return f;
}

// n_partitions residual blocks per fold, fold by fold, from one engine seeded
// with the options' seed (each partition draws its size, then its order): a
// residual per test point and one for their mean, under the Cauchy loss when
// one is asked for, so an outlying partition weighs less.
void add_partition_blocks(ceres::Problem& problem, const KfoldFit& fit, const std::vector<Fold>& folds,
                          const Standardization& z, std::vector<double>& block, ExceptionCollector& errors) {
    std::mt19937 engine = make_engine(fit.options.seed);
    for (const Fold& fold : folds) {
        const long n = static_cast<long>(std::get<0>(fold).size());
        for (int p = 0; p < fit.options.n_partitions; ++p) {
            const long k = known_count(fit.options, n, engine);
            KfoldOptimization f = partition(fit, fold, k, z, engine, errors);
            const int n_residuals = static_cast<int>(f.test_locs.size()) + 1;
            problem.AddResidualBlock(make_cost_function(std::move(f), block_size, n_residuals),
                                     make_cauchy_loss(fit.options.cauchy_loss), block.data());
        }
    }
}

// The regularisation, of weight regularization_const: a range costs less the
// further it lies below its maximum and more above it, so the fit prefers the
// shorter of two ranges that predict as well.
void add_regularization_block(ceres::Problem& problem, const KfoldFit& fit, std::vector<double>& block) {
    const Eigen::Vector3d& r = fit.max_ranges;
    problem.AddResidualBlock(
        make_cost_function(Regularization{fit.type, r[0], r[1], r[2], fit.options.regularization_const, 1},
                           block_size, 4),
        nullptr, block.data());
}

}  // namespace

std::tuple<Ellipsoid, LeastSquaresReport> fit_ellipsoid_using_kfold(const std::vector<Fold>& folds,
                                                                    const Covariance::Type& cov_type, double r1_max,
                                                                    double r2_max, double r3_max,
                                                                    const ellipsoid_lbfgs_parameters& options) {
    const KfoldFit fit{cov_type, {r1_max, r2_max, r3_max}, options};
    check_losses(options);
    std::vector<double> values = checked_fold_values(folds);
    check_partition_copies(options, values.size());
    const Standardization z = standardization(folds, values);

    std::vector<double> block = start_block(fit);
    ExceptionCollector errors;
    ceres::Problem problem;
    add_partition_blocks(problem, fit, folds, z, block, errors);
    if (fit.regularized()) add_regularization_block(problem, fit, block);
    const LeastSquaresReport report =
        solve_least_squares(problem, block, structure_bounds(0, 1e-4, 1.0001, 0.001 * fit.max_ranges, fit.max_ranges),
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

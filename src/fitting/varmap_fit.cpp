#include "fitting/varmap_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"
#include "core/geometry/finite_locations.h"
#include "fitting/cost_functors.h"
#include "fitting/least_squares.h"
#include "fitting/nested_parameters.h"

namespace quorvane {

namespace {

// Lags per residual block when no robust loss is used: the model is decoded
// once per block, and the solver's threads still get many blocks.
constexpr std::size_t lags_per_block = 256;

void check_range_bounds(double lower, double upper, const char* name) {
    if (!std::isfinite(lower) || !std::isfinite(upper) || lower > upper)
        throw std::invalid_argument(std::string("the bounds of ") + name + " must be finite with min <= max");
}

void check_lag_values(const std::vector<double>& variogram, const std::vector<double>& weight) {
    for (std::size_t i = 0; i < weight.size(); ++i) {
        if (!std::isfinite(weight[i]) || weight[i] < 0)
            throw std::invalid_argument("weight[" + std::to_string(i) + "] must be finite and not negative");
        // A lag of weight 0 takes no part, whatever its value (a map cell without pairs).
        if (weight[i] > 0 && !std::isfinite(variogram[i]))
            throw std::invalid_argument("variogram[" + std::to_string(i) + "] is not finite");
    }
}

// The solver counts the values of a block, and the derivatives of one residual
// block (its residuals times the block's size), in int: counts beyond it are
// refused by name. These sizes come from n_structures in 64 bits.
constexpr std::int64_t solver_count_limit = std::numeric_limits<int>::max();

void check_solver_count(int n_structures, std::int64_t count, const std::string& what) {
    if (count > solver_count_limit)
        throw std::invalid_argument("n_structures = " + std::to_string(n_structures) + " is too large: " + what +
                                    " exceeds the solver's limit of " + std::to_string(solver_count_limit));
}

}  // namespace

std::vector<Covariance> extract_covariance_from_varmap(
    const std::vector<Eigen::Vector3d>& lags, std::vector<double> variogram, std::vector<double> weight,
    int n_structures, Covariance::Type cov_type, double min_r1, double min_r2, double min_r3, double max_r1,
    double max_r2, double max_r3, double total_sill, int n_iterations, double b, double cauchy_loss,
    double regularization_const, double threshold, int seed, int n_threads, bool debug) {
    const std::size_t n_lags = lags.size();
    if (variogram.size() != n_lags || weight.size() != n_lags)
        throw std::invalid_argument("lags, variogram and weight must have the same length");
    if (n_structures < 1) throw std::invalid_argument("n_structures must be at least 1");
    check_range_bounds(min_r1, max_r1, "r1");
    check_range_bounds(min_r2, max_r2, "r2");
    check_range_bounds(min_r3, max_r3, "r3");
    if (!std::isfinite(total_sill) || total_sill <= 0) throw std::invalid_argument("total_sill must be positive");
    if (!std::isfinite(b)) throw std::invalid_argument("b must be finite");
    if (std::isnan(threshold)) throw std::invalid_argument("threshold must not be NaN");
    if (!std::isfinite(cauchy_loss) || !std::isfinite(regularization_const))
        throw std::invalid_argument("cauchy_loss and regularization_const must be finite");
    check_finite_locations(lags, "lags");
    check_lag_values(variogram, weight);
    const int n = n_structures;
    const std::int64_t block_size = NestedParameters<double>::size(n);
    check_solver_count(n, block_size, "a block of 7 n_structures + 1 parameters");

    const double scale = std::sqrt(max_r1 * max_r1 + max_r2 * max_r2 + max_r3 * max_r3) / 3;
    double sum = 0;
    for (std::size_t i = 0; i < n_lags; ++i) {
        weight[i] *= std::pow(1 / (lags[i].norm() / scale + 1e-4), b);
        sum += weight[i];
        if (variogram[i] > threshold * total_sill) weight[i] = 0;
    }
    for (std::size_t i = 0; i < n_lags; ++i) {
        variogram[i] /= total_sill;
        weight[i] /= sum;
    }

    ExceptionCollector errors;
    // No residual for a zero lag: its Jacobian is not a number (sqrt at 0),
    // which would stop the solver at its start.
    std::vector<VarfitOptimization> residuals;
    for (std::size_t i = 0; i < n_lags; ++i) {
        if (!(weight[i] >= 1e-30) || lags[i].norm() < 1e-10) continue;
        residuals.push_back(
            {cov_type, n, lags[i], variogram[i], static_cast<double>(n_lags) * weight[i], &errors});
    }
    const bool regularized = regularization_const > 0;
    std::int64_t largest_block = cauchy_loss >= smallest_cauchy_scale ? 1 : std::min(lags_per_block, residuals.size());
    if (regularized) largest_block = std::max(largest_block, 4 * std::int64_t(n));
    check_solver_count(n, largest_block * block_size,
                       "a residual block of " + std::to_string(largest_block) + " residuals over " +
                           std::to_string(block_size) + " parameters");
    // What the fit holds per structure: seven columns of the solver's dense
    // Jacobian and seven values of the block, four bounds, one structure of the
    // result. Beyond memory the solver would only fail after all the set-up.
    const std::uint64_t n_rows = residuals.size() + (regularized ? 4 * std::uint64_t(n) : 0);
    check_result_size(static_cast<std::uint64_t>(n),
                      7 * sizeof(double) * (n_rows + 1) + 4 * sizeof(Bound) + sizeof(Covariance),
                      "extract_covariance_from_varmap");

    // Sills 1/n, ranges mid-way, angles 0; the nugget starts on its lower bound
    // (the solver refuses a start outside the bounds).
    const Eigen::Vector3d min_ranges(min_r1, min_r2, min_r3), max_ranges(max_r1, max_r2, max_r3);
    std::vector<double> block(block_size);
    const NestedParameters<double> parameters(block.data(), n);
    parameters.start(1.0 / n, (max_ranges + min_ranges) * 0.5, 1e-4);

    ceres::Problem problem;
    if (cauchy_loss >= smallest_cauchy_scale) {
        // The loss bounds each lag's influence: one block per lag.
        for (const VarfitOptimization& residual : residuals)
            problem.AddResidualBlock(make_cost_function(residual, static_cast<int>(block_size), 1),
                                     make_cauchy_loss(cauchy_loss), block.data());
    } else {
        for (std::size_t first = 0; first < residuals.size(); first += lags_per_block) {
            const std::size_t last = std::min(first + lags_per_block, residuals.size());
            VarfitLagGroup group{{residuals.begin() + first, residuals.begin() + last}};
            problem.AddResidualBlock(
                make_cost_function(std::move(group), static_cast<int>(block_size), static_cast<int>(last - first)),
                nullptr, block.data());
        }
    }
    if (regularized)
        problem.AddResidualBlock(make_cost_function(Regularization{cov_type, max_r1, max_r2, max_r3,
                                                                   regularization_const / n, n},
                                                    static_cast<int>(block_size), 4 * n),
                                 nullptr, block.data());
    const NestedParameters<const double> fitted(block.data(), n);
    const LeastSquaresReport report =
        solve_least_squares(problem, block, nested_bounds(fitted, 1e-4, 1, min_ranges, max_ranges), n_iterations,
                            n_threads, debug, errors);
    if (!report.usable) throw std::runtime_error("the variogram-map fit failed: " + report.message);
    return fitted_covariances(fitted, cov_type, total_sill);
}

}  // namespace quorvane

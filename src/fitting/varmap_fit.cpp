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
#include "fitting/fit_solver.h"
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

// The fit's settings, as given (checked by check_fit).
struct VarmapFit {
    Covariance::Type type;
    int n_structures;
    Eigen::Vector3d min_ranges, max_ranges;
    double total_sill, b, cauchy_loss, regularization_const, threshold;

    // A Cauchy loss bounds each lag's influence.
    bool robust() const { return cauchy_loss >= smallest_cauchy_scale; }
    bool regularized() const { return regularization_const > 0; }
    std::int64_t block_size() const { return NestedParameters<double>::size(n_structures); }
};

// Everything that would trip the solver or is no input, refused before any work.
void check_fit(const VarmapFit& fit, const std::vector<Eigen::Vector3d>& lags, const std::vector<double>& variogram,
               const std::vector<double>& weight) {
    if (variogram.size() != lags.size() || weight.size() != lags.size())
        throw std::invalid_argument("lags, variogram and weight must have the same length");
    if (fit.n_structures < 1) throw std::invalid_argument("n_structures must be at least 1");
    const char* const axes[] = {"r1", "r2", "r3"};
    for (int axis = 0; axis < 3; ++axis) check_range_bounds(fit.min_ranges[axis], fit.max_ranges[axis], axes[axis]);
    if (!std::isfinite(fit.total_sill) || fit.total_sill <= 0)
        throw std::invalid_argument("total_sill must be positive");
    if (!std::isfinite(fit.b)) throw std::invalid_argument("b must be finite");
    if (std::isnan(fit.threshold)) throw std::invalid_argument("threshold must not be NaN");
    if (!std::isfinite(fit.cauchy_loss) || !std::isfinite(fit.regularization_const))
        throw std::invalid_argument("cauchy_loss and regularization_const must be finite");
    check_finite_locations(lags, "lags");
    check_lag_values(variogram, weight);
    check_solver_count(fit.n_structures, fit.block_size(), "a block of 7 n_structures + 1 parameters");
}

// Each lag weighs weight * (1 / (|lag| / (R / 3) + 1e-4))^b, normalised over
// all lags; a lag above threshold * total_sill keeps no weight, though its
// weight counts in the normalisation. Values become shares of total_sill.
void weigh_lags(const VarmapFit& fit, const std::vector<Eigen::Vector3d>& lags, std::vector<double>& variogram,
                std::vector<double>& weight) {
    const Eigen::Vector3d& r = fit.max_ranges;
    const double scale = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) / 3;
    double sum = 0;
    for (std::size_t i = 0; i < lags.size(); ++i) {
        weight[i] *= std::pow(1 / (lags[i].norm() / scale + 1e-4), fit.b);
        sum += weight[i];
        if (variogram[i] > fit.threshold * fit.total_sill) weight[i] = 0;
    }
    for (std::size_t i = 0; i < lags.size(); ++i) {
        variogram[i] /= fit.total_sill;
        weight[i] /= sum;
    }
}

// One residual per lag of weight; none for a zero lag, whose Jacobian is not a
// number (sqrt at 0) and would stop the solver at its start.
std::vector<VarfitOptimization> lag_residuals(const VarmapFit& fit, const std::vector<Eigen::Vector3d>& lags,
                                              const std::vector<double>& variogram,
                                              const std::vector<double>& weight, ExceptionCollector& errors) {
    const std::size_t n_lags = lags.size();
    std::vector<VarfitOptimization> residuals;
    for (std::size_t i = 0; i < n_lags; ++i) {
        if (!(weight[i] >= 1e-30) || lags[i].norm() < 1e-10) continue;
        residuals.push_back({fit.type, fit.n_structures, lags[i], variogram[i],
                             static_cast<double>(n_lags) * weight[i], &errors});
    }
    return residuals;
}

// The largest residual block's derivatives must be countable by the solver,
// and the fit must fit in memory: beyond it the solver would only fail after
// all the set-up.
void check_problem_size(const VarmapFit& fit, std::size_t n_residuals) {
    const std::int64_t n = fit.n_structures, block_size = fit.block_size();
    std::int64_t largest_block = fit.robust() ? 1 : std::min(lags_per_block, n_residuals);
    if (fit.regularized()) largest_block = std::max(largest_block, 4 * n);
    check_solver_count(fit.n_structures, largest_block * block_size,
                       "a residual block of " + std::to_string(largest_block) + " residuals over " +
                           std::to_string(block_size) + " parameters");
    // What the fit holds per structure: seven columns of the solver's dense
    // Jacobian and seven values of the block, four bounds, one structure of the
    // result.
    const std::uint64_t n_rows = n_residuals + (fit.regularized() ? 4 * std::uint64_t(n) : 0);
    check_result_size(static_cast<std::uint64_t>(n),
                      StructureParameters<double>::size * sizeof(double) * (n_rows + 1) + 4 * sizeof(Bound) +
                          sizeof(Covariance),
                      "extract_covariance_from_varmap");
}

// Sills 1/n, ranges mid-way, angles 0; the nugget starts on its lower bound
// (the solver refuses a start outside the bounds).
std::vector<double> start_block(const VarmapFit& fit) {
    std::vector<double> block(fit.block_size());
    NestedParameters<double>(block.data(), fit.n_structures)
        .start(1.0 / fit.n_structures, (fit.max_ranges + fit.min_ranges) * 0.5, 1e-4);
    return block;
}

// The lags' residual blocks (one per lag under a Cauchy loss, which applies
// to a block's whole sum of squares; else lags_per_block lags per block,
// decoding the model once for all of them) and the regularisation's.
void add_residual_blocks(ceres::Problem& problem, const VarmapFit& fit,
                         const std::vector<VarfitOptimization>& residuals, std::vector<double>& block) {
    const int block_size = static_cast<int>(fit.block_size()), n = fit.n_structures;
    if (fit.robust()) {
        for (const VarfitOptimization& residual : residuals)
            problem.AddResidualBlock(make_cost_function(residual, block_size, 1), make_cauchy_loss(fit.cauchy_loss),
                                     block.data());
    } else {
        for (std::size_t first = 0; first < residuals.size(); first += lags_per_block) {
            const std::size_t last = std::min(first + lags_per_block, residuals.size());
            VarfitLagGroup group{{residuals.begin() + first, residuals.begin() + last}};
            problem.AddResidualBlock(
                make_cost_function(std::move(group), block_size, static_cast<int>(last - first)), nullptr,
                block.data());
        }
    }
    if (fit.regularized()) {
        const Eigen::Vector3d& r = fit.max_ranges;
        problem.AddResidualBlock(
            make_cost_function(Regularization{fit.type, r[0], r[1], r[2], fit.regularization_const / n, n},
                               block_size, 4 * n),
            nullptr, block.data());
    }
}

}  // namespace

std::vector<Covariance> extract_covariance_from_varmap(
    const std::vector<Eigen::Vector3d>& lags, std::vector<double> variogram, std::vector<double> weight,
    int n_structures, Covariance::Type cov_type, double min_r1, double min_r2, double min_r3, double max_r1,
    double max_r2, double max_r3, double total_sill, int n_iterations, double b, double cauchy_loss,
    double regularization_const, double threshold, int seed, int n_threads, bool debug) {
    const VarmapFit fit{cov_type, n_structures, {min_r1, min_r2, min_r3}, {max_r1, max_r2, max_r3},
                        total_sill, b, cauchy_loss, regularization_const, threshold};
    check_fit(fit, lags, variogram, weight);
    weigh_lags(fit, lags, variogram, weight);
    ExceptionCollector errors;
    const std::vector<VarfitOptimization> residuals = lag_residuals(fit, lags, variogram, weight, errors);
    check_problem_size(fit, residuals.size());

    std::vector<double> block = start_block(fit);
    ceres::Problem problem;
    add_residual_blocks(problem, fit, residuals, block);
    const NestedParameters<const double> fitted(block.data(), n_structures);
    const LeastSquaresReport report =
        solve_least_squares(problem, block, nested_bounds(fitted, 1e-4, 1, fit.min_ranges, fit.max_ranges),
                            n_iterations, n_threads, debug, errors);
    if (!report.usable) throw std::runtime_error("the variogram-map fit failed: " + report.message);
    return fitted_covariances(fitted, cov_type, total_sill);
}

}  // namespace quorvane

#include "transforms/projection_fit.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "core/covariance/fit_kernels.h"
#include "core/geometry/element_count.h"
#include "core/geometry/finite_locations.h"
#include "core/geometry/value_spread.h"
#include "core/least_squares/autodiff_cost.h"
#include "core/least_squares/least_squares.h"
#include "core/random/random.h"
#include "transforms/detail/fit_checks.h"
#include "transforms/projection_residual.h"

namespace quorvane {

namespace {

using detail::require, detail::require_beta_bounds, detail::require_cauchy_scale, detail::require_centre_count,
    detail::require_non_negative_beta;

bool all_finite(const std::vector<double>& v, std::size_t n) {
    return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n),
                       [](double x) { return std::isfinite(x); });
}

void require_bounds(double lower, double upper, const char* lower_name, const char* upper_name) {
    require(!std::isnan(lower) && !std::isnan(upper) && lower <= upper,
            std::string(lower_name) + " must not exceed " + upper_name + " (and neither may be NaN)");
}

// (draw mod span) + min_partition_size + 1 pairs, at most N - 1: with
// min_partition_size = -1 a sample may be empty.
std::int64_t next_sample_size(std::mt19937& engine, std::uint32_t span, int min_partition_size, std::size_t N) {
    const std::int64_t size = static_cast<std::int64_t>(engine() % span) + min_partition_size + 1;
    return std::min(size, static_cast<std::int64_t>(N) - 1);
}

// Refuses, before anything is allocated, a fit whose memory cannot be held:
// the parameter block, and per sample its residual block, its pairs and its
// rows of the dense Jacobian (3 n_centers values per residual). Every sample
// has one residual at least, which bounds the need from below without a
// draw; past that bound the sizes, which depend on the engine alone, are
// replayed on a copy of it with the index draws skipped, and the replay stops
// once the need passes the limit. Either way the need is a floor (the solver
// holds more), and a huge n_centers or n_partitions costs no time.
void check_fit_memory(std::mt19937 engine, std::size_t N, int n_centers, int n_partitions, std::uint32_t span,
                      int min_partition_size) {
    constexpr std::uint64_t block_doubles =
        (sizeof(ProjectionResidual) + sizeof(ceres::DynamicAutoDiffCostFunction<ProjectionResidual, 7>)) /
        sizeof(double);
    const std::uint64_t row_doubles = 3 * static_cast<std::uint64_t>(n_centers);
    const std::uint64_t limit = memory_limit_bytes() / sizeof(double);
    std::uint64_t need = row_doubles + static_cast<std::uint64_t>(n_partitions) * (block_doubles + row_doubles);
    if (need <= limit) {
        engine.discard(static_cast<unsigned long long>(n_centers));  // the starting pairs
        need = row_doubles;
        for (int p = 0; p < n_partitions && need <= limit; ++p) {
            const auto size = static_cast<std::uint64_t>(next_sample_size(engine, span, min_partition_size, N));
            engine.discard(size);
            need += block_doubles + 2 * size + (size + 1) * row_doubles;
        }
    }
    check_result_size(need, sizeof(double),
                      "optimize_projection, counting only the samples of n_partitions and their Jacobian of "
                      "3 n_centers columns");
}

// trunc(n * size / n_partitions) + 1, refused when it leaves the int range.
int derived_partition_size(std::size_t n, double size, int n_partitions) {
    const double value = std::trunc(static_cast<double>(n) * size / n_partitions) + 1;
    require(value <= INT_MAX, "min_partition_size and max_partition_size give samples too large to count");
    return static_cast<int>(value);
}

// One projection fit, in the order of optimize_projection's arguments.
struct ProjectionFit {
    const std::vector<double>& source;
    const std::vector<double>& target;
    Covariance::Type kernel_type;
    int n_centers;
    double min_weight, max_weight, min_beta, max_beta, min_center, max_center;
    int n_partitions, min_partition_size, max_partition_size;
    double cauchy_loss;
    int n_iterations, n_threads, seed;
    bool debug;
    // How an error names the source and target values: the caller's arguments.
    std::string source_name, target_name;
};

void require_target_covers_source(const ProjectionFit& fit) {
    require(fit.target.size() >= fit.source.size(), "target must have at least as many values as source");
}

// The bounds, with the Cauchy scale checked between the beta and the centre
// bounds: the order decides which refusal a caller with two faults sees.
void check_bounds_and_loss(const ProjectionFit& fit) {
    require_bounds(fit.min_weight, fit.max_weight, "min_weight", "max_weight");
    require_beta_bounds(fit.min_beta, fit.max_beta);
    require_non_negative_beta(fit.min_beta, "min_beta");
    require_cauchy_scale(fit.cauchy_loss);
    require_bounds(fit.min_center, fit.max_center, "min_center", "max_center");
}

// Everything a projection fit refuses, in the order a caller meets it.
void check_projection_fit(const ProjectionFit& fit) {
    const std::size_t N = fit.source.size();
    require(N >= 1, "source must not be empty");
    require_target_covers_source(fit);
    require(all_finite(fit.source, N) && all_finite(fit.target, N),
            "source and target must not contain NaN or infinite values");
    require_centre_count(fit.n_centers, "n_centers");
    require(fit.n_partitions >= 1, "n_partitions must be at least 1");
    // -1 allows empty samples (sizes from 0 to max_partition_size + 1).
    require(fit.min_partition_size >= -1, "min_partition_size must be at least -1");
    require(fit.max_partition_size >= fit.min_partition_size,
            "max_partition_size must be at least min_partition_size");
    require(fit.n_iterations >= 0, "n_iterations must not be negative");
    check_bounds_and_loss(fit);
    const auto [lowest, highest] = std::minmax_element(fit.source.begin(), fit.source.end());
    // A constant source has no scale: every residual would be (nearly) infinite.
    require(*lowest < *highest, "source values must not all be equal");
}

// The fitted triples (centre, beta, weight) of checked pairs and settings,
// every residual scaled by 1 / sigma.
std::vector<double> solve_block(const ProjectionFit& fit, double sigma) {
    const std::size_t N = fit.source.size();
    const int n_centers = fit.n_centers;
    std::mt19937 engine = make_engine(fit.seed);
    const double scale = 1.0 / sigma;
    const std::uint32_t n_values = static_cast<std::uint32_t>(N);
    // At most 2^31 + 1 sizes (min_partition_size >= -1): in 64 bits, then a 32-bit modulus.
    const auto size_span =
        static_cast<std::uint32_t>(std::int64_t{fit.max_partition_size} - fit.min_partition_size + 1);
    check_fit_memory(engine, N, n_centers, fit.n_partitions, size_span, fit.min_partition_size);

    std::vector<double> block(3 * static_cast<std::size_t>(n_centers));
    for (int j = 0; j < n_centers; ++j) {
        const std::uint32_t k = engine() % n_values;
        block[3 * j] = fit.source[k];
        block[3 * j + 1] = (fit.min_beta + fit.max_beta) * 0.5;
        block[3 * j + 2] = fit.target[k];
    }

    ceres::Problem problem;
    for (int p = 0; p < fit.n_partitions; ++p) {
        const std::int64_t size = next_sample_size(engine, size_span, fit.min_partition_size, N);
        auto residual =
            std::make_unique<ProjectionResidual>(ProjectionResidual{scale, {}, {}, n_centers, fit.kernel_type});
        residual->source.reserve(size);
        residual->target.reserve(size);
        for (std::int64_t i = 0; i < size; ++i) {
            const std::uint32_t k = engine() % n_values;
            residual->source.push_back(fit.source[k]);
            residual->target.push_back(fit.target[k]);
        }
        // The cost function owns its residual, and the problem owns both it and
        // the loss (any positive scale).
        problem.AddResidualBlock(make_autodiff_cost(std::move(residual), {3 * n_centers}, static_cast<int>(size) + 1),
                                 make_cauchy_loss(fit.cauchy_loss, std::numeric_limits<double>::denorm_min()),
                                 block.data());
    }
    std::vector<Bound> bounds;
    bounds.reserve(3 * static_cast<std::size_t>(n_centers));
    for (int j = 0; j < n_centers; ++j) {
        bounds.push_back({3 * j, fit.min_center, fit.max_center});
        bounds.push_back({3 * j + 1, fit.min_beta, fit.max_beta});
        bounds.push_back({3 * j + 2, fit.min_weight, fit.max_weight});
    }

    // The solver keeps its default logging (a quiet solve needs costs that
    // check their own values, which this fit's are not), and with debug its
    // report goes to standard output.
    LeastSquaresOptions options;
    options.n_iterations = fit.n_iterations;
    options.n_threads = fit.n_threads;
    options.debug = fit.debug;
    options.report_stream = ReportStream::standard_output;
    // The projection is built whatever way the solver ended: its report is not read.
    run_least_squares(problem, {{block.data(), std::move(bounds)}}, options);
    return block;
}

// The solver's default tolerances are absolute in the cost and relative in
// the one parameter block, which holds centres and weights in the units of the
// source and target and betas in the inverse units of the source: a fit of
// lists in large or small units stops at its start. A list whose spread lies
// in [1/16, 16], as standardised columns and normal scores do, is fitted as it
// is: measured on skewed grades and normal scores, fits in that band do as
// well as at a spread of 1, and beyond 2^8 or 2^-8 they stop short. Beyond the
// band a list is divided by the power of two that brings its spread nearest
// to 1, which is exact, and the fitted parameters are multiplied back. Returns
// that exponent, 0 for a list fitted as it is (a spread of 0 or one that
// overflows among them).
int unit_exponent(double spread) {
    if (!(spread > 0) || std::isinf(spread) || (spread >= 0x1p-4 && spread <= 0x1p4)) return 0;
    int e;
    const double m = std::frexp(spread, &e);  // spread = m 2^e, 0.5 <= m < 1
    return m < 0.7071067811865476 ? e - 1 : e;  // sqrt(1/2)
}

// The powers of two (unit_exponent) by which a fit's source and target are divided.
struct FitUnits {
    int source, target;
};

// x divided by 2^e, exactly but where that leaves the double range: a finite
// bound then stays the largest finite one.
double in_units(double x, int e) {
    const double scaled = std::ldexp(x, -e);
    if (std::isfinite(x) && std::isinf(scaled)) return std::copysign(std::numeric_limits<double>::max(), x);
    return scaled;
}

// The first n values of list divided by 2^e.
std::vector<double> list_in_units(const std::vector<double>& list, std::size_t n, int e) {
    std::vector<double> scaled(n);
    for (std::size_t i = 0; i < n; ++i) scaled[i] = std::ldexp(list[i], -e);
    return scaled;
}

// fit on the pairs (source, target), its lists in units: its centre bounds
// divided as the source, its weight bounds as the target, and its beta bounds,
// per unit of the source, multiplied.
ProjectionFit fit_in_units(const ProjectionFit& fit, const std::vector<double>& source,
                           const std::vector<double>& target, FitUnits units) {
    return ProjectionFit{source, target, fit.kernel_type, fit.n_centers, in_units(fit.min_weight, units.target),
                         in_units(fit.max_weight, units.target), in_units(fit.min_beta, -units.source),
                         in_units(fit.max_beta, -units.source), in_units(fit.min_center, units.source),
                         in_units(fit.max_center, units.source), fit.n_partitions, fit.min_partition_size,
                         fit.max_partition_size, fit.cauchy_loss, fit.n_iterations, fit.n_threads, fit.seed,
                         fit.debug, fit.source_name, fit.target_name};
}

// The fit of pairs and settings that check_projection_fit accepts, solved in
// units in which the source and the target have spreads near 1.
Projection<double> solve_projection(const ProjectionFit& fit) {
    const std::size_t N = fit.source.size();
    check_normal_range(fit.source.data(), N, indexed_name(fit.source_name));
    check_normal_range(fit.target.data(), N, indexed_name(fit.target_name));
    const double sigma = mean_and_sd_by_terms(fit.source.data(), N).sd;
    // Scaled by 1 / sigma = 0, every residual would be 0: the start, taken for a perfect fit.
    check_finite_spread(std::isfinite(sigma), fit.source.data(), N, indexed_name(fit.source_name));
    // Values equal up to rounding: each residual would be scaled by about 1 / 0.
    require(sigma > 0, fit.source_name + " values must not all be equal");

    const FitUnits units{unit_exponent(sigma), unit_exponent(mean_and_sd_by_terms(fit.target.data(), N).sd)};
    const std::vector<double> source = list_in_units(fit.source, N, units.source);
    const std::vector<double> target = list_in_units(fit.target, N, units.target);
    std::vector<double> block =
        solve_block(fit_in_units(fit, source, target, units), std::ldexp(sigma, -units.source));
    for (int j = 0; j < fit.n_centers; ++j) {
        block[3 * j] = std::ldexp(block[3 * j], units.source);
        block[3 * j + 1] = std::ldexp(block[3 * j + 1], -units.source);
        block[3 * j + 2] = std::ldexp(block[3 * j + 2], units.target);
    }
    return Projection<double>(fit.n_centers, block.data(), create_cov_kernel<double>(fit.kernel_type));
}

// The forward projection of a checked forward fit, then the backward one from
// its values at the source back to the source. The backward fit needs no
// check of its own but of its beta bounds: its pairs are the forward values
// (checked finite and varying here) and the checked source, its counts and
// Cauchy scale are the forward fit's, its centre and weight bounds the forward
// weight and centre bounds, and its centre count and the sign of its betas are
// checked by both forms of optimize_isomorphism before any fit.
Isomorphism fit_both_ways(const ProjectionFit& forward, Covariance::Type kernel_backward, int n_centers_backward,
                          double min_beta_backward, double max_beta_backward) {
    Projection<double> forward_projection = solve_projection(forward);
    const std::vector<double> mapped = forward_projection.forward(forward.source, forward.n_threads);
    // The backward fit needs finite, varying inputs: a forward projection that is
    // NaN somewhere (a spherical kernel out of every centre's reach) or constant,
    // even up to rounding (sd 0), leaves nothing to invert.
    if (!all_finite(mapped, mapped.size()) || mean_and_sd_by_terms(mapped.data(), mapped.size()).sd == 0)
        throw std::runtime_error("the forward projection is NaN or constant over the source values: no backward fit");
    // The backward inputs live where the forward outputs live: the bounds swap roles.
    const ProjectionFit backward{mapped, forward.source, kernel_backward, n_centers_backward, forward.min_center,
                                 forward.max_center, min_beta_backward, max_beta_backward, forward.min_weight,
                                 forward.max_weight, forward.n_partitions, forward.min_partition_size,
                                 forward.max_partition_size, forward.cauchy_loss, forward.n_iterations,
                                 forward.n_threads, forward.seed, forward.debug,
                                 "the forward projection of " + forward.source_name, forward.source_name};
    require_beta_bounds(backward.min_beta, backward.max_beta);
    return Isomorphism(std::move(forward_projection), solve_projection(backward));
}

}  // namespace

Projection<double> optimize_projection(const std::vector<double>& source, const std::vector<double>& target,
                                       Covariance::Type kernel_type, int n_centers, double min_weight,
                                       double max_weight, double min_beta, double max_beta, double min_center,
                                       double max_center, int n_partitions, int min_partition_size,
                                       int max_partition_size, double cauchy_loss, int n_iterations, int n_threads,
                                       int seed, bool debug) {
    const ProjectionFit fit{source, target, kernel_type, n_centers, min_weight, max_weight, min_beta, max_beta,
                            min_center, max_center, n_partitions, min_partition_size, max_partition_size,
                            cauchy_loss, n_iterations, n_threads, seed, debug, "source", "target"};
    check_projection_fit(fit);
    return solve_projection(fit);
}

Isomorphism optimize_isomorphism(const std::vector<double>& source, const std::vector<double>& target,
                                 Covariance::Type kernel_forward, int n_centers_forward, double min_beta_forward,
                                 double max_beta_forward, Covariance::Type kernel_backward, int n_centers_backward,
                                 double min_beta_backward, double max_beta_backward, double min_weight,
                                 double max_weight, double min_center, double max_center, int n_partitions,
                                 int min_partition_size, int max_partition_size, double cauchy_loss, int n_iterations,
                                 int n_threads, int seed, bool debug) {
    // Before the forward fit runs, with the names of this function's arguments.
    require_centre_count(n_centers_forward, "n_centers_forward");
    require_centre_count(n_centers_backward, "n_centers_backward");
    require_non_negative_beta(min_beta_forward, "min_beta_forward");
    require_non_negative_beta(min_beta_backward, "min_beta_backward");
    const ProjectionFit forward{source, target, kernel_forward, n_centers_forward, min_weight, max_weight,
                                min_beta_forward, max_beta_forward, min_center, max_center, n_partitions,
                                min_partition_size, max_partition_size, cauchy_loss, n_iterations, n_threads,
                                seed, debug, "source", "target"};
    check_projection_fit(forward);
    return fit_both_ways(forward, kernel_backward, n_centers_backward, min_beta_backward, max_beta_backward);
}

Isomorphism optimize_isomorphism(const std::vector<double>& source_data, const std::vector<double>& target_data,
                                 const IsomorphismParameters& p) {
    check_isomorphism_parameters(p);
    return fit_isomorphism(source_data, target_data, p);
}

Isomorphism fit_isomorphism(const std::vector<double>& source_data, const std::vector<double>& target_data,
                            const IsomorphismParameters& p) {
    require(!source_data.empty() && !target_data.empty(), "source_data and target_data must not be empty");
    require(all_finite(source_data, source_data.size()) && all_finite(target_data, target_data.size()),
            "source_data and target_data must not contain NaN or infinite values");
    // Before the bounds are derived from ranges that may be subnormal.
    check_normal_range(source_data.data(), source_data.size(), indexed_name("source_data"));
    check_normal_range(target_data.data(), target_data.size(), indexed_name("target_data"));
    const auto [s_lo, s_hi] = std::minmax_element(source_data.begin(), source_data.end());
    const auto [t_lo, t_hi] = std::minmax_element(target_data.begin(), target_data.end());
    const double s_min = *s_lo, s_range = *s_hi - *s_lo, t_min = *t_lo, t_max = *t_hi, t_range = t_max - t_min;
    // The bounds are per unit of the ranges: a constant list has none.
    require(s_range > 0, "source_data values must not all be equal");
    require(t_range > 0, "target_data values must not all be equal");
    const std::size_t N = source_data.size();
    const int min_partition_size = derived_partition_size(N, p.min_partition_size, p.n_partitions);
    const int max_partition_size = derived_partition_size(N, p.max_partition_size, p.n_partitions);
    const ProjectionFit forward{source_data, target_data, p.kernel_forward, p.n_centers_forward,
                                t_min - p.weight_tol * t_range, t_max + p.weight_tol * t_range,
                                p.min_beta / s_range, p.max_beta / s_range,
                                s_min - p.center_tol * s_range, *s_hi + p.center_tol * s_range,
                                p.n_partitions, min_partition_size, max_partition_size, p.cauchy_loss,
                                p.n_iterations, p.n_threads, p.seed, p.debug, "source_data", "target_data"};
    // The counts, the Cauchy scale, the sample sizes, the sign of the betas and
    // the data are checked: what the tolerances and ranges derive may still be
    // refused (crossed bounds from a negative tolerance, betas past the double
    // range), and the target may be the shorter list.
    require_target_covers_source(forward);
    check_bounds_and_loss(forward);
    return fit_both_ways(forward, p.kernel_backward, p.n_centers_backward, p.min_beta / t_range,
                         p.max_beta / t_range);
}

}  // namespace quorvane

#include "transforms/ppmt.h"

#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/geometry/element_count.h"
#include "core/geometry/finite_locations.h"
#include "core/geometry/value_spread.h"
#include "core/parallel/parallel_loop.h"
#include "core/random/random.h"
#include "transforms/detail/fit_checks.h"
#include "transforms/distribution.h"
#include "transforms/empirical_tables.h"
#include "transforms/projection_fit.h"
#include "transforms/rotations.h"

namespace quorvane {

namespace {

using detail::require;

// Fixed reference draws: every step of every PPMT maps onto the same quantiles.
constexpr int reference_size = 200000;
constexpr int reference_seed = 121515;

// Column means and population standard deviations (divisor m); each column is
// summed in row order by one thread, so the results do not depend on threads.
std::pair<Eigen::VectorXd, Eigen::VectorXd> column_statistics(const Eigen::MatrixXd& data, int threads) {
    const Eigen::Index m = data.rows(), n = data.cols();
    Eigen::VectorXd mean(n), std(n);
    parallel_for(n, threads, [&](std::int64_t c) {
        const MeanAndSd column = mean_and_sd_by_terms(data.col(c).data(), static_cast<std::size_t>(m));
        mean[c] = column.mean;
        std[c] = column.sd;
    });
    return {std::move(mean), std::move(std)};
}

// (x - mean) / std for every row.
Eigen::MatrixXd standardised(const Eigen::MatrixXd& data, const Eigen::VectorXd& mean, const Eigen::VectorXd& std,
                             int threads) {
    Eigen::MatrixXd Z(data.rows(), data.cols());
    parallel_for(data.rows(), threads, [&](std::int64_t r) {
        Z.row(r) = (data.row(r) - mean.transpose()).cwiseQuotient(std.transpose());
    });
    return Z;
}

// The standard-normal reference, drawn once per process.
const CDF& gaussian_reference() {
    static const CDF table(gaussian_distribution(0.0, 1.0), reference_size, reference_seed);
    return table;
}

// n_bins quantiles at (i + 1) / (n_bins + 3), the two ends pushed apart by
// extrapolation_tol times their distance.
std::vector<double> gaussian_targets(int n_bins, double extrapolation_tol) {
    const CDF& reference = gaussian_reference();
    std::vector<double> t(static_cast<std::size_t>(n_bins));
    for (int i = 0; i < n_bins; ++i) t[i] = reference.value((i + 1.0) / (n_bins + 3.0));
    const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
    const double low = *lo, high = *hi, w = high - low;
    t.front() = low - extrapolation_tol * w;
    t.back() = high + extrapolation_tol * w;
    std::sort(t.begin(), t.end());
    return t;
}

// The column's own extremes pushed apart by extrapolation_tol times its range,
// and between them the quantiles of its empirical distribution at the
// probabilities of the Gaussian targets.
std::vector<double> source_points(const std::vector<double>& x, int n_bins, double extrapolation_tol) {
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const double xmin = *lo, xmax = *hi, w = xmax - xmin;
    const CDF table(data_distribution(x, {}), reference_size, reference_seed);
    std::vector<double> s(static_cast<std::size_t>(n_bins));
    for (int k = 1; k + 1 < n_bins; ++k) s[k] = table.value((k + 1.0) / (n_bins + 3.0));
    s.front() = xmin - extrapolation_tol * w;
    s.back() = xmax + extrapolation_tol * w;
    std::sort(s.begin(), s.end());
    return s;
}

// The optimum rotation divides every principal axis by its spread: with
// linearly dependent columns one axis has only rounding noise left, and the
// step would amplify that noise into a score and fail to transform back.
void require_independent_columns(const Eigen::MatrixXd& Z) {
    const Eigen::VectorXd s = Eigen::BDCSVD<Eigen::MatrixXd>(Z).singularValues();
    require(s[s.size() - 1] >= 1e-10 * s[0],
            "the columns of data are linearly dependent: the smallest singular value of the standardised "
            "columns is below 1e-10 of the largest");
}

void check_fit_arguments(const Eigen::MatrixXd& data, double prob_random_rotation,
                         const IsomorphismParameters& iso_params, double min_v, double max_v,
                         double extrapolation_tol, int n_bins) {
    require(data.cols() >= 1, "data must have at least one column");
    require(data.rows() >= 2, "data must have at least 2 rows");
    require(data.rows() >= data.cols(), "data must have at least as many rows as columns");
    require(data.allFinite(), "data must not contain NaN or infinite values");
    // A single bin has no range: its bounds and transforms would be infinite or NaN.
    require(n_bins >= 2, "n_bins must be at least 2");
    require(!std::isnan(prob_random_rotation), "prob_random_rotation must not be NaN");
    check_entry_range(min_v, max_v);
    require(std::isfinite(extrapolation_tol), "extrapolation_tol must be finite");
    check_isomorphism_parameters(iso_params);
}

// what: "u has" or "data has", items: "values" or "columns".
void check_length(Eigen::Index got, Eigen::Index dimension, const char* what, const char* items) {
    if (got != dimension)
        throw std::invalid_argument(std::string(what) + " " + std::to_string(got) + " " + items +
                                    " but the PPMT was fitted on " + std::to_string(dimension) + " variables");
}

}  // namespace

Eigen::MatrixXd PPMT::Step::fit(const Eigen::MatrixXd& data, const IsomorphismParameters& iso_params, int n_threads,
                                int seed, double prob_random_rotation, double min_v, double max_v,
                                double extrapolation_tol, int n_bins) {
    const int n = static_cast<int>(data.cols());
    const int threads = check_n_threads(n_threads);
    const int column_threads = std::min(n, threads);
    std::mt19937 engine = make_engine(seed);

    const auto rows = static_cast<std::size_t>(data.rows());
    const auto name_in = [](int c) {
        return [c](std::size_t r) { return "data[" + std::to_string(r) + ", " + std::to_string(c) + "]"; };
    };
    for (int c = 0; c < n; ++c) check_normal_range(data.col(c).data(), rows, name_in(c));
    std::tie(input_mean, input_std) = column_statistics(data, threads);
    // Equal values, or values equal up to rounding, have sd 0.
    for (int c = 0; c < n; ++c) require(input_std[c] != 0, "data: column " + std::to_string(c) + " is constant");
    // Standardised by an infinite deviation, a column would become all 0.
    for (int c = 0; c < n; ++c) check_finite_spread(std::isfinite(input_std[c]), data.col(c).data(), rows, name_in(c));
    Eigen::MatrixXd Z = standardised(data, input_mean, input_std, threads);

    if (prob_random_rotation < uniform01(engine)) {
        require_independent_columns(Z);
        auto [R, R_inv, unused_t, unused_tt] = compute_optimum_rotation(Z, false);
        rotation = std::move(R);
        inverse_rotation = std::move(R_inv);
    } else {
        rotation = create_random_rotation(n, engine, min_v, max_v);
        inverse_rotation = rotation.transpose();
    }
    Z = Z * rotation;

    const std::vector<double> targets = gaussian_targets(n_bins, extrapolation_tol);
    isomorphisms.resize(n);
    std::mutex progress;
    parallel_for(n, column_threads, [&](std::int64_t c) {
        {
            const std::lock_guard<std::mutex> lock(progress);
            std::cerr << "optimizing isomorphism for dimension " + std::to_string(c + 1) + "/" + std::to_string(n) +
                             "\n";
        }
        const std::vector<double> x(Z.col(c).data(), Z.col(c).data() + Z.rows());
        Isomorphism iso = fit_isomorphism(source_points(x, n_bins, extrapolation_tol), targets, iso_params);
        for (Eigen::Index r = 0; r < Z.rows(); ++r) Z(r, c) = iso.forward_proj.forward(Z(r, c));
        isomorphisms[c] = std::move(iso);
    });

    std::tie(output_mean, output_std) = column_statistics(Z, column_threads);
    for (int c = 0; c < n; ++c) {
        // A fitted map that gives NaN, or a constant, has no standard scores to offer.
        if (!(output_std[c] > 0) || !std::isfinite(output_std[c]))
            throw std::runtime_error("the isomorphism of dimension " + std::to_string(c + 1) +
                                     " maps the data to NaN or to a constant");
    }
    return standardised(Z, output_mean, output_std, column_threads);
}

void PPMT::Step::forward_into(Eigen::VectorXd& in, Eigen::VectorXd& out) const {
    in = (in - input_mean).cwiseQuotient(input_std);
    out.noalias() = rotation.transpose() * in;
    for (Eigen::Index c = 0; c < out.size(); ++c) out[c] = isomorphisms[c].forward(out[c]);
    out = (out - output_mean).cwiseQuotient(output_std);
}

void PPMT::Step::backward_into(Eigen::VectorXd& in, Eigen::VectorXd& out) const {
    in = in.cwiseProduct(output_std) + output_mean;
    for (Eigen::Index c = 0; c < in.size(); ++c) in[c] = isomorphisms[c].backward(in[c]);
    out.noalias() = inverse_rotation.transpose() * in;
    out = out.cwiseProduct(input_std) + input_mean;
}

Eigen::VectorXd PPMT::Step::forward(Eigen::VectorXd x) const {
    check_length(x.size(), input_mean.size(), "x has", "values");
    Eigen::VectorXd y(x.size());
    forward_into(x, y);
    return y;
}

Eigen::VectorXd PPMT::Step::backward(Eigen::VectorXd y) const {
    check_length(y.size(), input_mean.size(), "y has", "values");
    Eigen::VectorXd x(y.size());
    backward_into(y, x);
    return x;
}

PPMT::PPMT(Eigen::MatrixXd data, int n_steps, double prob_random_rotation, const IsomorphismParameters& iso_params,
           int n_threads, int seed, double min_v, double max_v, double extrapolation_tol, int n_bins) {
    check_fit_arguments(data, prob_random_rotation, iso_params, min_v, max_v, extrapolation_tol, n_bins);
    dimension_ = static_cast<int>(data.cols());
    const int threads = check_n_threads(n_threads);
    // Every step holds the n_bins targets and, per column fitted at once, the
    // column's n_bins source points and their forward values.
    if (n_steps > 0) {
        const auto columns_at_once = static_cast<std::uint64_t>(std::min(dimension_, threads));
        check_result_size(static_cast<std::uint64_t>(n_bins) * (1 + 2 * columns_at_once), sizeof(double),
                          "PPMT: its tables of n_bins quantiles");
    }
    std::mt19937 engine = make_engine(seed);
    for (int i = 0; i < n_steps; ++i) {
        std::cerr << "Step " + std::to_string(i) + "\n";
        auto step = std::make_shared<Step>();
        const int step_seed = next_int_seed(engine);
        // Step 0 always turns onto the principal axes.
        data = step->fit(data, iso_params, threads, step_seed, i == 0 ? -1.0 : prob_random_rotation, min_v, max_v,
                         extrapolation_tol, n_bins);
        steps_.push_back(std::move(step));
    }
}

Eigen::VectorXd PPMT::forward(Eigen::VectorXd u) const {
    check_length(u.size(), dimension_, "u has", "values");
    for (const auto& step : steps_) u = step->forward(std::move(u));
    return u;
}

Eigen::VectorXd PPMT::backward(Eigen::VectorXd u) const {
    check_length(u.size(), dimension_, "u has", "values");
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) u = (*step)->backward(std::move(u));
    return u;
}

namespace {

// Every row through all steps in turn (rows are independent, so one pass per
// row gives the values of one pass per step), on two buffers per thread.
template <class Apply>
Eigen::MatrixXd transform_rows(const Eigen::MatrixXd& data, int dimension, int n_threads, Apply apply) {
    check_length(data.cols(), dimension, "data has", "columns");
    Eigen::MatrixXd M = data;
    const Eigen::Index n = data.cols();
    parallel_for_with_state(
        M.rows(), n_threads, [n] { return std::pair<Eigen::VectorXd, Eigen::VectorXd>(n, n); },
        [&](std::pair<Eigen::VectorXd, Eigen::VectorXd>& buffers, std::int64_t r) {
            auto& [a, b] = buffers;
            a = M.row(r).transpose();
            apply(a, b);
            M.row(r) = a.transpose();
        });
    return M;
}

}  // namespace

Eigen::MatrixXd PPMT::forward(const Eigen::MatrixXd& data, int n_threads) const {
    return transform_rows(data, dimension_, n_threads, [this](Eigen::VectorXd& a, Eigen::VectorXd& b) {
        for (const auto& step : steps_) {
            step->forward_into(a, b);
            a.swap(b);
        }
    });
}

Eigen::MatrixXd PPMT::backward(const Eigen::MatrixXd& data, int n_threads) const {
    return transform_rows(data, dimension_, n_threads, [this](Eigen::VectorXd& a, Eigen::VectorXd& b) {
        for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
            (*step)->backward_into(a, b);
            a.swap(b);
        }
    });
}

}  // namespace quorvane

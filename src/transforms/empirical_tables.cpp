#include "transforms/empirical_tables.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"
#include "core/parallel/parallel_loop.h"
#include "core/random/random.h"

namespace quorvane {

EmpiricalTable::EmpiricalTable(const Distribution& dist, int N, int seed) {
    // Extremes, quantiles and every lookup read the table: an empty one has nothing to give.
    if (N < 1) throw std::invalid_argument("The table needs at least 1 draw (N >= 1)");
    check_result_size(static_cast<std::uint64_t>(N), sizeof(double), "the table of draws");
    std::mt19937 engine = make_engine(seed);
    samples_.reserve(static_cast<std::size_t>(N));
    // A NaN draw has no rank: kept, it would leave the table unsorted and every
    // lookup and quantile meaningless. The table is made of the other draws.
    bool any_finite = false;
    for (int i = 0; i < N; ++i) {
        const double x = dist(engine);
        if (std::isnan(x)) continue;
        any_finite = any_finite || std::isfinite(x);
        samples_.push_back(x);
    }
    if (!any_finite)
        throw std::invalid_argument("The table needs at least 1 finite draw: the distribution gave none in " +
                                    std::to_string(N) + " draws");
    std::sort(samples_.begin(), samples_.end());
    min_ = samples_.front();
    max_ = samples_.back();
    median_ = quantile(0.5);
    q75_ = quantile(0.75);
    q90_ = quantile(0.9);
    step_ = 1.0 / static_cast<double>(samples_.size());
}

double EmpiricalTable::interpolate(std::size_t i, double f) const {
    // On a draw itself the draw is the answer, even beside an infinite one
    // (where the zero weight of the neighbour would give 0 * inf = NaN).
    if (f == 0) return samples_[i];
    const double w = 1.0 - f;
    return w * samples_[i] + (1.0 - w) * samples_[i + 1];
}

double EmpiricalTable::quantile(double q) const {
    const std::size_t n = samples_.size();
    const double pos = q * static_cast<double>(n);
    const std::size_t i = static_cast<std::size_t>(pos);
    if (i + 1 < n) return interpolate(i, pos - static_cast<double>(i));
    return samples_[n - 1];
}

double EmpiricalTable::probability_of(double x) const {
    if (std::isnan(x)) return x;
    const std::size_t n = samples_.size();
    const std::size_t k =
        static_cast<std::size_t>(std::lower_bound(samples_.begin(), samples_.end(), x) - samples_.begin());
    if (k == n) return 1.0;
    const double p = static_cast<double>(k) * step_;
    if (k == 0 || k >= n - 1) return p;
    // 1e-7 keeps both weights finite when x is one of the draws; an infinite x
    // equal to an infinite draw is at distance 0 from it, not inf - inf.
    const double above = samples_[k] == x ? 0.0 : samples_[k] - x;
    const double w_lo = 1.0 / (x - samples_[k - 1] + 1e-7);
    const double w_hi = 1.0 / (above + 1e-7);
    return w_lo / (w_lo + w_hi) * (p - step_) + w_hi / (w_lo + w_hi) * p;
}

double EmpiricalTable::value_at(double p) const {
    if (std::isnan(p)) return p;
    const std::size_t n = samples_.size();
    if (p < 0) return samples_[0];
    const double pos = p * static_cast<double>(n);
    // Converting a position beyond the int range is undefined: those, like
    // every position from n - 1 on, take the largest draw without a conversion.
    if (!(pos < static_cast<double>(n - 1))) return samples_[n - 1];
    const int i = static_cast<int>(pos);
    return interpolate(static_cast<std::size_t>(i), pos - i);
}

std::vector<double> CDF::probs(const std::vector<double>& values, int n_threads) const {
    return parallel_map(values, n_threads, [this](double x) { return prob(x); });
}

std::vector<double> CDF::values(const std::vector<double>& probs, int n_threads) const {
    return parallel_map(probs, n_threads, [this](double p) { return value(p); });
}

double PDF::prob(double value, double dv) const {
    return (probability_of(value + dv) - probability_of(value - dv)) / (dv * 2);
}

double PDF::value(double prob, double dp) const { return (value_at(prob - dp) + value_at(prob + dp)) * 0.5; }

std::vector<double> PDF::probs(const std::vector<double>& values, double dv, int n_threads) const {
    return parallel_map(values, n_threads, [this, dv](double x) { return prob(x, dv); });
}

std::vector<double> PDF::values(const std::vector<double>& probs, double dp, int n_threads) const {
    return parallel_map(probs, n_threads, [this, dp](double p) { return value(p, dp); });
}

}  // namespace quorvane

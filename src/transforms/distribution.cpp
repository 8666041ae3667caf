#include "transforms/distribution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"
#include "core/parallel/parallel_loop.h"
#include "core/random/random.h"

namespace quorvane {

namespace {

template <class StdDistribution, class... Params>
Distribution make_standard(Params... params) {
    return StandardDraw<StdDistribution>{std::make_shared<StdDistribution>(params...)};
}

// The data of a data distribution: sorted values and their normalised
// cumulative weights, shared by every copy of the closure.
struct WeightedData {
    std::vector<double> values;
    std::vector<double> cumulative_weights;
};

struct WeightedDataDraw {
    std::shared_ptr<const WeightedData> table;

    double operator()(std::mt19937& engine) const {
        const std::vector<double>& x = table->values;
        const std::vector<double>& c = table->cumulative_weights;
        const std::size_t n = x.size();
        const double u0 = uniform01(engine);
        const std::size_t k = static_cast<std::size_t>(std::lower_bound(c.begin(), c.end(), u0) - c.begin());
        // Both convex weights are drawn whatever k is, so every draw takes six outputs.
        const double u1 = uniform01(engine);
        const double u2 = uniform01(engine);
        const double a = u1 / (u1 + u2);
        const double b = u2 / (u1 + u2);
        if (k == n) return x[n - 1];
        if (k == 0) return a * x[0] + b * x[1];
        if (k == n - 1) return a * x[n - 2] + b * x[n - 1];
        return 0.5 * (a * (x[k] + x[k - 1]) + b * (x[k + 1] + x[k]));
    }
};

// Replaces dist with a fresh object of the same parameters when it is a StandardDraw<D>.
template <class StdDistribution>
bool renew_state(const Distribution& dist, Distribution& out) {
    const auto* draw = dist.target<StandardDraw<StdDistribution>>();
    if (draw == nullptr) return false;
    out = StandardDraw<StdDistribution>{std::make_shared<StdDistribution>(draw->distribution->param())};
    return true;
}

void check_count(int n, const char* what) {
    if (n < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    check_result_size(static_cast<std::uint64_t>(n), sizeof(double), what);
}

}  // namespace

Distribution uniform_distribution(double a, double b) {
    return make_standard<std::uniform_real_distribution<double>>(a, b);
}
Distribution cauchy_distribution(double a, double b) { return make_standard<std::cauchy_distribution<double>>(a, b); }
Distribution extreme_value_distribution(double a, double b) {
    return make_standard<std::extreme_value_distribution<double>>(a, b);
}
Distribution weibull_distribution(double a, double b) { return make_standard<std::weibull_distribution<double>>(a, b); }
Distribution exponential_distribution(double lambda) {
    return make_standard<std::exponential_distribution<double>>(lambda);
}
Distribution gaussian_distribution(double mean, double std_dev) {
    return make_standard<std::normal_distribution<double>>(mean, std_dev);
}
Distribution lognormal_distribution(double m, double s) {
    return make_standard<std::lognormal_distribution<double>>(m, s);
}
Distribution student_t_distribution(double n) { return make_standard<std::student_t_distribution<double>>(n); }
Distribution fisher_f_distribution(double m, double n) {
    return make_standard<std::fisher_f_distribution<double>>(m, n);
}
Distribution chi_squared_distribution(double k) { return make_standard<std::chi_squared_distribution<double>>(k); }
Distribution gamma_distribution(double alpha, double beta) {
    return make_standard<std::gamma_distribution<double>>(alpha, beta);
}

Distribution data_distribution(std::vector<double> data, std::vector<double> weight) {
    if (data.size() < 2) throw std::invalid_argument("Data must have at least 2 elements");
    if (!weight.empty() && weight.size() != data.size())
        throw std::invalid_argument("Weights must be empty or as many as the data values");
    // NaN has no place in an ordering, and an infinite value makes every draw
    // between it and its neighbour infinite or NaN.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (std::isnan(data[i])) throw std::invalid_argument("Data must not contain NaN (index " + std::to_string(i) + ")");
        if (!std::isfinite(data[i]))
            throw std::invalid_argument("Data must be finite (index " + std::to_string(i) + ")");
    }
    for (std::size_t i = 0; i < weight.size(); ++i) {
        if (!std::isfinite(weight[i]))
            throw std::invalid_argument("Weights must be finite (index " + std::to_string(i) + ")");
    }
    if (weight.empty()) weight.assign(data.size(), 1.0);

    const std::size_t n = data.size();
    if (!std::is_sorted(data.begin(), data.end())) {
        // Equal values keep their input order, and each weight follows its value.
        std::vector<std::pair<double, std::size_t>> order(n);
        for (std::size_t i = 0; i < n; ++i) order[i] = {data[i], i};
        std::sort(order.begin(), order.end());
        std::vector<double> sorted_data(n), sorted_weight(n);
        for (std::size_t i = 0; i < n; ++i) {
            sorted_data[i] = order[i].first;
            sorted_weight[i] = weight[order[i].second];
        }
        data = std::move(sorted_data);
        weight = std::move(sorted_weight);
    }

    // Scaled by a power of two that brings the largest weight below 1, the sum
    // cannot overflow and every quotient below is the same as without scaling.
    double largest = 0.0;
    for (double w : weight) largest = std::max(largest, std::abs(w));
    int exponent = 0;
    std::frexp(largest, &exponent);
    double total = 0.0;
    for (double& w : weight) {
        w = std::ldexp(w, -exponent);
        total += w;
    }
    // A zero total would put every draw in the first interval.
    if (total == 0.0) throw std::invalid_argument("Weights must not add up to 0");
    auto table = std::make_shared<WeightedData>();
    table->values = std::move(data);
    table->cumulative_weights.resize(n);
    double running = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        running = i == 0 ? weight[0] / total : running + weight[i] / total;
        table->cumulative_weights[i] = running;
    }
    return WeightedDataDraw{std::move(table)};
}

Distribution copy_with_own_state(const Distribution& dist) {
    Distribution copy;
    if (renew_state<std::normal_distribution<double>>(dist, copy) ||
        renew_state<std::lognormal_distribution<double>>(dist, copy) ||
        renew_state<std::student_t_distribution<double>>(dist, copy) ||
        renew_state<std::fisher_f_distribution<double>>(dist, copy) ||
        renew_state<std::chi_squared_distribution<double>>(dist, copy) ||
        renew_state<std::gamma_distribution<double>>(dist, copy))
        return copy;
    return dist;
}

std::vector<double> draw(const Distribution& dist, int n, int seed) {
    check_count(n, "Distribution.simulate");
    std::vector<double> values(static_cast<std::size_t>(n));
    std::mt19937 engine = make_engine(seed);
    for (double& v : values) v = dist(engine);
    return values;
}

std::vector<double> histogram(const Distribution& dist, int n, int seed) {
    std::vector<double> values = draw(dist, n, seed);
    std::sort(values.begin(), values.end());
    return values;
}

std::pair<std::vector<double>, std::vector<double>> cdf(const Distribution& dist, int n, int seed) {
    if (n > 0) check_result_size(2 * static_cast<std::uint64_t>(n), sizeof(double), "Distribution.cdf");
    std::vector<double> values = histogram(dist, n, seed);
    std::vector<double> probs(values.size());
    if (n > 0) {
        const double step = 1.0 / n;
        for (int i = 1; i < n; ++i) probs[i] = probs[i - 1] + step;
    }
    return {std::move(values), std::move(probs)};
}

std::vector<double> draw_in_parallel(const Distribution& dist, int N, int n_threads, int seed) {
    const int threads = check_n_threads(n_threads);
    check_count(N, "Distribution.simulate");
    std::vector<double> values(static_cast<std::size_t>(N), 0.0);
    // Every engine is seeded before any value is drawn, one master output per thread.
    std::mt19937 master = make_engine(seed);
    std::vector<std::mt19937> engines;
    engines.reserve(threads);
    for (int t = 0; t < threads; ++t) engines.push_back(make_engine(next_int_seed(master)));
    // A spare deviate must never be shared by two threads: each draws through its own copy.
    std::vector<Distribution> draws(threads);
    for (int t = 0; t < threads; ++t) draws[t] = copy_with_own_state(dist);
    // Static block t draws through engine t and its own copy of the distribution.
    parallel_for_with_state(
        N, threads, [](int t) { return t; }, [&](int t, std::int64_t i) { values[i] = draws[t](engines[t]); });
    return values;
}

}  // namespace quorvane

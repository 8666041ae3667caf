/*
 * Builds a source and a target empirical CDF, then maps a value from one to the other through its
 * probability. The vector forms apply the same map to each element on n_threads threads.
 */
#include "transforms/distribution_transform.h"

#include <cstdint>

#include "core/geometry/element_count.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

// The two tables are held at once: refused together, before the first is drawn.
int both_tables_fit(int n) {
    // For n of 0 or less nothing is checked here; the table constructor refuses that count with
    // std::invalid_argument.
    if (n > 0)
        check_result_size(2 * static_cast<std::uint64_t>(n), sizeof(double), "NScore: its two tables of n draws");
    // Returning n lets this check run inside source_'s initialiser, before either table draws.
    return n;
}

}  // namespace

// source_ is declared before target_, so it is built and drawn first; both tables use the same
// seed.
DistributionTransform::DistributionTransform(const Distribution& source, const Distribution& target, int n,
                                             int seed)
    : source_(source, both_tables_fit(n), seed), target_(target, n, seed) {}

double DistributionTransform::forward(double z) const { return target_.value(source_.prob(z)); }

double DistributionTransform::backward(double z) const { return source_.value(target_.prob(z)); }

std::vector<double> DistributionTransform::forward(const std::vector<double>& z, int n_threads) const {
    // forward is const and reads only the two tables, so each element maps on its own.
    return parallel_map(z, n_threads, [this](double v) { return forward(v); });
}

std::vector<double> DistributionTransform::backward(const std::vector<double>& z, int n_threads) const {
    return parallel_map(z, n_threads, [this](double v) { return backward(v); });
}

}  // namespace quorvane

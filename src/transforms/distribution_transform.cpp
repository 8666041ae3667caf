#include "transforms/distribution_transform.h"

#include "core/parallel/parallel_loop.h"

namespace quorvane {

DistributionTransform::DistributionTransform(const Distribution& source, const Distribution& target, int n,
                                             int seed)
    : source_(source, n, seed), target_(target, n, seed) {}

double DistributionTransform::forward(double z) const { return target_.value(source_.prob(z)); }

double DistributionTransform::backward(double z) const { return source_.value(target_.prob(z)); }

std::vector<double> DistributionTransform::forward(const std::vector<double>& z, int n_threads) const {
    return parallel_map(z, n_threads, [this](double v) { return forward(v); });
}

std::vector<double> DistributionTransform::backward(const std::vector<double>& z, int n_threads) const {
    return parallel_map(z, n_threads, [this](double v) { return backward(v); });
}

}  // namespace quorvane

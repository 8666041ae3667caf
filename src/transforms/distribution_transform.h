#pragma once

#include <vector>

#include "transforms/distribution.h"
#include "transforms/empirical_tables.h"

namespace quorvane {

// Maps values of one distribution onto another through their empirical tables
// (with a gaussian target: the normal-score transform and its back-transform).
class DistributionTransform {
public:
    // Both tables take n draws with the same seed, the source's first;
    // ResultTooLarge, before any draw, when memory cannot hold both.
    DistributionTransform(const Distribution& source, const Distribution& target, int n, int seed);

    // The target's value at the source probability of z.
    double forward(double z) const;
    // The source's value at the target probability of z.
    double backward(double z) const;
    std::vector<double> forward(const std::vector<double>& z, int n_threads) const;
    std::vector<double> backward(const std::vector<double>& z, int n_threads) const;

    const CDF& source() const { return source_; }
    const CDF& target() const { return target_; }

private:
    CDF source_;
    CDF target_;
};

}  // namespace quorvane

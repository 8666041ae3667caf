#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/detail/kriging_system.h"

namespace quorvane::detail {

// One thread's kriging from one neighbour set at a time: the set's system is
// built and decomposed once, and every target kriged from the set adds only
// its right-hand side, solved with others by blocks. The set is taken in index
// order, whatever order the selection gave, and its system is built from the
// lags to its first point: a target's estimate and variance depend on its
// location and its set alone, not on the targets kriged before or beside it
// (so results do not depend on how targets are split over threads). They equal
// those of a system set up and solved for the target alone up to rounding.
//
// Keeps references to data_locs, values and cov, which must outlive it. Storage
// only grows: once it has met the largest set, kriging allocates nothing.
// Kriging reads the set only, so that threads may share one set (the one set
// of a global neighbourhood), each with its own scratch space.
class NeighborSetKriging {
public:
    // Right-hand sides solved together.
    static constexpr std::size_t block = 64;

    // One thread's space for the right-hand sides and their solutions.
    class Scratch {
        friend class NeighborSetKriging;
        PointArrays lags;
        std::vector<double> rhs;
        std::vector<double> solution;
        double zx[block];
        double bx[block];
    };

    // Simple kriging with mean, or ordinary kriging (mean unused), of values.
    NeighborSetKriging(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& values,
                       const CovarianceEvaluator& cov, double c0, bool ordinary, double mean,
                       KrigingSolverOptions options);

    // Whether the count indices (distinct, in any order) are the current set.
    bool holds(const std::size_t* indices, std::size_t count) const;
    // Makes the count >= 1 distinct indices the current set, and builds and
    // decomposes its system.
    KrigingSolveReport assign(const std::size_t* indices, std::size_t count);
    // Kriging of the count targets locs[items[k]] from the current set:
    // estimates[k], and variances[k] = C(0) minus the product of the solution
    // with the right-hand side (not floored).
    void krige(const std::vector<Eigen::Vector3d>& locs, const std::int64_t* items, std::size_t count,
               double* estimates, double* variances, Scratch& scratch) const;

private:
    const std::vector<Eigen::Vector3d>& data_locs_;
    const std::vector<double>& values_;
    const CovarianceEvaluator& cov_;
    double c0_;
    bool ordinary_;
    double mean_;
    KrigingSystem system_;
    // The set in index order, and the sum of its indices (a quick test first).
    std::vector<std::size_t> set_;
    std::size_t sum_ = 0;
    PointArrays points_;
    PointArrays lags_;
    std::vector<double> images_;
    // The kriged values: data values, less the mean for simple kriging, and a
    // zero for the unbiasedness row.
    std::vector<double> z_;
};

}  // namespace quorvane::detail

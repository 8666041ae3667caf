#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/kriging_solver.h"

namespace quorvane {

// One thread's kriging of one target at a time from its own system: the
// neighbours are gathered once, then any number of models each set up and
// solve the target's system (simple kriging, or ordinary kriging with the
// unbiasedness row), and give the estimate and the variance of the last solve.
// Storage only grows from target to target: once it has met the largest
// neighbour set, kriging allocates nothing.
class TargetKriging {
public:
    explicit TargetKriging(bool ordinary, KrigingSolverOptions options = {});
    TargetKriging(TargetKriging&&) noexcept;
    ~TargetKriging();

    // The neighbours data_locs[i], with their values values[i], for i in indices.
    void gather(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& values,
                const std::vector<std::size_t>& indices);
    // Sets up the system of the gathered neighbours for target with cov (c0 its
    // value at lag 0) and solves it; the report counts the solve.
    void solve(const Eigen::Vector3d& target, const CovarianceEvaluator& cov, double c0);

    // With the weights w of the last solve and the values z: w'z, the estimate
    // of ordinary kriging; and w'z + (1 - sum(w)) mean, that of simple kriging.
    // The two differ beyond the mean's term where the weights do not sum to a
    // number: (1 - sum(w)) * 0 is then NaN.
    double estimate() const;
    double estimate(double mean) const;
    // c0 minus the product of the solution with the right-hand side, not floored.
    double variance(double c0) const;

    // The counts of every solve so far.
    const KrigingSolveReport& report() const { return report_; }

private:
    // The system and the arrays that fill it.
    struct Space;
    std::unique_ptr<Space> space_;
    bool ordinary_;
    KrigingSolveReport report_;
};

}  // namespace quorvane

#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/covariance.h"

namespace quorvane {

// The covariance sum C(h) of a model, structure by structure in list order:
// the function of create_cov_computer evaluates one, and the innermost loops of
// estimation use one directly. It evaluates the family's kernels inline, and
// covariances() evaluates many lags at once so that the distance arithmetic
// runs on vector registers. A kernel of the caller's own is called through its
// own function object.
class CovarianceEvaluator {
public:
    explicit CovarianceEvaluator(const std::vector<Covariance>& covs);

    // C(h).
    double operator()(const Eigen::Vector3d& h) const;

    // out[i] = C(h_i) for the count lags h_i = (dx[i], dy[i], dz[i]).
    void covariances(const double* dx, const double* dy, const double* dz, Eigen::Index count, double* out) const;

    // The covariances of a kriging system of n points given relative to the
    // target, (dx[i], dy[i], dz[i]) = x_i - target: to_target[i] = C(x_i - target)
    // (equal to covariances() of the same lags; skipped when to_target is null)
    // and the upper triangle of the matrix of pairs, upper[i * stride + j] =
    // C(x_j - x_i) for i < j (nothing else of upper is written). A pair's lag is
    // taken between the images of x_i - target and x_j - target through each
    // structure's matrix, so that each point is mapped once per structure
    // instead of each pair: pair values equal those of covariances() up to
    // rounding. The target may be any point, one of the n included. images is
    // scratch space (5 n values) that keeps its storage between calls.
    void system_covariances(const double* dx, const double* dy, const double* dz, Eigen::Index n,
                            double* to_target, double* upper, std::size_t stride, std::vector<double>& images) const;

private:
    struct Structure {
        Eigen::Matrix3d matrix;
        double sill;
        Kernel kernel;
        // matrix is a rotation: |matrix * h| is |h| up to rounding.
        bool rotation;
    };

    // c += sill * kernel(r), element-wise.
    static void add_kernel_values(const Structure& s, const Eigen::Map<Eigen::ArrayXd>& r,
                                  Eigen::Map<Eigen::ArrayXd>& c);

    std::vector<Structure> structures_;
};

}  // namespace quorvane

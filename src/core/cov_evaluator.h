#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance.h"

namespace quorvane {

// The covariance computer of create_cov_computer(covs, -1) for the innermost
// loops of estimation: the same sum, structure by structure in list order, with
// the stock kernels called directly instead of through std::function. Any other
// kernel is called through its own function object, so results are identical.
class CovarianceEvaluator {
public:
    explicit CovarianceEvaluator(const std::vector<Covariance>& covs);

    double operator()(const Eigen::Vector3d& h) const {
        double c = 0.0;
        for (const Structure& s : structures_) c += s.kernel_value((s.matrix * h).norm()) * s.sill;
        return c;
    }

private:
    enum class KernelKind { spherical, gaussian, exponential, nugget, other };

    struct Structure {
        Eigen::Matrix3d matrix;
        double sill;
        KernelKind kind;
        Kernel kernel;

        double kernel_value(double x) const {
            switch (kind) {
                case KernelKind::spherical: return spherical_kernel(x);
                case KernelKind::gaussian: return gaussian_kernel(x);
                case KernelKind::exponential: return exponential_kernel(x);
                case KernelKind::nugget: return nugget_kernel(x);
                default: return kernel(x);
            }
        }
    };

    std::vector<Structure> structures_;
};

}  // namespace quorvane

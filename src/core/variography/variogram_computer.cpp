/*
 * Builds a variogram function from a covariance model: C(0) must be finite and non-zero, and h
 * maps to (1 - C(h) / C(0)) * data_var; for example, C(h) = C(0) / 4 with data_var 4 gives 3.
 */
#include "core/variography/variogram_computer.h"

#include <cmath>
#include <stdexcept>

namespace quorvane {

SpatialFunction create_variogram_computer(const std::vector<Covariance>& covs, double data_var) {
    SpatialFunction C = create_cov_computer(covs, -1);
    const double c0 = C(Eigen::Vector3d::Zero());
    if (c0 == 0 || !std::isfinite(c0)) {
        throw std::invalid_argument("the covariance model must have a finite, non-zero value at lag 0");
    }
    return [C, c0, data_var](const Eigen::Vector3d& h) { return (1 - C(h) / c0) * data_var; };
}

}  // namespace quorvane

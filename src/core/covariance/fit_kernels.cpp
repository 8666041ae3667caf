/*
 * Defines the fits' kernel factory and residual softening once, instantiated for double and for
 * the 7-derivative Jet.
 */
#include "core/covariance/fit_kernels.h"

#include <cmath>

namespace quorvane {

template <class T>
std::function<T(const T&)> create_cov_kernel(CovarianceType type) {
    return [kind = kernel_kind(type)](const T& x) { return kernel_value(kind, x, fit_nugget_radius); };
}

template <class T>
T soft_power(T x, double p) {
    using std::abs;
    using std::pow;
    const T magnitude = abs(x);
    if (magnitude <= 1.0) return x;
    // With p = 2 and x = 3 this gives 9/2 - 1/2 + 1 = 5; at |x| = 1 it gives 1.
    const T grown = pow(magnitude, p) / p - 1.0 / p + 1.0;
    return x < 0.0 ? T(-grown) : grown;
}

QUORVANE_FIT_KERNEL_INSTANCES(, double)
QUORVANE_FIT_KERNEL_INSTANCES(, ceres::Jet<double, 7>)

}  // namespace quorvane

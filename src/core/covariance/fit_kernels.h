#pragma once

#include <ceres/jet.h>

#include <functional>

#include "core/covariance/kernels.h"

// The kernel family as least-squares fits use it, over double and over
// ceres::Jet<double, 7> (whose derivatives give a fit its Jacobian): a kernel
// of a type as a function, with the fits' nugget radius, and the softening the
// fits' costs pass their errors through. Both instances are compiled once, in
// fit_kernels.cpp.

namespace quorvane {

// The kernel of a type, from the kernel family with the fits' nugget radius
// (1e-30): types outside 1 to 5 are that nugget too.
template <class T>
std::function<T(const T&)> create_cov_kernel(CovarianceType type);

// x where |x| <= 1, else sign(x) (|x|^p / p - 1 / p + 1): continuous with slope
// 1 at |x| = 1, growing like |x|^p beyond (a robust residual).
template <class T>
T soft_power(T x, double p);

// The instances for one scalar type (the type as the variadic argument, commas
// and all): declared extern here, defined once in fit_kernels.cpp.
#define QUORVANE_FIT_KERNEL_INSTANCES(EXTERN, ...)                                                   \
    EXTERN template std::function<__VA_ARGS__(const __VA_ARGS__&)> create_cov_kernel<__VA_ARGS__>(  \
        CovarianceType);                                                                              \
    EXTERN template __VA_ARGS__ soft_power(__VA_ARGS__, double);

QUORVANE_FIT_KERNEL_INSTANCES(extern, double)
QUORVANE_FIT_KERNEL_INSTANCES(extern, ceres::Jet<double, 7>)

}  // namespace quorvane

#pragma once

#include <Eigen/Core>
#include <cmath>
#include <cstdint>
#include <type_traits>

// The covariance kernels, each written once as a template over its argument, the
// scaled distance x = |matrix * h|: a double, a ceres::Jet (derivatives follow
// from the Jet's arithmetic; comparisons read the value part; constant branches
// have zero derivatives) or an Eigen array of doubles (element by element, equal
// to the double form bit for bit: the same operations, and std::exp per element,
// since Eigen's vectorised exp rounds differently). Everything here is forced
// inline: an array kernel returns an expression that the caller's loop must see
// whole, or that loop reloads the kernel's constants for every element (a
// kriging call was 15% slower).

namespace quorvane {

// The kinds of kernel, which are also the types of covariance structure. The
// numbers are stored and compared by other code: never renumber.
enum class CovarianceType : std::int32_t { spherical = 1, gaussian = 2, exponential = 3, nugget = 4, idw = 5 };

// The nugget's "zero lag": shorter scaled distances count as zero. Models of
// Covariance structures use the first; the least-squares fits, whose ranges are
// variables, the second.
inline constexpr double structure_nugget_radius = 1e-8;
inline constexpr double fit_nugget_radius = 1e-30;

namespace kernel_math {

template <class T>
inline constexpr bool is_array_v = std::is_base_of_v<Eigen::ArrayBase<T>, T>;

// condition ? value : otherwise, element by element for arrays; the value is a
// constant (zero derivatives). Both are computed: for a Jet, a discarded
// otherwise may carry infinite derivatives, which are never read.
template <class Condition, class Otherwise>
EIGEN_ALWAYS_INLINE auto where(const Condition& condition, double value, const Otherwise& otherwise) {
    if constexpr (std::is_same_v<Condition, bool>) {
        return condition ? Otherwise(value) : otherwise;
    } else {
        return condition.select(value, otherwise);
    }
}

template <class T>
EIGEN_ALWAYS_INLINE auto zero_like(const T& x) {
    if constexpr (is_array_v<T>) return T::Zero(x.size());
    else return T(0.0);
}

template <class T>
EIGEN_ALWAYS_INLINE auto exp(const T& x) {
    if constexpr (is_array_v<T>) {
        return x.unaryExpr([](double v) { return std::exp(v); });
    } else {
        using std::exp;
        return exp(x);
    }
}

}  // namespace kernel_math

// 1 - 1.5 x + 0.5 x^3 up to x = 1, then 0.
template <class T>
EIGEN_ALWAYS_INLINE auto spherical_kernel(const T& x) {
    return kernel_math::where(x > 1.0, 0.0, (1.0 - 1.5 * x) + 0.5 * x * x * x);
}

// exp(-3 x^2): exp(-3), about 0.0498, at x = 1.
template <class T>
EIGEN_ALWAYS_INLINE auto gaussian_kernel(const T& x) {
    return kernel_math::exp(-3.0 * x * x);
}

// exp(-3 x).
template <class T>
EIGEN_ALWAYS_INLINE auto exponential_kernel(const T& x) {
    return kernel_math::exp(-3.0 * x);
}

// 1 below the radius, else 0; a constant.
template <class T>
EIGEN_ALWAYS_INLINE auto nugget_kernel(const T& x, double radius = structure_nugget_radius) {
    return kernel_math::where(x < radius, 1.0, kernel_math::zero_like(x));
}

// 1 / x^2, with the constant 1e6 below x = 1e-6 (where it jumps to 1e12).
template <class T>
EIGEN_ALWAYS_INLINE auto idw_kernel(const T& x) {
    return kernel_math::where(x < 1e-6, 1e6, 1.0 / (x * x));
}

// The kernel of a kind at a single value; kinds outside the family are the nugget.
template <class T>
T kernel_value(CovarianceType kind, const T& x, double nugget_radius = structure_nugget_radius) {
    switch (kind) {
        case CovarianceType::spherical: return spherical_kernel(x);
        case CovarianceType::gaussian: return gaussian_kernel(x);
        case CovarianceType::exponential: return exponential_kernel(x);
        case CovarianceType::idw: return idw_kernel(x);
        default: return nugget_kernel(x, nugget_radius);
    }
}

// Kinds outside the family (a number read from elsewhere) are the nugget.
inline CovarianceType kernel_kind(CovarianceType type) {
    switch (type) {
        case CovarianceType::spherical:
        case CovarianceType::gaussian:
        case CovarianceType::exponential:
        case CovarianceType::idw: return type;
        default: return CovarianceType::nugget;
    }
}

}  // namespace quorvane

#pragma once

#include <ceres/jet.h>

#include <Eigen/Core>
#include <cmath>
#include <functional>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/covariance/kernels.h"

// Covariance structures as plain numbers (a sill, three ranges, three angles in
// radians) evaluated over a scalar type T: double, or ceres::Jet<double, 7> so
// that the same formulas give a least-squares fit its residuals and their
// derivatives. Both instances are compiled once, in cov_structure.cpp.

namespace quorvane {

// One nested structure. Solver parameter blocks hold structures as seven
// consecutive values in the order sill, r1, r2, r3, a1, a2, a3.
template <class T>
struct generic_cov_structure {
    Covariance::Type type = Covariance::Type::nugget;
    T sill{}, r1{}, r2{}, r3{};
    // Angles in radians about z, y and x (see rotation_scaling_matrix).
    T a1{}, a2{}, a3{};

    generic_cov_structure() = default;
    generic_cov_structure(Covariance::Type type, const T& sill, const T& r1, const T& r2, const T& r3, const T& a1,
                          const T& a2, const T& a3)
        : type(type), sill(sill), r1(r1), r2(r2), r3(r3), a1(a1), a2(a2), a3(a3) {}
    // From seven values: sill, r1, r2, r3, a1, a2, a3.
    generic_cov_structure(Covariance::Type type, const T* values)
        : generic_cov_structure(type, values[0], values[1], values[2], values[3], values[4], values[5], values[6]) {}
};

// A covariance as a function of a lag vector.
template <class T>
using generic_cov_function = std::function<T(const Eigen::Matrix<T, 3, 1>&)>;

namespace cov_structure_detail {

inline double value_of(double x) { return x; }
template <int N>
double value_of(const ceres::Jet<double, N>& x) {
    return x.a;
}

}  // namespace cov_structure_detail

// One structure's covariance as a plain value: the kernel of its kind at
// |matrix * h|, times the sill. The closures below hold these; a fit that
// evaluates one model at many lags keeps the value itself and calls it without
// an indirection. The lag's scalar H is T, or double for a constant lag.
template <class T>
struct StructureCovariance {
    CovarianceType kind;
    Eigen::Matrix<T, 3, 3> matrix;
    T sill;

    template <class H>
    T operator()(const Eigen::Matrix<H, 3, 1>& h) const {
        using std::sqrt;
        // Written out, so that every instance associates alike (Eigen's product
        // takes vector registers for doubles only).
        T u[3];
        for (int i = 0; i < 3; ++i) u[i] = matrix(i, 0) * h.x() + matrix(i, 1) * h.y() + matrix(i, 2) * h.z();
        const T d = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        return kernel_value(kind, d, fit_nugget_radius) * sill;
    }
};

// A nested model as a plain value: the structures' covariances in order, then
// the nugget for lags shorter than 1e-10.
template <class T>
struct NestedCovariance {
    std::vector<StructureCovariance<T>> parts;
    T nugget;

    template <class H>
    T operator()(const Eigen::Matrix<H, 3, 1>& h) const {
        using cov_structure_detail::value_of;
        T c(0.0);
        for (const StructureCovariance<T>& part : parts) c += part(h);
        // The lag's length decides, not its derivatives (sqrt has none at 0).
        const double x = value_of(h.x()), y = value_of(h.y()), z = value_of(h.z());
        c += std::sqrt(x * x + y * y + z * z) < 1e-10 ? nugget : T(0.0);
        return c;
    }
};

// diag(1/r1, 1/r2, 1/r3) X Y Z, with Z, Y, X the rotations about z by -a1,
// about y by -a2 and about x by -a3. A range of 1e-30 or less scales its axis
// by 1 (with zero derivatives). With angles in degrees this is the matrix of
// Ellipsoid(r1, r2, r3, 90 - a1, -a2, a3).
template <class T>
Eigen::Matrix<T, 3, 3> rotation_scaling_matrix(T r1, T r2, T r3, const T& a1, const T& a2, const T& a3);

// h -> kernel(|M h|) * sill, M = rotation_scaling_matrix(r1, r2, r3, a1, a2, a3).
template <class T>
StructureCovariance<T> structure_covariance(const Covariance::Type& type, const T& sill, const T& r1, const T& r2,
                                            const T& r3, const T& a1, const T& a2, const T& a3);
template <class T>
generic_cov_function<T> create_cov(const Covariance::Type& type, const T& sill, const T& r1, const T& r2,
                                   const T& r3, const T& a1, const T& a2, const T& a3);

// The sum of the structures' covariances, then the nugget for lags shorter than 1e-10.
template <class T>
generic_cov_function<T> create_nested_cov(const std::vector<generic_cov_structure<T>>& structures, T nugget);

// The nested model of a block of 7 n + 1 values (n structures of the given type,
// then the nugget), with the sills and the nugget divided by their total so
// that they sum to 1: the model the variogram-map fit's residuals read from the
// block in place (NestedParameters), as a closure. A negative n throws
// std::invalid_argument.
template <class T>
generic_cov_function<T> nested_cov_from_parameters(Covariance::Type type, int n_structures, const T* block);

// The instances for one scalar type (the type as the variadic argument, commas
// and all): declared extern here, defined once in cov_structure.cpp.
#define QUORVANE_COV_STRUCTURE_INSTANCES(EXTERN, ...)                                                        \
    EXTERN template Eigen::Matrix<__VA_ARGS__, 3, 3> rotation_scaling_matrix(                                 \
        __VA_ARGS__, __VA_ARGS__, __VA_ARGS__, const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&);   \
    EXTERN template StructureCovariance<__VA_ARGS__> structure_covariance(                                    \
        const Covariance::Type&, const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&,                  \
        const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&);                      \
    EXTERN template generic_cov_function<__VA_ARGS__> create_cov(                                             \
        const Covariance::Type&, const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&,                  \
        const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&, const __VA_ARGS__&);                      \
    EXTERN template generic_cov_function<__VA_ARGS__> create_nested_cov(                                      \
        const std::vector<generic_cov_structure<__VA_ARGS__>>&, __VA_ARGS__);                                 \
    EXTERN template generic_cov_function<__VA_ARGS__> nested_cov_from_parameters(Covariance::Type, int,       \
                                                                                 const __VA_ARGS__*);

QUORVANE_COV_STRUCTURE_INSTANCES(extern, double)
QUORVANE_COV_STRUCTURE_INSTANCES(extern, ceres::Jet<double, 7>)

}  // namespace quorvane

/*
 * Builds anisotropic covariance structures and nested models for plain doubles and for the
 * solver's 7-derivative jets. A structure's matrix rotates a lag by three angles and divides each
 * rotated component by its range. create_cov, create_nested_cov and nested_cov_from_parameters
 * wrap one structure, a list of them with a nugget, or a decoded parameter block in a callable of
 * a lag.
 */
#include "fitting/cov_structure.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "fitting/nested_parameters.h"

namespace quorvane {

template <class T>
Eigen::Matrix<T, 3, 3> rotation_scaling_matrix(T r1, T r2, T r3, const T& a1, const T& a2, const T& a3) {
    using std::cos;
    using std::sin;
    // A vanishing or negative range is replaced by a constant 1: its axis is
    // left unscaled and carries no derivative.
    auto scale = [](T& r) {
        if (r <= 1e-30) r = T(1.0);
        return T(1.0) / r;
    };
    const T q1 = scale(r1), q2 = scale(r2), q3 = scale(r3);
    const T c1 = cos(a1), s1 = sin(a1), c2 = cos(a2), s2 = sin(a2), c3 = cos(a3), s3 = sin(a3);
    const T zero(0.0), one(1.0);
    Eigen::Matrix<T, 3, 3> z, y, x;
    z << c1, s1, zero, -s1, c1, zero, zero, zero, one;
    y << c2, zero, -s2, zero, one, zero, s2, zero, c2;
    x << one, zero, zero, zero, c3, s3, zero, -s3, c3;
    // m = x·y·z rotates about z by a1, then about y by a2, then about x by a3; scaling row i by
    // 1/ri then divides each rotated component by its range. With all angles 0 and ranges (10, 5,
    // 2), m is diag(0.1, 0.2, 0.5) and lag (10, 0, 0) maps to (1, 0, 0).
    Eigen::Matrix<T, 3, 3> m = x * y * z;
    m.row(0) *= q1;
    m.row(1) *= q2;
    m.row(2) *= q3;
    return m;
}

template <class T>
StructureCovariance<T> structure_covariance(const Covariance::Type& type, const T& sill, const T& r1, const T& r2,
                                            const T& r3, const T& a1, const T& a2, const T& a3) {
    return {kernel_kind(type), rotation_scaling_matrix(r1, r2, r3, a1, a2, a3), sill};
}

template <class T>
generic_cov_function<T> create_cov(const Covariance::Type& type, const T& sill, const T& r1, const T& r2,
                                   const T& r3, const T& a1, const T& a2, const T& a3) {
    return [cov = structure_covariance(type, sill, r1, r2, r3, a1, a2, a3)](const Eigen::Matrix<T, 3, 1>& h) {
        return cov(h);
    };
}

template <class T>
generic_cov_function<T> create_nested_cov(const std::vector<generic_cov_structure<T>>& structures, T nugget) {
    NestedCovariance<T> model{{}, std::move(nugget)};
    model.parts.reserve(structures.size());
    for (const generic_cov_structure<T>& s : structures)
        model.parts.push_back(structure_covariance(s.type, s.sill, s.r1, s.r2, s.r3, s.a1, s.a2, s.a3));
    return [model = std::move(model)](const Eigen::Matrix<T, 3, 1>& h) { return model(h); };
}

template <class T>
generic_cov_function<T> nested_cov_from_parameters(Covariance::Type type, int n_structures, const T* block) {
    if (n_structures < 0) throw std::invalid_argument("nested_cov_from_parameters: n_structures must not be negative");
    // The block is decoded once, when the function is made, not on each call.
    return [model = NestedParameters<const T>(block, n_structures).covariance(type)](
               const Eigen::Matrix<T, 3, 1>& h) { return model(h); };
}

// Explicit instantiations for double and for the jets the fits' autodiff cost functions use.
QUORVANE_COV_STRUCTURE_INSTANCES(, double)
QUORVANE_COV_STRUCTURE_INSTANCES(, ceres::Jet<double, 7>)

}  // namespace quorvane

/*
 * Implements the anisotropy ellipsoid: it builds the matrix from ranges and angles, keeps its
 * inverse, maps locations either way and reads ranges and angles back from any matrix. The angle
 * constructor composes scale * rx * ry * rz and stores the adjugate inverse beside it. info, the
 * axis accessors and extract_ellipsoid_info first pass the matrix through sort_matrix3d, which
 * orders rows by norm (largest range first) and orthogonalises and orients them, so all three work
 * on one canonical layout. Direction reuses the constructor with unit ranges to turn an azimuth
 * and a dip into a vector.
 */
#include "core/geometry/ellipsoid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

constexpr double pi = 3.14159265358979323846;

double radians(double degrees) { return degrees * pi / 180.0; }

// Inverse by the adjugate; a singular matrix gives non-finite entries.
Eigen::Matrix3d cofactor_inverse(const Eigen::Matrix3d& m) {
    Eigen::Matrix3d adj;
    adj(0, 0) = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    adj(0, 1) = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    adj(0, 2) = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    adj(1, 0) = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    adj(1, 1) = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    adj(1, 2) = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    adj(2, 0) = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    adj(2, 1) = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    adj(2, 2) = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    // The determinant is expanded along the first row, reusing the adjugate's first column.
    const double det = m(0, 0) * adj(0, 0) + m(0, 1) * adj(1, 0) + m(0, 2) * adj(2, 0);
    return adj * (1.0 / det);
}

// Ranges of zero or less are covered by this rule as well.
double axis_scale(double range) { return range > 1e-30 ? 1.0 / range : 1.0; }

// Whether a row should be negated to point into the positive half-space of
// `axes[0]`, ties (within 1e-8) broken by the next axes.
bool negate_row(const Eigen::Vector3d& row, const std::array<int, 3>& axes) {
    const Eigen::Vector3d n = row / row.norm();
    for (int a = 0; a < 3; ++a) {
        const Eigen::Vector3d e = Eigen::Vector3d::Unit(axes[a]);
        const double d_plus = (n - e).norm();
        const double d_minus = (n + e).norm();
        // The last axis always decides, so the loop returns here. For n = (0, -1, 0) with axes {0,
        // 1, 2}, x ties at sqrt(2) each way, and then y gives d_minus 0 against d_plus 2, so the
        // row is negated.
        if (a == 2 || std::abs(d_plus - d_minus) > 1e-8) return d_minus < d_plus;
    }
    return false;
}

}  // namespace

Ellipsoid::Ellipsoid() : matrix(Eigen::Matrix3d::Identity()), inv_matrix(Eigen::Matrix3d::Identity()) {}

Ellipsoid::Ellipsoid(double r1, double r2, double r3, double azimuth, double dip, double rake) {
    // The scale rule would turn a NaN range into an unscaled axis (a plausible
    // ellipsoid) and an infinite one into a singular map.
    const std::pair<const char*, double> numbers[] = {{"r1", r1},           {"r2", r2},   {"r3", r3},
                                                      {"azimuth", azimuth}, {"dip", dip}, {"rake", rake}};
    for (const auto& [name, value] : numbers)
        if (!std::isfinite(value)) throw std::invalid_argument(std::string("Ellipsoid: ") + name + " must be finite");
    // Subtract first so that azimuth 90 is exactly no rotation.
    const double a = radians(azimuth - 90.0);
    const double d = radians(dip);
    const double p = radians(-rake);
    Eigen::Matrix3d rz, ry, rx;
    rz << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
    ry << std::cos(d), 0, std::sin(d), 0, 1, 0, -std::sin(d), 0, std::cos(d);
    rx << 1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p);
    const Eigen::Vector3d scale(axis_scale(r1), axis_scale(r2), axis_scale(r3));
    // rz acts first, then ry and rx; the scale divides row i of the rotation by range i.
    matrix = scale.asDiagonal() * rx * ry * rz;
    // matrix and inv_matrix are set together only in the constructors; assigning either public
    // field later leaves the other unchanged.
    inv_matrix = cofactor_inverse(matrix);
}

Ellipsoid::Ellipsoid(const Eigen::Matrix3d& m) : matrix(m), inv_matrix(cofactor_inverse(m)) {}

Ellipsoid::Ellipsoid(const EllipsoidInfo& info)
    : Ellipsoid(info.r1, info.r2, info.r3, info.azimuth, info.dip, info.rake) {}

// With orthogonal rows the ranges come back largest first, so Ellipsoid(5, 20, 10, ...) reads back
// as r1 20, r2 10, r3 5.
EllipsoidInfo Ellipsoid::info() const { return extract_ellipsoid_info(sort_matrix3d(matrix, true)); }

namespace {

std::vector<Eigen::Vector3d> map_all(const Eigen::Matrix3d& M, const std::vector<Eigen::Vector3d>& locs,
                                     int n_threads) {
    return parallel_map(locs, n_threads, [&](const Eigen::Vector3d& x) -> Eigen::Vector3d { return M * x; });
}

// Row k of the sorted matrix has norm 1/r_k: dividing by its squared norm
// gives the unit direction times r_k.
Eigen::Vector3d sorted_axis(const Eigen::Matrix3d& matrix, int k) {
    const Eigen::Vector3d row = sort_matrix3d(matrix, true).row(k).transpose();
    // A row (0, 0.1, 0), for a range of 10, gives (0, 0.1, 0) / 0.01 = (0, 10, 0).
    return row / row.squaredNorm();
}

}  // namespace

std::vector<Eigen::Vector3d> Ellipsoid::forward(const std::vector<Eigen::Vector3d>& locs, int n_threads) const {
    return map_all(matrix, locs, n_threads);
}

std::vector<Eigen::Vector3d> Ellipsoid::backward(const std::vector<Eigen::Vector3d>& locs, int n_threads) const {
    return map_all(inv_matrix, locs, n_threads);
}

Eigen::Vector3d Ellipsoid::major_axis() const { return sorted_axis(matrix, 0); }
Eigen::Vector3d Ellipsoid::mid_axis() const { return sorted_axis(matrix, 1); }
Eigen::Vector3d Ellipsoid::minor_axis() const { return sorted_axis(matrix, 2); }

std::string Ellipsoid::to_string() const {
    const EllipsoidInfo i = info();
    return "{r1: " + std::to_string(i.r1) + ", r2: " + std::to_string(i.r2) + ", r3: " + std::to_string(i.r3) +
           ", azimuth: " + std::to_string(i.azimuth) + ", dip: " + std::to_string(i.dip) +
           ", rake: " + std::to_string(i.rake) + "} ";
}

std::ostream& operator<<(std::ostream& os, const Ellipsoid& ellipsoid) { return os << ellipsoid.to_string(); }

Eigen::Matrix3d orthogonolize_axes(Eigen::Matrix3d T, bool sort) {
    const Eigen::Vector3d r0 = T.row(0), r1 = T.row(1), r2 = T.row(2);
    const Eigen::Vector3d u0 = r0;
    // u1 drops its component along r0. u2 drops its components along u1 and r0, which are
    // orthogonal, so the two projections can be taken separately.
    const Eigen::Vector3d u1 = r1 - (r0.dot(r1) / r0.dot(r0)) * r0;
    const Eigen::Vector3d u2 = r2 - (r2.dot(u1) / u1.dot(u1)) * u1 - (r2.dot(r0) / r0.dot(r0)) * r0;
    std::array<Eigen::Vector3d, 3> rows{u0, u1, u2};
    if (sort) {
        // Row 0 is oriented by x, with ties broken by y then z; row 1 by y, then x and z; row 2 by
        // z, then x and y.
        const std::array<std::array<int, 3>, 3> axes{{{0, 1, 2}, {1, 0, 2}, {2, 0, 1}}};
        for (int i = 0; i < 3; ++i)
            if (negate_row(rows[i], axes[i])) rows[i] = -rows[i];
    }
    Eigen::Matrix3d result;
    for (int i = 0; i < 3; ++i) result.row(i) = rows[i];
    return result;
}

Eigen::Matrix3d sort_matrix3d(Eigen::Matrix3d T, bool orthogonalize) {
    std::array<double, 3> norms{T.row(0).norm(), T.row(1).norm(), T.row(2).norm()};
    std::array<int, 3> order{0, 1, 2};
    // Ascending norm means descending range; the stable sort keeps equal norms in their input
    // order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return norms[a] < norms[b]; });
    Eigen::Matrix3d sorted;
    for (int i = 0; i < 3; ++i) sorted.row(i) = T.row(order[i]);
    return orthogonalize ? orthogonolize_axes(sorted, true) : sorted;
}

EllipsoidInfo extract_ellipsoid_info(const Eigen::Matrix3d& T) {
    const Eigen::Matrix3d S = sort_matrix3d(T, true);
    double r[3];
    Eigen::Matrix3d R;
    for (int i = 0; i < 3; ++i) {
        const double n = S.row(i).norm();
        // A zero row takes range 1, matching axis_scale's rule for tiny ranges.
        r[i] = n > 0 ? 1.0 / n : 1.0;
        R.row(i) = S.row(i) * r[i];
    }
    double alpha, delta, rake;
    // Away from vertical, the first row gives dip and azimuth directly. Within about 1e-8 of
    // vertical, azimuth and rake cannot be separated, so rake is set to 0 and the azimuth is read
    // from the third row.
    if (std::abs(R(0, 2)) < 0.99999999) {
        delta = std::asin(-R(0, 2));
        alpha = std::atan2(R(0, 1), R(0, 0));
        rake = std::atan2(R(1, 2), R(2, 2)) * 180.0 / pi;
    } else {
        rake = 0;
        if (R(0, 2) < 0) {
            alpha = std::atan2(R(2, 1), R(2, 0));
            delta = pi / 2;
        } else {
            alpha = std::fmod(3 * pi - std::atan2(-R(2, 1), R(2, 0)), 2 * pi);
            delta = -pi / 2;
        }
    }
    EllipsoidInfo info;
    info.r1 = r[0];
    info.r2 = r[1];
    info.r3 = r[2];
    // This undoes the constructor's -90: alpha 0 (first axis along +x) gives 450 mod 360 = 90.
    // Since alpha lies in [-pi, pi], the value before fmod is between 270 and 630.
    info.azimuth = std::fmod(450.0 - alpha * 180.0 / pi, 360.0);
    info.dip = -(delta * 180.0 / pi);
    info.rake = rake;
    return info;
}

Eigen::Vector3d Direction(double azimuth, double dip) {
    // Row 0 of the rotation is the first axis. Azimuth 90 and dip 0 give (1, 0, 0), and azimuth 0
    // gives (0, 1, 0).
    return Ellipsoid(1, 1, 1, azimuth, dip, 0).matrix.row(0).transpose();
}

}  // namespace quorvane

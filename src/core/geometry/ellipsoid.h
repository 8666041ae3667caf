#pragma once

#include <Eigen/Core>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// Ranges (largest first when read back from a matrix) and angles in degrees.
struct EllipsoidInfo {
    double r1 = 1, r2 = 1, r3 = 1;
    double azimuth = 0, dip = 0, rake = 0;
};

// An anisotropy as a linear map: `matrix` takes world lags to an isotropic space
// in which the ellipsoid is the unit sphere; `inv_matrix` takes them back.
// Row i of `matrix` is axis i (a unit vector) divided by that axis's range.
class Ellipsoid {
public:
    Ellipsoid();
    // Azimuth from +y towards +x, dip above the x-y plane, rake about the first axis;
    // a range of at most 1e-30 leaves its axis unscaled. A number that is not
    // finite throws std::invalid_argument naming it.
    Ellipsoid(double r1, double r2, double r3, double azimuth, double dip, double rake);
    // Not checked: a blend whose weights cannot be normalised is NaN throughout
    // by design, and builds its ellipsoid here.
    explicit Ellipsoid(const Eigen::Matrix3d& m);
    explicit Ellipsoid(const EllipsoidInfo& info);

    Eigen::Vector3d forward(const Eigen::Vector3d& location) const { return matrix * location; }
    Eigen::Vector3d backward(const Eigen::Vector3d& location) const { return inv_matrix * location; }
    // Every location mapped, in parallel over check_n_threads(n_threads) threads.
    std::vector<Eigen::Vector3d> forward(const std::vector<Eigen::Vector3d>& locs, int n_threads) const;
    std::vector<Eigen::Vector3d> backward(const std::vector<Eigen::Vector3d>& locs, int n_threads) const;

    EllipsoidInfo info() const;
    std::string to_string() const;

    // Semi-axes from the largest range to the smallest: unit direction times range.
    Eigen::Vector3d major_axis() const;
    Eigen::Vector3d mid_axis() const;
    Eigen::Vector3d minor_axis() const;

    // 2 * n_points points on the surface (quasi-random sphere mapped back).
    std::vector<Eigen::Vector3d> surface(int n_points, int seed) const;
    // n_lags shells of surface points, each scaled by |z| of a standard normal z.
    std::vector<Eigen::Vector3d> volume(int n_points, int n_lags, int seed) const;
    // n_lags points along each of 2 * n_directions surface directions, with
    // the index of the direction of every point.
    std::pair<std::vector<Eigen::Vector3d>, std::vector<int>> directions(int n_directions, int n_lags,
                                                                         int seed) const;

    Eigen::Matrix3d matrix;
    Eigen::Matrix3d inv_matrix;
};

std::ostream& operator<<(std::ostream& os, const Ellipsoid& ellipsoid);

// Gram-Schmidt over the rows (no normalisation); with `sort`, each row is turned
// into the positive half-space of its own axis (x, y, z for rows 0, 1, 2).
Eigen::Matrix3d orthogonolize_axes(Eigen::Matrix3d T, bool sort);

// Rows ordered by increasing norm (stable), then optionally orthogonalised.
Eigen::Matrix3d sort_matrix3d(Eigen::Matrix3d T, bool orthogonalize);

EllipsoidInfo extract_ellipsoid_info(const Eigen::Matrix3d& T);

// Unit vector of an azimuth and a dip in degrees.
Eigen::Vector3d Direction(double azimuth, double dip);

}  // namespace quorvane

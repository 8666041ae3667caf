#pragma once

#include <Eigen/Core>
#include <random>
#include <vector>

#include "core/covariance/covariance.h"

namespace quorvane::testing {

// nugget + spherical + exponential, anisotropic: a typical model.
inline std::vector<Covariance> typical_model() {
    return {Covariance::nugget(0.1), Covariance::spherical(0.6, Ellipsoid(40, 20, 10, 30, 10, 0)),
            Covariance::exponential(0.3, Ellipsoid(80, 60, 20, 120, 0, 5))};
}

// Every kind of structure a covariance evaluation must handle: the typical
// model, a gaussian, a kernel of the caller's own and a sheared matrix.
inline std::vector<Covariance> every_kind_of_structure() {
    std::vector<Covariance> covs = typical_model();
    covs.push_back(Covariance::gaussian(0.2, Ellipsoid(30, 30, 30, 90, 0, 0)));
    Covariance custom = Covariance::spherical(0.5, Ellipsoid(25, 25, 25, 90, 0, 0));
    custom.kernel = [](double x) { return x < 2 ? 1 - x / 2 : 0.0; };
    covs.push_back(custom);
    Eigen::Matrix3d sheared;
    sheared << 0.02, -0.013, 0.004, 0.011, 0.031, -0.007, -0.003, 0.009, 0.05;
    covs.push_back(Covariance::spherical(0.3, Ellipsoid(sheared)));
    return covs;
}

// n locations drawn uniformly in a box of scale x scale x scale / 4 (flatter
// in z, as drillhole data are).
inline std::vector<Eigen::Vector3d> random_locations(int n, unsigned seed, double scale = 100.0) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, scale);
    std::vector<Eigen::Vector3d> locs(n);
    for (auto& x : locs) x = Eigen::Vector3d(u(engine), u(engine), u(engine) / 4);
    return locs;
}

}  // namespace quorvane::testing

/*
 * Builds covariance structures with checked sills, converts type names both ways, prints models,
 * and wraps a model, with tabulated kernels if asked, into a closure over a CovarianceEvaluator.
 */
#include "core/covariance/covariance.h"

#include <cmath>
#include <stdexcept>

#include "core/covariance/cov_evaluator.h"

namespace quorvane {

namespace {

Covariance make_structure(Covariance::Type type, double sill, const Ellipsoid& ellipsoid) {
    // Only the sill is checked; the ellipsoid is stored as given.
    if (!std::isfinite(sill)) throw std::invalid_argument("Covariance: sill must be finite");
    Covariance cov;
    cov.type = type;
    cov.sill = sill;
    cov.ellipsoid = ellipsoid;
    // The kernel follows the type, so code that reads either one sees the same kind.
    cov.kernel = create_kernel(type);
    return cov;
}

}  // namespace

Covariance Covariance::spherical(double sill, const Ellipsoid& ellipsoid) {
    return make_structure(Type::spherical, sill, ellipsoid);
}

Covariance Covariance::gaussian(double sill, const Ellipsoid& ellipsoid) {
    return make_structure(Type::gaussian, sill, ellipsoid);
}

Covariance Covariance::exponential(double sill, const Ellipsoid& ellipsoid) {
    return make_structure(Type::exponential, sill, ellipsoid);
}

Covariance Covariance::nugget(double sill) {
    return make_structure(Type::nugget, sill, Ellipsoid(1, 1, 1, 0, 0, 0));
}

double Covariance::operator()(const Eigen::Vector3d& h) const { return sill * kernel((ellipsoid.matrix * h).norm()); }

Kernel create_kernel(Covariance::Type type) { return Kernel(type); }

Covariance::Type parse_covariance_type(const std::string& name) {
    if (name == "spherical") return Covariance::Type::spherical;
    if (name == "gaussian") return Covariance::Type::gaussian;
    if (name == "exponential") return Covariance::Type::exponential;
    if (name == "idw") return Covariance::Type::idw;
    return Covariance::Type::nugget;
}

std::string covariance_type_name(Covariance::Type type) {
    switch (type) {
        case Covariance::Type::spherical: return "spherical";
        case Covariance::Type::gaussian: return "gaussian";
        case Covariance::Type::exponential: return "exponential";
        case Covariance::Type::idw: return "idw";
        default: return "nugget";
    }
}

SpatialFunction create_cov_computer(const std::vector<Covariance>& covs, int resolution) {
    // The structures are copied, so replacing their kernels leaves the caller's model unchanged.
    std::vector<Covariance> structures = covs;
    if (resolution >= 0) {
        // Resolution 0 reaches get_kernel with n = 0, which builds no table, so every lag takes
        // get_kernel's fallback branch.
        for (Covariance& cov : structures) cov.kernel = get_kernel(cov, resolution);
    }
    // The evaluator is built once here and moved into the closure, so each call only evaluates.
    return [evaluator = CovarianceEvaluator(structures)](const Eigen::Vector3d& h) { return evaluator(h); };
}

std::ostream& operator<<(std::ostream& os, const Covariance& cov) {
    return os << "{" << "sill:" << cov.sill << "," << "anisotropy:" << cov.ellipsoid.to_string() << ","
              << "type:" << covariance_type_name(cov.type) << "}";
}

std::ostream& operator<<(std::ostream& os, const std::vector<Covariance>& covs) {
    os << "[";
    // A comma follows every element, so two structures print as [{...},{...},] and an empty model
    // prints as [].
    for (const Covariance& cov : covs) os << cov << ",";
    return os << "]";
}

}  // namespace quorvane

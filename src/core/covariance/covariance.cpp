#include "core/covariance/covariance.h"

#include <cmath>

namespace quorvane {

namespace {

Covariance make_structure(Covariance::Type type, double sill, const Ellipsoid& ellipsoid) {
    Covariance cov;
    cov.type = type;
    cov.sill = sill;
    cov.ellipsoid = ellipsoid;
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

Kernel create_kernel(Covariance::Type type) {
    switch (type) {
        case Covariance::Type::spherical: return spherical_kernel;
        case Covariance::Type::gaussian: return gaussian_kernel;
        case Covariance::Type::exponential: return exponential_kernel;
        case Covariance::Type::idw: return idw_kernel;
        default: return nugget_kernel;
    }
}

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

std::optional<Covariance::Type> library_kernel_type(const Kernel& kernel) {
    using Fn = double (*)(double);
    const Fn* fn = kernel.target<Fn>();
    if (fn == nullptr) return std::nullopt;
    if (*fn == spherical_kernel) return Covariance::Type::spherical;
    if (*fn == gaussian_kernel) return Covariance::Type::gaussian;
    if (*fn == exponential_kernel) return Covariance::Type::exponential;
    if (*fn == nugget_kernel) return Covariance::Type::nugget;
    if (*fn == idw_kernel) return Covariance::Type::idw;
    return std::nullopt;
}

namespace {

// The library's kernels are recognised by address and evaluated by a switch,
// which the compiler inlines; any other kernel goes through its std::function.
struct Structure {
    Eigen::Matrix3d matrix;
    double sill;
    std::optional<Covariance::Type> known;
    Kernel kernel;

    double kernel_at(double x) const {
        if (!known) return kernel(x);
        switch (*known) {
            case Covariance::Type::spherical: return spherical_kernel(x);
            case Covariance::Type::gaussian: return gaussian_kernel(x);
            case Covariance::Type::exponential: return exponential_kernel(x);
            case Covariance::Type::nugget: return nugget_kernel(x);
            case Covariance::Type::idw: return idw_kernel(x);
        }
        return kernel(x);
    }
};

}  // namespace

SpatialFunction create_cov_computer(const std::vector<Covariance>& covs, int resolution) {
    std::vector<Structure> structures;
    structures.reserve(covs.size());
    for (const Covariance& cov : covs) {
        Kernel kernel = resolution < 0 ? cov.kernel : get_kernel(cov, resolution);
        const std::optional<Covariance::Type> known = library_kernel_type(kernel);
        structures.push_back({cov.ellipsoid.matrix, cov.sill, known, std::move(kernel)});
    }
    return [structures = std::move(structures)](const Eigen::Vector3d& h) {
        double c = 0;
        for (const Structure& s : structures) c += s.kernel_at((s.matrix * h).norm()) * s.sill;
        return c;
    };
}

std::ostream& operator<<(std::ostream& os, const Covariance& cov) {
    return os << "{" << "sill:" << cov.sill << "," << "anisotropy:" << cov.ellipsoid.to_string() << ","
              << "type:" << covariance_type_name(cov.type) << "}";
}

std::ostream& operator<<(std::ostream& os, const std::vector<Covariance>& covs) {
    os << "[";
    for (const Covariance& cov : covs) os << cov << ",";
    return os << "]";
}

}  // namespace quorvane

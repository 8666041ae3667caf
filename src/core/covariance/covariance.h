#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/geometry/ellipsoid.h"
#include "core/covariance/spatial_function.h"

namespace quorvane {

// A correlation function of the scaled distance x = |ellipsoid.matrix * h| (x >= 0).
using Kernel = std::function<double(double)>;

// Inline so that the covariance computer, which recognises them, can evaluate
// them without an indirect call (it is called once per pair of points).
inline double spherical_kernel(double x) { return x > 1 ? 0.0 : 1 - 1.5 * x + 0.5 * x * x * x; }
inline double gaussian_kernel(double x) { return std::exp(-3 * x * x); }
inline double exponential_kernel(double x) { return std::exp(-3 * x); }
inline double nugget_kernel(double x) { return x < 1e-8 ? 1.0 : 0.0; }
inline double idw_kernel(double x) { return x < 1e-6 ? 1000000.0 : 1 / (x * x); }

// One structure of a covariance model: sill * kernel(|ellipsoid.matrix * h|).
struct Covariance {
    // The numeric values are stored and compared by other code: never renumber.
    enum class Type : std::int32_t { spherical = 1, gaussian = 2, exponential = 3, nugget = 4, idw = 5 };

    Type type = Type::nugget;
    double sill = 0;
    Ellipsoid ellipsoid;
    Kernel kernel;

    static Covariance spherical(double sill, const Ellipsoid& ellipsoid);
    static Covariance gaussian(double sill, const Ellipsoid& ellipsoid);
    static Covariance exponential(double sill, const Ellipsoid& ellipsoid);
    // Unit ranges, so the scaled distance is |h|.
    static Covariance nugget(double sill);

    double operator()(const Eigen::Vector3d& h) const;
};

// Types 1, 2, 3, 5 give their kernel; anything else (4 included) the nugget kernel.
Kernel create_kernel(Covariance::Type type);
// The type whose library kernel `kernel` wraps as a plain function, if it wraps one.
std::optional<Covariance::Type> library_kernel_type(const Kernel& kernel);
// Exact, case-sensitive; unknown names (and "") are the nugget.
Covariance::Type parse_covariance_type(const std::string& name);
// Unknown values are named "nugget".
std::string covariance_type_name(Covariance::Type type);

// C(h) = sum of sill_i * kernel_i(|matrix_i * h|); 0 for an empty model. With a
// negative resolution each structure's own kernel is used, otherwise
// get_kernel(structure, resolution). The closure owns copies of everything.
SpatialFunction create_cov_computer(const std::vector<Covariance>& covs, int resolution);

// Step-function table of cov.kernel with entry i = kernel(i / n) for the
// spherical, gaussian and exponential types (closed form outside [0, 1));
// a plain copy of the kernel for the other types. Tables are built once per
// (type, n), never change afterwards and are read without locking.
Kernel get_kernel(const Covariance& cov, int n);

std::ostream& operator<<(std::ostream& os, const Covariance& cov);
std::ostream& operator<<(std::ostream& os, const std::vector<Covariance>& covs);

}  // namespace quorvane

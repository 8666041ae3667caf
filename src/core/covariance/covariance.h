#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/covariance/kernels.h"
#include "core/covariance/spatial_function.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane {

// A correlation function of the scaled distance x = |ellipsoid.matrix * h|
// (x >= 0): a kernel of the family, known by its kind, or a function of the
// caller's own (such as a tabulated kernel). Evaluation loops read the kind
// once and evaluate the family's template inline instead of calling through a
// function object per pair of points.
class Kernel {
public:
    // The nugget kernel.
    Kernel() = default;
    // The family's kernel of this kind (kinds outside the family are the nugget).
    explicit Kernel(CovarianceType kind) : kind_(kernel_kind(kind)) {}
    // A function of the caller's own; it has no kind.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Kernel> &&
                                                std::is_invocable_r_v<double, const std::decay_t<F>&, double>>>
    Kernel(F function) : kind_(std::nullopt), function_(std::move(function)) {}

    double operator()(double x) const { return kind_ ? kernel_value(*kind_, x) : function_(x); }
    // The family kernel's kind; nothing for a function of the caller's own.
    std::optional<CovarianceType> kind() const { return kind_; }

private:
    std::optional<CovarianceType> kind_ = CovarianceType::nugget;
    std::function<double(double)> function_;
};

// One structure of a covariance model: sill * kernel(|ellipsoid.matrix * h|).
struct Covariance {
    using Type = CovarianceType;

    Type type = Type::nugget;
    double sill = 0;
    Ellipsoid ellipsoid;
    Kernel kernel;

    // A sill that is not finite throws std::invalid_argument.
    static Covariance spherical(double sill, const Ellipsoid& ellipsoid);
    static Covariance gaussian(double sill, const Ellipsoid& ellipsoid);
    static Covariance exponential(double sill, const Ellipsoid& ellipsoid);
    // Unit ranges, so the scaled distance is |h|.
    static Covariance nugget(double sill);

    double operator()(const Eigen::Vector3d& h) const;
};

// Types 1, 2, 3, 5 give their kernel; anything else (4 included) the nugget kernel.
Kernel create_kernel(Covariance::Type type);
// Exact, case-sensitive; unknown names (and "") are the nugget.
Covariance::Type parse_covariance_type(const std::string& name);
// Unknown values are named "nugget".
std::string covariance_type_name(Covariance::Type type);

// C(h) = sum of sill_i * kernel_i(|matrix_i * h|); 0 for an empty model. With a
// negative resolution each structure's own kernel is used, otherwise
// get_kernel(structure, resolution). The closure owns copies of everything.
SpatialFunction create_cov_computer(const std::vector<Covariance>& covs, int resolution);

// Step-function table of cov.kernel with entry i = kernel(i / n) when it is the
// spherical, gaussian or exponential kernel (the kernel itself outside [0, 1));
// a plain copy of any other kernel. Tables are built once per (kind, n), never
// change afterwards and are read without locking.
Kernel get_kernel(const Covariance& cov, int n);

std::ostream& operator<<(std::ostream& os, const Covariance& cov);
std::ostream& operator<<(std::ostream& os, const std::vector<Covariance>& covs);

}  // namespace quorvane

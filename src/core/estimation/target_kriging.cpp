#include "core/estimation/target_kriging.h"

#include <cmath>

#include "core/estimation/detail/kriging_system.h"

namespace quorvane {

struct TargetKriging::Space {
    explicit Space(KrigingSolverOptions options) : system(options) {}

    detail::KrigingSystem system;
    detail::PointArrays points;
    std::vector<double> values;
    detail::PointArrays lags;
    std::vector<double> images;

    Eigen::Map<const Eigen::VectorXd> z() const {
        return {values.data(), static_cast<Eigen::Index>(values.size())};
    }
    auto weights() const { return system.solution().head(static_cast<Eigen::Index>(values.size())); }
};

TargetKriging::TargetKriging(bool ordinary, KrigingSolverOptions options)
    : space_(std::make_unique<Space>(options)), ordinary_(ordinary) {}

TargetKriging::TargetKriging(TargetKriging&&) noexcept = default;
TargetKriging::~TargetKriging() = default;

void TargetKriging::gather(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& values,
                           const std::vector<std::size_t>& indices) {
    Space& s = *space_;
    const std::size_t n = indices.size();
    s.points.resize(n);
    s.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.points.set(i, data_locs[indices[i]]);
        s.values[i] = values[indices[i]];
    }
}

void TargetKriging::solve(const Eigen::Vector3d& target, const CovarianceEvaluator& cov, double c0) {
    Space& s = *space_;
    if (ordinary_)
        detail::set_up_kriging_system<true>(s.system, s.points, target, cov, c0, s.lags, s.images);
    else
        detail::set_up_kriging_system<false>(s.system, s.points, target, cov, c0, s.lags, s.images);
    report_.add(s.system.solve());
}

double TargetKriging::estimate() const { return space_->weights().dot(space_->z()); }

double TargetKriging::estimate(double mean) const {
    const auto weights = space_->weights();
    const double mean_term = (1.0 - weights.sum()) * mean;
    // Of two NaN operands the processor returns the first, and which one comes
    // first is the compiler's choice: a NaN mean term is the estimate, so that
    // the bits of a NaN estimate do not depend on how the sum was compiled.
    if (std::isnan(mean_term)) return mean_term;
    return weights.dot(space_->z()) + mean_term;
}

double TargetKriging::variance(double c0) const {
    const detail::KrigingSystem& system = space_->system;
    return c0 - system.solution().dot(system.rhs());
}

}  // namespace quorvane

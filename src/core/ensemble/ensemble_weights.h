#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <vector>

namespace quorvane {

// The blend's options: std::invalid_argument for a power_a or max_weight that
// is not finite (a NaN max_weight would silently drop every model on its
// location from the blend).
void check_blend_options(double power_a, double max_weight);

// The weights of one local model in a blend at one location.
struct EnsembleWeight {
    double distance = 0;   // d_i
    double coincident = 0; // c_i
};

// The inverse-distance weights of local models at one location, scaled by the
// largest of them so that the tests against 1e-10 do not depend on the unit of
// the coordinates: distance weights (E_min / E)^power_a for every model with
// E > 1e-20, coincident weights max_weight for E <= 1e-20, nothing for a model
// whose E is not a number (NaN or infinite error). Returns the number of models
// that take part.
std::size_t ensemble_weights(const Eigen::Vector3d& x, const std::vector<Eigen::Vector3d>& centers,
                             const std::vector<double>& errors, const std::vector<std::size_t>& models,
                             double power_a, double max_weight, std::vector<EnsembleWeight>& weights);

}  // namespace quorvane

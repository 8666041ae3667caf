/*
 * Checks the blend options and weighs the models near a target by E, the distance to a model's
 * centre times its error. Models with E above 1e-20 get f(E_min / E), models on the target get
 * max_weight as a coincident weight, and models with a non-finite E get neither.
 */
#include "core/ensemble/ensemble_weights.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/estimation/power_function.h"

namespace quorvane {

void check_blend_options(double power_a, double max_weight) {
    if (!std::isfinite(power_a)) throw std::invalid_argument("power_a must be finite");
    if (!std::isfinite(max_weight)) throw std::invalid_argument("max_weight must be finite");
}

std::size_t ensemble_weights(const Eigen::Vector3d& x, const std::vector<Eigen::Vector3d>& centers,
                             const std::vector<double>& errors, const std::vector<std::size_t>& models,
                             double power_a, double max_weight, std::vector<EnsembleWeight>& weights) {
    const PowerFunction f(power_a);
    weights.assign(models.size(), EnsembleWeight{});
    // The stretched distances pass through the distance weights' places: no
    // list of them is made per location.
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < models.size(); ++k) {
        const std::size_t i = models[k];
        const double e = (x - centers[i]).norm() * errors[i];
        weights[k].distance = e;
        // Only finite off-target values of E count toward the minimum; when there are none,
        // nearest stays infinite but is never read.
        if (e > 1e-20 && e < nearest) nearest = e;
    }
    std::size_t taking_part = 0;
    for (std::size_t k = 0; k < models.size(); ++k) {
        const double e = weights[k].distance;
        weights[k].distance = 0;
        // A NaN or infinite E leaves both weights at 0 and is not counted. With E values 2 and 4,
        // nearest is 2 and f receives 1 and 0.5.
        if (!std::isfinite(e)) continue;
        ++taking_part;
        // (1/E) / (1/E_min) = E_min / E: the largest distance weight becomes 1.
        if (e > 1e-20) weights[k].distance = f(nearest / e);
        else weights[k].coincident = max_weight;
    }
    return taking_part;
}

}  // namespace quorvane

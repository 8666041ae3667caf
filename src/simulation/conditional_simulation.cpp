#include "simulation/conditional_simulation.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "core/geometry/finite_locations.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

std::vector<double> simulate_conditionally(const SpatialFunction& simulator, const Estimator& estimator,
                             const std::vector<Eigen::Vector3d>& target_locs, const Neighborhood& neighborhood,
                             const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                             int n_threads) {
    if (data.size() != data_locs.size())
        throw std::invalid_argument("simulate: " + std::to_string(data.size()) + " data values for " +
                                    std::to_string(data_locs.size()) + " data locations");
    check_finite_locations(data_locs, "data_locs");
    // Checked here, not left to the estimator: the residual of an infinite
    // datum is infinite whatever the realisation, and an estimator made
    // outside the library may check nothing.
    check_no_infinite_values(data, "data");
    if (!estimator) throw std::bad_function_call();
    const int T = check_n_threads(n_threads);
    const std::vector<double> at_data = evaluate(simulator, data_locs, T);
    std::vector<double> residuals(data.size());
    parallel_for(static_cast<std::int64_t>(data.size()), T,
                 [&](std::int64_t i) { residuals[i] = data[i] - at_data[i]; });
    const std::vector<double> kriged = estimator(target_locs, neighborhood, data_locs, residuals, T);
    if (kriged.size() != target_locs.size())
        throw std::runtime_error("simulate: the estimator returned " + std::to_string(kriged.size()) +
                                 " values for " + std::to_string(target_locs.size()) + " targets");
    std::vector<double> result = evaluate(simulator, target_locs, T);
    // A target that is not finite gets NaN, whatever the simulator and the
    // estimator make of it.
    parallel_for(static_cast<std::int64_t>(result.size()), T, [&](std::int64_t i) {
        result[i] = target_locs[i].allFinite() ? result[i] + kriged[i] : std::numeric_limits<double>::quiet_NaN();
    });
    return result;
}

}  // namespace quorvane

/*
 * Checks the shape of a set of local covariance models before ensemble work, the ensemble check
 * adding a non-empty set and finite centres to the length check.
 */
#include "core/ensemble/local_covariances.h"

#include <stdexcept>
#include <string>

#include "core/geometry/finite_locations.h"

namespace quorvane {

void check_local_covariances(const LocalCovariances& local_covs) {
    const std::size_t n = local_covs.centers.size();
    if (local_covs.covariances.size() != n || local_covs.errors.size() != n)
        throw std::invalid_argument("local_covs has " + std::to_string(n) + " centers, " +
                                    std::to_string(local_covs.covariances.size()) + " covariance models and " +
                                    std::to_string(local_covs.errors.size()) + " errors: one of each per center");
}

void check_ensemble_models(const LocalCovariances& local_covs) {
    check_local_covariances(local_covs);
    // Emptiness is rejected before the centres are checked, so an empty set fails with this
    // message.
    if (local_covs.centers.empty()) throw std::invalid_argument("local_covs holds no local model");
    check_finite_locations(local_covs.centers, "local_covs.centers");
}

}  // namespace quorvane

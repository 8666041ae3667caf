#pragma once

#include <Eigen/Core>
#include <vector>

#include "core/covariance/covariance.h"

namespace quorvane {

// Local covariance models: one centre, one model and one fit error (lower is
// better) per local model, in the same order in the three lists.
struct LocalCovariances {
    std::vector<Eigen::Vector3d> centers;
    std::vector<std::vector<Covariance>> covariances;
    std::vector<double> errors;
};

// The ensemble operations read one model and one error per centre:
// std::invalid_argument when the three lists differ in length.
void check_local_covariances(const LocalCovariances& local_covs);

// What the ensemble operations blend: at least one local model, one model and
// one error per centre, and centres that are finite (a NaN centre would blend
// its model nowhere, or everywhere). std::invalid_argument naming the first
// fault, before any work.
void check_ensemble_models(const LocalCovariances& local_covs);

}  // namespace quorvane

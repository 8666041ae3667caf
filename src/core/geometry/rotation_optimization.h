#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

#include "core/geometry/bounding_box.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane {

// Random search for the rotation under which the axis-aligned box of the
// extreme points of `locations` is tightest (score: sum of log(1 + side)).
// Trial 0 is the unrotated orientation. Returns the best rotation (unit radii)
// and the box of the extreme points rotated by it. The result depends on the
// resolved thread count: every thread keeps its own engine and best trial.
std::tuple<Ellipsoid, BoundingBox> optimize_rotation(const std::vector<Eigen::Vector3d>& locations,
                                                     int sample_size, int n_iterations, int n_threads, int seed,
                                                     bool use_fixed_samples, int n_rays);

}  // namespace quorvane

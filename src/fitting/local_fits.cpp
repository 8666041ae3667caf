#include "fitting/local_fits.h"

#include <iostream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "core/estimation/folds.h"
#include "core/geometry/bounding_box.h"
#include "core/geometry/extreme_points.h"
#include "core/geometry/finite_locations.h"
#include "core/random/random.h"
#include "fitting/covariance_error.h"
#include "fitting/covariance_search.h"

namespace quorvane {

double data_extent(const std::vector<Eigen::Vector3d>& data_locs, int n_rays, std::int64_t seed, int n_threads) {
    const std::vector<Eigen::Vector3d> extremes = extreme_points(data_locs, n_rays, seed, n_threads);
    if (extremes.empty()) return 0.0;
    return BoundingBox(extremes).length.norm();
}

std::tuple<Ellipsoid, double> optimize_ellipsoid(const std::vector<Eigen::Vector3d>& data_locs,
                                                 const std::vector<double>& data, const Kernel& cov_kernel,
                                                 double min_range, double max_range,
                                                 const ellipsoid_optimization_parameters& p) {
    // Checked before the extent, which a location that is not finite would
    // stretch without end, and which is 0 for locations that coincide.
    check_fit_data(data_locs, data);
    check_search_ranges(min_range, max_range);
    const double d = data_extent(data_locs, p.n_rays, p.seed, p.n_threads);
    return optimize_ellipsoid_using_idw(data_locs, data, cov_kernel, min_range * d, max_range * d, p.power_a, d,
                                        p.max_nei_size, p.min_partition_size, p.max_partitions_size, p.n_partitions,
                                        p.regularization_const, p.n_centers, p.n_rays, p.n_scales, p.n_iterations,
                                        p.n_iterations_without_upgrade, p.tol, p.seed, p.n_threads, p.debug);
}

LocalFolds cut_local_folds(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                           int n_centers, double center_max_size, int center_size, int seed, int n_threads,
                           bool debug) {
    // A NaN would drop out of the extent, an infinity stretch it without end;
    // without extent the folds have no radius.
    check_fit_data(data_locs, data);
    // The draw reaches the 64-bit seed unchanged: read as a negative int it
    // would collapse the quasi-random directions onto one axis.
    std::mt19937 engine = make_engine(seed);
    const double extent = data_extent(data_locs, 300, engine(), n_threads);
    const double radius = center_max_size * (extent / n_centers);
    if (debug) {
        std::cout << "data length: " << extent << "\n";
        std::cerr << "data_length: " << extent << "\n";
        std::cout << "Max radius: " << radius << "\n";
        std::cerr << "Max radius: " << radius << "\n";
    }
    return {radius, create_folds(data_locs, data, radius, center_size, n_centers, seed)};
}

void write_processing_center(const Eigen::Vector3d& center) {
    std::cout << "Processing center: " << center << "...\n";
    std::cerr << "Processing center: " << center << "...\n";
}

Eigen::Vector3d fold_center(const std::vector<Eigen::Vector3d>& locs) {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& x : locs) sum += x;
    return sum / static_cast<double>(locs.size());
}

LocalCovariances optimize_local_ellipsoids(const std::vector<Eigen::Vector3d>& data_locs,
                                           const std::vector<double>& data, const Kernel& cov_kernel,
                                           double min_range, double max_range, int n_centers,
                                           double center_max_size, int center_size,
                                           const ellipsoid_optimization_parameters& p) {
    check_search_ranges(min_range, max_range);
    const std::vector<Fold> folds =
        cut_local_folds(data_locs, data, n_centers, center_max_size, center_size, p.seed, p.n_threads, p.debug).folds;
    LocalCovariances result;
    for (std::size_t k = 0; k < folds.size(); ++k) {
        const auto& [locs, values] = folds[k];
        const Eigen::Vector3d center = fold_center(locs);
        result.centers.push_back(center);
        if (p.debug) write_processing_center(center);
        // A fold whose locations coincide has no extent to take ranges from and
        // no estimate to score a model by: like a fold whose model could not be
        // measured, it gets the error +inf (the ensembles leave it out) and the
        // identity ellipsoid, and the other folds are fitted.
        const auto [ellipsoid, error] =
            all_locations_coincide(locs)
                ? std::tuple<Ellipsoid, double>{Ellipsoid(), std::numeric_limits<double>::infinity()}
                : optimize_ellipsoid(locs, values, cov_kernel, min_range, max_range, p);
        if (p.debug) {
            std::cout << "optimized fold " << k + 1 << " of " << folds.size() << std::endl;
            std::cout << "Ellipsoid: " << ellipsoid.to_string() << " error: " << error << std::endl;
            std::cerr << "Ellipsoid: " << ellipsoid.to_string() << " error: " << error << std::endl;
        }
        result.covariances.push_back({unit_structure(ellipsoid, cov_kernel)});
        result.errors.push_back(error);
    }
    return result;
}

}  // namespace quorvane

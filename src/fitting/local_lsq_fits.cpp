#include "fitting/local_lsq_fits.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "core/estimation/folds.h"
#include "fitting/covariance_error.h"
#include "fitting/covariance_search.h"
#include "fitting/kfold_fit.h"

namespace quorvane {

namespace {

// fit_ellipsoid_using_kfold over sub-folds of one fold, its regularisation
// weighed by their number and the partition count. create_folds gives at least
// one sub-fold, and the caller has checked the partition sizes and the range.
std::tuple<Ellipsoid, LeastSquaresReport> fit_fold(const std::vector<Eigen::Vector3d>& locs,
                                                   const std::vector<double>& values, const Covariance::Type& cov_type,
                                                   double radius, int n_local_centers, int local_center_size,
                                                   double max_local_range, const ellipsoid_lbfgs_parameters& params) {
    const std::vector<Fold> local = create_folds(locs, values, radius, local_center_size, n_local_centers, params.seed);
    ellipsoid_lbfgs_parameters options = params;
    options.regularization_const =
        static_cast<double>(local.size()) * (params.n_partitions * params.regularization_const);
    return fit_ellipsoid_using_kfold(local, cov_type, max_local_range, max_local_range, max_local_range, options);
}

}  // namespace

LocalCovariances optimize_local_ellipsoids_using_lbfgs(const std::vector<Eigen::Vector3d>& data_locs,
                                                       const std::vector<double>& data,
                                                       const Covariance::Type& cov_type, int n_centers,
                                                       int n_local_centers, double center_max_size, int center_size,
                                                       int local_center_size, double max_local_range,
                                                       const ellipsoid_lbfgs_parameters& params) {
    // What each fold's fit would refuse, refused by the caller's names before any work.
    if (!std::isfinite(max_local_range) || max_local_range <= 0)
        throw std::invalid_argument("max_local_range must be positive");
    check_partition_sizes(params.min_partition_size, params.max_partition_size);
    const auto [radius, folds] = cut_local_folds(data_locs, data, n_centers, center_max_size, center_size, params.seed,
                                                 params.n_threads, params.debug);
    const Kernel kernel = create_kernel(cov_type);
    LocalCovariances result;
    double total = 0;
    for (std::size_t k = 0; k < folds.size(); ++k) {
        const auto& [locs, values] = folds[k];
        const Eigen::Vector3d center = fold_center(locs);
        result.centers.push_back(center);
        if (params.debug) write_processing_center(center);
        // A fold whose locations coincide gives the fit no pair to predict by
        // (every residual would be 0, its start taken for a fit): it cannot be
        // fitted, and is left out as an unusable fit is.
        const auto [ellipsoid, report] =
            all_locations_coincide(locs)
                ? std::tuple<Ellipsoid, LeastSquaresReport>{Ellipsoid(),
                                                            unsolved_report("the locations of the fold coincide")}
                : fit_fold(locs, values, cov_type, radius, n_local_centers, local_center_size, max_local_range,
                           params);
        result.covariances.push_back({unit_structure(ellipsoid, kernel)});
        double error = std::numeric_limits<double>::infinity();
        if (report.usable)
            error = compute_covariance_error_idw(result.covariances.back(), folds, radius, local_center_size, 3.0,
                                                 params.min_partition_size, params.max_partition_size,
                                                 params.n_partitions, params.regularization_const, params.n_threads,
                                                 params.seed);
        if (params.debug) {
            std::cout << "optimized fold " << k + 1 << " of " << folds.size() << std::endl;
            std::cout << "Ellipsoid: " << ellipsoid.to_string() << std::endl;
            std::cerr << "Ellipsoid: " << ellipsoid.to_string() << std::endl;
            std::cout << "lbfgs error: " << report.final_cost << std::endl;
            std::cout << "xval error: " << error << std::endl;
        }
        result.errors.push_back(error + 1e-4);
        // Unusable fits take no part in the normalisation.
        if (std::isfinite(error)) total += error + 1e-4;
    }
    for (double& e : result.errors) e /= total;
    if (params.debug)
        for (std::size_t i = 0; i < result.errors.size(); ++i) {
            std::cout << "center " << i << " error: " << result.errors[i] << std::endl;
            std::cerr << "center " << i << " error: " << result.errors[i] << std::endl;
        }
    return result;
}

}  // namespace quorvane

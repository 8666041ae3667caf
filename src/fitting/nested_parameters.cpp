/*
 * Turns a parameter block laid out as NestedParameters describes into bounds for the solver and,
 * after the fit, into Covariance models. nested_bounds walks each structure's offset through
 * structure_bounds and appends the nugget's bound last, in the block's own order.
 * fitted_covariances rescales the fitted shares to total_sill and gets each structure's ellipsoid
 * from fitted_ellipsoid.
 */
#include "fitting/nested_parameters.h"

namespace quorvane {

std::vector<Bound> structure_bounds(std::int64_t first, double sill_lower, double sill_upper,
                                    const Eigen::Vector3d& range_lower, const Eigen::Vector3d& range_upper) {
    using Structure = StructureParameters<const double>;
    // The callers have checked that the block's size is an int.
    const int at = static_cast<int>(first);
    // Four bounds per structure: index at for the sill, then at + 1 to at + 3 for the ranges; a
    // structure starting at 7 gives indices 7, 8, 9 and 10, and its angle slots get no entry.
    std::vector<Bound> bounds = {{at + Structure::sill_index, sill_lower, sill_upper}};
    for (int axis = 0; axis < 3; ++axis)
        bounds.push_back({at + Structure::range_index(axis), range_lower[axis], range_upper[axis]});
    return bounds;
}

std::vector<Bound> nested_bounds(const NestedParameters<const double>& parameters, double sill_lower,
                                 double sill_upper, const Eigen::Vector3d& range_lower,
                                 const Eigen::Vector3d& range_upper) {
    std::vector<Bound> bounds;
    for (std::int64_t s = 0; s < parameters.n_structures(); ++s) {
        const std::vector<Bound> structure =
            structure_bounds(parameters.first_index(s), sill_lower, sill_upper, range_lower, range_upper);
        bounds.insert(bounds.end(), structure.begin(), structure.end());
    }
    // The nugget comes after every structure, so two structures give bounds on indices 0 to 3, 7
    // to 10 and finally 14, nine in all.
    bounds.push_back({static_cast<int>(parameters.nugget_index()), sill_lower, sill_upper});
    return bounds;
}

Ellipsoid fitted_ellipsoid(const StructureParameters<const double>& structure) {
    return Ellipsoid(sort_matrix3d(structure.matrix(), true));
}

std::vector<Covariance> fitted_covariances(const NestedParameters<const double>& parameters, CovarianceType type,
                                           double total_sill) {
    const double total = parameters.total();
    // One kernel is made here and assigned to every structure's covariance.
    const Kernel kernel = create_kernel(type);
    std::vector<Covariance> result;
    for (std::int64_t s = 0; s < parameters.n_structures(); ++s) {
        Covariance cov;
        cov.type = type;
        // Shares are of the block's total including the nugget: sills 0.3 and 0.5 with nugget 0.2
        // and total_sill 4 give sills 1.2 and 2.0 and a nugget of 0.8.
        cov.sill = total_sill * parameters.sill(s) / total;
        cov.ellipsoid = fitted_ellipsoid(parameters.structure(s));
        cov.kernel = kernel;
        result.push_back(cov);
    }
    const double nugget = total_sill * parameters.nugget() / total;
    // A nugget that is not positive adds no entry, so the result then holds exactly n_structures
    // covariances.
    if (nugget > 0) result.push_back(Covariance::nugget(nugget));
    return result;
}

}  // namespace quorvane

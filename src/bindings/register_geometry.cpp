#include "bindings/registrations.h"
#include "core/geometry/bounding_box.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane::bindings {

void register_geometry_module(py::module_& m) {
    // Created before anything that takes or returns them (the clustering functions,
    // optimize_rotation, the grids' bounding_box), so that signatures show their
    // Python names; their methods are added in their own places.
    py::class_<Ellipsoid>(m, "Ellipsoid", py::module_local(),
                          "An anisotropy ellipsoid as a linear map: matrix() takes world lags to a space in "
                          "which the ellipsoid is the unit sphere, inv_matrix() takes them back.");
    py::class_<BoundingBox>(m, "BoundingBox", py::module_local(), "Axis-aligned extent of a point set.");
    register_clustering_bindings(m);
    register_spatial_function_bindings(m);
    register_ellipsoid_bindings(m);
    register_neighborhood_bindings(m);
    register_rotation_optimization_bindings(m);
    register_random_geometry_bindings(m);
}

}  // namespace quorvane::bindings

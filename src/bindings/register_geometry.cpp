#include "bindings/registrations.h"

namespace quorvane::bindings {

void register_geometry_module(py::module_& m) {
    register_clustering_bindings(m);
    register_spatial_function_bindings(m);
    register_ellipsoid_bindings(m);
    register_neighborhood_bindings(m);
    register_rotation_optimization_bindings(m);
    register_random_geometry_bindings(m);
}

}  // namespace quorvane::bindings

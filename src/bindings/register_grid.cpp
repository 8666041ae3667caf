#include "bindings/registrations.h"

namespace quorvane::bindings {

// CartesianGrid, BlockModel, BoundingBox, create_random_drillholes.
void register_grid_module(py::module_& m) {}

}  // namespace quorvane::bindings

#include "bindings/registrations.h"

namespace quorvane::bindings {

// Angular distances and clustering.
void register_clustering_bindings(py::module_& m) {}

}  // namespace quorvane::bindings

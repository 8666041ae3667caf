#include "bindings/registrations.h"

namespace quorvane::bindings {

// create_folds and the k-fold cross validations.
void register_kfold_module(py::module_& m) {}

}  // namespace quorvane::bindings

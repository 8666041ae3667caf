#pragma once

#include <string>

#include "bindings/common.h"
#include "expression/values.h"

namespace quorvane::bindings {

// The scalar class name, name + "Vector" (JetList<T>) and name + "Matrix"
// (JetMatrix<T>) in the algebra submodule, with their implicit conversions
// from floats, sequences and NumPy float64 arrays.
template <class T>
void register_algebra_module(py::module_& algebra, const std::string& name);

extern template void register_algebra_module<double>(py::module_&, const std::string&);
extern template void register_algebra_module<Jet>(py::module_&, const std::string&);

}  // namespace quorvane::bindings

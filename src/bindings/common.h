#pragma once

// Shared by every registration file. pybind11/functional.h is deliberately not
// included: closures are exposed as registered classes, never as Python callables.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

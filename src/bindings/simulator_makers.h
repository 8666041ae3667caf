#pragma once

#include "bindings/common.h"
#include "simulation/simulators.h"

namespace quorvane::bindings {

// The simulator makers of the Fourier-integral and turning-bands methods come
// in overload families: one covariance structure (`cov`) or a covariance model
// (`covs`), and for the Fourier-integral grid n cells on every axis or nx, ny,
// nz. Each family is emitted from the one table in register_simulator_makers.cpp,
// which holds the forms in registration order with their defaults and
// docstrings; it also defines register_fim_module (the module's FIM) and
// register_tbsim_module (TBSIM), and the class methods below.

// SimulatorGenerator.FIM and SimulatorGenerator.TBSIM.
void def_simulator_generators(py::class_<SimulatorGenerator>& cls);
// SimulatorFactory.FIM and SimulatorFactory.TBSIM.
void def_simulator_factories(py::class_<SimulatorFactory>& cls);

}  // namespace quorvane::bindings

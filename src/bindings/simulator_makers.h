#pragma once

#include "bindings/common.h"
#include "simulation/simulators.h"

namespace quorvane::bindings {

// The simulator makers of the Fourier-integral and turning-bands methods come
// in overload families: one covariance structure (`cov`) or a covariance model
// (`covs`), and for the Fourier-integral grid n cells on every axis or nx, ny,
// nz. Each family is emitted from the one table in simulator_makers.cpp, which
// holds the forms in registration order with their defaults and docstrings.

// FIM(corners, cov | covs, seed, n | nx, ny, nz, n_threads).
void def_fim_simulators(py::module_& m);
// TBSIM(corners, cov | covs, seed, n).
void def_tbsim_simulators(py::module_& m);
// SimulatorGenerator.FIM and SimulatorGenerator.TBSIM.
void def_simulator_generators(py::class_<SimulatorGenerator>& cls);
// SimulatorFactory.FIM and SimulatorFactory.TBSIM.
void def_simulator_factories(py::class_<SimulatorFactory>& cls);

}  // namespace quorvane::bindings

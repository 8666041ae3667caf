#pragma once

#include <memory>
#include <mutex>

#include "bindings/common.h"

namespace quorvane::bindings {

// Serialises every call of a Python error function; created at module start-up.
extern std::shared_ptr<std::mutex> callback_mutex;

// Run by the module initialisation in this order.
void register_geometry_module(py::module_& m);
void register_covariance_module(py::module_& m);
void register_grid_module(py::module_& m);
void register_simulation_module(py::module_& m);
void register_fim_module(py::module_& m);
void register_tbsim_module(py::module_& m);
void register_distribution_module(py::module_& m);
void register_estimation_module(py::module_& m);
void register_variogram_module(py::module_& m);
void register_kfold_module(py::module_& m);
void register_optimization_module(py::module_& m);
void register_fft_module(py::module_& m);
void register_ppmt_module(py::module_& m);
void register_expression_modules(py::module_& m);
void register_ceres_module(py::module_& m);

// The geometry registration is made of these, run in this order.
void register_clustering_bindings(py::module_& m);
void register_spatial_function_bindings(py::module_& m);
void register_ellipsoid_bindings(py::module_& m);
void register_neighborhood_bindings(py::module_& m);
void register_rotation_optimization_bindings(py::module_& m);
void register_random_geometry_bindings(py::module_& m);

// The optimisation registration is made of these, run in this order.
void register_fitting_bindings(py::module_& m);
void register_projection_bindings(py::module_& m);

}  // namespace quorvane::bindings

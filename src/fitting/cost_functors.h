#pragma once

#include <ceres/ceres.h>

#include <Eigen/Core>
#include <cmath>
#include <utility>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/covariance/fit_kernels.h"
#include "core/least_squares/autodiff_cost.h"
#include "core/parallel/parallel_loop.h"
#include "fitting/cov_structure.h"
#include "fitting/nested_parameters.h"

namespace quorvane {

// Residuals of the least-squares fits over one parameter block of structures
// (nested_parameters.h), a nugget after the last structure in the
// variogram-map fit. Each functor evaluates for
// double and for ceres::Jet<double, 7> with the same formulas, and is wrapped in
// a ceres::DynamicAutoDiffCostFunction<F, 7>. The solver calls them on its own
// threads: an exception (an allocation failure) is kept in the fit's collector
// and the evaluation reported as failed, never let out of a solver thread.

// One lag of a variogram map: soft_power(2 ((1 - C(lag)) - gamma)) * weight with
// C the nested model of the block, normalised to a total sill of 1.
struct VarfitOptimization {
    Covariance::Type type;
    // Not negative (the fit checks it): the block is read in place.
    int n_structures;
    Eigen::Vector3d lag;
    double gamma;
    double weight;
    ExceptionCollector* errors;

    // The normalised nested model of the solver's block, read in place.
    template <class T>
    NestedCovariance<T> decode(const T* block) const {
        return NestedParameters<const T>(block, n_structures).covariance(type);
    }

    // The residual under the model already decoded from the block.
    template <class T>
    T residual(const NestedCovariance<T>& model) const {
        const T e = T(2.0) * ((T(1.0) - model(lag)) - T(gamma));
        return soft_power<T>(e, 0.5) * T(weight);
    }

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        try {
            residuals[0] = residual(decode(parameters[0]));
            return true;
        } catch (...) {
            errors->capture();
            return false;
        }
    }
};

// Consecutive lags of one map in one residual block, one residual per lag, the
// model decoded once per evaluation for all of them. Only for fits without a
// robust loss: a loss applies to a block's whole sum of squares.
struct VarfitLagGroup {
    // Of one map: the same type, structure count and collector.
    std::vector<VarfitOptimization> lags;

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        const VarfitOptimization& first = lags.front();
        try {
            const NestedCovariance<T> model = first.decode(parameters[0]);
            for (std::size_t i = 0; i < lags.size(); ++i) residuals[i] = lags[i].residual(model);
            return true;
        } catch (...) {
            first.errors->capture();
            return false;
        }
    }
};

// One known/test partition of a fold: per test point the error of the
// inverse-variogram (power 3) prediction from the known points, and last the
// mean of those errors, all through soft_power and doubled.
struct KfoldOptimization {
    Covariance::Type type;
    std::vector<double> known_values;
    std::vector<Eigen::Vector3d> known_locs;
    std::vector<double> test_values;
    std::vector<Eigen::Vector3d> test_locs;
    ExceptionCollector* errors;

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        try {
            const StructureCovariance<T> cov = StructureParameters<const T>(parameters[0]).covariance(type);
            T sum(0.0);
            for (std::size_t t = 0; t < test_locs.size(); ++t) {
                T sw(0.0), swv(0.0);
                for (std::size_t i = 0; i < known_locs.size(); ++i) {
                    const Eigen::Vector3d h = test_locs[t] - known_locs[i];
                    if (h.norm() < 1e-8) continue;
                    const T u = T(1.0) - cov(h);
                    const T w = T(1.0) / (u * u * u);
                    sw += w;
                    swv += T(known_values[i]) * w;
                }
                if (sw < T(1e-8)) {
                    residuals[t] = T(0.0);
                    continue;
                }
                residuals[t] = soft_power<T>(T(2.0) * (swv / sw - T(test_values[t])), 0.5);
                sum += residuals[t];
            }
            residuals[test_locs.size()] = soft_power<T>(sum / T(double(test_locs.size())) * T(2.0), 0.5);
            return true;
        } catch (...) {
            errors->capture();
            return false;
        }
    }
};

// Ranges above their maxima and sills away from 1 cost: per structure, for each
// range weight / (1 + g^2) below its maximum and (1 + g^2) weight above, g the
// relative excess; and 0.001 weight (sill - 1)^2.
struct Regularization {
    Covariance::Type type;
    double r1_max, r2_max, r3_max;
    double weight;
    int n_structures;

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        const double maxima[3] = {r1_max, r2_max, r3_max};
        const NestedParameters<const T> block(parameters[0], n_structures);
        for (int s = 0; s < n_structures; ++s) {
            const StructureParameters<const T> q = block.structure(s);
            for (int axis = 0; axis < 3; ++axis) {
                const T g = (q.range(axis) - T(maxima[axis])) / T(maxima[axis]);
                residuals[4 * s + axis] = g < T(0.0) ? T(weight) / (T(1.0) + g * g) : (T(1.0) + g * g) * T(weight);
            }
            residuals[4 * s + 3] = (q.sill() - T(1.0)) * (T(0.001 * weight) * (q.sill() - T(1.0)));
        }
        return true;
    }
};

// A cost function of functor over one block of block_size values; an
// evaluation with a residual or derivative that is not finite fails, so that a
// fit's solve stays silent without debug.
template <class Functor>
ceres::CostFunction* make_cost_function(Functor functor, int block_size, int n_residuals) {
    return make_checked_autodiff_cost(std::move(functor), {block_size}, n_residuals);
}

}  // namespace quorvane

#pragma once

#include <ceres/dynamic_autodiff_cost_function.h>
#include <ceres/jet.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// Cost functions of run_least_squares' problems: a functor over parameter
// blocks whose derivatives Ceres takes by automatic differentiation, 7 values
// at a time (ceres::Jet<double, 7>, the library's one derivative type).

namespace quorvane {

// A new cost function owning functor, over blocks of the given sizes, with
// n_residuals residuals.
template <class Functor>
ceres::CostFunction* make_autodiff_cost(std::unique_ptr<Functor> functor, const std::vector<int>& block_sizes,
                                        int n_residuals) {
    auto cost = std::make_unique<ceres::DynamicAutoDiffCostFunction<Functor, 7>>(functor.release());
    for (int size : block_sizes) cost->AddParameterBlock(size);
    cost->SetNumResiduals(n_residuals);
    return cost.release();
}

namespace detail {

inline bool finite_value(double x) { return std::isfinite(x); }
template <int N>
bool finite_value(const ceres::Jet<double, N>& x) {
    return std::isfinite(x.a) && x.v.allFinite();
}

template <class Functor>
struct FiniteResiduals {
    Functor functor;
    int n_residuals;

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        if (!functor(parameters, residuals)) return false;
        for (int i = 0; i < n_residuals; ++i)
            if (!finite_value(residuals[i])) return false;
        return true;
    }
};

}  // namespace detail

// The same, failing an evaluation whose residuals or derivatives are not all
// finite itself. The solver rejects such an evaluation either way, but when it
// finds the values itself it dumps the residual block through its process-wide
// logger, on standard error, whatever its options say: the costs of a quiet
// solve are made here.
template <class Functor>
ceres::CostFunction* make_checked_autodiff_cost(Functor functor, const std::vector<int>& block_sizes,
                                                int n_residuals) {
    using Checked = detail::FiniteResiduals<Functor>;
    return make_autodiff_cost(std::make_unique<Checked>(Checked{std::move(functor), n_residuals}), block_sizes,
                              n_residuals);
}

}  // namespace quorvane

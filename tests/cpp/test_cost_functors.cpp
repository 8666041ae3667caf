// The least-squares cost functors: Jacobians taken by automatic differentiation
// over Jets against central finite differences, lag blocks against one block
// per lag, non-finite residuals and exceptions raised on the solver's threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fitting/cost_functors.h"
#include "fitting/fit_solver.h"

namespace quorvane {
namespace {

struct Case {
    const char* name;
    std::function<ceres::CostFunction*(ExceptionCollector*)> make;
    std::vector<double> block;
    int n_residuals;
};

ExceptionCollector* no_errors() {
    static ExceptionCollector errors;
    return &errors;
}

std::vector<Case> cases() {
    const auto type = Covariance::Type::gaussian;
    std::vector<Case> out;
    // Two structures and a nugget at a lag off every axis.
    out.push_back({"varfit",
                   [type](ExceptionCollector* e) {
                       return make_cost_function(
                           VarfitOptimization{type, 2, Eigen::Vector3d(7, -3, 2), 0.4, 1.5, e}, 15, 1);
                   },
                   {0.5, 20, 10, 5, 0.3, -0.2, 0.1, 0.4, 60, 30, 12, -0.5, 0.2, 0.3, 0.1},
                   1});
    // Three lags in one block, one of them on an axis.
    out.push_back({"varfit_lag_group",
                   [type](ExceptionCollector* e) {
                       VarfitLagGroup group{{{type, 2, Eigen::Vector3d(7, -3, 2), 0.4, 1.5, e},
                                             {type, 2, Eigen::Vector3d(0, 12, 0), 0.7, 0.5, e},
                                             {type, 2, Eigen::Vector3d(-30, 8, 5), 0.95, 2.0, e}}};
                       return make_cost_function(group, 15, 3);
                   },
                   {0.5, 20, 10, 5, 0.3, -0.2, 0.1, 0.4, 60, 30, 12, -0.5, 0.2, 0.3, 0.1},
                   3});
    out.push_back({"kfold",
                   [type](ExceptionCollector* e) {
                       KfoldOptimization f{type, {0.3, -1.0, 0.8}, {{0, 0, 0}, {5, 1, 0}, {-2, 4, 1}}, {0.1, 0.5},
                                           {{1, 1, 0}, {3, -2, 1}}, e};
                       return make_cost_function(f, 7, 3);
                   },
                   {0.9, 12, 6, 3, 0.4, 0.1, -0.3},
                   3});
    out.push_back({"regularization",
                   [type](ExceptionCollector*) {
                       return make_cost_function(Regularization{type, 10, 8, 4, 0.7, 1}, 7, 4);
                   },
                   {0.8, 12, 5, 3, 0.1, 0.2, 0.3},
                   4});
    return out;
}

class CostFunctorJacobian : public ::testing::TestWithParam<Case> {};

TEST_P(CostFunctorJacobian, AgreesWithFiniteDifferences) {
    const Case& c = GetParam();
    std::unique_ptr<ceres::CostFunction> cost(c.make(no_errors()));
    std::vector<double> block = c.block;
    const int n = static_cast<int>(block.size());
    std::vector<double> residuals(c.n_residuals), jacobian(c.n_residuals * n);
    const double* parameters[] = {block.data()};
    double* jacobians[] = {jacobian.data()};
    ASSERT_TRUE(cost->Evaluate(parameters, residuals.data(), jacobians));
    for (int j = 0; j < n; ++j) {
        const double step = 1e-6 * std::max(1.0, std::abs(block[j]));
        std::vector<double> up(c.n_residuals), down(c.n_residuals);
        block[j] += step;
        cost->Evaluate(parameters, up.data(), nullptr);
        block[j] -= 2 * step;
        cost->Evaluate(parameters, down.data(), nullptr);
        block[j] += step;
        for (int r = 0; r < c.n_residuals; ++r) {
            const double numeric = (up[r] - down[r]) / (2 * step);
            EXPECT_NEAR(jacobian[r * n + j], numeric, 1e-5 * std::max(1.0, std::abs(numeric)))
                << c.name << " residual " << r << " parameter " << j;
        }
    }
}

// A block of lags gives each lag the residual and the Jacobian row of its own
// one-lag block: the grouping only saves decoding the model once per lag.
TEST(VarfitLagGroup, EqualsOneBlockPerLag) {
    ExceptionCollector errors;
    std::vector<VarfitOptimization> lags;
    for (int i = 0; i < 40; ++i)
        lags.push_back({Covariance::Type::spherical, 2, Eigen::Vector3d(3.0 * i - 50, 0.7 * i, 9 - 0.4 * i),
                        0.02 * i, 0.5 + 0.1 * i, &errors});
    std::vector<double> block = {0.5, 20, 10, 5, 0.3, -0.2, 0.1, 0.4, 60, 30, 12, -0.5, 0.2, 0.3, 0.1};
    const double* parameters[] = {block.data()};
    std::unique_ptr<ceres::CostFunction> group(make_cost_function(VarfitLagGroup{lags}, 15, 40));
    std::vector<double> residuals(40), jacobian(40 * 15);
    double* jacobians[] = {jacobian.data()};
    ASSERT_TRUE(group->Evaluate(parameters, residuals.data(), jacobians));
    for (int i = 0; i < 40; ++i) {
        std::unique_ptr<ceres::CostFunction> one(make_cost_function(lags[i], 15, 1));
        double residual, row[15];
        double* row_jacobian[] = {row};
        ASSERT_TRUE(one->Evaluate(parameters, &residual, row_jacobian));
        EXPECT_EQ(residuals[i], residual) << "lag " << i;
        for (int j = 0; j < 15; ++j) EXPECT_EQ(jacobian[i * 15 + j], row[j]) << "lag " << i << " parameter " << j;
    }
}

// A residual that throws, its exception caught and kept as the fits' functors
// keep theirs.
struct ThrowingResidual {
    ExceptionCollector* errors;

    template <class T>
    bool operator()(const T* const*, T*) const {
        try {
            throw std::invalid_argument("no residual");
        } catch (...) {
            errors->capture();
            return false;
        }
    }
};

// A cost functor that throws on a solver thread fails its evaluation, and the
// exception reaches the caller once the solver has returned.
TEST(SolveLeastSquares, ExceptionsOfSolverThreadsReachTheCaller) {
    ExceptionCollector errors;
    std::vector<double> block(8, 1.0);
    ceres::Problem problem;
    for (int i = 0; i < 64; ++i)
        problem.AddResidualBlock(make_cost_function(ThrowingResidual{&errors}, 8, 1), nullptr, block.data());
    EXPECT_THROW(solve_least_squares(problem, block, {}, 10, 4, false, errors), std::invalid_argument);
}

// A residual that is not a number fails its evaluation, with or without
// derivatives: left to the solver, it would be found there and the block dumped
// on standard error.
TEST(MakeCostFunction, ANonFiniteResidualFailsTheEvaluation) {
    ExceptionCollector errors;
    // Without a test point the last residual is the mean of no errors, 0 / 0.
    std::unique_ptr<ceres::CostFunction> cost(make_cost_function(
        KfoldOptimization{Covariance::Type::spherical, {0.3}, {{0, 0, 0}}, {}, {}, &errors}, 7, 1));
    std::vector<double> block = {1, 10, 10, 10, 0, 0, 0};
    const double* parameters[] = {block.data()};
    double residual, jacobian[7];
    double* jacobians[] = {jacobian};
    EXPECT_FALSE(cost->Evaluate(parameters, &residual, nullptr));
    EXPECT_FALSE(cost->Evaluate(parameters, &residual, jacobians));
}

INSTANTIATE_TEST_SUITE_P(Functors, CostFunctorJacobian, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane

/*
 * Tests ProjectionResidual by running it both as a plain functor and through Ceres dynamic
 * automatic differentiation. The evaluate helper wraps a copy of the functor in a cost function
 * with one parameter block and one residual per source point plus a final one. It then returns the
 * residuals and a row-major Jacobian. A parameterised test checks the Jet results against the
 * plain call and central differences for four kernels. The other tests check worked residual
 * values, and finite zero slopes for an exact fit and for an empty sample.
 */
#include <gtest/gtest.h>

#include <ceres/ceres.h>

#include <cmath>
#include <memory>
#include <vector>

#include "transforms/projection_residual.h"

namespace {

using quorvane::Covariance;
using quorvane::ProjectionResidual;

// Triples (centre, beta, weight) of a small projection.
const std::vector<double> block = {-0.5, 1.2, -1.0, 0.2, 0.8, 0.4, 0.9, 1.5, 1.3};

struct Evaluation {
    std::vector<double> residuals;
    std::vector<double> jacobian;  // row-major, residuals x parameters
};

// The cost function takes ownership of the heap copy of the functor. The parameters are taken by
// value so the pointer in params stays valid through Evaluate.
Evaluation evaluate(const ProjectionResidual& functor, std::vector<double> parameters) {
    const int n_residuals = static_cast<int>(functor.source.size()) + 1;
    ceres::DynamicAutoDiffCostFunction<ProjectionResidual, 7> cost(new ProjectionResidual(functor));
    cost.AddParameterBlock(static_cast<int>(parameters.size()));
    cost.SetNumResiduals(n_residuals);
    Evaluation e{std::vector<double>(n_residuals), std::vector<double>(n_residuals * parameters.size())};
    const double* params[] = {parameters.data()};
    // Passing a non-null Jacobian pointer is what makes Evaluate fill e.jacobian.
    double* jacobians[] = {e.jacobian.data()};
    EXPECT_TRUE(cost.Evaluate(params, e.residuals.data(), jacobians));
    return e;
}

ProjectionResidual sample(Covariance::Type type) {
    // The 3 matches the three (centre, beta, weight) triples in block.
    return ProjectionResidual{0.7, {-1.0, -0.2, 0.3, 1.1, 1.4}, {-0.8, 0.1, 0.2, 0.9, 3.5}, 3, type};
}

class ProjectionResidualKernels : public ::testing::TestWithParam<Covariance::Type> {};

// The Jet form gives the plain residuals and, away from the kernels' kinks,
// their central-difference derivatives.
TEST_P(ProjectionResidualKernels, JetsMatchPlainValuesAndDifferences) {
    const ProjectionResidual functor = sample(GetParam());
    const Evaluation e = evaluate(functor, block);
    std::vector<double> plain(e.residuals.size());
    const double* params[] = {block.data()};
    ASSERT_TRUE(functor(params, plain.data()));
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_DOUBLE_EQ(e.residuals[i], plain[i]) << i;

    // The central-difference error is about h squared plus rounding of about 1e-16 / h, well
    // inside the 1e-5 relative tolerance.
    const double h = 1e-6;
    for (std::size_t k = 0; k < block.size(); ++k) {
        std::vector<double> up = block, down = block;
        up[k] += h;
        down[k] -= h;
        std::vector<double> r_up(plain.size()), r_down(plain.size());
        const double* p_up[] = {up.data()};
        const double* p_down[] = {down.data()};
        functor(p_up, r_up.data());
        functor(p_down, r_down.data());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const double numeric = (r_up[i] - r_down[i]) / (2 * h);
            // Row i holds residual i and column k holds parameter k, so residual 2 against
            // parameter 4 sits at 2 * 9 + 4 = 22.
            EXPECT_NEAR(e.jacobian[i * block.size() + k], numeric, 1e-5 * (1 + std::abs(numeric)))
                << "residual " << i << " parameter " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ProjectionResidualKernels,
                         ::testing::Values(Covariance::Type::spherical, Covariance::Type::gaussian,
                                           Covariance::Type::exponential, Covariance::Type::idw));

TEST(ProjectionResidual, ResidualsSoftenTheScaledErrors) {
    // One centre: the prediction is its weight everywhere.
    const ProjectionResidual functor{0.5, {0.0, 1.0}, {-1.0, 4.0}, 1, Covariance::Type::exponential};
    // A single triple: centre 0, beta 1, weight 2.
    const std::vector<double> one = {0.0, 1.0, 2.0};
    std::vector<double> r(3);
    const double* params[] = {one.data()};
    ASSERT_TRUE(functor(params, r.data()));
    // Errors 2 * 0.5 * (2 - target) = 3 and -2 soften to 2 sqrt(3) - 1 and -(2 sqrt(2) - 1).
    const double h0 = 2 * std::sqrt(3.0) - 1, h1 = -(2 * std::sqrt(2.0) - 1);
    EXPECT_DOUBLE_EQ(r[0], h0 / 2);
    EXPECT_DOUBLE_EQ(r[1], h1 / 2);
    // The final residual applies the same softening to twice the root mean square of h0 and h1.
    EXPECT_DOUBLE_EQ(r[2], 2 * std::sqrt(2 * std::sqrt((h0 * h0 + h1 * h1) / 2)) - 1);
}

// Where every pair is predicted exactly the mean square is 0: the last
// residual keeps slope 0 there instead of sqrt's NaN, so the solver can move.
TEST(ProjectionResidual, ExactFitAndEmptySampleHaveFiniteZeroSlopes) {
    const ProjectionResidual exact{1.0, {0.0, 2.0}, {0.5, 0.5}, 1, Covariance::Type::gaussian};
    // A weight of 0.5 equals both targets, so both pair residuals and the final one are 0.
    const Evaluation e = evaluate(exact, {1.0, 1.0, 0.5});
    for (double r : e.residuals) EXPECT_EQ(r, 0.0);
    for (double d : e.jacobian) EXPECT_TRUE(std::isfinite(d));
    // Row 2 is the final residual: two source points give three rows of three columns.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.jacobian[2 * 3 + k], 0.0);

    const ProjectionResidual empty{1.0, {}, {}, 3, Covariance::Type::exponential};
    const Evaluation none = evaluate(empty, block);
    // With no source points only the final residual remains, so the Jacobian is one row of nine
    // zeros.
    ASSERT_EQ(none.residuals.size(), 1u);
    EXPECT_EQ(none.residuals[0], 0.0);
    for (double d : none.jacobian) EXPECT_EQ(d, 0.0);
}

}  // namespace

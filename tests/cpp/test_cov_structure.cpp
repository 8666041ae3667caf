/*
 * Checks the covariance structures behind the fits. rotation_scaling_matrix is compared with known
 * quarter turns and with the Ellipsoid matrix, and create_cov with the Covariance of the same
 * model. Nested models are checked with their nugget and against parameter blocks read in place.
 * Jet derivatives over the seven parameters (sill, three ranges, three angles) are compared with
 * central differences. The helpers variables, constant_lag and finite_differences feed the
 * gradient tests, which run once per kernel type.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <stdexcept>

#include "core/geometry/ellipsoid.h"
#include "fitting/cov_structure.h"
#include "fitting/nested_parameters.h"

namespace {

using quorvane::Covariance;
using Jet = ceres::Jet<double, 7>;
using Type = Covariance::Type;
using Params = std::array<double, 7>;  // sill, r1, r2, r3, a1, a2, a3

constexpr double pi = 3.141592653589793;

// The seven parameters as Jets, parameter j carrying the derivative slot j.
std::array<Jet, 7> variables(const Params& p) {
    std::array<Jet, 7> v;
    // Value p[j] with a unit derivative in slot j, so one evaluation yields the whole seven-entry
    // gradient in the result's v.
    for (int j = 0; j < 7; ++j) v[j] = Jet(p[j], j);
    return v;
}

// The lag carries zero derivative parts, so every derivative in a result comes from the parameters
// alone.
Eigen::Matrix<Jet, 3, 1> constant_lag(const Eigen::Vector3d& h) { return h.cast<Jet>(); }

// Central differences of f over the seven parameters.
template <class F>
Params finite_differences(const F& f, const Params& p) {
    Params gradient;
    for (int j = 0; j < 7; ++j) {
        // The step is relative to the parameter's size, with a floor of 1e-6. A range of 40 steps
        // by 4e-5; an angle of 0.3 steps by 1e-6.
        const double step = 1e-6 * std::max(1.0, std::abs(p[j]));
        Params up = p, down = p;
        up[j] += step;
        down[j] -= step;
        gradient[j] = (f(up) - f(down)) / (2 * step);
    }
    return gradient;
}

TEST(RotationScalingMatrix, AxesAndScales) {
    using V = Eigen::Vector3d;
    auto m = [](double r1, double r2, double r3, double a1, double a2, double a3) {
        return quorvane::rotation_scaling_matrix(r1, r2, r3, a1, a2, a3);
    };
    // Unit ranges leave only the rotation. A quarter turn of a1 sends x to -y, one of a2 sends x
    // to +z, and one of a3 sends y to -z.
    EXPECT_LT((m(1, 1, 1, pi / 2, 0, 0) * V(1, 0, 0) - V(0, -1, 0)).norm(), 1e-15);
    EXPECT_LT((m(1, 1, 1, 0, pi / 2, 0) * V(1, 0, 0) - V(0, 0, 1)).norm(), 1e-15);
    EXPECT_LT((m(1, 1, 1, 0, 0, pi / 2) * V(0, 1, 0) - V(0, 0, -1)).norm(), 1e-15);
    // With zero angles the matrix is the diagonal of reciprocal ranges, and it is compared
    // exactly: 2, 4, 8 give 0.5, 0.25, 0.125.
    EXPECT_EQ(m(2, 4, 8, 0, 0, 0), Eigen::Vector3d(0.5, 0.25, 0.125).asDiagonal().toDenseMatrix());
    // A range of 0 or below leaves its axis unscaled.
    EXPECT_EQ(m(0, -3, 1e-31, 0, 0, 0), Eigen::Matrix3d::Identity());
    // A range of 1e-40 falls in the unscaled case, so entry (0, 0) must carry a zero derivative in
    // slot 0, not the slope of 1 / r.
    const Jet tiny(1e-40, 0);
    EXPECT_EQ(quorvane::rotation_scaling_matrix(tiny, Jet(2.0), Jet(2.0), Jet(0.0), Jet(0.0), Jet(0.0))(0, 0).v[0],
              0.0);
}

// The anisotropy of the fits is the Ellipsoid's: ranges r, angles (90 - a1, -a2, a3) in degrees.
TEST(RotationScalingMatrix, IsTheEllipsoidMatrix) {
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> angle(-pi, pi), range(0.5, 80);
    for (int i = 0; i < 50; ++i) {
        const double r1 = range(engine), r2 = range(engine), r3 = range(engine);
        const double a1 = angle(engine), a2 = angle(engine), a3 = angle(engine);
        // The Ellipsoid takes degrees, with its first angle as 90 - a1 and its second negated.
        const quorvane::Ellipsoid e(r1, r2, r3, 90 - a1 * 180 / pi, -a2 * 180 / pi, a3 * 180 / pi);
        const Eigen::Matrix3d m = quorvane::rotation_scaling_matrix(r1, r2, r3, a1, a2, a3);
        // The tolerance is relative to the largest entry, which reaches 2 for the shortest range
        // of 0.5.
        EXPECT_LT((m - e.matrix).cwiseAbs().maxCoeff(), 1e-14 * e.matrix.cwiseAbs().maxCoeff());
    }
}

// A structure over doubles is a Covariance of the same model.
TEST(CovStructure, EqualsTheCovarianceOfTheSameModel) {
    const Params p = {0.8, 40, 20, 5, 0.3, -0.2, 0.1};
    const quorvane::Ellipsoid e(p[1], p[2], p[3], 90 - p[4] * 180 / pi, -p[5] * 180 / pi, p[6] * 180 / pi);
    const std::pair<Type, Covariance> models[] = {{Type::spherical, Covariance::spherical(p[0], e)},
                                                  {Type::gaussian, Covariance::gaussian(p[0], e)},
                                                  {Type::exponential, Covariance::exponential(p[0], e)}};
    std::mt19937 engine(6);
    std::normal_distribution<double> normal(0, 15);
    for (const auto& [type, covariance] : models) {
        const auto cov = quorvane::create_cov(type, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
        for (int i = 0; i < 40; ++i) {
            // The third component has standard deviation 3.75, which lies against a third range of
            // only 5.
            const Eigen::Vector3d h(normal(engine), normal(engine), normal(engine) / 4);
            EXPECT_NEAR(cov(h), covariance(h), 1e-14);
        }
        // At a zero lag the value is exactly the sill.
        EXPECT_EQ(cov(Eigen::Vector3d::Zero()), p[0]);
    }
}

TEST(CovStructure, NestedModelAndItsNugget) {
    using V = Eigen::Vector3d;
    const std::vector<quorvane::generic_cov_structure<double>> structures = {
        {Type::spherical, 0.6, 10, 10, 10, 0, 0, 0}, {Type::exponential, 0.3, 50, 20, 20, 0.5, 0, 0}};
    // The sills 0.6 and 0.3 plus the nugget 0.1 total 1.0.
    const auto nested = quorvane::create_nested_cov(structures, 0.1);
    const auto sph = quorvane::create_cov(Type::spherical, 0.6, 10.0, 10.0, 10.0, 0.0, 0.0, 0.0);
    const auto expo = quorvane::create_cov(Type::exponential, 0.3, 50.0, 20.0, 20.0, 0.5, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(nested(V::Zero()), 1.0);
    // The nugget still counts at a lag length of 0.5e-10 but not at 1e-10.
    EXPECT_EQ(nested(V(0.5e-10, 0, 0)), sph(V(0.5e-10, 0, 0)) + expo(V(0.5e-10, 0, 0)) + 0.1);
    EXPECT_EQ(nested(V(1e-10, 0, 0)), sph(V(1e-10, 0, 0)) + expo(V(1e-10, 0, 0)));
    EXPECT_EQ(nested(V(3, 4, 0)), sph(V(3, 4, 0)) + expo(V(3, 4, 0)));
    // A model with no structures is its nugget: 0.25 at a zero lag, 0 anywhere else.
    EXPECT_EQ(quorvane::create_nested_cov<double>({}, 0.25)(V::Zero()), 0.25);
    EXPECT_EQ(quorvane::create_nested_cov<double>({}, 0.25)(V(1, 0, 0)), 0.0);
}

// A block's structure read by position is the structure given field by field;
// the block's closure is the normalised model the residuals read in place.
TEST(CovStructure, ParameterBlocksAreNormalised) {
    using V = Eigen::Vector3d;
    // Seven values per structure, then the nugget last: 2 * 7 + 1 = 15 entries.
    const double two[] = {1, 10, 20, 5, 0.3, 0, 0, 3, 40, 40, 40, 0, 0, 0, 4};
    // The second structure starts at offset 7 and reads seven values from there.
    const quorvane::generic_cov_structure<double> second(Type::exponential, two + 7);
    EXPECT_EQ(second.sill, 3);
    EXPECT_EQ(second.r1, 40);
    EXPECT_EQ(second.a3, 0);
    const auto c = quorvane::nested_cov_from_parameters(Type::exponential, 2, two);
    const auto in_place = quorvane::NestedParameters<const double>(two, 2).covariance(Type::exponential);
    // Sills 1 and 3 and nugget 4 of a total of 8.
    EXPECT_EQ(c(V::Zero()), 1.0);
    for (const V& h : {V(0, 7, 0), V(3, -4, 1), V(60, 0, 0)}) EXPECT_EQ(c(h), in_place(h));
    const double nugget_only[] = {3};
    // With no structures the block holds only the nugget, and normalised it gives 1 at a zero lag.
    EXPECT_EQ(quorvane::nested_cov_from_parameters(Type::gaussian, 0, nugget_only)(V::Zero()), 1.0);
    // A negative count of structures is rejected.
    EXPECT_THROW(quorvane::nested_cov_from_parameters(Type::gaussian, -1, nugget_only), std::invalid_argument);
}

class JetGradients : public ::testing::TestWithParam<Type> {};

// Derivatives of one structure's covariance with respect to its seven
// parameters, against central differences of the double instance.
TEST_P(JetGradients, OfOneStructureMatchFiniteDifferences) {
    const Type type = GetParam();
    const Params p = {0.8, 40, 20, 9, 0.3, -0.2, 0.1};
    // None of the lags lies on an axis, so the rotation's angles all affect the value.
    for (const Eigen::Vector3d& h : {Eigen::Vector3d(12, -5, 2), Eigen::Vector3d(-3, 8, -4), Eigen::Vector3d(20, 9, 1)}) {
        auto value = [&](const Params& q) {
            return quorvane::create_cov(type, q[0], q[1], q[2], q[3], q[4], q[5], q[6])(h);
        };
        const auto v = variables(p);
        const Jet jet = quorvane::create_cov(type, v[0], v[1], v[2], v[3], v[4], v[5], v[6])(constant_lag(h));
        // The value part must match the double instance exactly, so both are expected to use the
        // same arithmetic.
        EXPECT_EQ(jet.a, value(p));
        const Params expected = finite_differences(value, p);
        for (int j = 0; j < 7; ++j)
            EXPECT_NEAR(jet.v[j], expected[j], 1e-6 * (1 + std::abs(expected[j]))) << "parameter " << j;
    }
}

// The same through a normalised parameter block of two structures and a
// nugget, with the derivative slots on the second structure.
TEST_P(JetGradients, OfAParameterBlockMatchFiniteDifferences) {
    const Type type = GetParam();
    // Sills 0.5 and 0.8 and nugget 0.2 make a total of 1.5. The second structure occupies entries
    // 7 to 13.
    const double block[] = {0.5, 15, 15, 6, 0.1, 0.0, 0.0, 0.8, 40, 20, 9, 0.3, -0.2, 0.1, 0.2};
    const Params p = {block[7], block[8], block[9], block[10], block[11], block[12], block[13]};
    const Eigen::Vector3d h(12, -5, 2);
    auto value = [&](const Params& q) {
        double b[15];
        std::copy(std::begin(block), std::end(block), b);
        // Only the second structure's seven entries vary. Through normalisation, its sill also
        // moves the total.
        std::copy(q.begin(), q.end(), b + 7);
        return quorvane::NestedParameters<const double>(b, 2).covariance(type)(h);
    };
    Jet jets[15];
    // The first structure and the nugget get zero derivative parts, so the gradient covers only
    // slots 0 to 6 of the second structure.
    for (int i = 0; i < 15; ++i) jets[i] = Jet(block[i]);
    const auto v = variables(p);
    std::copy(v.begin(), v.end(), jets + 7);
    const Jet jet = quorvane::NestedParameters<const Jet>(jets, 2).covariance(type)(constant_lag(h));
    EXPECT_EQ(jet.a, value(p));
    const Params expected = finite_differences(value, p);
    for (int j = 0; j < 7; ++j)
        EXPECT_NEAR(jet.v[j], expected[j], 1e-6 * (1 + std::abs(expected[j]))) << "parameter " << j;
}

// At a zero lag the distance is sqrt(0), whose derivative is not finite.
TEST_P(JetGradients, AtAZeroLagAreNotFinite) {
    const auto v = variables({0.8, 40, 20, 9, 0.3, -0.2, 0.1});
    const Jet jet = quorvane::create_cov(GetParam(), v[0], v[1], v[2], v[3], v[4], v[5], v[6])(
        constant_lag(Eigen::Vector3d::Zero()));
    // The value part stays finite and equal to the sill; only the derivative parts fail.
    EXPECT_EQ(jet.a, 0.8);
    EXPECT_FALSE(jet.v.allFinite());
}

// Each instance is named after its kernel type through covariance_type_name.
INSTANTIATE_TEST_SUITE_P(Kernels, JetGradients, ::testing::Values(Type::spherical, Type::gaussian, Type::exponential),
                         [](const auto& info) { return quorvane::covariance_type_name(info.param); });

}  // namespace

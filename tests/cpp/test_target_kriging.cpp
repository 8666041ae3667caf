#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <random>
#include <string>
#include <vector>

#include "core/covariance/cov_evaluator.h"
#include "core/estimation/target_kriging.h"
#include "test_models.h"

namespace {

using quorvane::Covariance;
using quorvane::CovarianceEvaluator;
using quorvane::Ellipsoid;
using Locations = std::vector<Eigen::Vector3d>;

struct Reference {
    double estimate, variance;
};

// The kriging of target from points with values z, by a dense solve of the
// whole system: simple kriging with mean, or ordinary kriging.
Reference dense_kriging(const Locations& points, const std::vector<double>& z, const Eigen::Vector3d& target,
                        const CovarianceEvaluator& cov, bool ordinary, double mean) {
    const int n = static_cast<int>(points.size());
    const int size = ordinary ? n + 1 : n;
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(size, size);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(size);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a(i, j) = cov(points[j] - points[i]);
        b(i) = cov(points[i] - target);
    }
    if (ordinary) {
        a.row(n).head(n).setOnes();
        a.col(n).head(n).setOnes();
        b(n) = 1.0;
    }
    const Eigen::VectorXd x = a.fullPivLu().solve(b);
    const Eigen::Map<const Eigen::VectorXd> values(z.data(), n);
    double estimate = x.head(n).dot(values);
    if (!ordinary) estimate += (1.0 - x.head(n).sum()) * mean;
    return {estimate, cov(Eigen::Vector3d::Zero()) - x.dot(b)};
}

struct Case {
    std::string name;
    bool ordinary;
    double mean;
};

class TargetKrigingModels : public ::testing::TestWithParam<Case> {};

// Neighbours gathered once are kriged with one model after another, each
// system set up afresh: every solve gives the dense solution of its own model
// (the third, with the first model again, the first's bits), and the report
// counts each solve.
TEST_P(TargetKrigingModels, GatheredOnceKrigedWithEachModel) {
    const Case& c = GetParam();
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> u(0.0, 50.0);
    Locations data_locs;
    std::vector<double> data;
    for (int i = 0; i < 40; ++i) {
        data_locs.emplace_back(u(engine), u(engine), u(engine) / 5);
        data.push_back(u(engine) / 10 - 2);
    }
    // A subset in a selection's order, not the data's.
    const std::vector<std::size_t> indices = {17, 3, 25, 8, 31, 0, 12, 39, 22, 6, 14, 29};
    Locations points;
    std::vector<double> z;
    for (std::size_t i : indices) {
        points.push_back(data_locs[i]);
        z.push_back(data[i]);
    }
    const Eigen::Vector3d target(24.0, 21.0, 4.0);
    const CovarianceEvaluator first(quorvane::testing::every_kind_of_structure());
    const CovarianceEvaluator second({Covariance::gaussian(1.0, Ellipsoid(30, 10, 10, 120, 0, 0))});

    quorvane::TargetKriging kriging(c.ordinary);
    kriging.gather(data_locs, data, indices);
    std::vector<double> estimates, variances;
    for (const CovarianceEvaluator* cov : {&first, &second, &first}) {
        const double c0 = (*cov)(Eigen::Vector3d::Zero());
        kriging.solve(target, *cov, c0);
        const double estimate = c.ordinary ? kriging.estimate() : kriging.estimate(c.mean);
        const Reference expected = dense_kriging(points, z, target, *cov, c.ordinary, c.mean);
        EXPECT_NEAR(estimate, expected.estimate, 1e-9);
        EXPECT_NEAR(kriging.variance(c0), expected.variance, 1e-9);
        estimates.push_back(estimate);
        variances.push_back(kriging.variance(c0));
    }
    EXPECT_EQ(estimates[2], estimates[0]);
    EXPECT_EQ(variances[2], variances[0]);
    EXPECT_NE(estimates[1], estimates[0]);
    EXPECT_EQ(kriging.report().decomposed, 3u);
    EXPECT_EQ(kriging.report().pivoted, 0u);
    EXPECT_EQ(kriging.report().reused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TargetKrigingModels,
                         ::testing::Values(Case{"ordinary", true, 0.0}, Case{"simple", false, 0.0},
                                           Case{"simple_with_mean", false, -1.5}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

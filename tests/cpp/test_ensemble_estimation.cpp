/*
 * Runs ensemble estimation over 60 random data and 26 targets, one of them not finite, with four
 * local models. It covers ordinary and simple kriging, several thread counts and duplicated data,
 * and checks the report of kriging solves against the estimates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ensemble/ensemble_estimation.h"
#include "test_models.h"

namespace {

using quorvane::Covariance;
using quorvane::Ellipsoid;
using quorvane::KrigingSolveReport;
using Locations = std::vector<Eigen::Vector3d>;

// One run of the test: its instance name, simple kriging instead of ordinary, and the thread
// count.
struct Case {
    std::string name;
    bool use_sk;
    int threads;
    // Every datum twice and models without a nugget: every system is singular.
    bool duplicates;
};

class EnsembleReport : public ::testing::TestWithParam<Case> {};

// The report counts one solve per target and local model in its blend: none
// for a target that is not finite, none for a model whose error is NaN, the
// singular systems as pivoted; the counts do not depend on the thread count,
// and the estimates are those of ensemble_estimation.
TEST_P(EnsembleReport, CountsASolvePerTargetAndModel) {
    const Case& c = GetParam();
    std::mt19937 engine(8);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    Locations data_locs;
    std::vector<double> data;
    for (int i = 0; i < 60; ++i) {
        data_locs.emplace_back(u(engine), u(engine), u(engine) / 10);
        data.push_back(u(engine) / 25);
        // The copy shares the location but takes a new value.
        if (c.duplicates) {
            data_locs.push_back(data_locs.back());
            data.push_back(u(engine) / 25);
        }
    }
    Locations targets;
    for (int i = 0; i < 25; ++i) targets.emplace_back(u(engine), u(engine), u(engine) / 10);
    // The last target is not finite, so its estimate is NaN and it adds no solves.
    targets.emplace_back(std::nan(""), 1.0, 1.0);

    const std::vector<Covariance> plain = {Covariance::spherical(1.0, Ellipsoid(60, 40, 10, 30, 0, 0))};
    const std::vector<Covariance> other = {Covariance::gaussian(1.0, Ellipsoid(50, 50, 10, 90, 0, 0))};
    quorvane::LocalCovariances local;
    local.centers = {{20, 20, 5}, {70, 60, 5}, {50, 80, 5}, {80, 20, 5}};
    // With duplicates the first model is also the nugget-free spherical one, so no local model
    // regularises the repeated points.
    local.covariances = {c.duplicates ? plain : quorvane::testing::typical_model(), other, plain, other};
    // The NaN error keeps the third model out of every blend, leaving three.
    local.errors = {0.5, 0.7, std::nan(""), 0.6};
    const std::size_t models_taking_part = 3;

    auto run = [&](int threads, KrigingSolveReport* report) {
        return quorvane::ensemble_estimation_with_report(targets, data_locs, data, local, Ellipsoid(1, 1, 1, 90, 0, 0),
                                                         {12, 40.0, -1, {}, -1}, -1, 3.0, 0.5, threads, true, nullptr,
                                                         c.use_sk, 0.2, report);
    };
    KrigingSolveReport report;
    const std::vector<double> estimates = run(c.threads, &report);
    // 25 finite targets times 3 models gives 75 solves.
    const std::size_t solves = (targets.size() - 1) * models_taking_part;
    EXPECT_EQ(report.decomposed, solves);
    EXPECT_EQ(report.pivoted, c.duplicates ? solves : 0u);
    EXPECT_EQ(report.reused, 0u);

    KrigingSolveReport one_thread;
    // A single thread must count the same.
    run(1, &one_thread);
    EXPECT_EQ(one_thread.decomposed, report.decomposed);
    EXPECT_EQ(one_thread.pivoted, report.pivoted);

    const std::vector<double> plain_run = quorvane::ensemble_estimation(
        targets, data_locs, data, local, Ellipsoid(1, 1, 1, 90, 0, 0), {12, 40.0, -1, {}, -1}, -1, 3.0, 0.5,
        c.threads, true, nullptr, c.use_sk, 0.2);
    ASSERT_EQ(plain_run.size(), estimates.size());
    // memcmp compares bits, so the reporting path must give every estimate exactly as the plain
    // call does.
    EXPECT_EQ(std::memcmp(plain_run.data(), estimates.data(), estimates.size() * sizeof(double)), 0);
    EXPECT_TRUE(std::isnan(estimates.back()));
    for (std::size_t t = 0; t + 1 < estimates.size(); ++t) EXPECT_TRUE(std::isfinite(estimates[t])) << t;
}

// Each instance is named after its Case::name.
INSTANTIATE_TEST_SUITE_P(Runs, EnsembleReport,
                         ::testing::Values(Case{"ordinary", false, 1, false}, Case{"simple", true, 3, false},
                                           Case{"ordinary_3_threads", false, 3, false},
                                           Case{"singular_systems", false, 2, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

/*
 * Checks that each estimator maker copies the NeighborOptions it is given, drillhole ids included.
 * The makers cover simple and ordinary kriging, both inverse-distance forms and the ensemble. An
 * estimator whose options record has gone out of scope must give the same estimates as one made
 * from a living equal record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/ensemble/ensemble_estimation.h"
#include "core/estimation/idw.h"
#include "core/estimation/kriging.h"
#include "core/search/neighbor_options.h"
#include "test_models.h"

using namespace quorvane;

namespace {

using Locations = std::vector<Eigen::Vector3d>;

using quorvane::testing::random_locations;

// One test parameter: a name for the test and a function that builds an estimator from neighbour
// options.
struct Maker {
    const char* name;
    std::function<Estimator(const NeighborOptions&)> make;
};

// Two local covariance models at separate centres, each with its own error value, for the ensemble
// maker.
LocalCovariances two_local_models() {
    LocalCovariances local;
    local.centers = {{20, 20, 5}, {70, 60, 10}};
    local.covariances = {quorvane::testing::typical_model(), {Covariance::spherical(1.0, Ellipsoid(30, 30, 10, 90, 0, 0))}};
    local.errors = {0.5, 0.7};
    return local;
}

}  // namespace

class EstimatorOptions : public ::testing::TestWithParam<Maker> {};

// An estimator keeps its own copy of the neighbour options, drillhole ids
// included: made from a record that is gone (its ids' memory reused) when it
// runs, it estimates what an estimator of a living equal record does.
TEST_P(EstimatorOptions, OutliveTheRecordTheyWereMadeFrom) {
    const Locations data_locs = random_locations(400, 5);
    std::vector<double> data(data_locs.size());
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::sin(data_locs[i].x() / 9) + data_locs[i].y() / 50;
    std::vector<int> dhids(data_locs.size());
    // With 23 ids over 400 points, neighbours that share an id are common, so the per-hole cap of
    // 1 changes the selection.
    for (std::size_t i = 0; i < dhids.size(); ++i) dhids[i] = static_cast<int>(i % 23);
    const Locations targets = random_locations(120, 6);
    const Neighborhood neighborhood(data_locs);

    const NeighborOptions kept{20, -1, 4, dhids, 1};
    Estimator made_from_gone;
    {
        const NeighborOptions gone = kept;
        // gone is destroyed at the closing brace, so made_from_gone can rely only on what it kept
        // itself.
        made_from_gone = GetParam().make(gone);
    }
    std::vector<int> reuse(dhids.size());
    // Allocated after gone's ids were freed, this vector may take their memory. Its ids run from
    // 1000 upward and are all distinct, so a view of the freed ids would see no shared holes, lift
    // the cap, and match the uncapped estimates that are checked below to differ.
    std::iota(reuse.begin(), reuse.end(), 1000);
    const std::vector<double> expected = GetParam().make(kept)(targets, neighborhood, data_locs, data, 2);
    EXPECT_EQ(made_from_gone(targets, neighborhood, data_locs, data, 2), expected);
    // The ids take part: without the drillhole cap the estimates differ.
    const NeighborOptions uncapped{20, -1, 4, dhids, -1};
    EXPECT_NE(GetParam().make(uncapped)(targets, neighborhood, data_locs, data, 2), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, EstimatorOptions,
    ::testing::Values(
        Maker{"simple_kriging",
              [](const NeighborOptions& o) { return create_sk_estimator(quorvane::testing::typical_model(), 0.2, o); }},
        Maker{"ordinary_kriging", [](const NeighborOptions& o) { return create_ok_estimator(quorvane::testing::typical_model(), o); }},
        Maker{"idw", [](const NeighborOptions& o) { return create_idw_estimator(2.0, 0.9, o); }},
        Maker{"covariance_idw",
              [](const NeighborOptions& o) { return create_idw_estimator(quorvane::testing::typical_model(), 2.0, 0.9, o); }},
        Maker{"ensemble",
              [](const NeighborOptions& o) {
                  return create_ensemble_estimator(two_local_models(), Ellipsoid(1, 1, 1, 90, 0, 0), o, -1, 3.0, 0.5,
                                                   true, false, 0.0);
              }}),
    [](const auto& info) { return std::string(info.param.name); });

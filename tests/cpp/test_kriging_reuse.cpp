#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/estimation/kriging.h"
#include "core/search/neighborhood.h"
#include "test_models.h"

namespace {

using Locations = std::vector<Eigen::Vector3d>;
using quorvane::KrigingSolveReport;
using quorvane::KrigingSolverOptions;

struct Neighbours {
    std::string name;
    int max_neighbors;
    double max_radius;
    int max_neighbors_octant;
};

// Every datum; the 12 nearest; 24 nearest at most 3 per octant; a radius.
const Neighbours global{"global", 1000, -1, -1};
const Neighbours local{"local", 12, -1, -1};
const Neighbours octants{"octants", 24, -1, 3};
const Neighbours radius{"radius", 0, 14.0, -1};

struct Result {
    std::vector<double> estimates, variances;
    KrigingSolveReport report;
};

class KrigingReuse : public ::testing::TestWithParam<Neighbours> {
protected:
    static void SetUpTestSuite() {
        std::mt19937 engine(17);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::normal_distribution<double> g;
        for (int i = 0; i < 200; ++i) {
            data_locs_.emplace_back(100 * u(engine), 100 * u(engine), 25 * u(engine));
            data_.push_back(g(engine));
        }
        // Scattered targets, a tight cluster whose members share their
        // neighbours, and targets on data.
        for (int i = 0; i < 60; ++i) targets_.emplace_back(100 * u(engine), 100 * u(engine), 25 * u(engine));
        for (int i = 0; i < 150; ++i)
            targets_.emplace_back(40 + 0.3 * u(engine), 60 + 0.3 * u(engine), 10 + 0.1 * u(engine));
        for (int i = 0; i < 200; i += 10) targets_.push_back(data_locs_[i]);
    }

    Result krige(bool ordinary, bool reuse, int threads) const {
        const Neighbours& nb = GetParam();
        static const quorvane::Neighborhood neighborhood(data_locs_);
        KrigingSolverOptions options;
        options.reuse_decompositions = reuse;
        Result r;
        std::tie(r.estimates, r.variances) = quorvane::compute_kriging(
            ordinary, targets_, data_locs_, data_, quorvane::testing::typical_model(), 0.3, neighborhood,
            {nb.max_neighbors, nb.max_radius, nb.max_neighbors_octant, {}, -1}, threads, options, &r.report);
        return r;
    }

    static Locations data_locs_, targets_;
    static std::vector<double> data_;
};

Locations KrigingReuse::data_locs_, KrigingReuse::targets_;
std::vector<double> KrigingReuse::data_;

void expect_close(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(b[i])) {
            EXPECT_TRUE(std::isnan(a[i])) << what << " " << i;
            continue;
        }
        EXPECT_NEAR(a[i], b[i], 1e-10 * (1 + std::abs(b[i]))) << what << " " << i;
    }
}

// Equal bit for bit, NaN included.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Decomposing a neighbour set once for the targets that share it gives the
// estimates and variances of a decomposition per target, up to rounding (data
// on targets included), and the report counts a system per target with two
// neighbours or more, decomposed or reused.
TEST_P(KrigingReuse, GivesTheResultsOfADecompositionPerTarget) {
    for (bool ordinary : {false, true}) {
        const Result off = krige(ordinary, false, 1);
        const Result on = krige(ordinary, true, 1);
        expect_close(on.estimates, off.estimates, "estimate");
        expect_close(on.variances, off.variances, "variance");
        EXPECT_EQ(off.report.reused, 0u);
        EXPECT_GT(off.report.decomposed, 200u);
        EXPECT_EQ(on.report.decomposed + on.report.reused, off.report.decomposed);
        EXPECT_GT(on.report.reused, 50u) << "the cluster shares its neighbours";
        if (GetParam().name == "global") {
            EXPECT_EQ(on.report.decomposed, 1u);
        }
        // Data on targets are honoured.
        for (std::size_t i = targets_.size() - 20; i < targets_.size(); ++i) {
            EXPECT_NEAR(on.estimates[i], data_[(i - (targets_.size() - 20)) * 10], 1e-8);
            EXPECT_LT(on.variances[i], 1e-8);
        }
    }
}

// A target's result depends on its location and its set alone: the same bits
// however the targets are split over threads, and so however they are grouped.
TEST_P(KrigingReuse, ResultsDoNotDependOnTheThreadCount) {
    for (bool ordinary : {false, true}) {
        const Result one = krige(ordinary, true, 1);
        for (int threads : {2, 3}) {
            const Result many = krige(ordinary, true, threads);
            EXPECT_TRUE(same_bits(many.estimates, one.estimates)) << threads << " threads";
            EXPECT_TRUE(same_bits(many.variances, one.variances)) << threads << " threads";
            EXPECT_EQ(many.report.decomposed + many.report.reused, one.report.decomposed + one.report.reused);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Neighbourhoods, KrigingReuse, ::testing::Values(global, local, octants, radius),
                         [](const auto& info) { return info.param.name; });

}  // namespace

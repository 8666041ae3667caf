/*
 * Searches random rotations for the one under which the axis-aligned box of the extreme points
 * scores lowest by box_score. The extreme points are computed once. A master engine first seeds
 * one engine per block and then draws the shared sample, so the sample also depends on the thread
 * count. parallel_for_with_state gives each trial to a block's BlockBest, which keeps that block's
 * best. The blocks are then reduced in index order, and the winning rotation is applied to all
 * extreme points for the returned box.
 */
#include "core/geometry/rotation_optimization.h"

#include <cmath>
#include <random>

#include "core/geometry/extreme_points.h"
#include "core/random/random.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

// log of the volume of the axis-aligned box of the points, grown by 1 per side;
// the extent is BoundingBox's, computed without copying the points.
double box_score(const std::vector<Eigen::Vector3d>& points) {
    const Eigen::Vector3d side = extent_of(points).length;
    // A sum of logs is the log of the product: sides 1, 3 and 7 give log 2 + log 4 + log 8 = log
    // 64.
    return std::log(1 + side[0]) + std::log(1 + side[1]) + std::log(1 + side[2]);
}

// The best trial of one static block, drawn from the block's own engine.
struct BlockBest {
    // A sentinel above any finite log score, so the first trial of a block always replaces it.
    double score = 1e30;
    Ellipsoid rotation;
    std::mt19937 engine;
    std::vector<Eigen::Vector3d> rotated;
};

}  // namespace

std::tuple<Ellipsoid, BoundingBox> optimize_rotation(const std::vector<Eigen::Vector3d>& locations,
                                                     int sample_size, int n_iterations, int n_threads, int seed,
                                                     bool use_fixed_samples, int n_rays) {
    const std::vector<Eigen::Vector3d> X = extreme_points(locations, n_rays, seed, n_threads);
    // A negative sample size compares as unsigned: all of X.
    const std::size_t m = std::min(X.size(), static_cast<std::size_t>(static_cast<unsigned>(sample_size)));
    std::mt19937 engine = make_engine(seed);
    const int n = check_n_threads(n_threads);

    std::vector<BlockBest> best(static_cast<std::size_t>(n));
    for (auto& b : best) b.engine.seed(engine());

    std::vector<std::size_t> sample;
    // An empty X also takes this branch (m = 0), so the modulo below never divides by zero.
    if (m == X.size()) {
        use_fixed_samples = true;
        for (std::size_t j = 0; j < m; ++j) sample.push_back(j);
    } else {
        // Indices are drawn with replacement, so a sample may repeat a point; e.g. sample_size 50
        // of 200 points gives m = 50.
        for (std::size_t j = 0; j < m; ++j) sample.push_back(engine() % X.size());
    }

    parallel_for_with_state(
        n_iterations, n, [&](int t) -> BlockBest& { return best[static_cast<std::size_t>(t)]; },
        [&](BlockBest& mine, std::int64_t q) {
            mine.rotated.resize(m);
            double azimuth = 90, dip = 0, rake = 0;
            if (q != 0) {
                azimuth = std::uniform_real_distribution<double>(0, 360)(mine.engine);
                dip = std::uniform_real_distribution<double>(-90, 0)(mine.engine);
                rake = std::uniform_real_distribution<double>(0, 180)(mine.engine);
            }
            const Ellipsoid R(1, 1, 1, azimuth, dip, rake);
            for (std::size_t j = 0; j < m; ++j) {
                // Without fixed samples each trial draws its own m indices from its block's
                // engine.
                const std::size_t index = use_fixed_samples ? sample[j] : mine.engine() % X.size();
                mine.rotated[j] = R.matrix * X[index];
            }
            const double score = box_score(mine.rotated);
            // Strict <, so within a block the earliest trial of equal score is kept.
            if (score < mine.score) {
                mine.score = score;
                mine.rotation = R;
            }
        });

    double best_score = 1e30;
    Ellipsoid best_rotation;
    for (const auto& b : best) {
        // Strict < again: on equal scores the lowest block index wins, and with no trials every
        // score stays 1e30, leaving best_rotation default-constructed.
        if (b.score < best_score) {
            best_score = b.score;
            best_rotation = b.rotation;
        }
    }
    // The box covers all of X, not only the sample the score used.
    return {best_rotation, BoundingBox(best_rotation.forward(X, n_threads))};
}

}  // namespace quorvane

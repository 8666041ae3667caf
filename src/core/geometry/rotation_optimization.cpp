#include "core/geometry/rotation_optimization.h"

#include <cmath>
#include <omp.h>
#include <random>

#include "core/geometry/extreme_points.h"
#include "core/random/random.h"
#include "core/parallel/threads.h"

namespace quorvane {

namespace {

// log of the volume of the axis-aligned box of the points, grown by 1 per side;
// the extent is BoundingBox's, computed without copying the points.
double box_score(const std::vector<Eigen::Vector3d>& points) {
    const Eigen::Vector3d side = extent_of(points).length;
    return std::log(1 + side[0]) + std::log(1 + side[1]) + std::log(1 + side[2]);
}

struct ThreadBest {
    double score = 1e30;
    Ellipsoid rotation;
    std::mt19937 engine;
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

    std::vector<ThreadBest> best(static_cast<std::size_t>(n));
    for (auto& b : best) b.engine.seed(engine());

    std::vector<std::size_t> sample;
    if (m == X.size()) {
        use_fixed_samples = true;
        for (std::size_t j = 0; j < m; ++j) sample.push_back(j);
    } else {
        for (std::size_t j = 0; j < m; ++j) sample.push_back(engine() % X.size());
    }

    ExceptionCollector errors;
#pragma omp parallel num_threads(n)
    {
        ThreadBest& mine = best[static_cast<std::size_t>(omp_get_thread_num())];
        std::vector<Eigen::Vector3d> rotated;
#pragma omp for schedule(static)
        for (int q = 0; q < n_iterations; ++q) {
            if (errors.failed()) continue;
            try {
                rotated.resize(m);
                double azimuth = 90, dip = 0, rake = 0;
                if (q != 0) {
                    azimuth = std::uniform_real_distribution<double>(0, 360)(mine.engine);
                    dip = std::uniform_real_distribution<double>(-90, 0)(mine.engine);
                    rake = std::uniform_real_distribution<double>(0, 180)(mine.engine);
                }
                const Ellipsoid R(1, 1, 1, azimuth, dip, rake);
                for (std::size_t j = 0; j < m; ++j) {
                    const std::size_t index = use_fixed_samples ? sample[j] : mine.engine() % X.size();
                    rotated[j] = R.matrix * X[index];
                }
                const double score = box_score(rotated);
                if (score < mine.score) {
                    mine.score = score;
                    mine.rotation = R;
                }
            } catch (...) {
                errors.capture();
            }
        }
    }
    errors.rethrow();

    double best_score = 1e30;
    Ellipsoid best_rotation;
    for (const auto& b : best) {
        if (b.score < best_score) {
            best_score = b.score;
            best_rotation = b.rotation;
        }
    }
    std::vector<Eigen::Vector3d> Y(X.size());
    parallel_for(static_cast<std::int64_t>(X.size()), n_threads,
                 [&](std::int64_t i) { Y[i] = best_rotation.matrix * X[i]; });
    return {best_rotation, BoundingBox(Y)};
}

}  // namespace quorvane

#include "simulation/rotation_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

#include "core/geometry/element_count.h"
#include "core/random/random.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

struct Box {
    Eigen::Vector3d lower, upper;
};

Box box_of(const std::vector<Eigen::Vector3d>& points) {
    Box box{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    if (points.empty()) return box;
    box.lower = box.upper = points.front();
    for (const auto& p : points) {
        box.lower = box.lower.cwiseMin(p);
        box.upper = box.upper.cwiseMax(p);
    }
    return box;
}

std::vector<Eigen::Vector3d> corners_of(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
    std::vector<Eigen::Vector3d> corners;
    corners.reserve(8);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                corners.emplace_back(i ? hi.x() : lo.x(), j ? hi.y() : lo.y(), k ? hi.z() : lo.z());
    return corners;
}

// Cell number along one axis of n cells of the given length, nearest edge cell
// outside; a zero-length axis has every point in cell 0.
std::int64_t cell_of(double offset, double length, std::int64_t n) {
    if (!(length > 0)) return 0;
    const double c = offset / length * static_cast<double>(n);
    if (!(c >= 0)) return 0;
    if (c >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::int64_t>(c);
}

// The base realisation read on the nodes of an n^3 grid over a box.
struct BaseGrid {
    Eigen::Vector3d origin, length, centre;
    std::int64_t n = 1;
    std::vector<double> values;

    double at(const Eigen::Vector3d& q) const {
        if (!q.allFinite()) return std::numeric_limits<double>::quiet_NaN();
        const Eigen::Vector3d offset = q - origin;
        const std::int64_t i = cell_of(offset.x(), length.x(), n);
        const std::int64_t j = cell_of(offset.y(), length.y(), n);
        const std::int64_t k = cell_of(offset.z(), length.z(), n);
        return values[static_cast<std::size_t>((i * n + j) * n + k)];
    }
};

}  // namespace

std::vector<Eigen::Vector3d> compute_rotation_bounding_corners(const std::vector<Eigen::Vector3d>& points,
                                                               const Covariance& covariance, int n_threads) {
    std::vector<Eigen::Vector3d> mapped(points.size());
    const Eigen::Matrix3d matrix = covariance.ellipsoid.matrix;
    parallel_for(static_cast<std::int64_t>(points.size()), n_threads,
                 [&](std::int64_t i) { mapped[i] = matrix * points[i]; });
    const Box box = box_of(mapped);
    const Eigen::Vector3d centre = (box.lower + box.upper) / 2;
    const double r = (box.upper - box.lower).norm() / 2;
    const Eigen::Vector3d half = Eigen::Vector3d::Constant(r);
    return corners_of(centre - half, centre + half);
}

SimulatorGenerator create_simulator_generator(const Ellipsoid& anisotropy, const std::vector<Eigen::Vector3d>& points,
                                              const SpatialFunction& base, int n, int n_threads) {
    auto grid = std::make_shared<BaseGrid>();
    const Box box = box_of(points);
    grid->origin = box.lower;
    grid->length = box.upper - box.lower;
    grid->centre = (box.lower + box.upper) / 2;
    grid->n = std::max(n, 1);
    const std::int64_t nn = grid->n;
    grid->values.assign(static_cast<std::size_t>(element_count(nn, nn, nn)), 0.0);
    const Eigen::Vector3d step = grid->length / static_cast<double>(nn);
    parallel_for(nn * nn * nn, n_threads, [&](std::int64_t flat) {
        const std::int64_t k = flat % nn, j = (flat / nn) % nn, i = flat / nn / nn;
        const Eigen::Vector3d node =
            grid->origin + Eigen::Vector3d(i * step.x(), j * step.y(), k * step.z());
        grid->values[static_cast<std::size_t>(flat)] = base(node);
    });
    std::shared_ptr<const BaseGrid> shared = std::move(grid);
    return [shared, anisotropy](int seed) -> SpatialFunction {
        auto engine = make_engine(seed);
        std::uniform_real_distribution<double> angle(-180.0, 180.0);
        const double azimuth = angle(engine);
        const double dip = angle(engine);
        const double rake = angle(engine);
        const Eigen::Matrix3d rotation = Ellipsoid(1, 1, 1, azimuth, dip, rake).matrix;
        // Turning about the grid's centre keeps every location of the grid's
        // sphere inside it, whatever the rotation.
        const Eigen::Matrix3d map = rotation * anisotropy.matrix;
        const Eigen::Vector3d shift = shared->centre - rotation * shared->centre;
        return [shared, map, shift](const Eigen::Vector3d& x) { return shared->at(map * x + shift); };
    };
}

SimulatorGenerator create_structure_generator(const std::vector<Eigen::Vector3d>& locations,
                                              const Covariance& covariance, int n_threads,
                                              int n_base_simulation_points, const BaseSimulatorMaker& make_base) {
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(1e30), hi = Eigen::Vector3d::Constant(-1e30);
    for (const auto& p : locations) {
        // A NaN would drop out of the min/max below and leave a box that covers nothing.
        if (!p.allFinite()) throw std::invalid_argument("simulation region: locations must be finite");
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const auto rc = compute_rotation_bounding_corners(corners_of(lo, hi), covariance, n_threads);
    Covariance isotropic = covariance;
    isotropic.ellipsoid = Ellipsoid(1, 1, 1, 0, 0, 0);
    const SpatialFunction base = make_base(rc, isotropic);
    return create_simulator_generator(covariance.ellipsoid, rc, base, n_base_simulation_points, n_threads);
}

}  // namespace quorvane

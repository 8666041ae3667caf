/*
 * Builds a family of realisations of one covariance structure from a single isotropic base field,
 * which is simulated once and then viewed through a different random rotation for each seed.
 * create_structure_generator checks the locations and takes the corners of their box. It encloses
 * those corners, after the anisotropy map, in a cube that every rotation keeps inside itself.
 * make_base builds the isotropic field over that cube, and create_simulator_generator tabulates it
 * once on an n^3 grid. Every realisation shares the grid and its values read-only through a
 * shared_ptr and owns only a 3x3 map and a shift.
 */
#include "simulation/rotation_generator.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <random>

#include "core/geometry/bounding_box.h"
#include "core/geometry/cartesian_grid.h"
#include "core/geometry/element_count.h"
#include "core/geometry/finite_locations.h"
#include "core/parallel/parallel_loop.h"
#include "core/random/random.h"

namespace quorvane {

namespace {

// x varies slowest and z fastest, so index 1 is (lo.x, lo.y, hi.z) and index 4 is (hi.x, lo.y,
// lo.z); callers rely on this fixed order of eight corners.
std::vector<Eigen::Vector3d> corners_of(const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
    std::vector<Eigen::Vector3d> corners;
    corners.reserve(8);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                corners.emplace_back(i ? hi.x() : lo.x(), j ? hi.y() : lo.y(), k ? hi.z() : lo.z());
    return corners;
}

// The base realisation read on the nodes of an n^3 grid over a box.
struct BaseGrid {
    CartesianGrid grid;
    Eigen::Vector3d centre;
    std::vector<double> values;

    // Looks up the stored value of whichever cell grid.cell_of assigns to q, with no
    // interpolation; a non-finite query returns NaN before the grid is consulted.
    double at(const Eigen::Vector3d& q) const {
        if (!q.allFinite()) return std::numeric_limits<double>::quiet_NaN();
        const auto [i, j, k] = grid.cell_of(q);
        return values[static_cast<std::size_t>(grid.index(i, j, k))];
    }
};

}  // namespace

std::vector<Eigen::Vector3d> compute_rotation_bounding_corners(const std::vector<Eigen::Vector3d>& points,
                                                               const Covariance& covariance, int n_threads) {
    // Any point of the mapped box lies within half its diagonal of the centre, so a cube of that
    // half side holds every rotation; for box lengths (3, 4, 0), r = 2.5 and the cube side is 5.
    const Extent box = extent_of(covariance.ellipsoid.forward(points, n_threads));
    const Eigen::Vector3d centre = (box.lower + box.upper) / 2;
    const double r = box.length.norm() / 2;
    const Eigen::Vector3d half = Eigen::Vector3d::Constant(r);
    return corners_of(centre - half, centre + half);
}

SimulatorGenerator create_simulator_generator(const Ellipsoid& anisotropy, const std::vector<Eigen::Vector3d>& points,
                                              const SpatialFunction& base, int n, int n_threads) {
    const Extent box = extent_of(points);
    // An n below 1 becomes 1, so the grid always has at least one cell to read.
    const long nn = std::max(n, 1);
    const std::int64_t size = element_count(nn, nn, nn);
    auto shared = std::make_shared<BaseGrid>(
        BaseGrid{CartesianGrid(box.length, CellCounts(nn, nn, nn), box.lower, Eigen::Vector3d(90, 0, 0)),
                 (box.lower + box.upper) / 2, std::vector<double>(static_cast<std::size_t>(size), 0.0)});
    // Each index u writes only its own entry, so the threads share no writes; base is evaluated
    // exactly once per grid node.
    parallel_for(size, n_threads, [&](std::int64_t u) {
        shared->values[static_cast<std::size_t>(u)] = base(shared->grid.location_at(u));
    });
    return [shared = std::shared_ptr<const BaseGrid>(std::move(shared)), anisotropy](int seed) -> SpatialFunction {
        // The three angles come only from the seed, so equal seeds give the same rotation.
        auto engine = make_engine(seed);
        std::uniform_real_distribution<double> angle(-180.0, 180.0);
        const double azimuth = angle(engine);
        const double dip = angle(engine);
        const double rake = angle(engine);
        const Eigen::Matrix3d rotation = Ellipsoid(1, 1, 1, azimuth, dip, rake).matrix;
        // Turning about the grid's centre keeps every location of the grid's
        // sphere inside it, whatever the rotation.
        const Eigen::Matrix3d map = rotation * anisotropy.matrix;
        // With this shift, map * x + shift = R(Ax - c) + c, a rotation about the centre c; a point
        // whose anisotropic image is c maps to c itself.
        const Eigen::Vector3d shift = shared->centre - rotation * shared->centre;
        return [shared, map, shift](const Eigen::Vector3d& x) { return shared->at(map * x + shift); };
    };
}

SimulatorGenerator create_structure_generator(const std::vector<Eigen::Vector3d>& locations,
                                              const Covariance& covariance, int n_threads,
                                              int n_base_simulation_points, const BaseSimulatorMaker& make_base) {
    check_finite_locations(locations, "simulation region: corners");
    const Extent box = extent_of(locations);
    const auto rc = compute_rotation_bounding_corners(corners_of(box.lower, box.upper), covariance, n_threads);
    Covariance isotropic = covariance;
    isotropic.ellipsoid = Ellipsoid(1, 1, 1, 0, 0, 0);
    const SpatialFunction base = make_base(rc, isotropic);
    // rc, not the locations, sets the grid box, so the tabulated cube covers every rotated image.
    return create_simulator_generator(covariance.ellipsoid, rc, base, n_base_simulation_points, n_threads);
}

}  // namespace quorvane

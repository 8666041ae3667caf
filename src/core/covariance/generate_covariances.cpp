/*
 * Draws random nested covariance models around a reference ellipsoid from one seeded Mersenne
 * Twister, after checking every argument. Each model scales its drawn range vectors to one random
 * total range and perturbs angles around the reference. Model 0 makes no angle or nugget draws, so
 * every later model's numbers depend on the models before it.
 */
#include "core/covariance/generate_covariances.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/geometry/element_count.h"

namespace quorvane {

std::vector<std::vector<Covariance>> generate_covariances(const Ellipsoid& ellipsoid, int n_kernels, Kernel cov_kernel,
                                                          int n_covs, int seed, double delta_angle,
                                                          double min_str_range, double max_str_range,
                                                          double min_sill, double max_sill) {
    std::vector<std::vector<Covariance>> models;
    // A non-positive n_covs returns an empty list before any argument is checked.
    if (n_covs <= 0) return models;
    // With no structure, model 0 would be a nugget of sill 0 / 0.
    if (n_kernels < 1) throw std::invalid_argument("generate_covariances: n_kernels must be at least 1");
    // The structures carry their kernel's kind as their type, so that code that
    // reads the type (turning bands, the nugget simulators) agrees with the values.
    const std::optional<Covariance::Type> type = cov_kernel.kind();
    if (!type) throw std::invalid_argument("generate_covariances: cov_kernel must be one of the library's kernels");
    // Any non-finite bound ends in NaN ranges, angles or sills.
    const std::pair<const char*, double> bounds[] = {{"delta_angle", delta_angle},
                                                     {"min_str_range", min_str_range},
                                                     {"max_str_range", max_str_range},
                                                     {"min_sill", min_sill},
                                                     {"max_sill", max_sill}};
    for (const auto& [name, value] : bounds) {
        if (!std::isfinite(value))
            throw std::invalid_argument(std::string("generate_covariances: ") + name + " must be finite");
    }
    // Sills are normalised by their sum: bounds that can only draw zeros give 0 / 0.
    if (min_sill == 0 && max_sill == 0)
        throw std::invalid_argument("generate_covariances: min_sill and max_sill must not both be 0");

    // The count is taken in 64 bits, n_kernels structures plus a nugget per model, so the product
    // cannot overflow int before check_result_size sees it.
    const std::uint64_t structures = static_cast<std::uint64_t>(n_covs) * (static_cast<std::uint64_t>(n_kernels) + 1);
    check_result_size(structures, sizeof(Covariance), "generate_covariances");

    std::mt19937 engine(static_cast<std::mt19937::result_type>(seed));
    // A fresh distribution on each call draws uniformly from [a, b) with the shared engine, so the
    // sequence follows from the seed and the order of draws.
    auto draw = [&engine](double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine); };

    const EllipsoidInfo reference = extract_ellipsoid_info(sort_matrix3d(ellipsoid.matrix, true));
    // The largest reference range scales every drawn range vector in models after model 0.
    const double rmax = std::max({reference.r1, reference.r2, reference.r3});

    models.reserve(static_cast<std::size_t>(n_covs));
    std::vector<Eigen::Vector3d> ranges(static_cast<std::size_t>(n_kernels));
    std::vector<Ellipsoid> ellipsoids(static_cast<std::size_t>(n_kernels));
    std::vector<double> sills(static_cast<std::size_t>(n_kernels) + 1);
    for (int m = 0; m < n_covs; ++m) {
        Eigen::Vector3d running = Eigen::Vector3d::Zero();
        double total = 0;
        for (int k = 0; k < n_kernels; ++k) {
            const double u1 = draw(0, 1);
            const double u2 = draw(0, 1);
            const double u3 = draw(0, 1);
            // Because each u is non-negative, a <= b <= c; the running sum keeps that order, so
            // every drawn direction has x >= y >= z.
            const double a = u1 + min_str_range;
            const double b = a + u2;
            const double c = b + u3;
            running += Eigen::Vector3d(c, b, a);
            // Each range vector points along the cumulative sum of the triples so far, with a
            // uniform length in [0, 1).
            Eigen::Vector3d v = running / running.norm();
            v = draw(0, 1) * v;
            total += v.norm();
            ranges[k] = v;
        }
        const double R = draw(min_str_range, max_str_range);
        // The lengths are rescaled to sum to R: lengths 0.2 and 0.3 with R = 10 become 4 and 6.
        for (Eigen::Vector3d& v : ranges) v = v / total * R;

        for (int k = 0; k < n_kernels; ++k) {
            // Model 0 still consumes the range draws, but all of its structures take the reference
            // ellipsoid.
            if (m == 0) {
                ellipsoids[k] = ellipsoid;
            } else {
                // Each angle is the reference angle plus a uniform offset in [-delta_angle,
                // delta_angle).
                const double azimuth = reference.azimuth + draw(0, 1) * 2 * delta_angle - delta_angle;
                const double dip = reference.dip + draw(0, 1) * 2 * delta_angle - delta_angle;
                const double rake = reference.rake + draw(0, 1) * 2 * delta_angle - delta_angle;
                const Eigen::Vector3d r = rmax * ranges[k];
                ellipsoids[k] = Ellipsoid(r.x(), r.y(), r.z(), azimuth, dip, rake);
            }
            sills[k] = draw(min_sill, max_sill);
        }
        sills[n_kernels] = m == 0 ? 0.0 : draw(min_sill, max_sill);

        double sum = 0;
        for (double s : sills) sum += s;
        std::vector<Covariance> model;
        model.reserve(sills.size());
        for (int k = 0; k < n_kernels; ++k) {
            Covariance structure;
            structure.type = *type;
            // Dividing by the sum of all drawn sills, nugget included, makes the model's sills
            // total 1.
            structure.sill = sills[k] / sum;
            structure.ellipsoid = ellipsoids[k];
            structure.kernel = cov_kernel;
            model.push_back(std::move(structure));
        }
        // The nugget is always the last structure of a model.
        model.push_back(Covariance::nugget(sills[n_kernels] / sum));
        models.push_back(std::move(model));
    }
    return models;
}

}  // namespace quorvane

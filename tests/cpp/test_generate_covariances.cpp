/*
 * Tests generate_covariances, which from a reference ellipsoid, a structure count and a kernel
 * builds a list of covariance models, each holding that many structures and then a nugget. The
 * helper generate fixes the reference ellipsoid, the structure count of 2 and four trailing
 * numbers, and varies only kernel, model count, angle delta and seed. The tests check that types
 * follow the kernel, that the first model keeps the reference ellipsoid with a zero nugget, that
 * sills sum to one, that a zero delta keeps the angles, count edge cases and seed reproducibility,
 * and what is rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/covariance/generate_covariances.h"

using namespace quorvane;

namespace {

// Built once by create_kernel so that generated structures can be compared with them by value and
// by type label.
const Kernel spherical = create_kernel(Covariance::Type::spherical);
const Kernel gaussian = create_kernel(Covariance::Type::gaussian);
const Kernel exponential = create_kernel(Covariance::Type::exponential);

std::vector<std::vector<Covariance>> generate(const Kernel& kernel, int n_covs = 6, double delta_angle = 20,
                                              int seed = 42) {
    // The four numbers after delta_angle are passed through unchanged by every test that uses this
    // helper.
    return generate_covariances(Ellipsoid(50, 20, 5, 30, 10, 5), 2, kernel, n_covs, seed, delta_angle, 0.2, 1.5,
                                0.1, 1.0);
}

}  // namespace

TEST(GenerateCovariances, StructuresCarryTheTypeOfTheirKernel) {
    const std::pair<Kernel, Covariance::Type> kernels[] = {{spherical, Covariance::Type::spherical},
                                                           {gaussian, Covariance::Type::gaussian},
                                                           {exponential, Covariance::Type::exponential}};
    for (const auto& [kernel, type] : kernels) {
        for (const auto& model : generate(kernel)) {
            // Two structures of the kernel plus a trailing nugget give three entries.
            ASSERT_EQ(model.size(), 3u);
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(model[k].type, type);
                EXPECT_EQ(model[k].kernel(0.4), kernel(0.4));
            }
            EXPECT_EQ(model[2].type, Covariance::Type::nugget);
        }
    }
}

TEST(GenerateCovariances, GaussianStructuresNeverFillTheSphericalTable) {
    // A gaussian structure labelled spherical would fill the spherical table
    // with gaussian values for every later spherical lookup at this resolution.
    const int n = 4321;
    const auto models = generate(gaussian);
    const Kernel from_generated = get_kernel(models[1][0], n);
    const Kernel spherical_table = get_kernel(Covariance::spherical(1, Ellipsoid()), n);
    // A table of resolution n answers a lookup at x with the value at floor(x n) / n; for 0.5 and
    // n = 4321 that is 2160 / 4321.
    EXPECT_EQ(from_generated(0.5), gaussian_kernel(std::floor(0.5 * n) / n));
    EXPECT_EQ(spherical_table(0.5), spherical_kernel(std::floor(0.5 * n) / n));
    EXPECT_EQ(spherical_table(0.99), spherical_kernel(std::floor(0.99 * n) / n));
}

TEST(GenerateCovariances, FirstModelAndSills) {
    const Ellipsoid reference(50, 20, 5, 30, 10, 5);
    const auto models = generate(spherical, 8);
    ASSERT_EQ(models.size(), 8u);
    for (const auto& s : {models[0][0], models[0][1]}) EXPECT_EQ(s.ellipsoid.matrix, reference.matrix);
    EXPECT_EQ(models[0][2].sill, 0.0);
    for (std::size_t m = 0; m < models.size(); ++m) {
        double total = 0;
        for (std::size_t k = 0; k < models[m].size(); ++k) {
            total += models[m][k].sill;
            // Only the first model's nugget may be zero, so it alone is exempt from the positivity
            // check.
            if (m > 0 || k < 2) {
                EXPECT_GT(models[m][k].sill, 0.0);
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-14);
    }
}

TEST(GenerateCovariances, ZeroDeltaKeepsTheReferenceAngles) {
    const auto models = generate(spherical, 5, 0.0);
    const EllipsoidInfo ref = Ellipsoid(50, 20, 5, 30, 10, 5).info();
    // Model 0 is the reference itself, so the angle check starts at model 1.
    for (std::size_t m = 1; m < models.size(); ++m) {
        for (int k = 0; k < 2; ++k) {
            const EllipsoidInfo info = models[m][k].ellipsoid.info();
            EXPECT_NEAR(info.azimuth, ref.azimuth, 1e-8);
            EXPECT_NEAR(info.dip, ref.dip, 1e-8);
            EXPECT_NEAR(info.rake, ref.rake, 1e-8);
        }
    }
}

TEST(GenerateCovariances, CountsAndReproducibility) {
    // A zero or negative count gives an empty list rather than an exception.
    EXPECT_TRUE(generate(spherical, 0).empty());
    EXPECT_TRUE(generate(spherical, -4).empty());
    const auto a = generate(exponential, 4, 15, 7);
    const auto b = generate(exponential, 4, 15, 7);
    for (std::size_t m = 0; m < a.size(); ++m)
        for (std::size_t k = 0; k < a[m].size(); ++k) {
            EXPECT_EQ(a[m][k].sill, b[m][k].sill);
            EXPECT_EQ(a[m][k].ellipsoid.matrix, b[m][k].ellipsoid.matrix);
        }
    // A different seed changes the sills of later models.
    EXPECT_NE(generate(exponential, 4, 15, 8)[1][0].sill, a[1][0].sill);
}

TEST(GenerateCovariances, RejectsNoStructureAndForeignKernels) {
    EXPECT_THROW(generate_covariances(Ellipsoid(), 0, spherical, 3, 1, 10, 0.1, 1, 0.1, 1),
                 std::invalid_argument);
    // A kernel not made by create_kernel has no known type and is refused.
    const Kernel custom = [](double x) { return 1 / (1 + x); };
    EXPECT_THROW(generate(custom), std::invalid_argument);
}

/*
 * Checks the covariance kernels of each type, singly and over Eigen arrays, the naming and parsing
 * of covariance types, the Covariance factories and their value at a lag, the covariance computer
 * that sums a model's structures, and the step tables that get_kernel builds for a resolution.
 * Expected values are worked by hand from the formulas these tests pin down: spherical 1 - 1.5x +
 * 0.5x³ up to 1, gaussian exp(-3x²), exponential exp(-3x), nugget 1 below 1e-8, and idw 1/x².
 * Tables are also read from several threads while other tables are built, and structures and lists
 * are printed as text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

#include "core/covariance/covariance.h"

using namespace quorvane;

namespace {

// Sets type and kernel separately, so a test can give a structure a kernel that differs from its
// type, as the custom and idw cases do; the sill is 1 and the other fields keep Covariance's
// defaults.
Covariance structure_of(Covariance::Type type, const Kernel& kernel) {
    Covariance cov;
    cov.type = type;
    cov.sill = 1;
    cov.kernel = kernel;
    return cov;
}

}  // namespace

TEST(Kernels, ValuesFromTheirFormulas) {
    // The idw kind is left out here because at zero its kernel gives 1e6, not 1, as checked below.
    for (Covariance::Type kind : {Covariance::Type::spherical, Covariance::Type::gaussian,
                                  Covariance::Type::exponential, Covariance::Type::nugget})
        EXPECT_EQ(create_kernel(kind)(0), 1.0);
    // Spherical at 0.5: 1 - 1.5·0.5 + 0.5·0.125 = 1 - 0.75 + 0.0625 = 0.3125.
    EXPECT_DOUBLE_EQ(spherical_kernel(0.5), 1 - 0.75 + 0.0625);
    EXPECT_EQ(spherical_kernel(1), 0.0);
    // At range 1 and beyond, the spherical value is exactly 0 rather than the cubic's value.
    EXPECT_EQ(spherical_kernel(1.0000001), 0.0);
    EXPECT_EQ(spherical_kernel(7), 0.0);
    // Gaussian and exponential both reach exp(-3) at 1, but at 0.5 they differ: exp(-3·0.25)
    // against exp(-3·0.5).
    EXPECT_DOUBLE_EQ(gaussian_kernel(1), std::exp(-3.0));
    EXPECT_DOUBLE_EQ(exponential_kernel(1), std::exp(-3.0));
    EXPECT_DOUBLE_EQ(gaussian_kernel(0.5), std::exp(-0.75));
    EXPECT_DOUBLE_EQ(exponential_kernel(0.5), std::exp(-1.5));
    // The nugget threshold is 1e-8, and the threshold itself already gives 0.
    EXPECT_EQ(nugget_kernel(0.99e-8), 1.0);
    EXPECT_EQ(nugget_kernel(1e-8), 0.0);
    // At zero idw gives 1e6, while a lag of 1e-6 gives 1e12, so zero is a case of its own rather
    // than a cap.
    EXPECT_EQ(idw_kernel(0), 1000000.0);
    EXPECT_NEAR(idw_kernel(1e-6), 1e12, 1e-3);
    EXPECT_EQ(idw_kernel(2), 0.25);
}

// The batch evaluator applies the kernels to whole arrays: every element must
// equal the kernel of that one value, bit for bit, around every threshold.
TEST(Kernels, ArraysEqualSingleValuesBitForBit) {
    std::vector<double> xs = {0.0, 1e-31, 1e-30, 5e-9, 1e-8, 1.0000001e-8, 9.99e-7, 1e-6, 0.1, 0.5, 0.999999,
                              1.0, 1.0000001, 2.0, 7.5, 40.0, 1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    // Adds 300 evenly spaced values from 0 to about 3.08, which step across the spherical range of
    // 1.
    for (int i = 0; i < 300; ++i) xs.push_back(i / 97.0);
    const Eigen::ArrayXd x = Eigen::Map<const Eigen::ArrayXd>(xs.data(), static_cast<Eigen::Index>(xs.size()));
    const Eigen::ArrayXd sph = spherical_kernel(x), gau = gaussian_kernel(x), expo = exponential_kernel(x),
                         nug = nugget_kernel(x), idw = idw_kernel(x);
    // Compares bytes, so NaN matches NaN while +0 and -0 would not.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        EXPECT_TRUE(same(sph[i], spherical_kernel(x[i]))) << x[i];
        EXPECT_TRUE(same(gau[i], gaussian_kernel(x[i]))) << x[i];
        EXPECT_TRUE(same(expo[i], exponential_kernel(x[i]))) << x[i];
        EXPECT_TRUE(same(nug[i], nugget_kernel(x[i]))) << x[i];
        EXPECT_TRUE(same(idw[i], idw_kernel(x[i]))) << x[i];
    }
}

TEST(CovarianceTypes, NamesKernelsAndParsing) {
    using T = Covariance::Type;
    const std::pair<T, const char*> named[] = {
        {T::spherical, "spherical"}, {T::gaussian, "gaussian"}, {T::exponential, "exponential"},
        {T::nugget, "nugget"},       {T::idw, "idw"}};
    for (const auto& [type, name] : named) {
        // Each name parses back to the type it was printed from.
        EXPECT_EQ(covariance_type_name(type), name);
        EXPECT_EQ(parse_covariance_type(name), type);
    }
    EXPECT_EQ(static_cast<int>(T::spherical), 1);
    EXPECT_EQ(static_cast<int>(T::idw), 5);
    // Parsing is case sensitive: an unknown name, or an empty one, falls back to nugget, as does
    // naming a value outside the enum.
    EXPECT_EQ(parse_covariance_type("Spherical"), T::nugget);
    EXPECT_EQ(parse_covariance_type(""), T::nugget);
    EXPECT_EQ(covariance_type_name(static_cast<T>(7)), "nugget");

    EXPECT_EQ(create_kernel(T::spherical)(0.5), spherical_kernel(0.5));
    EXPECT_EQ(create_kernel(T::gaussian)(0.5), gaussian_kernel(0.5));
    EXPECT_EQ(create_kernel(T::exponential)(0.5), exponential_kernel(0.5));
    // idw at 0.5 is 1/0.25.
    EXPECT_EQ(create_kernel(T::idw)(0.5), 4.0);
    // Values outside the named types build a nugget kernel with its 1e-8 threshold.
    for (int other : {0, 4, 6, -1}) {
        EXPECT_EQ(create_kernel(static_cast<T>(other)).kind(), T::nugget);
        EXPECT_EQ(create_kernel(static_cast<T>(other))(0.5e-8), 1.0);
        EXPECT_EQ(create_kernel(static_cast<T>(other))(1e-8), 0.0);
    }
}

TEST(CovarianceTypes, KernelsAreKnownByTheirKind) {
    using T = Covariance::Type;
    for (T type : {T::spherical, T::gaussian, T::exponential, T::nugget, T::idw}) {
        EXPECT_EQ(create_kernel(type).kind(), type);
        // The kind survives copying the Kernel.
        EXPECT_EQ(Kernel(create_kernel(type)).kind(), type);  // copies keep it
    }
    EXPECT_EQ(Covariance::gaussian(1, Ellipsoid()).kernel.kind(), T::gaussian);
    EXPECT_EQ(Kernel().kind(), T::nugget);
    // A function of the caller's own has no kind, whatever it computes.
    EXPECT_EQ(Kernel([](double x) { return spherical_kernel(x); }).kind(), std::nullopt);
    EXPECT_EQ(Kernel(&spherical_kernel<double>).kind(), std::nullopt);
    // Nor has a table kernel, whatever it tabulates.
    EXPECT_EQ(get_kernel(Covariance::spherical(1, Ellipsoid()), 100).kind(), std::nullopt);
}

TEST(Covariance, FactoriesAndValue) {
    // Range 10 on every axis; azimuth 90 leaves the axes unrotated, as the ellipsoid tests check,
    // so a lag's scaled distance is its length over 10.
    const Ellipsoid iso(10, 10, 10, 90, 0, 0);
    const Covariance sph = Covariance::spherical(2, iso);
    EXPECT_EQ(sph.type, Covariance::Type::spherical);
    // Lag 5 scales to 0.5, where spherical gives 0.3125, times sill 2.
    EXPECT_DOUBLE_EQ(sph(Eigen::Vector3d(5, 0, 0)), 2 * 0.3125);
    EXPECT_EQ(sph(Eigen::Vector3d(10, 0, 0)), 0.0);
    EXPECT_EQ(Covariance::gaussian(1, iso).type, Covariance::Type::gaussian);
    // Lag 10 along z scales to 1: 3·exp(-3).
    EXPECT_DOUBLE_EQ(Covariance::exponential(3, iso)(Eigen::Vector3d(0, 0, 10)), 3 * std::exp(-3.0));

    const Covariance nug = Covariance::nugget(2);
    EXPECT_EQ(nug.type, Covariance::Type::nugget);
    // A nugget carries a unit ellipsoid at azimuth 0.
    EXPECT_EQ(nug.ellipsoid.matrix, Ellipsoid(1, 1, 1, 0, 0, 0).matrix);
    EXPECT_EQ(nug(Eigen::Vector3d::Zero()), 2.0);
    // A lag of 1e-8 already meets the nugget threshold, so only a zero lag gives the sill.
    EXPECT_EQ(nug(Eigen::Vector3d(1e-8, 0, 0)), 0.0);
    EXPECT_EQ(nug(Eigen::Vector3d(0, 0, 5)), 0.0);
}

TEST(CovarianceComputer, SumsStructuresAndOwnsItsCopy) {
    // An empty model gives 0 at every lag, zero included.
    const SpatialFunction empty = create_cov_computer({}, -1);
    EXPECT_EQ(empty(Eigen::Vector3d::Zero()), 0.0);
    EXPECT_EQ(empty(Eigen::Vector3d(3, 4, 5)), 0.0);

    SpatialFunction c;
    {
        std::vector<Covariance> covs = {Covariance::spherical(1, Ellipsoid(10, 10, 10, 90, 0, 0))};
        c = create_cov_computer(covs, -1);
        // Clearing the caller's vector must not change c, which keeps its own copy of the
        // structures.
        covs.clear();
    }
    EXPECT_EQ(c(Eigen::Vector3d::Zero()), 1.0);
    // Lag 12 lies past range 10.
    EXPECT_EQ(c(Eigen::Vector3d(12, 0, 0)), 0.0);

    // Anisotropic: range 20 along x, 5 along y; lag (10, 2.5, 0) has scaled distance sqrt(0.5).
    const std::vector<Covariance> model = {Covariance::spherical(0.7, Ellipsoid(20, 5, 5, 90, 0, 0)),
                                           Covariance::exponential(0.2, Ellipsoid(20, 5, 5, 90, 0, 0)),
                                           Covariance::nugget(0.1)};
    const SpatialFunction m = create_cov_computer(model, -1);
    const double x = std::sqrt(0.5);
    // (10/20)² + (2.5/5)² = 0.5; the nugget adds nothing away from zero.
    EXPECT_DOUBLE_EQ(m(Eigen::Vector3d(10, 2.5, 0)), 0.7 * (1 - 1.5 * x + 0.5 * x * x * x) + 0.2 * std::exp(-3 * x));
    // At zero the sills add up: 0.7 + 0.2 + 0.1.
    EXPECT_DOUBLE_EQ(m(Eigen::Vector3d::Zero()), 1.0);
}

TEST(CovarianceComputer, AnyKernelIsCalled) {
    // Typed spherical but given 1/(1+x): the computer calls the structure's kernel, not one chosen
    // by its type.
    Covariance custom = structure_of(Covariance::Type::spherical, [](double x) { return 1 / (1 + x); });
    custom.sill = 3;
    custom.ellipsoid = Ellipsoid(2, 2, 2, 90, 0, 0);
    const SpatialFunction c = create_cov_computer({custom, Covariance::nugget(0.5)}, -1);
    // Lag 4 over range 2 scales to 2, so 3 · 1/(1+2) = 1, and the nugget adds 0.
    EXPECT_DOUBLE_EQ(c(Eigen::Vector3d(0, 0, 4)), 3.0 / 3.0);
    // At zero: 3 · 1 + 0.5.
    EXPECT_DOUBLE_EQ(c(Eigen::Vector3d::Zero()), 3.5);
}

TEST(CovarianceComputer, NonNegativeResolutionUsesTables) {
    const int n = 1000;
    const std::vector<Covariance> model = {Covariance::gaussian(2, Ellipsoid(10, 10, 10, 90, 0, 0))};
    // Resolution n gives steps of 1/n in scaled distance.
    const SpatialFunction tab = create_cov_computer(model, n);
    // Lag 4.25 has scaled distance 0.425, in the step [0.425, 0.426).
    EXPECT_DOUBLE_EQ(tab(Eigen::Vector3d(0, 4.255, 0)), 2 * gaussian_kernel(425.0 / n));
}

TEST(KernelTables, StepValuesAndClosedFormsAtTheUsualResolution) {
    const int n = 2000000;
    const Kernel sph = get_kernel(Covariance::spherical(1, Ellipsoid()), n);
    // 0.5 · 2e6 is exactly step 1000000, so the table's value equals the closed form there.
    EXPECT_EQ(sph(0.5), spherical_kernel(1000000.0 / 2000000));
    EXPECT_EQ(sph(0), 1.0);
    EXPECT_EQ(sph(0.3), spherical_kernel(600000.0 / n));
    // No interpolation: the value at the left end of the step.
    EXPECT_EQ(sph((123456.0 + 0.75) / n), spherical_kernel(123456.0 / n));
    // Beyond scaled distance 1 the tables give the closed form: 0 for spherical, and exact exp
    // values for gaussian and exponential below.
    EXPECT_EQ(sph(1), 0.0);
    EXPECT_EQ(sph(3.5), 0.0);
    // A negative distance reads the value of its magnitude.
    EXPECT_EQ(sph(-0.5), spherical_kernel(0.5));

    const Kernel gau = get_kernel(Covariance::gaussian(1, Ellipsoid()), n);
    // At 5000 the gaussian underflows to 0.
    EXPECT_EQ(gau(5000), 0.0);
    EXPECT_EQ(gau(1.5), std::exp(-3 * 1.5 * 1.5));
    // 0.25 · 2e6 is a whole step, so the table matches the closed form.
    EXPECT_EQ(gau(0.25), gaussian_kernel(0.25));
    // NaN passes through as NaN.
    EXPECT_TRUE(std::isnan(gau(std::numeric_limits<double>::quiet_NaN())));

    const Kernel expo = get_kernel(Covariance::exponential(1, Ellipsoid()), n);
    EXPECT_EQ(expo(2.0), std::exp(-6.0));
    EXPECT_EQ(expo(1e300), 0.0);
    // A distance halfway through step 7 reads step 7's left end.
    EXPECT_EQ(expo((7.0 + 0.5) / n), exponential_kernel(7.0 / n));
}

TEST(KernelTables, UntabulatedTypesGetTheirOwnKernel) {
    // Nugget is not tabulated: 1e-7 falls in the first step of 1/2e6, whose value would be 1, yet
    // the result is 0 as in the closed form.
    const Kernel nug = get_kernel(Covariance::nugget(1), 2000000);
    EXPECT_EQ(nug(0), 1.0);
    EXPECT_EQ(nug(1e-7), 0.0);
    // idw has no table either, so 0.5 still gives 1/0.25.
    const Kernel idw = get_kernel(structure_of(Covariance::Type::idw, create_kernel(Covariance::Type::idw)), 100);
    EXPECT_EQ(idw(0.5), 4.0);
}

TEST(KernelTables, EachKernelReadsItsOwnResolution) {
    const Covariance sph = Covariance::spherical(1, Ellipsoid());
    // Tables of different resolutions coexist, and a second request at 10 reads the same steps as
    // the first.
    const Kernel coarse = get_kernel(sph, 10);
    const Kernel fine = get_kernel(sph, 1000);
    const Kernel coarse_again = get_kernel(sph, 10);
    // 0.37 lies in step 3 of ten, read as 0.3, and in step 370 of a thousand.
    EXPECT_EQ(coarse(0.37), spherical_kernel(0.3));
    EXPECT_EQ(coarse_again(0.37), spherical_kernel(0.3));
    EXPECT_EQ(fine(0.37), spherical_kernel(0.37));
    EXPECT_EQ(get_kernel(sph, 0)(0.5), 0.0);  // no table: the closed form beyond it
    EXPECT_EQ(get_kernel(sph, -3)(0.5), 0.0);
}

TEST(KernelTables, ATableNeverHoldsAnotherTypesValues) {
    const int n = 777;
    // Three types at one resolution: each reads its own type's values at the same step,
    // floor(0.5·777)/777.
    const Kernel gau = get_kernel(Covariance::gaussian(1, Ellipsoid()), n);
    const Kernel sph = get_kernel(Covariance::spherical(1, Ellipsoid()), n);
    const Kernel expo = get_kernel(Covariance::exponential(1, Ellipsoid()), n);
    EXPECT_EQ(gau(0.5), gaussian_kernel(std::floor(0.5 * n) / n));
    EXPECT_EQ(sph(0.5), spherical_kernel(std::floor(0.5 * n) / n));
    EXPECT_EQ(expo(0.5), exponential_kernel(std::floor(0.5 * n) / n));
}

TEST(KernelTables, ReadersRunWhileOtherResolutionsAreBuilt) {
    const Covariance expo = Covariance::exponential(1, Ellipsoid());
    const int n = 4096;
    const Kernel kernel = get_kernel(expo, n);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // Four readers move through the 4096 steps by 7, which is odd and so reaches every step, and
    // check each midpoint against the step's left end.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            long i = t;
            while (!stop.load()) {
                const int step = static_cast<int>(i % n);
                if (kernel((step + 0.5) / n) != exponential_kernel(static_cast<double>(step) / n)) ++wrong;
                i += 7;
            }
        });
    }
    // Meanwhile 40 further resolutions, from 5997 up to 44880, are built for the same structure.
    for (int m = 1; m <= 40; ++m) {
        const Kernel other = get_kernel(expo, 5000 + 997 * m);
        EXPECT_EQ(other(0), 1.0);
    }
    stop = true;
    for (auto& r : readers) r.join();
    // Any value read wrong while tables were being built is counted here.
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CovarianceText, StructureAndList) {
    std::ostringstream nug;
    nug << Covariance::nugget(1);
    // A structure prints as sill, ellipsoid text and type name inside braces.
    const std::string expected_nugget = "{sill:1,anisotropy:" + Ellipsoid(1, 1, 1, 0, 0, 0).to_string() + ",type:nugget}";
    EXPECT_EQ(nug.str(), expected_nugget);

    const Ellipsoid e(10, 5, 2, 30, 20, 10);
    std::ostringstream list;
    list << std::vector<Covariance>{Covariance::spherical(0.123456789, e), Covariance::nugget(1)};
    // Sills print with six significant digits, so 0.123456789 becomes 0.123457, and every list
    // element is followed by a comma, the last one included.
    EXPECT_EQ(list.str(), "[{sill:0.123457,anisotropy:" + e.to_string() + ",type:spherical}," + expected_nugget + ",]");

    std::ostringstream empty;
    empty << std::vector<Covariance>{};
    EXPECT_EQ(empty.str(), "[]");
}

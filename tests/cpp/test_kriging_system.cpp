#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/LU>
#include <cmath>
#include <random>
#include <vector>

#include "core/covariance/cov_evaluator.h"
#include "core/covariance/covariance.h"
#include "core/estimation/detail/kriging_system.h"
#include "test_models.h"

namespace {

using quorvane::Covariance;
using quorvane::Ellipsoid;
using quorvane::detail::KrigingSystem;

// The covariances of a kriging system against the covariances of each lag:
// those to the target bit for bit, those between points up to rounding, with
// every kind of structure, a sheared matrix, a custom kernel, and pairs around
// the nugget's threshold (duplicates included).
TEST(CovarianceEvaluator, SystemCovariancesMatchTheLagByLagValues) {
    const std::vector<Covariance> covs = quorvane::testing::every_kind_of_structure();
    const quorvane::CovarianceEvaluator cov(covs);

    std::mt19937 engine(3);
    std::uniform_real_distribution<double> u(0.0, 60.0);
    const Eigen::Vector3d target(1000030.0, 2000030.0, 400.0);
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < 40; ++i) points.push_back(target + Eigen::Vector3d(u(engine) - 30, u(engine) - 30, u(engine) / 4));
    for (double d : {0.0, 5e-9, 1e-8, 3e-8}) points.push_back(points[3] + d * Eigen::Vector3d(0.6, -0.8, 0.0));
    const auto n = static_cast<Eigen::Index>(points.size());
    std::vector<double> x, y, z;
    for (const auto& p : points) {
        x.push_back(p.x() - target.x());
        y.push_back(p.y() - target.y());
        z.push_back(p.z() - target.z());
    }
    // The matrix's lower triangle must stay as it was.
    std::vector<double> to_target(n), upper(n * n, -7.0), images;
    cov.system_covariances(x.data(), y.data(), z.data(), n, to_target.data(), upper.data(), n, images);
    for (Eigen::Index i = 0; i < n; ++i) {
        EXPECT_EQ(to_target[i], cov(points[i] - target));
        for (Eigen::Index j = 0; j <= i; ++j) EXPECT_EQ(upper[i * n + j], -7.0);
        for (Eigen::Index j = i + 1; j < n; ++j) EXPECT_NEAR(upper[i * n + j], cov(points[j] - points[i]), 1e-12);
    }
    // The nugget of coincident and nearly coincident points.
    const double c0 = cov(Eigen::Vector3d::Zero());
    auto pair = [&](Eigen::Index i, Eigen::Index j) { return upper[i * n + j]; };
    EXPECT_NEAR(pair(3, 40), c0, 1e-12);
    EXPECT_NEAR(pair(3, 41), c0, 1e-9);
    EXPECT_LT(pair(3, 43), c0 - 0.09);
}

// A valid covariance matrix of n points (exponential model with a nugget) and
// its right-hand side for a target, as a dense matrix with the unbiasedness
// row when ordinary.
struct Dense {
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
};

Dense covariance_system(int n, bool ordinary, unsigned seed, double nugget) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 50.0);
    std::vector<Eigen::Vector3d> p(n + 1);
    for (auto& x : p) x = Eigen::Vector3d(u(engine), u(engine), u(engine));
    auto cov = [&](const Eigen::Vector3d& h) { return (h.norm() == 0 ? nugget : 0.0) + std::exp(-h.norm() / 20); };
    const int size = ordinary ? n + 1 : n;
    Dense d{Eigen::MatrixXd::Zero(size, size), Eigen::VectorXd::Zero(size)};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) d.a(i, j) = cov(p[i] - p[j]);
        d.b(i) = cov(p[i] - p[n]);
    }
    if (ordinary) {
        d.a.row(n).head(n).setOnes();
        d.a.col(n).head(n).setOnes();
        d.b(n) = 1.0;
    }
    return d;
}

void load(KrigingSystem& system, const Dense& d, bool ordinary) {
    const auto size = static_cast<std::size_t>(d.a.rows());
    system.resize(ordinary ? size - 1 : size, ordinary);
    ASSERT_EQ(system.size(), size);
    for (std::size_t i = 0; i < size; ++i) {
        double* r = system.row(i);
        // Only the upper triangle is read: poison the rest.
        for (std::size_t j = 0; j < i; ++j) r[j] = std::nan("");
        for (std::size_t j = i; j < size; ++j) r[j] = d.a(i, j);
    }
    system.rhs() = d.b;
}

using quorvane::KrigingDecomposition;

// Both decompositions: the unpivoted one where it applies (with the pivoted one
// as its fallback), and the pivoted one for every system.
class KrigingSolver : public ::testing::TestWithParam<KrigingDecomposition> {
protected:
    bool pivoted() const { return GetParam() == KrigingDecomposition::pivoted_ldlt; }
    KrigingSystem system{quorvane::KrigingSolverOptions{pivoted()}};
};

// Sizes that grow and shrink on one system, as from target to target: the
// solution of either path agrees with Eigen's LDLT and a full-pivoting LU up to
// rounding, and the solve reports the path it took.
TEST_P(KrigingSolver, SolvesCovarianceSystemsLikeEigensDecompositions) {
    unsigned seed = 1;
    for (bool ordinary : {false, true}) {
        // From 256 rows on the decomposition goes by panels of 32 rows and
        // blocks of 512 columns.
        for (int n : {1, 2, 5, 30, 3, 64, 7, 30, 255, 256, 600}) {
            const Dense d = covariance_system(n, ordinary, seed++, 0.1);
            load(system, d, ordinary);
            EXPECT_EQ(system.solve().decomposition, GetParam());
            for (const Eigen::VectorXd& expected : {Eigen::VectorXd(Eigen::LDLT<Eigen::MatrixXd>(d.a).solve(d.b)),
                                                     Eigen::VectorXd(d.a.fullPivLu().solve(d.b))}) {
                EXPECT_LT((system.solution() - expected).cwiseAbs().maxCoeff(), 1e-12 * (1 + expected.norm()))
                    << "n " << n << " ordinary " << ordinary;
            }
        }
    }
}

// Systems that break the bounds of the unpivoted decomposition go to Eigen's
// pivoted LDLT, say so, and give exactly its solution.
TEST_P(KrigingSolver, SingularOrIndefiniteSystemsArePivoted) {
    std::vector<std::pair<Dense, bool>> cases;
    for (bool ordinary : {false, true}) {
        // Every point twice and no nugget: singular, consistent.
        Dense d = covariance_system(10, false, 7, 0.0);
        const int size = ordinary ? 21 : 20;
        Dense twice{Eigen::MatrixXd::Ones(size, size), Eigen::VectorXd::Ones(size)};
        for (int i = 0; i < 20; ++i) {
            for (int j = 0; j < 20; ++j) twice.a(i, j) = d.a(i / 2, j / 2);
            twice.b(i) = d.b(i / 2);
        }
        if (ordinary) twice.a(20, 20) = 0.0;
        cases.emplace_back(twice, ordinary);
        // A block that is not positive definite.
        Dense bad = covariance_system(6, ordinary, 8, 0.0);
        bad.a(2, 4) = bad.a(4, 2) = 3.0;
        cases.emplace_back(bad, ordinary);
    }
    for (const auto& [d, ordinary] : cases) {
        load(system, d, ordinary);
        EXPECT_EQ(system.solve().decomposition, KrigingDecomposition::pivoted_ldlt);
        Eigen::MatrixXd lower = d.a.triangularView<Eigen::Lower>();
        const Eigen::VectorXd expected = Eigen::LDLT<Eigen::MatrixXd>(lower).solve(d.b);
        for (Eigen::Index i = 0; i < expected.size(); ++i) EXPECT_EQ(system.solution()(i), expected(i));
    }
    // The duplicated systems are consistent: the solution solves them.
    for (const auto& [d, ordinary] : cases) {
        if (d.a.rows() < 20) continue;
        load(system, d, ordinary);
        system.solve();
        EXPECT_LT((d.a * system.solution() - d.b).cwiseAbs().maxCoeff(), 1e-10);
    }
}

// Decomposed once, a system gives for many right-hand sides the products
// z' x and b' x of their solutions x, as solve() gives them up to rounding,
// also when it takes the pivoted fallback; on both paths the report counts
// one decomposition.
TEST_P(KrigingSolver, DecomposedOnceSolvesManyRightHandSides) {
    unsigned seed = 11;
    for (bool ordinary : {false, true}) {
        for (int n : {1, 2, 30, 97, 300}) {
            for (double nugget : {0.1, 0.0}) {
                Dense d = covariance_system(n, ordinary, seed++, nugget);
                if (nugget == 0.0 && n > 2) {
                    // Two data at one place and no nugget: singular, pivoted.
                    d.a.row(1).head(n) = d.a.row(0).head(n);
                    d.a.col(1).head(n) = d.a.col(0).head(n);
                }
                const Eigen::Index size = d.a.rows();
                const Eigen::VectorXd z = Eigen::VectorXd::LinSpaced(size, -1.0, 2.0);
                std::mt19937 engine(seed);
                std::uniform_real_distribution<double> u(0.0, 1.0);
                const std::size_t count = 70, ld = static_cast<std::size_t>(size) + 1;
                std::vector<double> b(ld * count);
                for (double& v : b) v = u(engine);
                const std::vector<double> given = b;

                load(system, d, ordinary);
                const quorvane::KrigingSolveReport report = system.decompose(z.data());
                const bool singular = nugget == 0.0 && n > 2;
                EXPECT_EQ(report.decomposed, 1u);
                EXPECT_EQ(report.pivoted, pivoted() || singular ? 1u : 0u) << "n " << n;
                EXPECT_EQ(report.reused, 0u);
                std::vector<double> zx(count), bx(count), x(size);
                system.solve_forms(b.data(), ld, count, zx.data(), bx.data(), x.data());
                for (std::size_t c = 0; c < count; ++c) {
                    const Eigen::Map<const Eigen::VectorXd> bc(given.data() + c * ld, size);
                    load(system, d, ordinary);
                    system.rhs() = bc;
                    system.solve();
                    const double scale = 1 + system.solution().norm();
                    EXPECT_NEAR(zx[c], z.dot(system.solution()), 1e-11 * scale) << "n " << n << " column " << c;
                    EXPECT_NEAR(bx[c], bc.dot(system.solution()), 1e-11 * scale) << "n " << n << " column " << c;
                }
            }
        }
    }
}

// A NaN in the system reaches the solution instead of being skipped.
TEST_P(KrigingSolver, NanEntriesGiveNanSolutions) {
    for (bool ordinary : {false, true}) {
        Dense d = covariance_system(5, ordinary, 9, 0.1);
        d.a(1, 3) = d.a(3, 1) = std::nan("");
        load(system, d, ordinary);
        system.solve();
        EXPECT_TRUE(system.solution().array().isNaN().any());
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KrigingSolver,
                         ::testing::Values(KrigingDecomposition::unpivoted_ldlt, KrigingDecomposition::pivoted_ldlt),
                         [](const auto& info) {
                             return info.param == KrigingDecomposition::pivoted_ldlt ? "pivoted" : "unpivoted";
                         });

}  // namespace

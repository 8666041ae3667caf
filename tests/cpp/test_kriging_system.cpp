#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/LU>
#include <cmath>
#include <random>
#include <vector>

#include "core/kriging_system.h"

namespace {

using quorvane::KrigingSystem;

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

// Sizes that grow and shrink on one system, as from target to target.
TEST(KrigingSystem, SolvesCovarianceSystemsLikeAFullPivotingLu) {
    KrigingSystem system;
    unsigned seed = 1;
    for (bool ordinary : {false, true}) {
        for (int n : {1, 2, 5, 30, 3, 64, 7, 30}) {
            const Dense d = covariance_system(n, ordinary, seed++, 0.1);
            load(system, d, ordinary);
            system.solve();
            const Eigen::VectorXd expected = d.a.fullPivLu().solve(d.b);
            EXPECT_LT((system.solution() - expected).cwiseAbs().maxCoeff(), 1e-12 * (1 + expected.norm()))
                << "n " << n << " ordinary " << ordinary;
        }
    }
}

// Systems that break the bounds of the unpivoted decomposition go to Eigen's
// pivoted LDLT and give exactly its solution.
TEST(KrigingSystem, SingularOrIndefiniteSystemsGetThePivotedSolution) {
    std::vector<std::pair<Dense, bool>> cases;
    for (bool ordinary : {false, true}) {
        // Every point twice and no nugget: singular, consistent.
        Dense d = covariance_system(10, false, 7, 0.0);
        Dense twice{Eigen::MatrixXd::Ones(ordinary ? 21 : 20, ordinary ? 21 : 20), Eigen::VectorXd::Ones(ordinary ? 21 : 20)};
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
    KrigingSystem system;
    for (const auto& [d, ordinary] : cases) {
        load(system, d, ordinary);
        system.solve();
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

// A NaN in the system reaches the solution instead of being skipped.
TEST(KrigingSystem, NanEntriesGiveNanSolutions) {
    for (bool ordinary : {false, true}) {
        Dense d = covariance_system(5, ordinary, 9, 0.1);
        d.a(1, 3) = d.a(3, 1) = std::nan("");
        KrigingSystem system;
        load(system, d, ordinary);
        system.solve();
        EXPECT_TRUE(system.solution().array().isNaN().any());
    }
}

}  // namespace

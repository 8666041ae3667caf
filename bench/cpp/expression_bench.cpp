// The expression tree's overhead against the same computations written
// directly in C++: evaluation of an expression of 10^4 nodes over doubles and
// over Jets, and a least-squares fit of 1,000 residuals with Ceres' own
// automatic differentiation. Run by bench/bench_expression.py.

#include <ceres/ceres.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "expression/nodes.h"
#include "expression/solve.h"

namespace {

using quorvane::Ast;
using quorvane::Jet;

// The count comes to 2 + 6 * 1428 + 1427 = 9997 nodes: six per term, one sum node for each term
// after the first, and the shared x and y.
constexpr int n_terms = 1428;  // 7 nodes each: 10^4 nodes
constexpr int n_residuals = 1000;

// c_i runs from 1.0 to 2.427, so with y0 = 0.3 every denominator y + c_i stays positive.
double coefficient(int i) { return 1.0 + 0.001 * i; }

template <class F>
double best_seconds(const F& f, int repeat) {
    // Starting from 1e300, the first run always replaces the value. The result is the fastest of
    // the repeat runs, and a repeat of 0 returns 1e300.
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// sum over i of (x c_i - y) (x + c_i) / (y + c_i), as a sum built term by term.
template <class T>
typename Ast<T>::ExpressionPtr build_expression(const typename Ast<T>::ExpressionPtr& x,
                                                const typename Ast<T>::ExpressionPtr& y, int* n_nodes) {
    // The pointer starts empty and the first term is assigned instead of added, so no zero
    // constant enters the tree and there are n_terms - 1 sum nodes.
    typename Ast<T>::ExpressionPtr total;
    *n_nodes = 2;
    for (int i = 0; i < n_terms; ++i) {
        const T c(coefficient(i));
        // These six operations are the six nodes counted per term; x and y are shared leaves,
        // already counted once in the initial 2.
        auto term = ((x * c - y) * (x + c)) / (y + c);
        *n_nodes += 6;
        if (total) {
            total = total + term;
            *n_nodes += 1;
        } else {
            total = term;
        }
    }
    return total;
}

template <class T>
T direct(const T& x, const T& y) {
    // The arithmetic and summation order match the tree, so the two printed values can be
    // compared.
    T total(0.0);
    for (int i = 0; i < n_terms; ++i) {
        const T c(coefficient(i));
        total = total + ((x * c - y) * (x + c)) / (y + c);
    }
    return total;
}

double value_of(double x) { return x; }
// Only the value part of a Jet is printed and accumulated, not its derivatives.
double value_of(const Jet& x) { return x.a; }

template <class T>
void bench_evaluation(const char* name, T x0, T y0) {
    using Tree = Ast<T>;
    // The variables hold x0 and y0, and the tree reads them each time eval runs.
    auto x = std::make_shared<typename Tree::Variable>("x", x0);
    auto y = std::make_shared<typename Tree::Variable>("y", y0);
    int n_nodes = 0;
    auto expression = build_expression<T>(x, y, &n_nodes);
    const int repeat = 200;
    T tree_value(0.0), direct_value(0.0);
    const double tree = best_seconds([&] { tree_value = expression->eval(); }, repeat);
    // Writes to a volatile cannot be elided, so the direct computation cannot be dropped as
    // unused.
    volatile double sink = 0;
    const double plain = best_seconds([&] {
        direct_value = direct(x0, y0);
        sink = sink + value_of(direct_value);
    }, repeat);
    // Throughput is n_nodes divided by the best time: 9997 nodes in 1 ms gives about 1e7 nodes/s.
    // A ratio above 1 means the tree is slower.
    std::printf("evaluation over %-7s %6d nodes: tree %9.3g nodes/s, direct C++ %9.3g nodes/s, ratio %5.1f "
                "(values %.12g and %.12g)\n",
                name, n_nodes, n_nodes / tree, n_nodes / plain, tree / plain, value_of(tree_value),
                value_of(direct_value));
}

// y = (a t + b) / (t + c) + noise, fitted from (1, 0, 1).
struct Data {
    std::vector<double> t, y;
    // t runs from 0 to 9.99 in steps of 0.01, with true parameters a = 2, b = 3 and c = 1.5, plus
    // a deterministic noise of amplitude 0.01.
    Data() {
        for (int i = 0; i < n_residuals; ++i) {
            const double ti = 0.01 * i;
            t.push_back(ti);
            y.push_back((2.0 * ti + 3.0) / (ti + 1.5) + 0.01 * std::sin(17.0 * i));
        }
    }
};

struct Residual {
    double t, y;
    template <class T>
    bool operator()(const T* p, T* r) const {
        // Templated so that Ceres can run it on its own Jets; p holds a, b and c in that order.
        r[0] = (p[0] * T(t) + p[1]) / (p[2] + T(t)) - T(y);
        return true;
    }
};

struct Fit {
    double seconds;
    int iterations;
    double cost;
    std::vector<double> p;
};

Fit ceres_fit(const Data& data, int threads) {
    Fit fit{0, 0, 0, {1.0, 0.0, 1.0}};
    fit.seconds = best_seconds([&] {
        // Solve updates fit.p in place, so each repeat restarts from (1, 0, 1). The Problem is
        // rebuilt inside the timed call, so construction counts in the Ceres time.
        fit.p = {1.0, 0.0, 1.0};
        ceres::Problem problem;
        for (int i = 0; i < n_residuals; ++i)
            problem.AddResidualBlock(new ceres::AutoDiffCostFunction<Residual, 1, 3>(new Residual{data.t[i], data.y[i]}),
                                     nullptr, fit.p.data());
        ceres::Solver::Options options;
        options.max_num_iterations = 1000;
        options.num_threads = threads;
        options.linear_solver_type = ceres::DENSE_QR;
        options.update_state_every_iteration = true;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        fit.iterations = static_cast<int>(summary.iterations.size());
        fit.cost = summary.final_cost;
    }, 5);
    return fit;
}

Fit tree_fit(const Data& data, int threads) {
    using Tree = Ast<Jet>;
    Fit fit{0, 0, 0, {}};
    // The variables and all residual trees are built once, outside the timing, so only the
    // restarts and the solve are timed.
    auto a = std::make_shared<Tree::Variable>("a", Jet(1.0));
    auto b = std::make_shared<Tree::Variable>("b", Jet(0.0));
    auto c = std::make_shared<Tree::Variable>("c", Jet(1.0));
    std::vector<std::shared_ptr<quorvane::JetFunction>> costs;
    for (int i = 0; i < n_residuals; ++i) {
        // Every residual shares the same a, b and c nodes; the data enter as constant Jets.
        auto body = (a * Jet(data.t[i]) + b) / (c + Jet(data.t[i])) - Jet(data.y[i]);
        costs.push_back(std::make_shared<quorvane::JetFunction>(std::vector<std::shared_ptr<Tree::Variable>>{a, b, c}, body));
    }
    int iterations = 0;
    fit.seconds = best_seconds([&] {
        // Restores the starting point (1, 0, 1) before each repeat, as ceres_fit does with fit.p.
        a->eval(Jet(1.0));
        b->eval(Jet(0.0));
        c->eval(Jet(1.0));
        iterations = 0;
        const auto [values, cost] = quorvane::solve(costs, {a, b, c}, {}, 1000, 0.0, threads, false,
                                                    [&](std::vector<double>&) { return ++iterations > 0; });
        fit.cost = cost;
        // at() throws if a variable name is missing from the result.
        fit.p = {values.at("a"), values.at("b"), values.at("c")};
    }, 5);
    // Taken from the last repeat.
    fit.iterations = iterations;
    return fit;
}

void bench_solve(int threads) {
    const Data data;
    const Fit tree = tree_fit(data, threads);
    const Fit plain = ceres_fit(data, threads);
    // Residuals per second is n_residuals * iterations / seconds: 1000 residuals over 20
    // iterations in 10 ms gives 2e6.
    std::printf("least squares, %d residuals, %d thread%s: tree %7.2f ms (%d iterations, %8.3g residuals/s), "
                "Ceres autodiff in C++ %7.2f ms (%d iterations), ratio %5.1f; a b c %.6f %.6f %.6f and %.6f %.6f %.6f\n",
                n_residuals, threads, threads > 1 ? "s" : "", 1e3 * tree.seconds, tree.iterations,
                n_residuals * tree.iterations / tree.seconds, 1e3 * plain.seconds, plain.iterations,
                tree.seconds / plain.seconds, tree.p[0], tree.p[1], tree.p[2], plain.p[0], plain.p[1], plain.p[2]);
}

}  // namespace

int main() {
    bench_evaluation<double>("doubles", 0.7, 0.3);
    Jet x(0.7), y(0.3);
    // Seeds derivative slot 0 for x and slot 1 for y, so the Jet run carries d/dx and d/dy.
    x.v[0] = 1.0;
    y.v[1] = 1.0;
    bench_evaluation<Jet>("Jets", x, y);
    bench_solve(1);
    // hardware_concurrency may return 0; then all > 1 fails and only the single-thread run
    // happens.
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    if (all > 1) bench_solve(all);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    std::printf("peak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
}

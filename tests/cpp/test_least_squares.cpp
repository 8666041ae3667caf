// The least-squares runner under the option sets of its three callers: what it
// refuses before the solver could end the process, the bounds of every listed
// block, where the debug report goes and whether it comes before an exception
// kept from a solver thread, what a quiet solve writes, and the callback.
#include <gtest/gtest.h>

#include <ceres/ceres.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/least_squares/autodiff_cost.h"
#include "core/least_squares/least_squares.h"
#include "error_text.h"

namespace quorvane {
namespace {

using quorvane::testing::error_of;

// Residual i = x[i] - target[i], or a residual that is not a number, or an
// exception kept in errors as the library's costs keep theirs.
struct Pull {
    std::vector<double> target;
    ExceptionCollector* errors = nullptr;
    enum { plain, not_a_number, throws } kind = plain;

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        try {
            if (kind == throws) throw std::runtime_error("a cost failed");
            for (std::size_t i = 0; i < target.size(); ++i) residuals[i] = parameters[0][i] - T(target[i]);
            if (kind == not_a_number) residuals[0] = T(std::numeric_limits<double>::quiet_NaN());
            return true;
        } catch (...) {
            errors->capture();
            return false;
        }
    }
};

ceres::CostFunction* pull(Pull functor) {
    const int n = static_cast<int>(functor.target.size());
    return make_checked_autodiff_cost(std::move(functor), {n}, n);
}

struct Caller {
    const char* name;
    ReportStream stream;
    bool report_before_errors;
    bool quiet;
};

LeastSquaresOptions options_of(const Caller& caller, bool debug, const ExceptionCollector* errors = nullptr) {
    LeastSquaresOptions options;
    options.n_iterations = 50;
    options.n_threads = 2;
    options.debug = debug;
    options.report_stream = caller.stream;
    options.report_before_errors = caller.report_before_errors;
    options.quiet = caller.quiet;
    options.errors = errors;
    return options;
}

// What a run wrote on the process's standard output and error (the solver
// writes its progress and logs there directly).
struct Written {
    std::string out, err;
};

template <class Run>
Written written_by(Run&& run) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run();
    Written w;
    w.out = ::testing::internal::GetCapturedStdout();
    w.err = ::testing::internal::GetCapturedStderr();
    return w;
}

class LeastSquaresRunner : public ::testing::TestWithParam<Caller> {};

// Each of these would end the process inside the solver, or is refused by name.
TEST_P(LeastSquaresRunner, RefusesWhatTheSolverCannotTakeBeforeItRuns) {
    const LeastSquaresOptions options = options_of(GetParam(), false);
    std::vector<double> x = {0.0}, other = {0.0};
    ceres::Problem empty;
    EXPECT_EQ(error_of([&] { run_least_squares(empty, {{x.data(), {{0, -1, 1}}}}, options); }),
              "the fit has no residual: nothing to fit");
    ceres::Problem problem;
    problem.AddResidualBlock(pull({{1.0}}), nullptr, x.data());
    EXPECT_EQ(error_of([&] { run_least_squares(problem, {{other.data(), {{0, -1, 1}}}}, options); }),
              "the fit has no residual: nothing to fit");
    LeastSquaresOptions negative = options;
    negative.n_iterations = -1;
    EXPECT_EQ(error_of([&] { run_least_squares(problem, {{x.data(), {}}}, negative); }),
              "n_iterations must not be negative");
    EXPECT_EQ(x, std::vector<double>{0.0});
}

TEST_P(LeastSquaresRunner, EveryListedBlockKeepsItsBounds) {
    std::vector<double> a = {0.0, 0.0}, b = {0.0};
    ceres::Problem problem;
    problem.AddResidualBlock(pull({{5.0, -5.0}}), nullptr, a.data());
    problem.AddResidualBlock(pull({{3.0}}), nullptr, b.data());
    const LeastSquaresReport report = run_least_squares(problem, {{a.data(), {{0, -1, 1}}}, {b.data(), {{0, 2, 2.5}}}},
                                                        options_of(GetParam(), false));
    EXPECT_TRUE(report.usable);
    EXPECT_EQ(report.termination, ceres::CONVERGENCE);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_NEAR(a[1], -5.0, 1e-3);
    EXPECT_EQ(b[0], 2.5);
    // 0.5 ((5 - 1)^2 + (3 - 2.5)^2)
    EXPECT_NEAR(report.final_cost, 8.125, 1e-6);
    EXPECT_EQ(report.message.rfind("Ceres Solver Report: ", 0), 0u) << report.message;
    EXPECT_NE(report.message.find(report.reason), std::string::npos);
}

// Progress on standard output; the full report once, on the caller's stream.
TEST_P(LeastSquaresRunner, WithDebugTheReportGoesToTheCallersStream) {
    std::vector<double> x = {0.0};
    ceres::Problem problem;
    problem.AddResidualBlock(pull({{3.0}}), nullptr, x.data());
    const Written w = written_by([&] { run_least_squares(problem, {{x.data(), {}}}, options_of(GetParam(), true)); });
    const bool on_out = GetParam().stream == ReportStream::standard_output;
    EXPECT_NE(w.out.find("iter "), std::string::npos);
    const std::string& report = on_out ? w.out : w.err;
    const std::string& other = on_out ? w.err : w.out;
    EXPECT_NE(report.find("Solver Summary"), std::string::npos);
    EXPECT_EQ(report.find("Solver Summary"), report.rfind("Solver Summary"));
    EXPECT_EQ(report.substr(report.size() - 2), "\n\n");
    EXPECT_EQ(other.find("Solver Summary"), std::string::npos);
}

// A cost's exception reaches the caller after the solver has returned; the
// report comes before it, or not at all, as the caller chose.
TEST_P(LeastSquaresRunner, AnExceptionOfASolverThreadComesInTheCallersOrder) {
    ExceptionCollector errors;
    std::vector<double> x = {0.0, 0.0};
    ceres::Problem problem;
    for (int i = 0; i < 16; ++i)
        problem.AddResidualBlock(pull({{1.0, 2.0}, &errors, Pull::throws}), nullptr, x.data());
    const LeastSquaresOptions options = options_of(GetParam(), true, &errors);
    std::string error;
    const Written w =
        written_by([&] { error = error_of([&] { run_least_squares(problem, {{x.data(), {}}}, options); }); });
    EXPECT_EQ(error, "a cost failed");
    const std::string all = w.out + w.err;
    EXPECT_EQ(all.find("Solver Summary") != std::string::npos, GetParam().report_before_errors) << all;
}

// A start whose cost is not a number: a quiet run does not start the solver
// and writes nothing; otherwise the solver fails at once. Either way the block
// is left as it was.
TEST_P(LeastSquaresRunner, AStartThatCannotBeEvaluated) {
    std::vector<double> x = {0.25, 0.5};
    ceres::Problem problem;
    problem.AddResidualBlock(pull({{1.0, 2.0}, nullptr, Pull::not_a_number}), nullptr, x.data());
    const LeastSquaresOptions options = options_of(GetParam(), false);
    LeastSquaresReport report;
    const Written w = written_by([&] { report = run_least_squares(problem, {{x.data(), {{0, 0, 1}}}}, options); });
    EXPECT_FALSE(report.usable);
    EXPECT_EQ(report.termination, ceres::FAILURE);
    EXPECT_EQ(x, (std::vector<double>{0.25, 0.5}));
    if (GetParam().quiet) {
        EXPECT_TRUE(std::isnan(report.final_cost));
        EXPECT_EQ(report.message, "the cost or its derivatives are not finite at the starting values");
        EXPECT_EQ(w.out + w.err, "");
    } else {
        EXPECT_EQ(report.reason, "Residual and Jacobian evaluation failed.");
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, LeastSquaresRunner,
                         ::testing::Values(Caller{"fits", ReportStream::standard_error, false, true},
                                           Caller{"projection", ReportStream::standard_output, false, false},
                                           Caller{"solves", ReportStream::standard_error, true, false}),
                         [](const ::testing::TestParamInfo<Caller>& info) { return std::string(info.param.name); });

// The callback sees the solver's current point in the block (the solver writes
// it there before each call), and stops the solve once that point has moved.
class StopOnceMoved final : public ceres::IterationCallback {
public:
    explicit StopOnceMoved(const std::vector<double>* x) : x_(x) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
        seen.push_back((*x_)[0]);
        return seen.back() == seen.front() ? ceres::SOLVER_CONTINUE : ceres::SOLVER_ABORT;
    }
    std::vector<double> seen;

private:
    const std::vector<double>* x_;
};

// exp(x) - 10, which takes several iterations from 0.
struct Exp {
    template <class T>
    bool operator()(const T* const* p, T* r) const {
        using std::exp;
        r[0] = exp(p[0][0]) - 10.0;
        return true;
    }
};

TEST(LeastSquaresRunnerCallback, SeesTheCurrentPointAndStopsTheSolve) {
    std::vector<double> x = {0.0};
    ceres::Problem problem;
    problem.AddResidualBlock(make_autodiff_cost(std::make_unique<Exp>(), {1}, 1), nullptr, x.data());
    StopOnceMoved callback(&x);
    LeastSquaresOptions options;
    options.n_iterations = 100;
    options.n_threads = 1;
    options.callback = &callback;
    const LeastSquaresReport report = run_least_squares(problem, {{x.data(), {}}}, options);
    ASSERT_GE(callback.seen.size(), 2u);
    EXPECT_EQ(callback.seen.front(), 0.0);
    EXPECT_NE(callback.seen.back(), 0.0);
    EXPECT_EQ(report.termination, ceres::USER_FAILURE);
    EXPECT_FALSE(report.usable);
}

TEST(MakeCauchyLoss, NoLossBelowTheSmallestScale) {
    const auto has_loss = [](double scale, double smallest) {
        std::unique_ptr<ceres::LossFunction> loss(make_cauchy_loss(scale, smallest));
        return loss != nullptr;
    };
    EXPECT_FALSE(has_loss(0.0, smallest_cauchy_scale));
    EXPECT_FALSE(has_loss(0.99e-10, smallest_cauchy_scale));
    EXPECT_TRUE(has_loss(1e-10, smallest_cauchy_scale));
    // The projection fit: any positive scale.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_FALSE(has_loss(0.0, tiny));
    EXPECT_FALSE(has_loss(-1.0, tiny));
    EXPECT_TRUE(has_loss(tiny, tiny));
    // rho(s) = a^2 log(1 + s / a^2)
    std::unique_ptr<ceres::LossFunction> loss(make_cauchy_loss(0.5));
    double rho[3];
    loss->Evaluate(2.0, rho);
    EXPECT_DOUBLE_EQ(rho[0], 0.25 * std::log1p(8.0));
}

}  // namespace
}  // namespace quorvane

#pragma once

// Minimisation of expression costs with Ceres' nonlinear least squares (dense
// QR, Levenberg-Marquardt): one half of the sum over costs of rho(|r|^2), rho
// the identity or a Cauchy loss, over the values of named variables with
// optional box bounds.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "expression/nodes.h"

namespace quorvane {

using JetFunction = Ast<Jet>::Function;
using JetVariable = Ast<Jet>::Variable;

// Scalar solve: every variable is one number (a vector variable is refused:
// the vector solve takes it), every cost one residual. Each cost's
// variables must be the solve's first variables in the same order; a variable
// appears once, and starts from a finite value. bounds: by variable name
// (lower, upper), lower below upper; names of no variable are ignored; a start
// outside its bounds is moved inside by the first step. A Cauchy loss
// of scale cauchy_loss unless it is below 1e-10. At most n_iterations
// iterations on check_n_threads(n_threads) solver threads; debug prints the
// solver's progress to standard output and its full report to standard error.
// validation_cb sees the current values after the starting point and after
// every iteration, and stops the solve by returning false: the solve then
// returns the values it showed last and the cost at them.
// Returns the values by name (a repeated name keeps the later variable's) and
// the final cost. Invalid input throws std::invalid_argument before anything
// changes; a failure of the solver std::runtime_error with its message; an
// exception raised by a cost or by validation_cb, on whatever thread, ends the
// solve and is rethrown here.
std::tuple<std::map<std::string, double>, double> solve(
    const std::vector<std::shared_ptr<JetFunction>>& costs, const std::vector<std::shared_ptr<JetVariable>>& variables,
    const std::map<std::string, std::tuple<double, double>>& boundary, int n_iterations, double cauchy_loss,
    int n_threads, bool debug, std::function<bool(std::vector<double>&)> validation_cb);

// Vector solve: a vector variable is a block of its current length (a scalar
// variable a block of one), a cost gives one residual per element of its list
// (one for a scalar cost). bounds: by name, one (lower, upper) per element.
std::tuple<std::map<std::string, std::vector<double>>, double> solve(
    const std::vector<std::shared_ptr<JetFunction>>& costs, const std::vector<std::shared_ptr<JetVariable>>& variables,
    const std::map<std::string, std::tuple<std::vector<double>, std::vector<double>>>& boundary, int n_iterations,
    double cauchy_loss, int n_threads, bool debug,
    std::function<bool(std::vector<std::vector<double>>&)> validation_cb);

}  // namespace quorvane

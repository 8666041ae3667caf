#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "transforms/isomorphism_parameters.h"
#include "transforms/projection.h"

namespace quorvane {

// Projection-pursuit multivariate transform: a sequence of steps that carries
// samples (rows of n variables) towards independent standard Gaussian scores.
// Each step standardises the columns, turns them (onto the principal axes, or
// at random), maps every column through its own fitted isomorphism onto
// standard-normal quantiles and standardises again. A PPMT exists only
// fitted and never changes afterwards, so any number of threads may use it.
class PPMT {
public:
    struct Step {
        // Fills the step from data (m x n) and returns its output, standardised;
        // for arguments that the PPMT constructor has checked.
        Eigen::MatrixXd fit(const Eigen::MatrixXd& data, const IsomorphismParameters& iso_params, int n_threads,
                            int seed, double prob_random_rotation, double min_v, double max_v,
                            double extrapolation_tol, int n_bins);

        // One sample through the step and back; its length must be n.
        Eigen::VectorXd forward(Eigen::VectorXd x) const;
        Eigen::VectorXd backward(Eigen::VectorXd y) const;

        // The same without allocating: in is overwritten, out receives the
        // result; both already hold n values.
        void forward_into(Eigen::VectorXd& in, Eigen::VectorXd& out) const;
        void backward_into(Eigen::VectorXd& in, Eigen::VectorXd& out) const;

        // Standardised samples are rows multiplied from the right.
        Eigen::MatrixXd rotation;
        Eigen::MatrixXd inverse_rotation;
        // Population statistics (divisor m) of the step's input and of the
        // isomorphisms' output.
        Eigen::VectorXd input_mean;
        Eigen::VectorXd input_std;
        Eigen::VectorXd output_mean;
        Eigen::VectorXd output_std;
        // One per column.
        std::vector<Isomorphism> isomorphisms;
    };

    // Fits n_steps steps, each on the output of the previous one; step 0
    // always takes the optimum rotation, later steps a random rotation with
    // probability prob_random_rotation. Writes "Step i" and, per column,
    // "optimizing isomorphism for dimension k/n" to standard error.
    // ResultTooLarge, before any step, when memory cannot hold the tables of
    // n_bins quantiles (and, before a column's fit, its samples);
    // std::invalid_argument naming data[r, c] (check_finite_spread) for a
    // column whose squares overflow, which standardised would be all 0, or
    // (check_normal_range) for distinct values all below the normal range,
    // and "data: column c is constant" for a column equal up to rounding.
    PPMT(Eigen::MatrixXd data, int n_steps, double prob_random_rotation, const IsomorphismParameters& iso_params,
         int n_threads, int seed, double min_v, double max_v, double extrapolation_tol, int n_bins);

    // One sample through every step in order, or back in reverse order.
    Eigen::VectorXd forward(Eigen::VectorXd u) const;
    Eigen::VectorXd backward(Eigen::VectorXd u) const;
    // Every row of data the same way, rows spread over check_n_threads(n_threads) threads.
    Eigen::MatrixXd forward(const Eigen::MatrixXd& data, int n_threads) const;
    Eigen::MatrixXd backward(const Eigen::MatrixXd& data, int n_threads) const;

    // The number of variables the PPMT was fitted on.
    int dimension() const { return dimension_; }
    const std::vector<std::shared_ptr<Step>>& steps() const { return steps_; }

private:
    int dimension_ = 0;
    std::vector<std::shared_ptr<Step>> steps_;
};

}  // namespace quorvane

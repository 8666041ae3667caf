#pragma once

#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace quorvane {

// The engine every distribution draws through.
using RNG = std::mt19937;

// One draw per call; the call advances the engine it is given.
using Distribution = std::function<double(std::mt19937&)>;

// Closure of a parametric family: every copy shares one standard-library
// object, so state such as the spare normal deviate carries over between calls.
template <class StdDistribution>
struct StandardDraw {
    std::shared_ptr<StdDistribution> distribution;
    double operator()(std::mt19937& engine) const { return (*distribution)(engine); }
};

Distribution uniform_distribution(double a, double b);
Distribution cauchy_distribution(double a, double b);
Distribution extreme_value_distribution(double a, double b);
Distribution weibull_distribution(double a, double b);
Distribution exponential_distribution(double lambda);
Distribution gaussian_distribution(double mean, double std_dev);
Distribution lognormal_distribution(double m, double s);
Distribution student_t_distribution(double n);
Distribution fisher_f_distribution(double m, double n);
Distribution chi_squared_distribution(double k);
Distribution gamma_distribution(double alpha, double beta);

// Weighted empirical distribution of data (at least 2 finite values); an empty
// weight vector weighs every value 1, otherwise it must be as long as data,
// finite, and must not add up to 0. Negative weights are used as given.
Distribution data_distribution(std::vector<double> data, std::vector<double> weight);

// A distribution that draws like dist but keeps state of its own: families that
// carry a spare deviate get a fresh object with the same parameters, the others
// (which only read their closure) come back as they are.
Distribution copy_with_own_state(const Distribution& dist);

// n draws in order through an engine seeded with seed.
std::vector<double> draw(const Distribution& dist, int n, int seed);

// The draws of draw(dist, n, seed), sorted ascending.
std::vector<double> histogram(const Distribution& dist, int n, int seed);

// The sorted draws and their probabilities 0, 1/n, 2/n, ... (accumulated sums).
std::pair<std::vector<double>, std::vector<double>> cdf(const Distribution& dist, int n, int seed);

// N draws on check_n_threads(n_threads) threads: static block t is drawn
// through engine t, seeded by output t of an engine seeded with seed.
std::vector<double> draw_in_parallel(const Distribution& dist, int N, int n_threads, int seed);

}  // namespace quorvane

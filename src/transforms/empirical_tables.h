#pragma once

#include <vector>

#include "transforms/distribution.h"

namespace quorvane {

// The sorted draws of a distribution (N of them, less any NaN draw) with their
// extremes and quantiles; CDF and PDF read the same table in two ways. A NaN
// query answers NaN.
class EmpiricalTable {
public:
    // Draws N values through an engine seeded with seed; N must be at least 1 and
    // at least one draw must be finite (std::invalid_argument otherwise).
    EmpiricalTable(const Distribution& dist, int N, int seed);

    double min() const { return min_; }
    double max() const { return max_; }
    double median() const { return median_; }
    double q75() const { return q75_; }
    double q90() const { return q90_; }
    const std::vector<double>& samples() const { return samples_; }

protected:
    // Probability of x: position in the sorted draws, blended by inverse distance.
    double probability_of(double x) const;
    // Value at probability p, interpolated between neighbouring draws.
    double value_at(double p) const;

private:
    double quantile(double q) const;
    // Draw i blended with draw i + 1 by the fraction f in [0, 1).
    double interpolate(std::size_t i, double f) const;

    double min_ = 0.0;
    double max_ = 0.0;
    double median_ = 0.0;
    double q75_ = 0.0;
    double q90_ = 0.0;
    double step_ = 0.0;
    std::vector<double> samples_;
};

class CDF : public EmpiricalTable {
public:
    CDF(const Distribution& dist, int N, int seed) : EmpiricalTable(dist, N, seed) {}

    double prob(double x) const { return probability_of(x); }
    double value(double p) const { return value_at(p); }
    std::vector<double> probs(const std::vector<double>& values, int n_threads) const;
    std::vector<double> values(const std::vector<double>& probs, int n_threads) const;
};

class PDF : public EmpiricalTable {
public:
    PDF(const Distribution& dist, int N, int seed) : EmpiricalTable(dist, N, seed) {}

    // Density at value: central difference of the table's probabilities over +-dv.
    double prob(double value, double dv) const;
    // Mean of the table's values at prob - dp and prob + dp.
    double value(double prob, double dp) const;
    std::vector<double> probs(const std::vector<double>& values, double dv, int n_threads) const;
    std::vector<double> values(const std::vector<double>& probs, double dp, int n_threads) const;
};

}  // namespace quorvane

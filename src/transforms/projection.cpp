/*
 * Holds a kernel-weighted average as three parallel per-centre vectors, read from and written back
 * to flat (centre, beta, weight) triples in the same order, so serialize's output with n =
 * centers.size() rebuilds the projection once a kernel is supplied.
 */
#include "transforms/projection.h"

#include <cmath>

#include "core/parallel/parallel_loop.h"

namespace quorvane {

// triples must hold at least 3n values; n <= 0 leaves all three vectors empty.
Projection<double>::Projection(int n, const double* triples, ProjectionKernel kernel) : kernel(std::move(kernel)) {
    centers.reserve(n);
    betas.reserve(n);
    weights.reserve(n);
    for (int j = 0; j < n; ++j) {
        centers.push_back(triples[3 * j]);
        betas.push_back(triples[3 * j + 1]);
        weights.push_back(triples[3 * j + 2]);
    }
}

// Example: kernels 1 and 3 with weights 2 and 6 give (2 + 18) / (1 + 3) = 5.
double Projection<double>::forward(double u) const {
    double numerator = 0.0, denominator = 0.0;
    for (std::size_t j = 0; j < centers.size(); ++j) {
        const double k = kernel(std::abs(u - centers[j]) * betas[j]);
        numerator += weights[j] * k;
        denominator += k;
    }
    return numerator / denominator;
}

// Each element is evaluated independently through the scalar forward.
std::vector<double> Projection<double>::forward(const std::vector<double>& u, int n_threads) const {
    return parallel_map(u, n_threads, [this](double x) { return forward(x); });
}

std::vector<double> Projection<double>::serialize() const {
    std::vector<double> out;
    out.reserve(3 * centers.size());
    for (std::size_t j = 0; j < centers.size(); ++j) {
        out.push_back(centers[j]);
        out.push_back(betas[j]);
        out.push_back(weights[j]);
    }
    return out;
}

}  // namespace quorvane

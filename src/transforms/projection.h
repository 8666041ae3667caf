#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace quorvane {

// Correlation function of a non-negative scaled distance, shared by all centres.
using ProjectionKernel = std::function<double(const double&)>;

template <class T>
struct Projection;

// A kernel-weighted average of per-centre values: at u,
// sum_j weights[j] k_j / sum_j k_j with k_j = kernel(|u - centers[j]| betas[j]).
// Without centres, or where every k_j is 0, the value is 0 / 0, a NaN. The
// three vectors always have the same length; nothing is sorted or normalised.
template <>
struct Projection<double> {
    Projection() = default;
    // Reads n triples (centre, beta, weight) from triples[0 .. 3n).
    Projection(int n, const double* triples, ProjectionKernel kernel);

    double forward(double u) const;
    // forward of every element, on check_n_threads(n_threads) threads.
    std::vector<double> forward(const std::vector<double>& u, int n_threads) const;
    // The flat triples (centre, beta, weight) in centre order; the kernel is not part of it.
    std::vector<double> serialize() const;

    std::vector<double> centers;
    std::vector<double> betas;
    std::vector<double> weights;
    ProjectionKernel kernel;
};

// A map between two one-dimensional distributions and its (separately fitted)
// inverse: source to target by forward_proj, target to source by backward_proj.
struct Isomorphism {
    Isomorphism() = default;
    Isomorphism(Projection<double> forward_proj, Projection<double> backward_proj)
        : forward_proj(std::move(forward_proj)), backward_proj(std::move(backward_proj)) {}

    double forward(double u) const { return forward_proj.forward(u); }
    double backward(double u) const { return backward_proj.forward(u); }
    std::vector<double> forward(const std::vector<double>& u, int n_threads) const {
        return forward_proj.forward(u, n_threads);
    }
    std::vector<double> backward(const std::vector<double>& u, int n_threads) const {
        return backward_proj.forward(u, n_threads);
    }
    // The forward projection's triples, then the backward projection's.
    std::pair<std::vector<double>, std::vector<double>> serialize() const {
        return {forward_proj.serialize(), backward_proj.serialize()};
    }

    Projection<double> forward_proj;
    Projection<double> backward_proj;
};

}  // namespace quorvane

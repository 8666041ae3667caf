#pragma once

#include <cmath>
#include <type_traits>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/covariance/fit_kernels.h"
#include "core/covariance/kernels.h"

namespace quorvane {

// The cost of one random sample of a projection fit, over double and over
// ceres::Jet<double, 7>. The parameter block holds n_centers triples
// (centre, beta, weight). Residual i < m is the softened, scaled prediction
// error of pair i divided by m; residual m softens twice the root of the mean
// of their squares.
struct ProjectionResidual {
    // 1 / population standard deviation of all the fit's input values.
    double scale = 1.0;
    std::vector<double> source;
    // target[i] is the output paired with source[i].
    std::vector<double> target;
    int n_centers = 0;
    Covariance::Type type = Covariance::Type::exponential;

    template <class T>
    bool operator()(const T* const* parameters, T* residuals) const {
        // The kernel of create_cov_kernel<T>(type), evaluated inline.
        const CovarianceType kind = kernel_kind(type);
        const auto kernel = [kind](const auto& x) { return kernel_value(kind, x, fit_nugget_radius); };
        const T* block = parameters[0];
        const int m = static_cast<int>(source.size());
        // The solver differentiates by 7 parameters at a time: the triples of
        // the other centres arrive with zero derivative parts. Their terms are
        // computed on plain numbers (same values, the same order of sums),
        // which spares most of the derivative arithmetic.
        const std::vector<char> constant = constant_centres(block);
        T sum_of_squares(0.0);
        for (int i = 0; i < m; ++i) {
            T numerator(0.0), denominator(0.0);
            for (int j = 0; j < n_centers; ++j) {
                if (!constant.empty() && constant[j]) {
                    const double k = kernel(std::abs(source[i] - value(block[3 * j])) * value(block[3 * j + 1]));
                    add_value(numerator, value(block[3 * j + 2]) * k);
                    add_value(denominator, k);
                    continue;
                }
                T distance = source[i] - block[3 * j];
                if (distance < 0.0) distance = -distance;
                const T k = kernel(T(distance * block[3 * j + 1]));
                numerator += block[3 * j + 2] * k;
                denominator += k;
            }
            const T h = soft_power(T(2.0 * scale) * (numerator / denominator - target[i]), 0.5);
            residuals[i] = h / static_cast<double>(m);
            sum_of_squares += h * h / static_cast<double>(m);
        }
        residuals[m] = soft_power(T(2.0) * root(sum_of_squares), 0.5);
        return true;
    }

private:
    static double value(const double& x) { return x; }
    template <class Jet>
    static double value(const Jet& x) {
        return x.a;
    }
    static void add_value(double& sum, double term) { sum += term; }
    template <class Jet>
    static void add_value(Jet& sum, double term) {
        sum.a += term;
    }
    template <class Jet>
    static bool is_constant(const Jet& x) {
        return (x.v.array() == 0.0).all();
    }

    // For jets, whether each centre's triple has zero derivative parts;
    // empty for plain numbers, which take the one path anyway.
    template <class T>
    std::vector<char> constant_centres(const T* block) const {
        if constexpr (std::is_same_v<T, double>) {
            return {};
        } else {
            std::vector<char> constant(static_cast<std::size_t>(n_centers));
            for (int j = 0; j < n_centers; ++j)
                constant[j] =
                    is_constant(block[3 * j]) && is_constant(block[3 * j + 1]) && is_constant(block[3 * j + 2]);
            return constant;
        }
    }

    // The square root of a sum of squares, with slope 0 where the sum is 0 (an
    // exact fit, or an empty sample): sqrt's infinite slope times the sum's
    // zero slope would be NaN there and stop the solver at its start.
    template <class T>
    static T root(const T& s) {
        using std::sqrt;
        if (s == 0.0) return T(0.0);
        return sqrt(s);
    }
};

}  // namespace quorvane

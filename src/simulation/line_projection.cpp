/*
 * Resamples irregular one-dimensional samples onto a regular line, and maps values back from
 * sources onto arbitrary targets, both as kernel-weighted means. Each entry point validates its
 * arguments and builds a SortedSources that orders the sources by position. For each output
 * position it then picks a contiguous window of ranks with rank and averages that window with
 * mean. The two entry points differ only in how the window and the length scale are chosen: either
 * a fixed count of neighbours on each side with the line step as scale, or a band of half-width dr
 * with dr as scale.
 */
#include "simulation/line_projection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/geometry/finite_locations.h"

namespace quorvane {

namespace {

// Sources ordered by position: positions ascending and the data in that order.
struct SortedSources {
    std::vector<double> x;
    std::vector<double> data;

    SortedSources(const std::vector<double>& positions, const std::vector<double>& values, const char* name) {
        if (positions.size() != values.size())
            throw std::invalid_argument(std::string(name) + " and its data must have the same length: " +
                                        std::to_string(positions.size()) + " and " + std::to_string(values.size()));
        check_finite_values(positions, name);
        std::vector<std::size_t> order(positions.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // The stable sort keeps sources at equal positions in their input order, so the sums in
        // mean are formed in a reproducible order.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
        x.reserve(order.size());
        data.reserve(order.size());
        for (const std::size_t i : order) {
            x.push_back(positions[i]);
            data.push_back(values[i]);
        }
    }

    std::int64_t size() const { return static_cast<std::int64_t>(x.size()); }
    // The number of sources below p: the rank of the first source at or after p.
    std::int64_t rank(double p) const { return std::lower_bound(x.begin(), x.end(), p) - x.begin(); }

    // Weighted mean over the sources of rank first to last at point p.
    double mean(std::int64_t first, std::int64_t last, double p, double b, double power_a, double scale) const {
        // This happens in project_back_to_source when every source lies below t - dr: first is
        // then n and last is n - 1.
        if (last < first) return 0.0;
        double sum = 0.0, weights = 0.0;
        for (std::int64_t s = first; s <= last; ++s) {
            // The distance is measured in units of scale and stretched by b. With b = 1, scale = 2
            // and power_a = 2, a source 2 away gets weight exp(-1), about 0.37.
            const double w = std::exp(-std::pow(std::abs(x[s] - p) * b / scale, power_a));
            sum += w * data[s];
            weights += w;
        }
        return weights > 0 ? sum / weights : 0.0;
    }
};

void check_kernel(double b, double power_a) {
    if (!(std::isfinite(b) && b >= 0)) throw std::invalid_argument("b must be a finite non-negative number");
    if (!std::isfinite(power_a)) throw std::invalid_argument("power_a must be finite");
}

}  // namespace

std::tuple<std::vector<double>, std::vector<double>> project_to_line(const std::vector<double>& x,
                                                                     const std::vector<double>& data, double b,
                                                                     double power_a, int n_points, int window_size) {
    // Checked before the other arguments, with the message std::vector gives for an impossible
    // size.
    if (n_points < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    if (x.empty()) throw std::invalid_argument("x must not be empty");
    if (window_size < 0) throw std::invalid_argument("window_size must not be negative");
    check_kernel(b, power_a);
    const SortedSources sources(x, data, "x");
    const double lo = sources.x.front(), hi = sources.x.back();
    // Sources spanning 0 to 10 with n_points = 5 give step 2 and positions 0, 2, 4, 6, 8, so hi
    // itself is never a position. With n_points = 0 the step is never used and both vectors come
    // back empty.
    const double step = (hi - lo) / n_points;
    if (n_points > 0 && !(step > 0 && std::isfinite(step)))
        throw std::invalid_argument("the positions x must span a positive range to define a line");
    std::vector<double> positions(static_cast<std::size_t>(n_points)), values(static_cast<std::size_t>(n_points));
    const std::int64_t n = sources.size(), w = window_size;
    for (int i = 0; i < n_points; ++i) {
        const double p = i * step + lo;
        // p stays below hi, so some source lies at or after p and r is at most n - 1. With sources
        // at 0, 1, ..., 10, p = 4 and window_size 2, r is 4 and ranks 2 to 6 are averaged.
        const std::int64_t r = sources.rank(p);
        positions[i] = p;
        values[i] = sources.mean(std::max<std::int64_t>(0, r - w), std::min(r + w, n - 1), p, b, power_a, step);
    }
    return {std::move(positions), std::move(values)};
}

std::vector<double> project_back_to_source(const std::vector<double>& target_x, const std::vector<double>& source_x,
                                           const std::vector<double>& source_data, double dr, double b,
                                           double power_a) {
    if (!(std::isfinite(dr) && dr > 0)) throw std::invalid_argument("dr must be a finite positive number");
    check_kernel(b, power_a);
    const SortedSources sources(source_x, source_data, "source_x");
    std::vector<double> values(target_x.size(), 0.0);
    const std::int64_t n = sources.size();
    for (std::size_t i = 0; i < target_x.size(); ++i) {
        const double t = target_x[i];
        // NaN is answered before any rank is computed, since comparisons with NaN give lower_bound
        // no meaningful position.
        if (std::isnan(t)) {
            values[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        // Without sources the target keeps the 0 it was initialised with.
        if (n == 0) continue;
        // last is the first source at or after t + dr, so one source past the band is included.
        // When no such source exists, the band runs to the last source.
        const std::int64_t first = sources.rank(t - dr), last = std::min(sources.rank(t + dr), n - 1);
        values[i] = sources.mean(first, last, t, b, power_a, dr);
    }
    return values;
}

}  // namespace quorvane

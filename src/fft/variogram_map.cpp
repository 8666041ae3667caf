#include "fft/variogram_map.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/geometry/element_count.h"
#include "core/geometry/value_spread.h"
#include "fft/detail/padded.h"

namespace quorvane::fft {

namespace {

using detail::PaddedGrid;
using detail::TransformGrid;

// Lag extents (2n0 - 1, 2n1 - 1, 2n2 - 1) of values of extents (n0, n1, n2).
PaddedGrid lag_grid(std::int64_t n0, std::int64_t n1, std::int64_t n2) {
    if (n0 < 1 || n1 < 1 || n2 < 1) throw std::invalid_argument("variogram map of an array with an empty extent");
    PaddedGrid g;
    g.dims = 3;
    g.n[0] = 2 * n0 - 1;
    g.n[1] = 2 * n1 - 1;
    g.n[2] = 2 * n2 - 1;
    g.size = element_count(g.n[0], g.n[1], g.n[2]);
    return g;
}

PaddedGrid lag_grid(const array& values) { return lag_grid(values.n0, values.n1, values.n2); }

}  // namespace

bool variogram_map(array& variogram, array& pairs, const array& values) {
    const PaddedGrid g = lag_grid(values);
    detail::shape_output(variogram, g, "variogram");
    detail::shape_output(pairs, g, "pairs");
    const std::int64_t split[3] = {values.n0, values.n1, values.n2};
    const TransformGrid t = detail::lag_grid(g, split);

    // The map does not change when a constant is taken from every value.
    // Without the mean, data far from zero (a mean of 1e6 for a spread of 1)
    // would lose their differences in the rounding of the squares' transforms.
    const double centre = detail::mean_of_present(values.data, values.size);
    // Huge deviations would overflow the transforms' sums of their products,
    // and tiny ones underflow in their squares: beyond 2^+-200 they are divided
    // by a power of two first, which is exact, and the map multiplied back by
    // its square. Other data are transformed as they are.
    int e = deviation_exponent(values.data, static_cast<std::size_t>(values.size), centre);
    if (std::abs(e) <= 200) e = 0;
    const double scaled_centre = std::ldexp(centre, -e);
    const auto deviation = [&](double v) { return e == 0 ? v - centre : std::ldexp(v, -e) - scaled_centre; };

    const complex_array fz =
        detail::spectrum_of(values, t, [&](double v) { return detail::present(v) ? deviation(v) : 0.0; });
    complex_array fq = detail::spectrum_of(values, t, [&](double v) {
        if (!detail::present(v)) return 0.0;
        const double d = deviation(v);
        return d * d;
    });
    complex_array fi = detail::spectrum_of(values, t, detail::indicator);
    // The cross-variogram map of the values with themselves, FA = FB: three
    // transforms instead of four.
    detail::variogram_from_spectra(variogram.data, pairs.data, fq, fi, fz, fz, t);
    if (e != 0)
        for (std::int64_t i = 0; i < g.size; ++i) variogram.data[i] = std::ldexp(variogram.data[i], 2 * e);
    return true;
}

bool direct_variogram_map(array& variogram, array& pairs, const array& a, const array& b) {
    if (a.n0 != b.n0 || a.n1 != b.n1 || a.n2 != b.n2)
        throw std::invalid_argument("direct_variogram_map needs two arrays of equal extents");
    const PaddedGrid g = lag_grid(a);
    detail::shape_output(variogram, g, "variogram");
    detail::shape_output(pairs, g, "pairs");
    std::fill(variogram.data, variogram.data + g.size, 0.0);
    std::fill(pairs.data, pairs.data + g.size, 0.0);
    const std::int64_t n0 = a.n0, n1 = a.n1, n2 = a.n2;
    for (std::int64_t x0 = 0; x0 < n0; ++x0)
        for (std::int64_t x1 = 0; x1 < n1; ++x1)
            for (std::int64_t x2 = 0; x2 < n2; ++x2) {
                const double ax = a(x0, x1, x2), bx = b(x0, x1, x2);
                if (std::isnan(ax) || std::isnan(bx)) continue;
                for (std::int64_t y0 = 0; y0 < n0; ++y0)
                    for (std::int64_t y1 = 0; y1 < n1; ++y1)
                        for (std::int64_t y2 = 0; y2 < n2; ++y2) {
                            const double ay = a(y0, y1, y2), by = b(y0, y1, y2);
                            if (std::isnan(ay) || std::isnan(by)) continue;
                            double& v = variogram(y0 - x0, y1 - x1, y2 - x2);
                            double& c = pairs(y0 - x0, y1 - x1, y2 - x2);
                            const double gamma = 0.5 * (ax - ay) * (bx - by);
                            v = gamma / (c + 1) + c / (c + 1) * v;
                            c += 1;
                        }
            }
    return true;
}

bool direct_variogram_map(array& variogram, array& pairs, const array& a) {
    return direct_variogram_map(variogram, pairs, a, a);
}

}  // namespace quorvane::fft

namespace quorvane {

void check_variogram_map_memory(long nx, long ny, long nz) {
    const fft::detail::PaddedGrid g = fft::lag_grid(nx, ny, nz);
    const std::int64_t split[3] = {nx, ny, nz};
    const fft::detail::TransformGrid t = fft::detail::lag_grid(g, split);
    // The data, the two outputs and the transforms' three half spectra of two
    // doubles per value, all alive at once.
    const std::int64_t cells = element_count(nx, ny, nz);
    const std::uint64_t doubles = static_cast<std::uint64_t>(cells) + 2 * static_cast<std::uint64_t>(g.size) +
                                  6 * static_cast<std::uint64_t>(t.spectrum_size);
    check_result_size(doubles, sizeof(double), "the variogram map");
}

std::tuple<std::vector<double>, std::vector<double>> compute_variogram_map(const CartesianGrid& grid,
                                                                          const std::vector<double>& data) {
    const auto [nx, ny, nz] = grid.number_of_cells;
    if (static_cast<long>(data.size()) < grid.size)
        throw std::invalid_argument("data must hold a value for every grid cell: " + std::to_string(data.size()) +
                                    " values for " + std::to_string(grid.size) + " cells");
    check_variogram_map_memory(nx, ny, nz);
    // The map only reads the data: a view, not a copy of every cell.
    const fft::array values(const_cast<double*>(data.data()), nx, ny, nz);
    const std::int64_t n = element_count(2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    std::vector<double> variogram(static_cast<std::size_t>(n)), pairs(static_cast<std::size_t>(n));
    fft::array variogram_view(variogram.data(), 2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    fft::array pairs_view(pairs.data(), 2 * nx - 1, 2 * ny - 1, 2 * nz - 1);
    fft::variogram_map(variogram_view, pairs_view, values);
    return {std::move(variogram), std::move(pairs)};
}

}  // namespace quorvane

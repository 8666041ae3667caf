// Runs one operation of the fft namespace on arrays read from a file and
// writes its outputs to another, so that the Python tests can compare the C++
// forms with NumPy. Usage: fft_probe OPERATION INPUT OUTPUT [INTEGER...].
// Each array in either file: ndim, n0, n1, n2 as 64-bit integers, then its
// n0 * n1 * n2 values as doubles. Prints the seconds the operation took and
// the probe's peak resident memory in MiB.
// QUORVANE_FFT_THREADS, when set, is the FFT library's thread count (else 1).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fft/convolution.h"
#include "fft/covariance_map.h"
#include "fft/normalized_correlation.h"
#include "fft/threading.h"
#include "fft/variogram_map.h"

using quorvane::fft::array;
using I = std::int64_t;

namespace {

// Reads arrays one after another until a full four-integer header can no longer be read, so the
// end of the file ends the list; each array holds n0 * n1 * n2 doubles.
std::vector<array> read_arrays(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<array> arrays;
    I header[4];
    while (in.read(reinterpret_cast<char*>(header), sizeof header)) {
        std::vector<double> values(static_cast<std::size_t>(header[1] * header[2] * header[3]));
        in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
        arrays.emplace_back(values, header[1], header[2], header[3]);
        // The header's ndim is set after construction, so the array keeps the dimensionality the
        // file gives rather than one inferred from its extents.
        arrays.back().ndim = header[0];
    }
    return arrays;
}

// Writes in the same header-then-values layout that read_arrays takes, taking a->size doubles from
// a->data for each array, in the order given.
void write_arrays(const char* path, const std::vector<const array*>& arrays) {
    std::ofstream out(path, std::ios::binary);
    for (const array* a : arrays) {
        const I header[4] = {a->ndim, a->n0, a->n1, a->n2};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(a->data), static_cast<std::streamsize>(a->size * sizeof(double)));
    }
}

// An output of the padded element count of a and b over `dims` axes.
array padded(const array& a, const array& b, int dims) {
    // Each axis gets the full linear-correlation extent an + bn - 1, e.g. 4 x 3 and 2 x 2 over two
    // axes give 5 * 4 = 20 elements; with one axis the total sizes are used instead, so 5 and 3
    // elements give 7.
    I n = 1;
    const I an[3] = {a.n0, a.n1, a.n2}, bn[3] = {b.n0, b.n1, b.n2};
    for (int d = 0; d < dims; ++d) n *= an[d] + bn[d] - 1;
    if (dims == 1) n = a.size + b.size - 1;
    return array(n, 0.0);
}

}  // namespace

// The whole body sits in a function-try-block, so any exception, including out_of_range from at()
// on a missing array or INTEGER, prints its message and exits with status 1.
int main(int argc, char** argv) try {
    if (argc < 4) throw std::invalid_argument("usage: fft_probe OPERATION INPUT OUTPUT [INTEGER...]");
    const std::string op = argv[1];
    std::vector<long> ints;
    // Trailing arguments are parsed with atol, so text that is not a number becomes 0.
    for (int i = 4; i < argc; ++i) ints.push_back(std::atol(argv[i]));
    // Threads are initialised and set only when the variable exists; otherwise the library is left
    // as it starts.
    if (const char* threads = std::getenv("QUORVANE_FFT_THREADS")) {
        quorvane::fft::init_threads();
        quorvane::set_fft_n_threads(std::atoi(threads));
    }
    const std::vector<array> in = read_arrays(argv[2]);
    // at(0) throws when the input gave no arrays; with a single array b refers to a, so
    // two-operand forms run a against itself.
    const array& a = in.at(0);
    const array& b = in.size() > 1 ? in[1] : in[0];
    const int dims = static_cast<int>(a.ndim);
    namespace f = quorvane::fft;
    // The clock starts after the input is read and report() is called before the output is
    // written, so the seconds cover only the operation.
    const auto start = std::chrono::steady_clock::now();
    const auto report = [&] {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // VmHWM in /proc/self/status is the peak resident set in kB, hence the division by 1024;
        // when the file or field is absent the peak prints as 0.
        std::ifstream status("/proc/self/status");
        std::string field;
        double peak_kib = 0;
        while (status >> field)
            if (field == "VmHWM:") status >> peak_kib;
        std::cout << seconds << " " << peak_kib / 1024 << "\n";
    };

    if (op == "convolve" || op == "convolve_direct") {
        array out = padded(a, b, dims);
        op == "convolve" ? f::convolve(out, a, b) : f::convolve_direct(out, a, b);
        report();
        write_arrays(argv[3], {&out});
    } else if (op == "convolve_raw" || op == "convolve_vector") {
        // The one-dimensional buffer and vector forms.
        std::vector<double> va(a.data, a.data + a.size), vb(b.data, b.data + b.size), v(a.size + b.size - 1);
        // The buffer form takes the output length and both input lengths explicitly, where the
        // vector form takes them from the vectors.
        if (op == "convolve_raw")
            f::convolve(v.data(), va.data(), vb.data(), I(v.size()), a.size, b.size);
        else
            f::convolve(v, va, vb);
        // The one-dimensional result is written as an n x 1 x 1 array.
        const array out(v, I(v.size()), 1, 1);
        report();
        write_arrays(argv[3], {&out});
    } else if (op == "covariance_map" || op == "covariance_map_direct") {
        array out = padded(a, b, dims), counts = padded(a, b, dims);
        // The first INTEGER chooses the non-centred form when it is not zero.
        const bool non_centred = ints.at(0) != 0;
        op == "covariance_map" ? f::covariance_map(out, counts, a, b, non_centred)
                               : f::covariance_map_direct(out, counts, a, b, non_centred);
        report();
        write_arrays(argv[3], {&out, &counts});
    } else if (op == "covariance_map_raw") {
        std::vector<double> out(a.size + b.size - 1), counts(out.size());
        f::covariance_map(out.data(), counts.data(), a.data, b.data, ints.at(0) != 0, I(out.size()), a.size, b.size);
        const array o(out, I(out.size()), 1, 1), c(counts, I(counts.size()), 1, 1);
        report();
        write_arrays(argv[3], {&o, &c});
    } else if (op == "cross_variogram_map" || op == "variogram_map" || op == "direct_variogram_map") {
        // The variogram forms always pad over three axes, whatever a's ndim.
        array out = padded(a, b, 3), counts = padded(a, b, 3);
        if (op == "cross_variogram_map") f::cross_variogram_map(out, counts, a, b);
        // Only this form takes a single input, so b is not used.
        if (op == "variogram_map") f::variogram_map(out, counts, a);
        if (op == "direct_variogram_map") f::direct_variogram_map(out, counts, a, b);
        report();
        write_arrays(argv[3], {&out, &counts});
    } else if (op.rfind("normalized_correlation_", 0) == 0 && op.find("window") == std::string::npos &&
               op.find("indexed") == std::string::npos) {
        using Form = void (*)(array&, array&, const array&, const array&);
        // Maps each name to its function and the number of axes to pad; a name that passes the
        // prefix test but is not listed makes at() throw.
        const std::map<std::string, std::pair<Form, int>> forms = {
            {"normalized_correlation_2d", {f::normalized_correlation_2d, 2}},
            {"normalized_correlation_3d", {f::normalized_correlation_3d, 3}},
            {"normalized_correlation_direct_2d", {f::normalized_correlation_direct_2d, 2}},
            {"normalized_correlation_direct_3d", {f::normalized_correlation_direct_3d, 3}},
        };
        const auto [form, form_dims] = forms.at(op);
        array out = padded(a, b, form_dims), weights = padded(a, b, form_dims);
        form(out, weights, a, b);
        report();
        write_arrays(argv[3], {&out, &weights});
    } else if (op == "normalized_correlation_window" || op == "normalized_correlation_window_direct") {
        // INTEGER: o0 o1 o2 h0 h1 h2.
        array out(I(ints.at(3)), I(ints.at(4)), I(ints.at(5))), weights(out.n0, out.n1, out.n2);
        (op == "normalized_correlation_window" ? f::normalized_correlation_window
                                               : f::normalized_correlation_window_direct)(
            out, weights, a, b, ints.at(0), ints.at(1), ints.at(2));
        // The output extents come from INTEGER 3 to 5 and the offsets from INTEGER 0 to 2.
        report();
        write_arrays(argv[3], {&out, &weights});
    } else if (op == "normalized_correlation_indexed" || op == "normalized_correlation_indexed_direct") {
        // INTEGER: o0 o1 o2. Lag (i, j, l) with no positive component is kept
        // at the flat index of the cell (-i, -j, -l).
        const long nx = a.n0, ny = a.n1, nz = a.n2;
        // Arguments come as (z, y, x) with x on a's first axis; in-range cells map to (x * ny + y)
        // * nz + z and others to -1, e.g. with 2 x 3 x 4 cells (z 3, y 2, x 1) gives (1 * 3 + 2) *
        // 4 + 3 = 23, the last cell.
        const f::LagIndexFunction index = [&](long z, long y, long x) {
            return x >= 0 && x < nx && y >= 0 && y < ny && z >= 0 && z < nz ? (x * ny + y) * nz + z : -1L;
        };
        const auto [values, weights] =
            (op == "normalized_correlation_indexed" ? f::normalized_correlation_indexed
                                                    : f::normalized_correlation_indexed_direct)(
                a.data, b.data, index, nx, ny, nz, ints.at(0), ints.at(1), ints.at(2));
        // Both results take a's shape, matching the flat indices the lambda hands out.
        const array v(values, nx, ny, nz), w(weights, nx, ny, nz);
        report();
        write_arrays(argv[3], {&v, &w});
    } else {
        // Any other name throws, which the handler below turns into exit status 1.
        throw std::invalid_argument("unknown operation " + op);
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
}

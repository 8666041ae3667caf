/*
 * Builds the Python fft submodule: the SpectralData1D class with its constructor, transforms and
 * views, and two resampling functions between scattered positions and a regular line. The class is
 * registered first, then the functions are added to the same submodule. The calls that compute
 * (forward, backward, smooth_frequencies and both projections) release the interpreter lock once
 * their arguments are converted, and take it back before the result is converted. The other
 * methods hold the lock throughout.
 */
#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "simulation/line_projection.h"
#include "simulation/spectral_data.h"

namespace quorvane::bindings {

namespace {

// Binds SpectralData1D's own member functions directly, with no wrapper code, so the call guards
// alone decide which calls drop the interpreter lock.
void register_spectral_data(py::module_& fft) {
    using S = SpectralData1D;
    // Transforms and windows run without the interpreter lock: the arguments
    // are copies and the object is immutable.
    using release = py::call_guard<py::gil_scoped_release>;
    // Only forward is static; every other binding runs on an existing spectrum.
    // filter_frequencies, polar, cartesian and __len__ have no call guard, so they run with the
    // interpreter lock held.
    py::class_<S>(fft, "SpectralData1D",
                  "The discrete Fourier spectrum of a one-dimensional real signal: one bin per sample (bin k is "
                  "k / n cycles per sample, bins n - k and k are conjugates), in polar and Cartesian form. "
                  "Immutable: every method returns a new object.")
        .def(py::init<const std::vector<double>&, const std::vector<double>&>(), py::arg("magnitude"),
             py::arg("phase"),
             "Spectrum from magnitudes and phases (radians) of equal length; ValueError otherwise.")
        .def_static("forward", &S::forward, py::arg("data"), release(),
                    "The unnormalised spectrum X[k] = sum over t of data[t] exp(-2 pi i k t / n), all n bins "
                    "(numpy.fft.fft's convention). ValueError for an empty signal.")
        .def("backward", &S::backward, release(),
             "The real signal of this spectrum (its real and imaginary parts; bins above n / 2 are taken as the "
             "conjugates of those below), so that forward(data).backward() returns data.")
        .def("filter_frequencies", &S::filter_frequencies, py::arg("frequencies"),
             "A spectrum keeping only the listed bins, every other bin 0. IndexError for a bin outside "
             "0 .. n - 1.")
        .def("polar", &S::polar, py::arg("shift") = false,
             "(magnitude, phase) as two lists; with shift, each rotated so that the zero frequency lies at "
             "position n // 2.")
        .def("cartesian", &S::cartesian, py::arg("shift") = false,
             "(real, imaginary) as two lists; with shift, rotated as by polar.")
        .def("__len__", &S::size, "The number of bins.")
        .def("smooth_frequencies", &S::smooth_frequencies, py::arg("window_size"), release(),
             "A spectrum whose magnitudes are the means over window_size bins on each side (clipped to the "
             "spectrum), rescaled to the same total, with the same phases. ValueError for a negative "
             "window_size.");
}

}  // namespace

// The fft submodule: SpectralData1D, project_to_line, project_back_to_source.
void register_fft_module(py::module_& m) {
    // def_submodule attaches the new module to m under the name fft, so it is reachable as m.fft
    // once registration ends.
    py::module_ fft = m.def_submodule("fft");
    register_spectral_data(fft);
    // A lambda rather than a direct binding with a call guard: the result-size check must run
    // first, with the interpreter lock still held, and only the projection itself runs without it.
    fft.def("project_to_line",
            [](const std::vector<double>& x, const std::vector<double>& data, double b, double power_a, int n_points,
               int window_size) {
                // The positions and the values.
                check_result_list(list_item_bytes<double>(), "project_to_line", 2, n_points);
                // Released only for the projection. The lock is taken back when the lambda
                // returns, before the (positions, values) pair is converted to Python objects.
                py::gil_scoped_release release;
                return project_to_line(x, data, b, power_a, n_points, window_size);
            },
            py::arg("x"), py::arg("data"), py::arg("b"), py::arg("power_a"), py::arg("n_points"),
            py::arg("window_size"),
            "Resamples data given at positions x onto n_points regular positions min(x) + i * step, step = "
            "(max(x) - min(x)) / n_points: each value is the mean of the window_size sources below the position "
            "and the window_size + 1 at or after it (by rank), weighted by exp(-(|x - p| * b / step)^power_a). "
            "Returns (positions, values). ValueError for non-finite or constant x, lengths that differ, a "
            "negative n_points or window_size, or b below 0.");
    // There is no check to run first, so the function is bound directly and the call guard
    // releases the lock for the whole call.
    fft.def("project_back_to_source", &project_back_to_source, py::arg("target_x"), py::arg("source_x"),
            py::arg("source_data"), py::arg("dr"), py::arg("b"), py::arg("power_a"),
            py::call_guard<py::gil_scoped_release>(),
            "The value at each target t: the mean of the sources in [t - dr, t + dr) and the first source at or "
            "after t + dr, weighted by exp(-(|x - t| * b / dr)^power_a); 0 when none (or every target without "
            "sources), NaN at a NaN target. ValueError for non-finite source positions, lengths that differ, "
            "dr not above 0 or b below 0.");
}

}  // namespace quorvane::bindings

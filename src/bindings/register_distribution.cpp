/*
 * Exposes random sampling to Python. It binds a seeded Mersenne Twister engine, Distribution
 * objects made by the factory functions, and three classes built from many draws of a
 * Distribution. NScore maps values between a source and a target Distribution. PDF and CDF answer
 * density and cumulative queries from one sorted table and share their five quantile accessors
 * through def_table_accessors. Every method returning a list of draws first passes its item size
 * and count to check_result_list, then calls the core routine.
 */
#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "core/random/random.h"
#include "transforms/distribution.h"
#include "transforms/distribution_transform.h"
#include "transforms/empirical_tables.h"

namespace quorvane::bindings {

namespace {

// Accessors shared by CDF and PDF, in their registration order.
template <class Table>
void def_table_accessors(py::class_<Table>& cls) {
    // Table must provide min, max, median, q90 and q75 as member functions; any class passed here
    // gets all five under the same Python names.
    cls.def("min", &Table::min, "The smallest draw of the table.")
        .def("max", &Table::max, "The largest draw of the table.")
        .def("median", &Table::median, "The table's quantile at 0.5.")
        .def("q90", &Table::q90, "The table's quantile at 0.9.")
        .def("q75", &Table::q75, "The table's quantile at 0.75.");
}

}  // namespace

// RNG, Distribution and its factories, NScore, PDF, CDF. Nothing here releases
// the interpreter lock: the OpenMP threads of the list forms only read tables.
void register_distribution_module(py::module_& m) {
    // The Python type is std::mt19937 itself, and Distribution.__call__ takes it by non-const
    // reference. So one RNG object is the very engine that a call advances, and reusing it
    // continues its stream rather than restarting it.
    py::class_<std::mt19937>(m, "RNG", py::module_local(), "A 32-bit Mersenne Twister engine.")
        .def(py::init([](int seed) { return make_engine(seed); }), py::arg("seed"),
             "The engine seeded with seed modulo 2**32.");

    // Two simulate overloads are registered, and pybind11 tries them in this order. So
    // simulate(100, 4) reaches the first one with seed 4. The threaded form is reached with three
    // positional arguments or with the keywords N or n_threads, as in simulate(N=100).
    py::class_<Distribution>(m, "Distribution", py::module_local(),
                             "A random distribution: each call draws one value through an RNG.")
        .def("__call__", [](const Distribution& d, std::mt19937& rng) { return d(rng); },
             py::arg("rng").none(false), "One draw through rng, which advances.")
        .def("simulate",
             [](const Distribution& d, int n, int seed) {
                 // The item bytes and n go to the size check before draw is called; histogram and
                 // cdf below follow the same order.
                 check_result_list(list_item_bytes<double>(), "Distribution.simulate", n);
                 return draw(d, n, seed);
             },
             py::arg("n"), py::arg("seed") = 12515, "n draws in order through an engine seeded with seed.")
        .def("histogram",
             [](const Distribution& d, int n, int seed) {
                 check_result_list(list_item_bytes<double>(), "Distribution.histogram", n);
                 return histogram(d, n, seed);
             },
             py::arg("n"), py::arg("seed") = 12515, "The draws of simulate(n, seed), sorted ascending.")
        .def("cdf",
             [](const Distribution& d, int n, int seed) {
                 // The draws and their probabilities.
                 check_result_list(list_item_bytes<double>(), "Distribution.cdf", 2, n);
                 // The check counts two lists of n doubles: for n = 1000 that is 2000 items, the
                 // sorted draws plus their probabilities.
                 return cdf(d, n, seed);
             },
             py::arg("n"), py::arg("seed") = 12515,
             "The sorted draws of simulate(n, seed) and their probabilities 0, 1/n, ..., (n-1)/n.")
        .def("simulate",
             [](const Distribution& d, int N, int n_threads, int seed) {
                 check_result_list(list_item_bytes<double>(), "Distribution.simulate", N);
                 return draw_in_parallel(d, N, n_threads, seed);
             },
             py::arg("N"), py::arg("n_threads") = 0, py::arg("seed") = 12515,
             "N draws on n_threads threads (0: all), each with its own engine seeded from an engine seeded "
             "with seed; the values depend on the thread count.");

    m.def("student_t_distribution", &student_t_distribution, py::arg("n"),
          "Student's t distribution with n degrees of freedom.");
    m.def("fisher_f_distribution", &fisher_f_distribution, py::arg("m"), py::arg("n"),
          "Fisher's F distribution with m and n degrees of freedom.");
    m.def("cauchy_distribution", &cauchy_distribution, py::arg("a"), py::arg("b"),
          "Cauchy distribution with location a and scale b.");
    m.def("chi_squared_distribution", &chi_squared_distribution, py::arg("k"),
          "Chi-squared distribution with k degrees of freedom.");
    m.def("extreme_value_distribution", &extreme_value_distribution, py::arg("a"), py::arg("b"),
          "Extreme value (Gumbel) distribution with location a and scale b.");
    m.def("weibull_distribution", &weibull_distribution, py::arg("a"), py::arg("b"),
          "Weibull distribution with shape a and scale b.");
    // lambda is a Python keyword, so this argument cannot be passed as lambda=...; it must be
    // positional or come through a ** dict.
    m.def("exponential_distribution", &exponential_distribution, py::arg("lambda"),
          "Exponential distribution with rate lambda.");
    m.def("uniform_distribution", &uniform_distribution, py::arg("a"), py::arg("b"),
          "Uniform distribution on [a, b).");
    // This is the only factory with defaults, so gaussian_distribution() gives mean 0 and standard
    // deviation 1.
    m.def("gaussian_distribution", &gaussian_distribution, py::arg("mean") = 0.0, py::arg("std_dev") = 1.0,
          "Normal distribution with mean and standard deviation std_dev.");
    m.def("gamma_distribution", &gamma_distribution, py::arg("alpha"), py::arg("beta"),
          "Gamma distribution with shape alpha and scale beta.");
    m.def("lognormal_distribution", &lognormal_distribution, py::arg("m"), py::arg("s"),
          "Lognormal distribution whose logarithm has mean m and standard deviation s.");
    // weight defaults to an empty vector, so a call with data alone passes an empty weight list to
    // data_distribution.
    m.def("data_distribution", &data_distribution, py::arg("data"), py::arg("weight") = std::vector<double>(),
          "Weighted empirical distribution of data (at least 2 values); an empty weight list weighs every "
          "value 1. Each draw picks a value by weight and spreads it between its neighbours' midpoints.");

    // NScore is the Python name of DistributionTransform, and None is refused for both
    // Distributions. forward and backward each have a scalar form and a list form. The scalar form
    // is registered first, so a float goes there and a list falls through to the vector form.
    py::class_<DistributionTransform>(m, "NScore", py::module_local(),
                                      "Transform between two distributions through their empirical tables "
                                      "(the normal-score transform with a gaussian target).")
        .def(py::init<const Distribution&, const Distribution&, int, int>(), py::arg("source").none(false),
             py::arg("target").none(false), py::arg("n") = 800000, py::arg("seed") = 12145,
             "Builds the source and target tables from n draws each, both with seed.")
        .def("forward", py::overload_cast<double>(&DistributionTransform::forward, py::const_), py::arg("z"),
             "The target value at the source probability of z.")
        .def("backward", py::overload_cast<double>(&DistributionTransform::backward, py::const_), py::arg("z"),
             "The source value at the target probability of z.")
        .def("forward",
             py::overload_cast<const std::vector<double>&, int>(&DistributionTransform::forward, py::const_),
             py::arg("z"), py::arg("n_threads") = 0, "forward of every value of z, on n_threads threads.")
        .def("backward",
             py::overload_cast<const std::vector<double>&, int>(&DistributionTransform::backward, py::const_),
             py::arg("z"), py::arg("n_threads") = 0, "backward of every value of z, on n_threads threads.");

    // pdf is kept as a named py::class_ so that def_table_accessors can add the shared accessors
    // after the PDF-only methods.
    py::class_<PDF> pdf(m, "PDF", py::module_local(),
                        "Empirical density of a distribution from its sorted draws.");
    // prob and value carry their own step defaults (dv 0.05, dp 0.001), and the list forms repeat
    // them separately. Changing one default leaves the other form's default as it was.
    pdf.def(py::init<const Distribution&, int, int>(), py::arg("dist").none(false), py::arg("N") = 800000,
            py::arg("seed") = 12145, "The table of N draws of dist made with seed (N >= 1).")
        .def("prob", &PDF::prob, py::arg("value"), py::arg("dv") = 0.05,
             "Density at value: the table's probability difference over [value - dv, value + dv] / (2 dv).")
        .def("value", &PDF::value, py::arg("prob"), py::arg("dp") = 0.001,
             "Mean of the table's values at prob - dp and prob + dp.")
        .def("probs", &PDF::probs, py::arg("values"), py::arg("dv") = 0.05, py::arg("n_threads") = 0,
             "prob of every value, on n_threads threads.")
        .def("values", &PDF::values, py::arg("probs"), py::arg("dp") = 0.001, py::arg("n_threads") = 0,
             "value of every probability, on n_threads threads.");
    def_table_accessors(pdf);

    py::class_<CDF> cdf_table(m, "CDF", py::module_local(),
                              "Empirical cumulative distribution of a distribution from its sorted draws.");
    // Unlike PDF, CDF's prob and value take no step argument, and neither do its list forms.
    cdf_table
        .def(py::init<const Distribution&, int, int>(), py::arg("dist").none(false), py::arg("N") = 800000,
             py::arg("seed") = 12145, "The table of N draws of dist made with seed (N >= 1).")
        .def("prob", &CDF::prob, py::arg("value"), "Probability of value, interpolated between draws.")
        .def("value", &CDF::value, py::arg("prob"), "Value at probability prob, interpolated between draws.")
        .def("probs", &CDF::probs, py::arg("values"), py::arg("n_threads") = 0,
             "prob of every value, on n_threads threads.")
        .def("values", &CDF::values, py::arg("probs"), py::arg("n_threads") = 0,
             "value of every probability, on n_threads threads.");
    def_table_accessors(cdf_table);
}

}  // namespace quorvane::bindings

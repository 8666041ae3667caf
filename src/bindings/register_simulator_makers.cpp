/*
 * Defines the FIM and TBSIM overload sets, for the module, for SimulatorGenerator and for
 * SimulatorFactory, from short tables of forms. Each Form fixes at compile time which covariance
 * argument an overload takes (none, one structure, or a list, each followed by a seed) and which
 * cell arguments it takes (none, one n for every axis, or nx, ny, nz); it also carries the
 * overload's docstring. def_each walks the forms in table order. For each form, python_function
 * builds the callable Python sees and turns it into one call of the family's make lambda, which
 * always gets three cell counts. The matching py::arg list is assembled from cov_args, cells_args
 * and the family's trailing arguments. pybind11 tries the overloads of one name in the order they
 * were added, so table order decides which form a call meets first.
 */
#include "bindings/registrations.h"
#include "bindings/simulator_makers.h"

#include <cstddef>
#include <tuple>
#include <utility>

#include "simulation/fim.h"
#include "simulation/turning_bands.h"

namespace quorvane::bindings {

namespace {

using Locations = std::vector<Eigen::Vector3d>;
using Covariances = std::vector<Covariance>;

// The covariance argument of a form, each followed by the seed: none, one
// structure `cov` or a covariance model `covs`.
enum class CovArg { none, cov, covs };
// The cells of a form: none, `n` on every axis, or `nx, ny, nz`.
enum class CellsArg { none, n, nxyz };

// One row of a family's table: a form and the docstring of its overload.
template <CovArg C, CellsArg G>
struct Form {
    // Shown to Python as the overload's docstring; the form itself lives in the template arguments
    // C and G.
    const char* doc;
};

// Carries a list of parameter types as a value, so cov_types can return it and python_function can
// deduce Head from it.
template <class... T>
struct Types {};

template <CovArg C>
auto cov_types() {
    if constexpr (C == CovArg::cov) return Types<const Covariance&, int>{};
    else if constexpr (C == CovArg::covs) return Types<const Covariances&, int>{};
    else return Types<>{};
}

template <CovArg C>
auto cov_args() {
    // Names come in the same order as the types of cov_types, so parameters and py::arg objects
    // line up.
    if constexpr (C == CovArg::cov) return std::make_tuple(py::arg("cov"), py::arg("seed"));
    else if constexpr (C == CovArg::covs) return std::make_tuple(py::arg("covs"), py::arg("seed"));
    else return std::tuple<>{};
}

template <CellsArg G>
auto cells_args(int default_n) {
    // Only the single-n form gets a default, default_n; nx, ny and nz are always required.
    if constexpr (G == CellsArg::n) return std::make_tuple(py::arg("n") = default_n);
    else if constexpr (G == CellsArg::nxyz) return std::make_tuple(py::arg("nx"), py::arg("ny"), py::arg("nz"));
    else return std::tuple<>{};
}

// Maps each index of a pack to int, so expanding Int<I>... gives one int parameter per trailing
// argument.
template <std::size_t>
using Int = int;

// The function Python calls: (corners, [cov | covs, seed], [n | nx, ny, nz],
// trailing ints) -> make(corners, [cov | covs, seed], [nx, ny, nz], trailing ints).
template <CellsArg G, class Make, class... Head, std::size_t... I>
auto python_function(const Make& make, Types<Head...>, std::index_sequence<I...>) {
    if constexpr (G == CellsArg::nxyz) {
        // make is captured by copy because pybind11 stores this lambda and it outlives def_each,
        // whose make is only a reference.
        return [make](const Locations& corners, Head... head, int nx, int ny, int nz, Int<I>... tail) {
            return make(corners, head..., nx, ny, nz, tail...);
        };
    } else if constexpr (G == CellsArg::n) {
        return [make](const Locations& corners, Head... head, int n, Int<I>... tail) {
            // The single n is spread over all three axes. For example, FIM(corners, cov, 7)
            // without n fails the nx, ny, nz form for lack of nx, then reaches
            // create_fim_simulator(corners, cov, 7, 128, 128, 128, 0).
            return make(corners, head..., n, n, n, tail...);
        };
    } else {
        // Without cell arguments, make receives the remaining arguments unchanged, as the TBSIM
        // families and the TBSIM factory expect.
        return [make](const Locations& corners, Head... head, Int<I>... tail) { return make(corners, head..., tail...); };
    }
}

// Emits the forms of one family in table order through def(function,
// arguments..., doc); every form ends with the same trailing int arguments.
template <class Def, class Make, class... Tail, CovArg... C, CellsArg... G>
void def_each(const Def& def, const Make& make, int default_n, const std::tuple<Tail...>& tail,
              const Form<C, G>&... forms) {
    auto def_form = [&](auto form, auto cov, auto cells) {
        // The forms' C and G arrive as integral_constant types so that the generic lambda can read
        // them back as constant expressions for the template arguments below.
        constexpr CovArg c = decltype(cov)::value;
        constexpr CellsArg g = decltype(cells)::value;
        auto function = python_function<g>(make, cov_types<c>(), std::index_sequence_for<Tail...>{});
        // The argument names follow the parameters of function: corners, then the covariance
        // names, the cell names and the family's trailing arguments. tail is copied anew for each
        // form.
        auto args = std::tuple_cat(std::make_tuple(py::arg("corners")), cov_args<c>(), cells_args<g>(default_n), tail);
        std::apply([&](const auto&... a) { def(function, a..., form.doc); }, args);
    };
    (def_form(forms, std::integral_constant<CovArg, C>{}, std::integral_constant<CellsArg, G>{}), ...);
}

// Default n of the single-n FIM forms: 128 cells on every axis.
constexpr int fim_cells = 128;
// Default number of lines of every TBSIM form.
constexpr int tbsim_lines = 600;
// Default n_threads of every form that takes one.
constexpr int all_threads = 0;
// Default n_base_simulation_points of the generator forms.
constexpr int base_simulation_points = 100;

constexpr const char* as_three_extents = "As the three-extent form with n cells on every axis.";

}  // namespace

// Module-level FIM simulators.
void register_fim_module(py::module_& m) {
    def_each([&m](auto f, const auto&... extra) { m.def("FIM", std::move(f), extra...); },
             [](const Locations& corners, const auto& cov, int seed, int nx, int ny, int nz, int n_threads) {
                 return create_fim_simulator(corners, cov, seed, nx, ny, nz, n_threads);
             },
             fim_cells, std::make_tuple(py::arg("n_threads") = all_threads),
             Form<CovArg::cov, CellsArg::nxyz>{
                 "A Fourier-integral realisation of a structure on an nx x ny x nz grid over 1.5 times the extent "
                 "of the corners (in the structure's isotropic space)."},
             Form<CovArg::cov, CellsArg::n>{as_three_extents},
             Form<CovArg::covs, CellsArg::nxyz>{
                 "A realisation of a covariance model: one Fourier-integral realisation per structure (each "
                 "seeded by the next output of an engine seeded with seed), nugget structures as white noise."},
             Form<CovArg::covs, CellsArg::n>{as_three_extents});
}

// Module-level turning-bands simulators.
void register_tbsim_module(py::module_& m) {
    // default_n is 0 here because no TBSIM form has cell arguments, so it is never read.
    def_each([&m](auto f, const auto&... extra) { m.def("TBSIM", std::move(f), extra...); },
             [](const Locations& corners, const auto& cov, int seed, int n) {
                 return create_tbsim_simulator(corners, cov, seed, n);
             },
             0, std::make_tuple(py::arg("n") = tbsim_lines),
             Form<CovArg::cov, CellsArg::none>{
                 "A turning-bands realisation of a structure as the sum of n line processes; the corners fix the "
                 "extent of the lines, the realisation may be evaluated anywhere."},
             Form<CovArg::covs, CellsArg::none>{
                 "A realisation of a covariance model: one turning-bands realisation per structure (each seeded "
                 "by the next output of an engine seeded with seed), nugget structures as white noise."});
}

void def_simulator_generators(py::class_<SimulatorGenerator>& cls) {
    // Unlike the module's table, this one puts both three-extent forms before both single-n forms.
    def_each([&cls](auto f, const auto&... extra) { cls.def_static("FIM", std::move(f), extra...); },
             [](const Locations& corners, const auto& cov, int seed, int nx, int ny, int nz, int n_threads,
                int n_base) {
                 return create_fim_simulator_generator(corners, cov, seed, nx, ny, nz, n_threads, n_base);
             },
             fim_cells,
             std::make_tuple(py::arg("n_threads") = all_threads,
                             py::arg("n_base_simulation_points") = base_simulation_points),
             Form<CovArg::cov, CellsArg::nxyz>{
                 "Random rotations of one Fourier-integral realisation of a structure on an nx x ny x nz grid "
                 "over the corners, read on an n_base_simulation_points^3 lookup grid."},
             Form<CovArg::covs, CellsArg::nxyz>{
                 "The generator of a covariance model: one rotated Fourier-integral realisation per structure, "
                 "nugget structures as white noise."},
             Form<CovArg::cov, CellsArg::n>{as_three_extents}, Form<CovArg::covs, CellsArg::n>{as_three_extents});
    def_each([&cls](auto f, const auto&... extra) { cls.def_static("TBSIM", std::move(f), extra...); },
             [](const Locations& corners, const auto& cov, int seed, int n, int n_threads, int n_base) {
                 return create_tbsim_simulator_generator(corners, cov, seed, n, n_threads, n_base);
             },
             0,
             std::make_tuple(py::arg("n") = tbsim_lines, py::arg("n_threads") = all_threads,
                             py::arg("n_base_simulation_points") = base_simulation_points),
             Form<CovArg::cov, CellsArg::none>{
                 "Random rotations of one turning-bands realisation of a structure with n lines, read on an "
                 "n_base_simulation_points^3 lookup grid."},
             Form<CovArg::covs, CellsArg::none>{
                 "The generator of a covariance model: one rotated turning-bands realisation per structure, "
                 "nugget structures as white noise."});
}

void def_simulator_factories(py::class_<SimulatorFactory>& cls) {
    // There is no covariance or seed here: Head is empty, and the forms take only the corners, the
    // cells and n_threads.
    def_each([&cls](auto f, const auto&... extra) { cls.def_static("FIM", std::move(f), extra...); },
             [](const Locations& corners, int nx, int ny, int nz, int n_threads) {
                 return create_fim_factory(corners, nx, ny, nz, n_threads);
             },
             fim_cells, std::make_tuple(py::arg("n_threads") = all_threads),
             Form<CovArg::none, CellsArg::nxyz>{
                 "Fourier-integral realisations on an nx x ny x nz grid over the corners."},
             Form<CovArg::none, CellsArg::n>{"Fourier-integral realisations with n cells on every axis."});
    def_each([&cls](auto f, const auto&... extra) { cls.def_static("TBSIM", std::move(f), extra...); },
             [](const Locations& corners, int n) { return create_tbsim_factory(corners, n); }, 0,
             std::make_tuple(py::arg("n") = tbsim_lines),
             Form<CovArg::none, CellsArg::none>{"Turning-bands realisations with n lines."});
}

}  // namespace quorvane::bindings

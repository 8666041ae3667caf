/*
 * Binds random rotation and orthogonal matrix generators, SVD helpers and the projection-pursuit
 * multivariate transform PPMT. Each random generator seeds its own engine per call from seed, so
 * no random state is shared between calls. PPMT is fitted in its constructor with the interpreter
 * lock released. Its forward and backward methods, each in a matrix and a single-sample form, then
 * run with the lock released too.
 */
#include "bindings/registrations.h"
#include "core/random/random.h"
#include "transforms/isomorphism_parameters.h"
#include "transforms/ppmt.h"
#include "transforms/rotations.h"

namespace quorvane::bindings {

// The rotation functions, then PPMT. The rotation functions keep the
// interpreter lock: they are quick and start no threads. PPMT releases it for
// its fit and its transforms, which only read the fitted steps.
void register_ppmt_module(py::module_& m) {
    // The engine is local to this call, so equal arguments always give the same rotation, and
    // calls do not disturb each other.
    m.def(
        "create_random_rotation",
        [](int N, double min_v, double max_v, int seed) {
            // Builds the engine from seed through make_engine, the same way as
            // create_random_orthogonal_matrix below. That shared seeding is what makes this
            // rotation the square of that matrix for equal arguments.
            std::mt19937 engine = make_engine(seed);
            return create_random_rotation(N, engine, min_v, max_v);
        },
        py::arg("N"), py::arg("min_v"), py::arg("max_v"), py::arg("seed"),
        "An N x N rotation (orthogonal, determinant +1): the square of "
        "create_random_orthogonal_matrix(N, min_v, max_v, seed).");
    // N, min_v and max_v are passed through unchecked here; any limits are those of
    // create_random_orthogonal_matrix.
    m.def(
        "create_random_orthogonal_matrix",
        [](int N, double min_v, double max_v, int seed) {
            std::mt19937 engine = make_engine(seed);
            return create_random_orthogonal_matrix(N, engine, min_v, max_v);
        },
        py::arg("N"), py::arg("min_v"), py::arg("max_v"), py::arg("seed"),
        "An N x N orthogonal matrix of determinant +1: the Cayley transform (I - K)(I + K)^-1 of a "
        "skew-symmetric K whose upper entries are drawn uniformly in [min_v, max_v) by an engine seeded "
        "with seed. Equal arguments give equal matrices.");
    // Bound directly, without a lambda, so the lock stays held. Example: A of shape (100, 3) gives
    // k = 3 and f = 3 / sqrt(100) = 0.3, or 3 / sqrt(300) with is_surface.
    m.def("compute_svd_decomposition", &compute_svd_decomposition, py::arg("A"), py::arg("is_surface") = false,
          "Thin singular value decomposition of an (m, n) array A = U diag(s) V^T: returns (s, U, V, t) with "
          "the k = min(m, n) singular values s in decreasing order, U of shape (m, k), V of shape (n, k) and "
          "t = s * f, where f = n / sqrt(m), or n / sqrt(m n) with is_surface.");
    // compute_optimum_rotation takes the same is_surface flag as compute_svd_decomposition.
    // Results of the two agree only when both get the same flag.
    m.def("compute_optimum_rotation", &compute_optimum_rotation, py::arg("A"), py::arg("is_surface") = false,
          "With V and t of compute_svd_decomposition(A, is_surface) and S, S^-1 the diagonal matrices of t "
          "and 1 / t (1 in both where t < 1e-30): (V S^-1, S V^T, S^-1 V^T, V S). A row sample x turned onto "
          "the principal axes and scaled is x @ (V S^-1); x @ (S V^T) turns it back. A needs at least as "
          "many rows as columns.");

    // The matrix overloads of forward and backward are registered before the vector ones. A
    // positional one-dimensional array becomes a one-column matrix and takes the matrix form, so a
    // single sample must be passed by keyword u. n_threads defaults to 0 in both matrix forms.
    py::class_<PPMT>(m, "PPMT", py::module_local(),
                     "Projection-pursuit multivariate transform: a sequence of fitted steps that carries samples "
                     "(rows of an (m, d) array) towards independent standard Gaussian scores, and back.")
        .def(py::init([](Eigen::MatrixXd data, int n_steps, double prob_random_rotation,
                         const IsomorphismParameters& iso_params, int n_threads, int seed, double min_v,
                         double max_v, double extrapolation_tol, int n_bins) {
                 // Released inside the factory, after data and iso_params have been converted. The
                 // whole fit runs without the lock, and the lock is back before pybind11 stores
                 // the result.
                 py::gil_scoped_release release;
                 // data was taken by value, so moving it gives the caster's copy to PPMT without a
                 // second copy. The returned unique_ptr becomes the instance's holder.
                 return std::make_unique<PPMT>(std::move(data), n_steps, prob_random_rotation, iso_params, n_threads,
                                               seed, min_v, max_v, extrapolation_tol, n_bins);
             }),
             py::arg("data"), py::arg("n_steps"), py::arg("prob_random_rotation") = 0.37,
             py::arg("iso_params").none(false) = IsomorphismParameters(), py::arg("n_threads") = 0,
             py::arg("seed") = 123154, py::arg("min_v") = -10.0, py::arg("max_v") = 10.0,
             py::arg("extrapolation_tol") = 0.1, py::arg("n_bins") = 200,
             "Fits n_steps steps to data (an (m, d) array, m >= max(2, d), finite, no column constant even up "
             "to rounding). Each step standardises the columns, turns them (step 0 onto the principal axes; "
             "later steps at random with probability prob_random_rotation, entries of the random skew matrix in "
             "[min_v, max_v)), maps every column through an isomorphism fitted with iso_params onto n_bins "
             "(>= 2) standard normal quantiles, ends pushed apart by extrapolation_tol, and standardises again. The default "
             "iso_params has a spherical backward kernel. Writes its progress to standard error.")
        .def(
            "forward",
            [](const PPMT& p, const Eigen::MatrixXd& data, int n_threads) { return p.forward(data, n_threads); },
            py::call_guard<py::gil_scoped_release>(), py::arg("data"), py::arg("n_threads") = 0,
            "Every row of data (an (m, d) array; a one-dimensional array is one column) through every step in "
            "order, rows spread over n_threads threads: Gaussian scores of the same shape.")
        .def(
            "backward",
            [](const PPMT& p, const Eigen::MatrixXd& data, int n_threads) { return p.backward(data, n_threads); },
            py::call_guard<py::gil_scoped_release>(), py::arg("data"), py::arg("n_threads") = 0,
            "Every row of data (an (m, d) array of Gaussian scores) back through the steps in reverse order, "
            "rows spread over n_threads threads.")
        .def(
            "forward", [](const PPMT& p, Eigen::VectorXd u) { return p.forward(std::move(u)); },
            py::call_guard<py::gil_scoped_release>(), py::arg("u"),
            "One sample of d values through every step (pass it by keyword: forward(u=x)).")
        .def(
            "backward", [](const PPMT& p, Eigen::VectorXd u) { return p.backward(std::move(u)); },
            py::call_guard<py::gil_scoped_release>(), py::arg("u"),
            "One sample of d Gaussian scores back through every step (pass it by keyword: backward(u=x)).");
}

}  // namespace quorvane::bindings

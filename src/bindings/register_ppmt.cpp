#include "bindings/registrations.h"
#include "core/random/random.h"
#include "transforms/rotations.h"

namespace quorvane::bindings {

// The rotation functions, then PPMT. The rotation functions keep the
// interpreter lock: they are quick and start no threads.
void register_ppmt_module(py::module_& m) {
    m.def(
        "create_random_rotation",
        [](int N, double min_v, double max_v, int seed) {
            std::mt19937 engine = make_engine(seed);
            return create_random_rotation(N, engine, min_v, max_v);
        },
        py::arg("N"), py::arg("min_v"), py::arg("max_v"), py::arg("seed"),
        "An N x N rotation (orthogonal, determinant +1): the square of "
        "create_random_orthogonal_matrix(N, min_v, max_v, seed).");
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
    m.def("compute_svd_decomposition", &compute_svd_decomposition, py::arg("A"), py::arg("is_surface") = false,
          "Thin singular value decomposition of an (m, n) array A = U diag(s) V^T: returns (s, U, V, t) with "
          "the k = min(m, n) singular values s in decreasing order, U of shape (m, k), V of shape (n, k) and "
          "t = s * f, where f = n / sqrt(m), or n / sqrt(m n) with is_surface.");
    m.def("compute_optimum_rotation", &compute_optimum_rotation, py::arg("A"), py::arg("is_surface") = false,
          "With V and t of compute_svd_decomposition(A, is_surface) and S, S^-1 the diagonal matrices of t "
          "and 1 / t (1 in both where t < 1e-30): (V S^-1, S V^T, S^-1 V^T, V S). A row sample x turned onto "
          "the principal axes and scaled is x @ (V S^-1); x @ (S V^T) turns it back. A needs at least as "
          "many rows as columns.");
}

}  // namespace quorvane::bindings

/*
 * Exposes the clustering functions of the search core to Python by binding each C++ function
 * directly by pointer, so each Python function's parameter names and order come only from its
 * py::arg list here and must stay in step with the C++ parameters.
 */
#include "bindings/registrations.h"
#include "core/search/clustering.h"

namespace quorvane::bindings {

// Angular distances and clustering.
void register_clustering_bindings(py::module_& m) {
    m.def("compute_angular_distance", &compute_angular_distance, py::arg("A"), py::arg("B"), py::arg("C"),
          "Angle in radians at C between the lines C-A and C-B, folded into [0, pi/2]; pi/2 when A or B "
          "coincides with C.");
    // Only n_threads has a default, so the six other arguments must always be given; locs comes
    // before anisotropy here.
    m.def("find_clusters", &find_clusters, py::arg("locs"), py::arg("anisotropy"), py::arg("r_tol"),
          py::arg("angular_tol"), py::arg("support_threshold"), py::arg("min_support_size"),
          py::arg("n_threads") = 0,
          "Groups locations into clusters of locally aligned points: links within r_tol (in the anisotropy's "
          "metric) whose alignment angle is below angular_tol degrees and whose angular support exceeds "
          "support_threshold. Returns one cluster id per location, -1 for none.");
    // The anisotropy comes first here, comes second in find_clusters, and is named ani and comes
    // last in merge_clusters, so keyword callers must use each function's own name.
    m.def("compute_angular_distance_between_clusters", &compute_angular_distance_between_clusters,
          py::arg("anisotropy"), py::arg("locs"), py::arg("clusters"), py::arg("r_tol"),
          "For every pair of clusters (negative ids ignored), the smallest alignment angle in degrees between "
          "nearby points of the two, present only when below 90, as a dict of dicts.");
    m.def("merge_clusters", &merge_clusters, py::arg("D"), py::arg("locs"), py::arg("clusters"),
          py::arg("ignored_ids"), py::arg("angular_tol"), py::arg("r_tol"), py::arg("ani"),
          "Merges the clusters that a breadth-first search over locations within r_tol reaches through "
          "angular distances D below angular_tol degrees; pairs missing from D are not followed. Returns the "
          "new cluster id of every location.");
}

}  // namespace quorvane::bindings

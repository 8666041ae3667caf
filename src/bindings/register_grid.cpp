/*
 * Registers Python bindings for regular, possibly rotated grids, for block models that mask a
 * grid's cells, and for bounding boxes, plus a function that generates random drillholes.
 * register_grid_module is the only entry point: it runs the three class registrations, then
 * defines create_random_drillholes. Every method that returns a list per cell or per sample first
 * calls check_result_list with the byte size of one item and the expected count, and only then
 * builds the list. None of these bindings releases the interpreter lock.
 */
#include <algorithm>

#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "core/geometry/block_model.h"
#include "core/geometry/bounding_box.h"
#include "core/geometry/cartesian_grid.h"
#include "core/geometry/drillholes.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane::bindings {

namespace {

// The three constructors take two of length, cell counts and cell size, always followed by origin
// and rotation. Their keyword names tell them apart. Flat indices run k fastest: with counts (2,
// 3, 4), cell (1, 2, 3) has index (1 * 3 + 2) * 4 + 3 = 23, the last of 24 cells.
void register_cartesian_grid(py::module_& m) {
    // pybind11 turns each py::arg default into a Python object when the method is defined. These
    // two vectors therefore fix the origin and rotation defaults once, for every constructor.
    const Eigen::Vector3d zero(0, 0, 0);
    // Default rotation of all three constructors, as given; it is passed unchanged to
    // CartesianGrid.
    const Eigen::Vector3d unrotated(90, 0, 0);
    // With the cell-size constructor, a length of 10 and a cell size of 3 give 3.33 cells,
    // truncated to 3, while the length stays 10. A quotient of 4.9999999999 would count as 5.
    py::class_<CartesianGrid>(m, "CartesianGrid", py::module_local(),
                              "A regular, possibly rotated grid of nx x ny x nz cells, each represented by its "
                              "node; cell (i, j, k) has flat index (i * ny + j) * nz + k.")
        .def(py::init<const Eigen::Vector3d&, const CellCounts&, const Eigen::Vector3d&, const Eigen::Vector3d&>(),
             py::arg("length"), py::arg("number_of_cells"), py::arg("origin") = zero,
             py::arg("rotation") = unrotated,
             "Grid of the given length with the given number of cells per axis; origin is the node of cell "
             "(0, 0, 0), rotation is (azimuth, dip, rake) in degrees.")
        .def(py::init<const Eigen::Vector3d&, const Eigen::Vector3d&, const Eigen::Vector3d&,
                      const Eigen::Vector3d&>(),
             py::arg("length"), py::arg("cell_size"), py::arg("origin") = zero, py::arg("rotation") = unrotated,
             "Grid of the given length with length / cell_size cells per axis (a quotient within 1e-9 of an "
             "integer counts as that integer, otherwise it is truncated); the length is kept.")
        .def(py::init<const CellCounts&, const Eigen::Vector3d&, const Eigen::Vector3d&, const Eigen::Vector3d&>(),
             py::arg("number_of_cells"), py::arg("cell_size"), py::arg("origin") = zero,
             py::arg("rotation") = unrotated,
             "Grid of exactly the given numbers of cells, each of the given size.")
        .def("cell_size", [](const CartesianGrid& g) { return g.cell_size; },
             "Step from one node to the next along all three grid axes at once, in world coordinates.")
        .def("locations",
             [](const CartesianGrid& g) {
                 // The check covers g.size points before locations() allocates them, so a grid
                 // whose full list is refused fails before any work is done.
                 check_result_list(list_item_bytes<Eigen::Vector3d>(), "CartesianGrid.locations", g.size);
                 // Returns one node per cell, including every cell of the grid, in the same
                 // flat-index order that index and ijk use.
                 return g.locations();
             },
             "Node of every cell, in flat-index order.")
        .def("__len__", [](const CartesianGrid& g) { return g.size; }, "Number of cells, nx * ny * nz.")
        .def("index", &CartesianGrid::index, "Flat index (i * ny + j) * nz + k of cell (i, j, k).")
        .def("__call__", &CartesianGrid::location_ijk, py::arg("i"), py::arg("j"), py::arg("k"),
             "Node of cell (i, j, k).")
        .def("__call__", &CartesianGrid::location_at, py::arg("i"), "Node of the cell of flat index i.")
        .def("number_of_cells", [](const CartesianGrid& g) { return g.number_of_cells; },
             "Cell counts (nx, ny, nz).")
        .def("ijk", &CartesianGrid::ijk, py::arg("i"), "Cell indices (i, j, k) of a flat index.")
        .def("transformation", [](const CartesianGrid& g) { return g.transformation; },
             "Ellipsoid of the grid's length and rotation: maps offsets from the origin to unit-cube "
             "coordinates.")
        .def("corners", [](const CartesianGrid& g) { return g.corners; }, "The nodes of the eight corner cells.")
        .def("bounding_box", &CartesianGrid::bounding_box, "Bounding box of the eight corner nodes.");
}

// A block model keeps its own base grid and a per-cell mask. Its list, length, call and ijk
// methods count only active cells. full_size, number_of_cells and bounding_box describe the whole
// base grid.
void register_block_model(py::module_& m) {
    // The mask is read in flat-index order (i * ny + j) * nz + k of the base grid. Its i-th true
    // flag is the i-th active cell.
    py::class_<BlockModel>(m, "BlockModel", py::module_local(),
                           "A grid with a mask of active cells, enumerated in flat-index order.")
        .def(py::init<const CartesianGrid&, const std::vector<bool>&>(), py::arg("base_grid"), py::arg("mask"),
             "Block model over a copy of the grid; mask holds one flag per cell in flat-index order.")
        .def("cell_size", [](const BlockModel& b) { return b.base_grid.cell_size; }, "Cell size of the base grid.")
        .def("base_grid", [](const BlockModel& b) { return b.base_grid; }, "A copy of the base grid.")
        .def("locations",
             [](const BlockModel& b) {
                 // The count checked here is active_size(), not the base grid's size, because
                 // locations() returns only active cells.
                 check_result_list(list_item_bytes<Eigen::Vector3d>(), "BlockModel.locations", b.active_size());
                 // Active nodes in flat-index order. Position n in this list matches __call__(n)
                 // and ijk(n).
                 return b.locations();
             },
             "Node of every active cell, in flat-index order.")
        .def("__len__", &BlockModel::active_size, "Number of active cells.")
        .def("full_size", [](const BlockModel& b) { return b.base_grid.size; },
             "Number of cells of the base grid, active or not.")
        .def("__call__", &BlockModel::location_ijk, py::arg("i"), py::arg("j"), py::arg("k"),
             "Node of cell (i, j, k); RuntimeError 'invalid index' for an inactive cell, IndexError outside "
             "the grid.")
        .def("__call__", &BlockModel::location_at, py::arg("i"), "Node of the i-th active cell.")
        .def("number_of_cells", [](const BlockModel& b) { return b.base_grid.number_of_cells; },
             "Cell counts (nx, ny, nz) of the base grid.")
        .def("ijk", &BlockModel::ijk, py::arg("i"), "Cell indices (i, j, k) of the i-th active cell.")
        .def("bounding_box", [](const BlockModel& b) { return b.base_grid.bounding_box(); },
             "Bounding box of the base grid's eight corner nodes (the whole grid, not only active cells).");
}

// Adds constructor and accessors to the BoundingBox class object returned by existing_class
// instead of creating a new py::class_ here. The returned boxes of CartesianGrid.bounding_box and
// BlockModel.bounding_box gain these methods.
void register_bounding_box_methods() {
    // The lambdas below return copies of the box's stored members, so changing the returned values
    // does not change the box.
    existing_class<BoundingBox>()
        .def(py::init<const std::vector<Eigen::Vector3d>&>(), py::arg("corners"),
             "Bounding box of the given points.")
        .def("corners", [](const BoundingBox& b) { return b.corners; }, "The points the box was built from.")
        .def("lower", [](const BoundingBox& b) { return b.lower; }, "Per-axis minimum.")
        .def("upper", [](const BoundingBox& b) { return b.upper; }, "Per-axis maximum.")
        .def("length", [](const BoundingBox& b) { return b.length; }, "Per-axis extent, upper - lower.");
}

}  // namespace

// CartesianGrid, BlockModel, BoundingBox, create_random_drillholes.
void register_grid_module(py::module_& m) {
    // CartesianGrid is registered before BlockModel, whose constructor and base_grid method take
    // and return it.
    register_cartesian_grid(m);
    register_block_model(m);
    register_bounding_box_methods();
    // Generates holes without releasing the interpreter lock. Argument order and defaults are
    // those of the py::arg list that follows.
    m.def("create_random_drillholes",
          [](double l1, double l2, int n_drillholes, double min_azimuth, double max_azimuth, double min_dip,
             double max_dip, double min_length, double max_length, double min_dist_to_bottom,
             double max_dist_to_bottom, int min_n_samples_by_dh, int max_n_samples_by_dh,
             const Ellipsoid& deformation, int seed) {
              // Every hole holds at least the smaller of the two sample counts, each
              // sample with the index of its hole.
              check_result_list(list_item_bytes<Eigen::Vector3d>() + list_item_bytes<int>(),
                                "create_random_drillholes", n_drillholes,
                                std::min(min_n_samples_by_dh, max_n_samples_by_dh));
              // Arguments are forwarded in exactly the declared order. Most are same-typed doubles
              // and ints, so a swapped pair would still compile. Any reordering must change both
              // this call and the py::arg list.
              return create_random_drillholes(l1, l2, n_drillholes, min_azimuth, max_azimuth, min_dip, max_dip,
                                              min_length, max_length, min_dist_to_bottom, max_dist_to_bottom,
                                              min_n_samples_by_dh, max_n_samples_by_dh, deformation, seed);
          },
          py::arg("l1"), py::arg("l2"),
          py::arg("n_drillholes"), py::arg("min_azimuth"), py::arg("max_azimuth"), py::arg("min_dip"),
          py::arg("max_dip"), py::arg("min_length"), py::arg("max_length"), py::arg("min_dist_to_bottom"),
          py::arg("max_dist_to_bottom"), py::arg("min_n_samples_by_dh"), py::arg("max_n_samples_by_dh"),
          py::arg("deformation") = Ellipsoid(1.0, 1.0, 1.0, 0.0, 0.0, 0.0), py::arg("seed") = 121415,
          "Random straight drillholes: collars in [0, l1) x [0, l2), orientations, lengths and sample counts "
          "drawn in the given ranges, samples spaced evenly from the collar and mapped by the deformation's "
          "inverse matrix. Returns (locations, drillhole index of each sample).");
}

}  // namespace quorvane::bindings

/*
 * Exposes the anisotropy geometry to Python. It binds the read-only EllipsoidInfo record,
 * constructors and methods on Ellipsoid, and free functions for rotations, unit directions, random
 * spheres and 3x3 axis matrices. register_ellipsoid_bindings adds EllipsoidInfo first, then
 * Ellipsoid's members, then the module functions. Each method returning a point list passes its
 * expected item count to check_result_list before calling the core generator. sphere_handler and
 * matrix_flag_handler build the lambdas shared by functions of the same shape.
 */
#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "core/geometry/directions.h"
#include "core/geometry/ellipsoid.h"

namespace quorvane::bindings {

namespace {

using Points = std::vector<Eigen::Vector3d>;

// The sphere and half-sphere generators share this handler: size points make
// a half-sphere, 2 * size the sphere.
auto sphere_handler(Points (*generate)(long, long), int points_per_size, const char* what) {
    // The lambda copies the function pointer, the multiplier and what; what points to a string
    // literal at each call site, and such a literal lives for the whole program.
    return [generate, points_per_size, what](long size, long seed) {
        // The count is points_per_size times size: generate_random_sphere with size 100 is checked
        // as 200 vectors, the half-sphere as 100.
        check_result_list(list_item_bytes<Eigen::Vector3d>(), what, points_per_size, size);
        return generate(size, seed);
    };
}

// sort_matrix3d and orthogonolize_axes share this handler.
auto matrix_flag_handler(Eigen::Matrix3d (*operation)(Eigen::Matrix3d, bool)) {
    // T is copied into operation's by-value parameter. The flag's Python name comes from the
    // py::arg at each m.def: orthogonalize for one function, sort for the other.
    return [operation](const Eigen::Matrix3d& T, bool flag) { return operation(T, flag); };
}

void register_ellipsoid_info(py::module_& m) {
    // The fields are exposed as getter methods, not attributes, so Python reads them with a call,
    // as info.r1().
    py::class_<EllipsoidInfo>(m, "EllipsoidInfo", py::module_local(),
                              "Ranges (largest first) and azimuth, dip and rake in degrees read back from an "
                              "anisotropy matrix.")
        .def("r1", [](const EllipsoidInfo& i) { return i.r1; }, "Largest range.")
        .def("r2", [](const EllipsoidInfo& i) { return i.r2; }, "Middle range.")
        .def("r3", [](const EllipsoidInfo& i) { return i.r3; }, "Smallest range.")
        .def("azimuth", [](const EllipsoidInfo& i) { return i.azimuth; },
             "Azimuth of the major axis in degrees, clockwise from +y.")
        .def("dip", [](const EllipsoidInfo& i) { return i.dip; },
             "Dip of the major axis in degrees above the x-y plane.")
        .def("rake", [](const EllipsoidInfo& i) { return i.rake; },
             "Rake in degrees: rotation about the major axis.");
}

void register_ellipsoid_methods() {
    // These members go onto the class object that existing_class returns rather than onto a new
    // py::class_. pybind11 picks among the four constructors by argument count and type: one 3x3
    // matrix, six numbers, two 3-vectors or one EllipsoidInfo.
    existing_class<Ellipsoid>()
        // Library computations may build ellipsoids of NaN on purpose (a blend whose
        // weights cannot be normalised), so a caller's matrix is checked here.
        .def(py::init([](const Eigen::Matrix3d& anisotropy_matrix) {
                 // allFinite is false when any entry is NaN or infinite; pybind11 raises
                 // std::invalid_argument in Python as ValueError.
                 if (!anisotropy_matrix.allFinite())
                     throw std::invalid_argument("Ellipsoid: anisotropy_matrix must be finite");
                 return Ellipsoid(anisotropy_matrix);
             }),
             py::arg("anisotropy_matrix"),
             "The ellipsoid whose matrix is anisotropy_matrix as given; a singular matrix is not detected.")
        .def(py::init<double, double, double, double, double, double>(), py::arg("r1"), py::arg("r2"),
             py::arg("r3"), py::arg("azimuth"), py::arg("dip"), py::arg("rake"),
             "The ellipsoid of three ranges and azimuth, dip and rake in degrees (azimuth 90, dip 0, "
             "rake 0 is no rotation).")
        .def(py::init([](const Eigen::Vector3d& length, const Eigen::Vector3d& rotation) {
                 // The two vectors are unpacked into the six-number constructor. For example,
                 // ([100, 50, 10], [90, 0, 0]) builds the same ellipsoid as Ellipsoid(100, 50, 10,
                 // 90, 0, 0).
                 return Ellipsoid(length[0], length[1], length[2], rotation[0], rotation[1], rotation[2]);
             }),
             py::arg("length"), py::arg("rotation"),
             "The ellipsoid of ranges `length` and angles `rotation` (azimuth, dip, rake in degrees).")
        .def(py::init<const EllipsoidInfo&>(), py::arg("ellipsoid_info").none(false),
             "The ellipsoid of the six numbers of an EllipsoidInfo.")
        .def("info", &Ellipsoid::info, "Ranges (largest first) and canonical angles of the ellipsoid.")
        .def("forward", py::overload_cast<const Eigen::Vector3d&>(&Ellipsoid::forward, py::const_),
             py::arg("location"), "matrix() times location.")
        .def("backward", py::overload_cast<const Eigen::Vector3d&>(&Ellipsoid::backward, py::const_),
             py::arg("location"), "inv_matrix() times location.")
        .def("forward", py::overload_cast<const Points&, int>(&Ellipsoid::forward, py::const_), py::arg("locs"),
             py::arg("n_threads") = 0, "matrix() times every location, computed in parallel.")
        .def("backward", py::overload_cast<const Points&, int>(&Ellipsoid::backward, py::const_),
             py::arg("locs"), py::arg("n_threads") = 0, "inv_matrix() times every location, computed in parallel.")
        .def("matrix", [](const Ellipsoid& e) { return e.matrix; },
             "A copy of the map from world lags to the isotropic space.")
        .def("inv_matrix", [](const Ellipsoid& e) { return e.inv_matrix; }, "A copy of the inverse map.")
        .def("surface",
             [](const Ellipsoid& e, int n_points, int seed) {
                 // surface returns two points per n_points, so the check counts 2 * n_points: 1200
                 // vectors for the default 600.
                 check_result_list(list_item_bytes<Eigen::Vector3d>(), "Ellipsoid.surface", 2, n_points);
                 return e.surface(n_points, seed);
             },
             py::arg("n_points") = 600, py::arg("seed") = 12546,
             "2 * n_points quasi-random points on the ellipsoid's surface.")
        .def("volume",
             [](const Ellipsoid& e, int n_points, int n_lags, int seed) {
                 // The count multiplies all three factors: with the defaults, 2 * 600 * 300 =
                 // 360000 vectors.
                 check_result_list(list_item_bytes<Eigen::Vector3d>(), "Ellipsoid.volume", 2, n_points, n_lags);
                 return e.volume(n_points, n_lags, seed);
             },
             py::arg("n_points") = 600, py::arg("n_lags") = 300, py::arg("seed") = 12356,
             "n_lags shells of 2 * n_points surface points, each shell scaled by the magnitude of a "
             "standard normal draw.")
        .def("directions",
             [](const Ellipsoid& e, int n_directions, int n_lags, int seed) {
                 // Each point comes with the index of its direction.
                 check_result_list(list_item_bytes<Eigen::Vector3d>() + list_item_bytes<int>(),
                                   "Ellipsoid.directions", 2, n_directions, n_lags);
                 // Each item is a point plus its direction index, hence the sum of vector and int
                 // bytes per item; the defaults give 2 * 600 * 300 = 360000 pairs.
                 return e.directions(n_directions, n_lags, seed);
             },
             py::arg("n_directions") = 600, py::arg("n_lags") = 300, py::arg("seed") = 12356,
             "Points along 2 * n_directions surface directions (n_lags per direction, scaled by the "
             "magnitude of standard normal draws) and the index of each point's direction.")
        .def("major_axis", &Ellipsoid::major_axis, "Semi-axis of the largest range: its direction times its range.")
        .def("mid_axis", &Ellipsoid::mid_axis, "Semi-axis of the middle range.")
        .def("minor_axis", &Ellipsoid::minor_axis, "Semi-axis of the smallest range.")
        .def("__str__", &Ellipsoid::to_string, "Ranges and angles of info() as text.");
}

}  // namespace

void register_ellipsoid_bindings(py::module_& m) {
    register_ellipsoid_info(m);
    register_ellipsoid_methods();
    // Unit ranges leave only the rotation. rake defaults to 0, so Rotation(az, dip) uses two
    // angles.
    m.def("Rotation", [](double azimuth, double dip, double rake) { return Ellipsoid(1, 1, 1, azimuth, dip, rake); },
          py::arg("azimuth"), py::arg("dip"), py::arg("rake") = 0,
          "The pure rotation Ellipsoid(1, 1, 1, azimuth, dip, rake); Rotation(90, 0, 0) is the identity.");
    // The multiplier 1 matches the half-sphere's size points; the function's own name is the label
    // handed to the size check.
    m.def("generate_random_semisphere", sphere_handler(&generate_random_semisphere, 1, "generate_random_semisphere"),
          py::arg("size"), py::arg("seed") = 0,
          "size quasi-random unit vectors covering a half-sphere, turned by a random rotation.");
    m.def("generate_random_sphere", sphere_handler(&generate_random_sphere, 2, "generate_random_sphere"),
          py::arg("size"), py::arg("seed") = 0,
          "2 * size quasi-random unit vectors covering the sphere, turned by a random rotation.");
    m.def("extract_ellipsoid_info", &extract_ellipsoid_info, py::arg("T"),
          "Ranges (largest first) and canonical azimuth, dip and rake of an anisotropy matrix.");
    // Both defaults are true, so a call with T alone orthogonalises in sort_matrix3d and sorts in
    // orthogonolize_axes.
    m.def("sort_matrix3d", matrix_flag_handler(&sort_matrix3d), py::arg("T"), py::arg("orthogonalize") = true,
          "Rows ordered by increasing norm (largest range first), then orthogonalised and sign-normalised.");
    m.def("orthogonolize_axes", matrix_flag_handler(&orthogonolize_axes), py::arg("T"), py::arg("sort") = true,
          "Gram-Schmidt over the rows without normalisation; with sort, each row turned towards the "
          "positive side of its own axis.");
    m.def("Direction", &Direction, py::arg("azimuth"), py::arg("dip"),
          "Unit vector of an azimuth (degrees from +y towards +x) and a dip (degrees above the x-y plane).");
}

}  // namespace quorvane::bindings

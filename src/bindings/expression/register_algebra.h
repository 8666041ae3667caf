/*
 * Registers, for one scalar type T, three Python classes in the algebra submodule: the scalar, a
 * vector (JetList<T>) and a matrix (JetMatrix<T>), each with arithmetic methods, constructors,
 * text output and implicit conversions. The helpers in algebra_detail build vectors and matrices
 * from doubles and decide which Python objects an implicit conversion may take. pybind11 tries
 * overloads in the order they are defined, first without conversion and then with it, so the order
 * of the def calls decides which overload wins. Implicit conversions are added only after all
 * three classes exist, because add_implicit_conversion refuses a class that is not registered yet.
 */
#pragma once

// The definition of register_algebra_module; each scalar type is instantiated
// in its own translation unit. Nothing here is marked as an operator: an
// operand that no overload takes raises TypeError instead of NotImplemented.

#include <string>
#include <vector>

#include "bindings/expression/algebra.h"
#include "bindings/expression/implicit_conversion.h"
#include "expression/text.h"

namespace quorvane::bindings {

namespace algebra_detail {

// Each double becomes T(x), which for Jets is the value with zero derivatives; reserve avoids
// regrowth for long NumPy inputs.
template <class T>
JetList<T> from_doubles(const std::vector<double>& values) {
    JetList<T> v;
    v.reserve(values.size());
    for (double x : values) v.push_back(T(x));
    return v;
}

// One output row per input row, each kept at its own length, so ragged rows pass through
// unchanged; Element is either double or T.
template <class T, class Element>
JetMatrix<T> from_rows(const std::vector<std::vector<Element>>& rows) {
    JetMatrix<T> m(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const Element& x : rows[i]) m[i].push_back(T(x));
    return m;
}

// Only the exact float64 dtype qualifies, so int or float32 arrays are declined here and left to
// the sequence route.
inline bool is_float64_array(py::handle obj) {
    return py::isinstance<py::array>(obj) &&
           py::reinterpret_borrow<py::array>(obj).dtype().is(py::dtype::of<double>());
}

// A NumPy float64 array of one or two dimensions, for the matrix classes.
inline py::object float64_matrix_array(py::handle obj) {
    // A 0-d or 3-d array yields a null object, which add_implicit_conversion takes as a refusal.
    if (!is_float64_array(obj)) return py::object();
    const auto ndim = py::reinterpret_borrow<py::array>(obj).ndim();
    return ndim == 1 || ndim == 2 ? py::reinterpret_borrow<py::object>(obj) : py::object();
}

// A NumPy float64 array of one dimension, or a column, for the vector classes:
// passed on flat, since a one-element row is no float.
inline py::object float64_vector_array(py::handle obj) {
    // A non-float64 array, or one of any other shape, is declined with a null object.
    if (!is_float64_array(obj)) return py::object();
    const auto a = py::reinterpret_borrow<py::array>(obj);
    if (a.ndim() == 1) return a;
    // An (n, 1) column is flattened to (n,): a 3 by 1 array becomes a vector of 3 elements, whose
    // items are floats rather than one-element rows. A (1, n) row with n > 1 is declined.
    if (a.ndim() == 2 && a.shape(1) == 1) return a.attr("reshape")(-1);
    return py::object();
}

// A sequence whose items load as Value without any conversion (so a list of
// ints, or of Jets, does not pass for a list of floats). An object that claims
// to be a sequence but refuses its length or an item (a 0-d NumPy array) is no
// such sequence: the error is dropped, so that the later overloads still get
// their turn (a vector or a matrix times a 0-d array is scaled by it).
template <class Value>
py::object exact_sequence(py::handle obj) {
    // Loading with convert set to false is what keeps ints or Jets from counting as floats; the
    // loaded value is discarded and only the original object is passed on.
    py::detail::make_caster<Value> caster;
    try {
        return caster.load(obj, false) ? py::reinterpret_borrow<py::object>(obj) : py::object();
    } catch (py::error_already_set&) {
        return py::object();
    }
}

}  // namespace algebra_detail

template <class T>
void register_algebra_module(py::module_& algebra, const std::string& name) {
    using namespace algebra_detail;
    using Vector = JetList<T>;
    using Matrix = JetMatrix<T>;
    using Rows = std::vector<std::vector<double>>;
    // True for every T other than double; it selects the docstrings and the vector's str
    // separator.
    constexpr bool jets = !std::is_same_v<T, double>;
    const std::string vector_name = name + "Vector";
    const std::string matrix_name = name + "Matrix";
    const char* scalar_doc = jets ? "A number with seven partial derivatives, in Jet arithmetic."
                                  : "A real number. Its methods take and return Python floats.";

    // module_local keeps these registrations private to this extension module, so another module
    // binding the same C++ types does not clash with them.
    py::class_<T> scalar(algebra, name.c_str(), py::module_local(), scalar_doc);
    py::class_<Vector> vector(algebra, vector_name.c_str(), py::module_local(),
                              "A vector of any length. Sums and differences combine the elements both "
                              "operands have and keep the left operand's length.");
    py::class_<Matrix> matrix(algebra, matrix_name.c_str(), py::module_local(),
                              "A matrix as a list of rows. Its column count is the length of row 0; shorter "
                              "rows count as padded with zeros, longer rows are refused by the linear algebra.");

    // The scalar is built only from a float. The operator methods take T on both sides, and float
    // operands reach them through the double to T conversion registered further down. The
    // reflected forms swap the operands where order matters, for example other / self for
    // __rtruediv__.
    scalar.def(py::init([](double value) { return T(value); }), py::arg("value"),
               jets ? "The Jet of this value with zero derivatives." : "The number.")
        .def("__add__", [](const T& s, const T& o) -> T { return s + o; }, "self + other.")
        .def("__radd__", [](const T& s, const T& o) -> T { return s + o; }, "other + self.")
        .def("__mul__", [](const T& s, const T& o) -> T { return s * o; }, "self * other.")
        .def("__rmul__", [](const T& s, const T& o) -> T { return s * o; }, "other * self.")
        .def("__sub__", [](const T& s, const T& o) -> T { return s - o; }, "self - other.")
        .def("__rsub__", [](const T& s, const T& o) -> T { return o - s; }, "other - self.")
        .def("__truediv__", [](const T& s, const T& o) -> T { return s / o; }, "self / other.")
        .def("__rtruediv__", [](const T& s, const T& o) -> T { return o / s; }, "other / self.");

    // Vector times vector is defined before vector times scalar, so a vector operand gets the dot
    // product, a scalar, while a scalar operand gets a scaled vector. The reflected difference
    // swaps its arguments so that the result has the other operand's length.
    vector.def(py::init([](const std::vector<double>& v) { return from_doubles<T>(v); }), py::arg("vector"),
               "The vector of these numbers.")
        .def(py::init([](const Vector& v) { return Vector(v); }), py::arg("vector"), "A copy.")
        .def("__add__", [](const Vector& a, const Vector& b) { return sum(a, b); }, "self + other.")
        .def("__radd__", [](const Vector& a, const Vector& b) { return sum(a, b); }, "self + other.")
        .def("__mul__", [](const Vector& a, const Vector& b) { return dot_product(a, b); },
             "The dot product over the elements both vectors have.")
        .def("__rmul__", [](const Vector& a, const Vector& b) { return dot_product(a, b); }, "The dot product.")
        .def("__mul__", [](const Vector& a, const T& s) { return scaled(a, s); }, "Every element times the scalar.")
        .def("__rmul__", [](const Vector& a, const T& s) { return scaled(a, s); }, "Every element times the scalar.")
        .def("__sub__", [](const Vector& a, const Vector& b) { return difference(a, b); }, "self - other.")
        .def("__rsub__", [](const Vector& a, const Vector& b) { return difference(b, a); },
             "other - self, with other's length.")
        .def("__truediv__", [](const Vector& a, const T& s) { return divided(a, s); },
             "Every element divided by the scalar.")
        .def("norm", [](const Vector& a) { return norm(a); }, "The Euclidean norm.")
        .def("dot", [](const Vector& a, const Vector& b) { return dot_product(a, b); },
             "The dot product over the elements both vectors have.");

    // The reflected product with a matrix multiplies as other times self (b * a). The reflected
    // product with a vector treats v as a row on the left. Of the three divisions, division by a
    // scalar is tried first, then by a matrix, then by a vector.
    matrix.def("__add__", [](const Matrix& a, const Matrix& b) { return sum(a, b); }, "self + other, element-wise.")
        .def("__radd__", [](const Matrix& a, const Matrix& b) { return sum(a, b); }, "self + other, element-wise.")
        .def("__mul__", [](const Matrix& a, const Matrix& b) { return a * b; }, "The matrix product self other.")
        .def("__rmul__", [](const Matrix& a, const Matrix& b) { return b * a; }, "The matrix product other self.")
        .def("__mul__", [](const Matrix& a, const T& s) { return scaled(a, s); }, "Every element times the scalar.")
        .def("__rmul__", [](const Matrix& a, const T& s) { return scaled(a, s); }, "Every element times the scalar.")
        .def("__mul__", [](const Matrix& a, const Vector& v) { return a * v; }, "The matrix times the column v.")
        .def("__rmul__", [](const Matrix& a, const Vector& v) { return vector_times_matrix(v, a); },
             "The row v times the matrix.")
        .def("__sub__", [](const Matrix& a, const Matrix& b) { return difference(a, b); },
             "self - other, element-wise.")
        .def("__rsub__", [](const Matrix& a, const Matrix& b) { return difference(b, a); },
             "other - self, element-wise, with other's shape.")
        .def("__truediv__", [](const Matrix& a, const T& s) { return divided(a, s); },
             "Every element divided by the scalar.")
        .def("__truediv__", [](const Matrix& a, const Matrix& b) { return a / b; },
             "self times the inverse of the square matrix other.")
        .def("__truediv__", [](const Matrix& a, const Vector& v) { return a / v; },
             "The inverse of the square matrix self times v, as a matrix of one column.")
        .def("inverse", [](const Matrix& a) { return inverse(a); },
             "The inverse, by LU with partial pivoting; a singular matrix gives non-finite entries.")
        .def("norm", [](const Matrix& a) { return norm(a); }, "The Frobenius norm.");

    // The constructors come after the operators. Taking rows of doubles first lets a nested list
    // of floats load without conversion. The std::vector<T> forms take lists of scalar objects.
    matrix.def(py::init([](const Rows& rows) { return from_rows<T>(rows); }), py::arg("matrix"),
               "The matrix of these rows, each kept at its own length.");
    vector.def(py::init([](const std::vector<T>& v) { return Vector(v.begin(), v.end()); }), py::arg("vector"),
               "The vector of these numbers.");
    matrix.def(py::init([](const Rows& rows) { return from_rows<T>(rows); }), py::arg("matrix"),
               "The matrix of these rows.");
    vector.def(py::init([](const std::vector<double>& v) { return from_doubles<T>(v); }), py::arg("vector"),
               "The vector of these numbers.");
    matrix.def(py::init([](const std::vector<std::vector<T>>& rows) { return from_rows<T>(rows); }),
               py::arg("matrix"), "The matrix of these rows.");

    // Lets a Python float be passed wherever T is expected, during pybind11's converting pass.
    py::implicitly_convertible<double, T>();
    // Conversions run in the order appended: float64 arrays first, then sequences whose items are
    // already exact floats, or rows of them for matrices.
    add_implicit_conversion<Matrix, &float64_matrix_array>();
    add_implicit_conversion<Vector, &float64_vector_array>();
    add_implicit_conversion<Matrix, &exact_sequence<Rows>>();
    add_implicit_conversion<Vector, &exact_sequence<std::vector<double>>>();

    // str and repr both go through text(). Only the vector's str differs between the two types: it
    // passes an empty separator for Jets and a comma for reals, while repr always passes a comma.
    scalar.def("__str__", [](const T& s) { return text(s); }, "The number as text.")
        .def("__repr__", [](const T& s) { return text(s); }, "The number as text.");
    vector.def("__str__", [](const Vector& v) { return text(v, jets ? "" : ","); }, "The elements as text.")
        .def("__repr__", [](const Vector& v) { return text(v, ","); }, "The elements as text.");
    matrix.def("__str__", [](const Matrix& m) { return text(m); }, "The rows as text.")
        .def("__repr__", [](const Matrix& m) { return text(m); }, "The rows as text.");
}

}  // namespace quorvane::bindings

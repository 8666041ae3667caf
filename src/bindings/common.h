#pragma once

// Every file of bindings/ must include this header (directly or through
// registrations.h) before it converts anything: it specialises pybind11's
// casters of std::vector<Eigen::Vector3d> and std::vector<double>, and a file
// that converted such lists without seeing the specialisations would
// instantiate the generic list caster under the same name, two definitions of
// one template that the linker may mix. pybind11/functional.h is deliberately not included: closures
// are exposed as registered classes, never as Python callables.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

namespace py = pybind11;

namespace pybind11::detail {

// Whether arr is a NumPy array of ndim dimensions that a list caster taking
// its items one by one would accept: float64 always, other real, integer and
// boolean types only when converting (as their items are no Python floats).
inline bool numeric_array(const array& arr, py::ssize_t ndim, bool convert) {
    if (arr.ndim() != ndim) return false;
    if (arr.dtype().is(dtype::of<double>())) return true;
    const char kind = arr.dtype().kind();
    return convert && (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b');
}

// Lists of values (data, values, weights) are as long as the lists of
// locations and usually come as one 1-D NumPy array: read such an array in one
// pass instead of converting each item to a Python float. Any other sequence
// takes the list route; results are still lists of floats.
template <>
struct type_caster<std::vector<double>> : list_caster<std::vector<double>, double> {
    bool load(handle src, bool convert) {
        if (isinstance<array>(src) && numeric_array(reinterpret_borrow<array>(src), 1, convert)) {
            auto values = array_t<double, array::forcecast>::ensure(src);
            if (!values) {
                PyErr_Clear();
                return false;
            }
            auto items = values.unchecked<1>();
            value.resize(static_cast<std::size_t>(items.shape(0)));
            for (py::ssize_t i = 0; i < items.shape(0); ++i) value[static_cast<std::size_t>(i)] = items(i);
            return true;
        }
        return list_caster<std::vector<double>, double>::load(src, convert);
    }
};

// Lists of locations arrive by the hundred thousand, usually as one (n, 3)
// NumPy array: read such an array in one pass instead of converting each row
// to an array and then to a vector. Any other sequence takes the list route,
// and results are still lists of (3,) arrays.
template <>
struct type_caster<std::vector<Eigen::Vector3d>>
    : list_caster<std::vector<Eigen::Vector3d>, Eigen::Vector3d> {
    bool load(handle src, bool convert) {
        if (isinstance<array>(src)) {
            auto arr = reinterpret_borrow<array>(src);
            if (numeric_array(arr, 2, convert) && arr.shape(1) == 3) {
                auto values = array_t<double, array::forcecast>::ensure(src);
                if (!values) {
                    PyErr_Clear();
                    return false;
                }
                auto rows = values.unchecked<2>();
                value.resize(static_cast<std::size_t>(rows.shape(0)));
                for (py::ssize_t i = 0; i < rows.shape(0); ++i)
                    value[i] = Eigen::Vector3d(rows(i, 0), rows(i, 1), rows(i, 2));
                return true;
            }
        }
        return list_caster<std::vector<Eigen::Vector3d>, Eigen::Vector3d>::load(src, convert);
    }

    // A list of new (3,) arrays that own their data, built without the generic
    // per-element caster (which wraps each vector in a capsule).
    template <class Vector>
    static handle cast(Vector&& src, return_value_policy, handle) {
        list result(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) {
            array_t<double> item(3);
            std::copy(src[i].data(), src[i].data() + 3, item.mutable_data());
            PyList_SET_ITEM(result.ptr(), static_cast<ssize_t>(i), item.release().ptr());
        }
        return result.release();
    }
};

}  // namespace pybind11::detail

namespace quorvane::bindings {

// The class object of T, created at the start of an earlier registration step,
// to which a later step adds the methods.
template <class T>
py::class_<T> existing_class() {
    return py::reinterpret_borrow<py::class_<T>>(py::type::of<T>());
}

// An argument of a class registered after the function that takes it (the
// class would print as its C++ name in the signature): taken as an object and
// cast here, None and other types raising TypeError naming the argument and
// its class ("a LocalCovariances", "an Estimator").
template <class T>
const T& cast_argument(const py::object& value, const char* function, const char* argument, const char* type_name) {
    try {
        if (!value.is_none()) return value.cast<const T&>();
    } catch (const py::cast_error&) {
    }
    const bool vowel = std::strchr("AEIOU", type_name[0]) != nullptr;
    throw py::type_error(std::string(function) + "(): " + argument + " must be " + (vowel ? "an " : "a ") + type_name +
                         ", not " + std::string(py::str(py::type::of(value).attr("__name__"))));
}

}  // namespace quorvane::bindings

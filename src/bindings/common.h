#pragma once

// Every file of bindings/ must include this header (directly or through
// registrations.h) before it converts anything: it specialises pybind11's
// casters of std::vector<Eigen::Vector3d>, std::vector<double>,
// std::vector<int> and std::vector<std::size_t>, and a file that converted
// such lists without seeing the specialisations would instantiate the generic
// list caster under the same name, two definitions of one template that the
// linker may mix.
// pybind11/functional.h is deliberately not included: closures are exposed as
// registered classes, never as Python callables.
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

namespace py = pybind11;

namespace pybind11::detail {

// A new list of size items for a result. A list that cannot be allocated is
// Python's MemoryError (pybind11's own list reports it as a RuntimeError).
inline list new_result_list(std::size_t size) {
    PyObject* result = PyList_New(static_cast<ssize_t>(size));
    if (result == nullptr) throw error_already_set();
    return reinterpret_steal<list>(result);
}

// A result list of Python numbers. An item that cannot be allocated raises its
// MemoryError here: the generic list caster would return nothing, which the
// caller of an inner list (a pair of lists, a list of lists) reports as a
// TypeError.
template <class Vector>
handle number_list(const Vector& src) {
    list result = new_result_list(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        handle item = make_caster<typename Vector::value_type>::cast(src[i], return_value_policy::copy, handle());
        if (!item) throw error_already_set();
        PyList_SET_ITEM(result.ptr(), static_cast<ssize_t>(i), item.ptr());
    }
    return result.release();
}

// Lists of numbers are read as the generic list caster reads them and made
// by number_list.
template <class Item>
struct number_list_caster : list_caster<std::vector<Item>, Item> {
    template <class Vector>
    static handle cast(Vector&& src, return_value_policy, handle) {
        return number_list(src);
    }
};

// Indices and counts.
template <>
struct type_caster<std::vector<int>> : number_list_caster<int> {};
template <>
struct type_caster<std::vector<std::size_t>> : number_list_caster<std::size_t> {};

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
struct type_caster<std::vector<double>> : number_list_caster<double> {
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
        return number_list_caster<double>::load(src, convert);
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
        list result = new_result_list(src.size());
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

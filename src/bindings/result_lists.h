#pragma once

// What a result needs while it becomes a Python list. The library's own size
// checks count its C++ items; a Python list holds, besides, a pointer and an
// object per item, several times the bytes of a double. Handlers whose result
// length follows from their arguments refuse up front, with these counts, a
// result that could be computed but never returned.

#include <cstdint>
#include <vector>

#include "bindings/common.h"
#include "core/geometry/element_count.h"

namespace quorvane::bindings {

// Bytes of the Python object made for one item: for a registered class, the
// instance and the copy of the item it owns.
template <class Item>
std::uint64_t python_object_bytes() {
    const auto* type = reinterpret_cast<PyTypeObject*>(py::type::of<Item>().ptr());
    return static_cast<std::uint64_t>(type->tp_basicsize) + sizeof(Item);
}

template <>
inline std::uint64_t python_object_bytes<double>() {
    return static_cast<std::uint64_t>(PyFloat_Type.tp_basicsize);
}

// An int of one digit: indices and counts below 2^30.
template <>
inline std::uint64_t python_object_bytes<int>() {
    return static_cast<std::uint64_t>(PyLong_Type.tp_basicsize + PyLong_Type.tp_itemsize);
}

// A (3,) NumPy array: the array object, its shape and strides, its data.
template <>
inline std::uint64_t python_object_bytes<Eigen::Vector3d>() {
    const PyTypeObject* array_type = py::detail::npy_api::get().PyArray_Type_;
    return static_cast<std::uint64_t>(array_type->tp_basicsize) + 2 * sizeof(Py_ssize_t) + sizeof(Eigen::Vector3d);
}

// Bytes one item of a result needs at the peak of its conversion to a Python
// list: the C++ item, alive until the list is complete, the list's pointer and
// the object made for it.
template <class Item>
std::uint64_t list_item_bytes() {
    return sizeof(Item) + sizeof(PyObject*) + python_object_bytes<Item>();
}

// Bytes of a list of count items (count below 2^32) that is itself an item of a
// result list: its items, and itself as an item (the C++ vector, the outer
// list's pointer and the list object).
template <class Item>
std::uint64_t inner_list_bytes(std::uint64_t count) {
    return count * list_item_bytes<Item>() + sizeof(std::vector<Item>) + sizeof(PyObject*) +
           static_cast<std::uint64_t>(PyList_Type.tp_basicsize);
}

// Refuses up front (check_result_size) a result list of as many items as the
// product of the counts (each an int of the caller's arguments), each item of
// bytes_each bytes. A count not above 0 is left to the maker, which refuses it
// or makes nothing.
template <class... Counts>
void check_result_list(std::uint64_t bytes_each, const char* what, Counts... counts) {
    if (((counts <= 0) || ...)) return;
    check_result_size((static_cast<std::uint64_t>(counts) * ...), bytes_each, what);
}

// pybind11 reports a container it could not allocate for a result (the list of
// a generic list caster, a tuple) as a RuntimeError while Python's MemoryError
// is pending: the MemoryError, with pybind11's text, is what reaches Python.
void register_allocation_errors();

}  // namespace quorvane::bindings

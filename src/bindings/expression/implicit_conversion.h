#pragma once

#include "bindings/common.h"

namespace quorvane::bindings {

// Lets a parameter of class Output take, in pybind11's converting pass, what
// prepare() accepts: prepare returns the object to call Output with, or a null
// object to decline. An error of the constructor is discarded (the conversion
// then fails), and a conversion does not nest within itself.
template <class Output, py::object (*prepare)(py::handle)>
void add_implicit_conversion() {
    auto* info = py::detail::get_type_info(typeid(Output));
    if (!info) py::pybind11_fail("add_implicit_conversion: the target class is not registered");
    info->implicit_conversions.emplace_back([](PyObject* obj, PyTypeObject* type) -> PyObject* {
        static bool running = false;
        if (running) return nullptr;
        running = true;
        struct Reset {
            ~Reset() { running = false; }
        } reset;
        py::object argument = prepare(obj);
        if (!argument) return nullptr;
        PyObject* result = PyObject_CallOneArg(reinterpret_cast<PyObject*>(type), argument.ptr());
        if (!result) PyErr_Clear();
        return result;
    });
}

}  // namespace quorvane::bindings

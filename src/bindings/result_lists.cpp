/*
 * Registers a local exception translator that turns a std::runtime_error raised while Python's
 * MemoryError is pending into that MemoryError, carrying the error's text. Any other exception is
 * rethrown and goes on to the next translator.
 */
#include "bindings/result_lists.h"

#include <exception>
#include <stdexcept>

namespace quorvane::bindings {

void register_allocation_errors() {
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const std::runtime_error& e) {
            if (!PyErr_ExceptionMatches(PyExc_MemoryError)) throw;
            PyErr_Clear();
            PyErr_SetString(PyExc_MemoryError, e.what());
        }
    });
}

}  // namespace quorvane::bindings

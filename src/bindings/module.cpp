/*
 * Defines the extension's init function. It rejects an interpreter of another major.minor version,
 * creates the module and runs init_module, which sets up the callback mutex, the allocation error
 * types and the FFT threads before adding the submodules. A failure while creating the module is
 * passed on as raised. Any failure in init_module becomes an ImportError, chained to the Python
 * error when there is one.
 */
#include <Python.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "bindings/registrations.h"
#include "bindings/result_lists.h"
#include "core/parallel/threads.h"
#include "fft/threading.h"

namespace quorvane::bindings {

std::shared_ptr<std::mutex> callback_mutex;

namespace {

// Compiled against Python 3.11 headers, this is "3.11".
constexpr const char* compiled_python_version = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

// The interpreter must be the one the module was compiled for: same major and
// minor version, and no further digit (3.1 must not accept 3.11).
bool interpreter_version_matches() {
    // Py_GetVersion starts with the full version, for example "3.11.4 (main, ...)": against "3.11"
    // the prefix matches and the next character '.' is not a digit, so the check passes.
    const char* version = Py_GetVersion();
    const std::size_t n = std::strlen(compiled_python_version);
    return std::strncmp(version, compiled_python_version, n) == 0 &&
           !std::isdigit(static_cast<unsigned char>(version[n]));
}

void init_module(py::module_& m) {
    callback_mutex = std::make_shared<std::mutex>();
    register_allocation_errors();
    fft::init_threads();
    // Sets the default to all hardware threads before any FFT is planned through the module.
    set_fft_n_threads(check_n_threads(0));

    m.def("set_fft_n_threads", [](int n_threads) { set_fft_n_threads(check_n_threads(n_threads)); },
          py::arg("n_threads") = 0,
          "Sets the number of threads of every FFT planned afterwards (0: all hardware threads).");
    m.def("check_n_threads", &check_n_threads, py::arg("n_threads") = 0,
          "Resolves a thread count: 0 is all hardware threads, larger counts are capped at the "
          "hardware count, a negative count leaves that many threads free (at least 1).");

    register_geometry_module(m);
    register_covariance_module(m);
    register_grid_module(m);
    register_simulation_module(m);
    register_fim_module(m);
    register_tbsim_module(m);
    register_distribution_module(m);
    register_estimation_module(m);
    register_variogram_module(m);
    register_kfold_module(m);
    register_optimization_module(m);
    register_fft_module(m);
    register_ppmt_module(m);
    register_expression_modules(m);
    register_ceres_module(m);
}

// create_extension_module fills this definition and the interpreter keeps pointing to it, so it
// needs static storage.
PyModuleDef module_definition;

}  // namespace
}  // namespace quorvane::bindings

extern "C" PYBIND11_EXPORT PyObject* PyInit_quorvane() {
    using namespace quorvane::bindings;
    if (!interpreter_version_matches()) {
        PyErr_Format(PyExc_ImportError,
                     "Python version mismatch: module was compiled for Python %s, but the interpreter "
                     "version is incompatible: %s.",
                     compiled_python_version, Py_GetVersion());
        return nullptr;
    }
    pybind11::detail::get_internals();
    py::module_ m;
    try {
        m = py::module_::create_extension_module("quorvane", nullptr, &module_definition);
    } catch (py::error_already_set& e) {
        // Makes the error the interpreter's current exception again, which returning nullptr then
        // reports.
        e.restore();
        return nullptr;
    }
    try {
        init_module(m);
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
    // release hands the module reference to the interpreter, so the py::module_ destructor does
    // not drop it.
    return m.release().ptr();
}

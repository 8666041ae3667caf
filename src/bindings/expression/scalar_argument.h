#pragma once

#include <type_traits>

#include "bindings/common.h"
#include "expression/values.h"

namespace quorvane::bindings {

// The number that the operators and evaluation methods of the real expression
// classes take. NumPy converts an array with dimensions to a float only while
// its versions allow it (and only some dtypes): an array of exactly one element
// of a float or integer type is taken as that element here, whatever its shape
// and on every NumPy version, rather than fall through to the vector overloads
// or to no overload at all.
struct RealNumber {
    double value;
};

// The scalar argument of the expression classes over T: the real number above
// over double, the Jet itself over Jets.
template <class T>
using ScalarArgument = std::conditional_t<std::is_same_v<T, double>, RealNumber, T>;

inline double argument_value(const RealNumber& x) { return x.value; }
inline const Jet& argument_value(const Jet& x) { return x; }

}  // namespace quorvane::bindings

namespace pybind11::detail {

template <>
struct type_caster<quorvane::bindings::RealNumber> {
    PYBIND11_TYPE_CASTER(quorvane::bindings::RealNumber, const_name("float"));

    // As a float without conversion; in the converting pass also what Python
    // converts to a float and a NumPy array of one float or integer element.
    bool load(handle src, bool convert) {
        handle number = src;
        object element;
        if (isinstance<array>(src) && reinterpret_borrow<array>(src).ndim() > 0) {
            const auto a = reinterpret_borrow<array>(src);
            const char kind = a.dtype().kind();
            if (!convert || a.size() != 1 || (kind != 'f' && kind != 'i' && kind != 'u')) return false;
            element = a.attr("item")();
            number = element;
        }
        make_caster<double> caster;
        if (!caster.load(number, convert)) return false;
        value.value = cast_op<double>(caster);
        return true;
    }

    static handle cast(const quorvane::bindings::RealNumber& x, return_value_policy, handle) {
        return PyFloat_FromDouble(x.value);
    }
};

}  // namespace pybind11::detail

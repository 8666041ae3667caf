#pragma once

// Text forms of the values: numbers as a default output stream writes them
// (six significant digits), Jets as Ceres writes them: "[value ; d0, ..., d6]".

#include <sstream>
#include <string>

#include "expression/values.h"

namespace quorvane {

template <class T>
std::string text(const T& x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// "[", each element's text followed by after_each, "]".
template <class T>
std::string text(const JetList<T>& v, const char* after_each) {
    std::ostringstream out;
    out << "[";
    for (const T& x : v) out << x << after_each;
    out << "]";
    return out.str();
}

// "[", each row as "[" with each element's text and "," then "],", "]".
template <class T>
std::string text(const JetMatrix<T>& m) {
    std::ostringstream out;
    out << "[";
    for (const auto& row : m) {
        out << "[";
        for (const T& x : row) out << x << ",";
        out << "],";
    }
    out << "]";
    return out.str();
}

}  // namespace quorvane

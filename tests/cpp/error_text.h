#pragma once

#include <exception>
#include <functional>
#include <string>

namespace quorvane::testing {

// The message of the exception that f throws, or "" when it throws none.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace quorvane::testing

/*
 * Raises numbers to a fixed power, choosing at construction whether that power is within 1e-6 of
 * 3, 2 or 1, so that each call multiplies instead of calling std::pow.
 */
#pragma once

#include <cmath>

namespace quorvane {

// x^power_a with the small integer powers multiplied out, chosen once per call.
class PowerFunction {
public:
    explicit PowerFunction(double power_a) : power_a_(power_a) {
        // Example: a power of 2.0000004 counts as a square, so x is squared exactly rather than
        // raised to 2.0000004.
        if (std::abs(power_a - 3) < 1e-6) kind_ = Kind::cube;
        else if (std::abs(power_a - 2) < 1e-6) kind_ = Kind::square;
        else if (std::abs(power_a - 1) < 1e-6) kind_ = Kind::identity;
        else kind_ = Kind::general;
    }

    double operator()(double x) const {
        switch (kind_) {
            case Kind::cube: return x * x * x;
            case Kind::square: return x * x;
            case Kind::identity: return x;
            default: return std::pow(x, power_a_);
        }
    }

private:
    enum class Kind { cube, square, identity, general };
    double power_a_;
    Kind kind_;
};

}  // namespace quorvane

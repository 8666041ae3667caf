#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/geometry/ellipsoid.h"
#include "core/least_squares/least_squares.h"
#include "fitting/cov_structure.h"

// The parameter blocks of the covariance fits, read and written in place. A
// structure is seven consecutive values: the sill, the ranges r1, r2, r3 and
// the angles a1, a2, a3 in radians (see rotation_scaling_matrix). A nested
// model is n structures and then the nugget, 7 n + 1 values: the
// variogram-map fit's block. The k-fold fit's block is one structure alone.
// T is double or ceres::Jet<double, 7>, const for reading only.

namespace quorvane {

template <class T>
class StructureParameters {
public:
    using Value = std::remove_const_t<T>;
    static constexpr int size = 7;
    // Indices in the structure, for bounds.
    static constexpr int sill_index = 0;
    static constexpr int range_index(int axis) { return 1 + axis; }

    explicit StructureParameters(T* values) : values_(values) {}

    T& sill() const { return values_[0]; }
    T& range(int axis) const { return values_[1 + axis]; }
    T& angle(int axis) const { return values_[4 + axis]; }

    // The sill, the ranges, and angles 0.
    void start(double sill, const Eigen::Vector3d& ranges) const {
        this->sill() = sill;
        for (int axis = 0; axis < 3; ++axis) {
            range(axis) = ranges[axis];
            angle(axis) = 0.0;
        }
    }

    // The structure's covariance with its own sill, or with the sill given (a
    // share of a nested model's total).
    StructureCovariance<Value> covariance(CovarianceType type) const { return covariance(type, sill()); }
    StructureCovariance<Value> covariance(CovarianceType type, const Value& sill) const {
        return structure_covariance<Value>(type, sill, range(0), range(1), range(2), angle(0), angle(1), angle(2));
    }

    // rotation_scaling_matrix of the ranges and angles.
    Eigen::Matrix<Value, 3, 3> matrix() const {
        return rotation_scaling_matrix<Value>(range(0), range(1), range(2), angle(0), angle(1), angle(2));
    }

private:
    T* values_;
};

template <class T>
class NestedParameters {
public:
    using Value = std::remove_const_t<T>;

    // 7 n + 1, in 64 bits: an int would wrap for the largest structure counts.
    static std::int64_t size(std::int64_t n_structures) { return StructureParameters<T>::size * n_structures + 1; }

    // A block of structures without the nugget (the k-fold fit's one
    // structure) may be read through structure() alone.
    NestedParameters(T* block, std::int64_t n_structures) : block_(block), n_(n_structures) {}

    std::int64_t n_structures() const { return n_; }
    StructureParameters<T> structure(std::int64_t s) const { return StructureParameters<T>(block_ + first_index(s)); }
    // The index of structure s's first value in the block.
    static std::int64_t first_index(std::int64_t s) { return StructureParameters<T>::size * s; }
    T& sill(std::int64_t s) const { return structure(s).sill(); }
    T& nugget() const { return block_[nugget_index()]; }
    std::int64_t nugget_index() const { return size(n_) - 1; }

    // Every structure with the sill and the ranges given, angles 0, then the nugget.
    void start(double sill, const Eigen::Vector3d& ranges, double nugget) const {
        for (std::int64_t s = 0; s < n_; ++s) structure(s).start(sill, ranges);
        this->nugget() = nugget;
    }

    // The sills and the nugget are shares of this total: the nugget, then the
    // sills added in order.
    Value total() const {
        Value sum = nugget();
        for (std::int64_t s = 0; s < n_; ++s) sum += sill(s);
        return sum;
    }

    // The nested model of the block with the sills and the nugget divided by
    // their total, so that they sum to 1.
    NestedCovariance<Value> covariance(CovarianceType type) const {
        const Value sum = total();
        NestedCovariance<Value> model{{}, Value(nugget() / sum)};
        model.parts.reserve(static_cast<std::size_t>(n_));
        for (std::int64_t s = 0; s < n_; ++s)
            model.parts.push_back(structure(s).covariance(type, Value(sill(s) / sum)));
        return model;
    }

private:
    T* block_;
    std::int64_t n_;
};

// The bounds of a structure whose values start at index first of its block:
// the sill in [sill_lower, sill_upper], each range between its lower and upper
// value; the angles are free.
std::vector<Bound> structure_bounds(std::int64_t first, double sill_lower, double sill_upper,
                                    const Eigen::Vector3d& range_lower, const Eigen::Vector3d& range_upper);

// The bounds of a nested block: every structure's as structure_bounds gives
// them, the sills' bounds also the nugget's.
std::vector<Bound> nested_bounds(const NestedParameters<const double>& parameters, double sill_lower,
                                 double sill_upper, const Eigen::Vector3d& range_lower,
                                 const Eigen::Vector3d& range_upper);

// The ellipsoid of a fitted structure: its matrix with the axes sorted by length.
Ellipsoid fitted_ellipsoid(const StructureParameters<const double>& structure);

// The fitted structures of type, their sills total_sill times their shares of
// the block's total, then the nugget (its share of total_sill) when positive.
std::vector<Covariance> fitted_covariances(const NestedParameters<const double>& parameters, CovarianceType type,
                                           double total_sill);

}  // namespace quorvane

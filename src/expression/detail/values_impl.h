/*
 * Converts the nested-list lists and matrices (JetList, JetMatrix) to and from dense Eigen types,
 * and builds value arithmetic on them. Matrix products, division and inversion go through Eigen
 * after a shape check, and their errors name the shapes involved. Element-wise sums, differences
 * and scaling stay on the lists and accept unequal lengths by keeping the left operand's shape.
 * Ragged matrices are zero-padded to row 0's length on conversion, so row 0 fixes the column count
 * for every matrix operation.
 */
#pragma once

// Definitions of the value operations; included only by the translation units
// that instantiate them.

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "expression/values.h"

namespace quorvane {

namespace detail {

// Formats a shape such as "2 x 3".
inline std::string shape_text(Eigen::Index rows, Eigen::Index cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

}  // namespace detail

template <class T>
DenseMatrix<T> to_eigen_matrix(const JetMatrix<T>& m, const char* role) {
    // An empty matrix is refused rather than given 0 columns, and role names the operand in the
    // message.
    if (m.empty()) throw EmptyMatrix(std::string(role) + " is empty: a matrix without rows has no column count");
    const std::size_t cols = m[0].size();
    // Zero-filled first, so a row shorter than row 0 is padded: {{1,2,3},{4}} becomes 2 x 3 with a
    // second row of 4, 0, 0.
    DenseMatrix<T> dense = DenseMatrix<T>::Constant(static_cast<Eigen::Index>(m.size()),
                                                    static_cast<Eigen::Index>(cols), T(0));
    for (std::size_t i = 0; i < m.size(); ++i) {
        // A row longer than row 0 is refused rather than truncated.
        if (m[i].size() > cols)
            throw std::invalid_argument("matrix row " + std::to_string(i) + " has " + std::to_string(m[i].size()) +
                                        " elements, more than the " + std::to_string(cols) + " of row 0");
        for (std::size_t j = 0; j < m[i].size(); ++j)
            dense(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = m[i][j];
    }
    return dense;
}

template <class T>
DenseVector<T> to_eigen_vector(const JetList<T>& v) {
    DenseVector<T> dense(static_cast<Eigen::Index>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) dense(static_cast<Eigen::Index>(i)) = v[i];
    return dense;
}

template <class T>
JetList<T> to_list(const DenseVector<T>& v) {
    return JetList<T>(v.data(), v.data() + v.size());
}

template <class T>
JetMatrix<T> to_matrix(const DenseMatrix<T>& m) {
    JetMatrix<T> result(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        auto& row = result[static_cast<std::size_t>(i)];
        row.reserve(static_cast<std::size_t>(m.cols()));
        for (Eigen::Index j = 0; j < m.cols(); ++j) row.push_back(m(i, j));
    }
    return result;
}

template <class T>
T dot_product(const JetList<T>& a, const JetList<T>& b) {
    T result(0);
    // Only the common length counts: (1, 2, 3) with (4, 5) gives 1*4 + 2*5 = 14, and an empty list
    // gives 0.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) result = result + a[i] * b[i];
    return result;
}

template <class T>
T norm(const JetList<T>& v) {
    using std::sqrt;
    return sqrt(dot_product(v, v));
}

template <class T>
T norm(const JetMatrix<T>& m) {
    using std::sqrt;
    // The conversion's rules apply here: an empty matrix throws, and padding zeros add nothing, so
    // the result is the square root of the sum of squares of all elements.
    const DenseMatrix<T> dense = to_eigen_matrix(m);
    T squares(0);
    for (Eigen::Index i = 0; i < dense.rows(); ++i)
        for (Eigen::Index j = 0; j < dense.cols(); ++j) squares = squares + dense(i, j) * dense(i, j);
    return sqrt(squares);
}

template <class T>
JetList<T> operator*(const JetMatrix<T>& m, const JetList<T>& v) {
    const DenseMatrix<T> a = to_eigen_matrix(m);
    // The vector's length must equal the column count of row 0, so a 2 x 3 matrix takes 3 elements
    // and gives 2.
    if (static_cast<Eigen::Index>(v.size()) != a.cols())
        throw std::invalid_argument("a " + detail::shape_text(a.rows(), a.cols()) + " matrix times a vector of " +
                                    std::to_string(v.size()) + " elements");
    return to_list<T>(a * to_eigen_vector(v));
}

template <class T>
JetMatrix<T> operator*(const JetMatrix<T>& a, const JetMatrix<T>& b) {
    const DenseMatrix<T> left = to_eigen_matrix(a, "the left matrix");
    const DenseMatrix<T> right = to_eigen_matrix(b, "the right matrix");
    // A 2 x 3 times a 3 x 4 gives 2 x 4; mismatched inner sizes throw, naming both shapes.
    if (left.cols() != right.rows())
        throw std::invalid_argument("a " + detail::shape_text(left.rows(), left.cols()) + " matrix times a " +
                                    detail::shape_text(right.rows(), right.cols()) + " matrix");
    return to_matrix<T>(left * right);
}

template <class T>
JetList<T> vector_times_matrix(const JetList<T>& v, const JetMatrix<T>& m) {
    const DenseMatrix<T> a = to_eigen_matrix(m);
    if (static_cast<Eigen::Index>(v.size()) != a.rows())
        throw std::invalid_argument("a vector of " + std::to_string(v.size()) + " elements times a " +
                                    detail::shape_text(a.rows(), a.cols()) + " matrix");
    // The row vector times the matrix is computed as the transpose times the vector, so 3 elements
    // and a 3 x 2 matrix give 2 elements.
    return to_list<T>(DenseVector<T>(a.transpose() * to_eigen_vector(v)));
}

namespace detail {

template <class T>
DenseMatrix<T> square_inverse(const DenseMatrix<T>& m, const char* role) {
    if (m.rows() != m.cols())
        throw std::invalid_argument(std::string(role) + " is not square: " + shape_text(m.rows(), m.cols()));
    return m.inverse();
}

}  // namespace detail

template <class T>
JetMatrix<T> operator/(const JetMatrix<T>& a, const JetMatrix<T>& b) {
    const DenseMatrix<T> left = to_eigen_matrix(a, "the divided matrix");
    const DenseMatrix<T> right = to_eigen_matrix(b, "the divisor matrix");
    // The divisor is inverted before the shapes are compared, so a non-square divisor is reported
    // first. A 2 x 3 divided by a 3 x 3 gives the left matrix times that inverse, which is 2 x 3.
    const DenseMatrix<T> right_inverse = detail::square_inverse(right, "the divisor matrix");
    if (left.cols() != right.rows())
        throw std::invalid_argument("a " + detail::shape_text(left.rows(), left.cols()) + " matrix divided by a " +
                                    detail::shape_text(right.rows(), right.cols()) + " matrix");
    return to_matrix<T>(left * right_inverse);
}

template <class T>
JetMatrix<T> operator/(const JetMatrix<T>& m, const JetList<T>& v) {
    const DenseMatrix<T> a = to_eigen_matrix(m);
    const DenseMatrix<T> a_inverse = detail::square_inverse(a, "a matrix divided by a vector");
    if (static_cast<Eigen::Index>(v.size()) != a.rows())
        throw std::invalid_argument("a " + detail::shape_text(a.rows(), a.cols()) + " matrix divided by a vector of " +
                                    std::to_string(v.size()) + " elements");
    // Gives the inverse times v as an n x 1 matrix: a 2 x 2 matrix divided by 2 elements gives two
    // rows of one element.
    return to_matrix<T>(a_inverse * to_eigen_vector(v));
}

template <class T>
JetMatrix<T> inverse(const JetMatrix<T>& m) {
    return to_matrix<T>(detail::square_inverse(to_eigen_matrix(m, "the inverted matrix"), "the inverted matrix"));
}

namespace detail {

// The left operand with op(a[i], b[i]) at the indices both have; matrices row
// by row over the rows both have.
template <class T, class Op>
JetList<T> combined(const JetList<T>& a, const JetList<T>& b, const Op& op) {
    // Starting from a copy makes the left operand's length win: the sum of (1, 2, 3) and (10, 20)
    // is (11, 22, 3), and the difference of (1, 2) and (1, 2, 3) is (0, 0).
    JetList<T> result(a);
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) result[i] = op(a[i], b[i]);
    return result;
}

template <class T, class Op>
JetMatrix<T> combined(const JetMatrix<T>& a, const JetMatrix<T>& b, const Op& op) {
    // Rows of a beyond b's row count are kept unchanged, and common rows follow the list rule.
    JetMatrix<T> result(a);
    const std::size_t rows = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < rows; ++i) result[i] = combined(a[i], b[i], op);
    return result;
}

// op(x) for every element.
template <class T, class Op>
JetList<T> each(const JetList<T>& a, const Op& op) {
    JetList<T> result(a);
    for (auto& x : result) x = op(x);
    return result;
}

template <class T, class Op>
JetMatrix<T> each(const JetMatrix<T>& a, const Op& op) {
    JetMatrix<T> result(a);
    for (auto& row : result) row = each(row, op);
    return result;
}

}  // namespace detail

template <class T>
JetList<T> sum(const JetList<T>& a, const JetList<T>& b) {
    return detail::combined(a, b, [](const T& x, const T& y) { return x + y; });
}

template <class T>
JetList<T> difference(const JetList<T>& a, const JetList<T>& b) {
    return detail::combined(a, b, [](const T& x, const T& y) { return x - y; });
}

template <class T>
JetList<T> scaled(const JetList<T>& a, const T& s) {
    // The scalar is always the left factor of each product.
    return detail::each(a, [&](const T& x) { return s * x; });
}

template <class T>
JetList<T> divided(const JetList<T>& a, const T& s) {
    // Division by a zero s follows T's own arithmetic; nothing checks s here.
    return detail::each(a, [&](const T& x) { return x / s; });
}

template <class T>
JetMatrix<T> sum(const JetMatrix<T>& a, const JetMatrix<T>& b) {
    return detail::combined(a, b, [](const T& x, const T& y) { return x + y; });
}

template <class T>
JetMatrix<T> difference(const JetMatrix<T>& a, const JetMatrix<T>& b) {
    return detail::combined(a, b, [](const T& x, const T& y) { return x - y; });
}

template <class T>
JetMatrix<T> scaled(const JetMatrix<T>& a, const T& s) {
    return detail::each(a, [&](const T& x) { return s * x; });
}

template <class T>
JetMatrix<T> divided(const JetMatrix<T>& a, const T& s) {
    return detail::each(a, [&](const T& x) { return x / s; });
}

}  // namespace quorvane

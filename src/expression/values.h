#pragma once

// Vector and matrix values of the expression language, over double and over
// seven-derivative Jets. The linear algebra copies its operands into dense
// Eigen objects and back; over Jets every result carries the derivatives of
// its inputs. Eigen checks no size in release builds: every shape rule below
// is an explicit check.

#include <ceres/jet.h>

#include <Eigen/Core>
#include <stdexcept>
#include <vector>

namespace quorvane {

// The automatic-differentiation number: a value and seven partial derivatives.
using Jet = ceres::Jet<double, 7>;

// A vector value. A class of its own rather than an alias, so that the Python
// bindings register it as a class instead of converting it to a list.
template <class T>
class JetList : public std::vector<T> {
public:
    using std::vector<T>::vector;
};

// A matrix as a list of rows. Its column count is the length of row 0; a
// shorter row counts as padded with zeros on the right, a longer row is an
// error wherever the dense form is needed.
template <class T>
class JetMatrix : public JetList<JetList<T>> {
public:
    using JetList<JetList<T>>::JetList;
};

template <class T>
using DenseMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
template <class T>
using DenseVector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

// A matrix without rows where its dense form is needed: it has no column
// count. Out of range, as reading its row 0 would be; the text says which
// operand is empty.
class EmptyMatrix : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Dense form: row count x length of row 0. A matrix without rows throws
// EmptyMatrix, whose text starts with role; a row longer than row 0
// std::invalid_argument.
template <class T>
DenseMatrix<T> to_eigen_matrix(const JetMatrix<T>& m, const char* role = "the matrix");
template <class T>
DenseVector<T> to_eigen_vector(const JetList<T>& v);
template <class T>
JetList<T> to_list(const DenseVector<T>& v);
template <class T>
JetMatrix<T> to_matrix(const DenseMatrix<T>& m);

// Sum of a[i] * b[i] over the indices both lists have, from T(0) in index order.
template <class T>
T dot_product(const JetList<T>& a, const JetList<T>& b);

// Square root of the sum of squares, without rescaling (an empty vector has norm 0).
template <class T>
T norm(const JetList<T>& v);
// Frobenius norm of the dense form.
template <class T>
T norm(const JetMatrix<T>& m);

// Products and divisions; a size mismatch throws std::invalid_argument.
template <class T>
JetList<T> operator*(const JetMatrix<T>& m, const JetList<T>& v);
template <class T>
JetMatrix<T> operator*(const JetMatrix<T>& a, const JetMatrix<T>& b);
// The row vector v times m: one element per column of m.
template <class T>
JetList<T> vector_times_matrix(const JetList<T>& v, const JetMatrix<T>& m);
// a times the inverse of b.
template <class T>
JetMatrix<T> operator/(const JetMatrix<T>& a, const JetMatrix<T>& b);
// The inverse of m times v, as a matrix of one column.
template <class T>
JetMatrix<T> operator/(const JetMatrix<T>& m, const JetList<T>& v);
// By LU with partial pivoting and no singularity test: a singular matrix gives
// non-finite entries.
template <class T>
JetMatrix<T> inverse(const JetMatrix<T>& m);

// Element-wise arithmetic of the algebra values. Sums and differences have the
// shape of the left operand and combine the elements that both operands have;
// the left operand's other elements are kept.
template <class T>
JetList<T> sum(const JetList<T>& a, const JetList<T>& b);
template <class T>
JetList<T> difference(const JetList<T>& a, const JetList<T>& b);
template <class T>
JetList<T> scaled(const JetList<T>& a, const T& s);
template <class T>
JetList<T> divided(const JetList<T>& a, const T& s);
template <class T>
JetMatrix<T> sum(const JetMatrix<T>& a, const JetMatrix<T>& b);
template <class T>
JetMatrix<T> difference(const JetMatrix<T>& a, const JetMatrix<T>& b);
template <class T>
JetMatrix<T> scaled(const JetMatrix<T>& a, const T& s);
template <class T>
JetMatrix<T> divided(const JetMatrix<T>& a, const T& s);

// Both scalar types are instantiated once, each in its own translation unit.
#define QUORVANE_VALUES_INSTANTIATION(EXTERN, T)                                          \
    EXTERN template DenseMatrix<T> to_eigen_matrix(const JetMatrix<T>&, const char*);      \
    EXTERN template DenseVector<T> to_eigen_vector(const JetList<T>&);                     \
    EXTERN template JetList<T> to_list(const DenseVector<T>&);                             \
    EXTERN template JetMatrix<T> to_matrix(const DenseMatrix<T>&);                         \
    EXTERN template T dot_product(const JetList<T>&, const JetList<T>&);                   \
    EXTERN template T norm(const JetList<T>&);                                             \
    EXTERN template T norm(const JetMatrix<T>&);                                           \
    EXTERN template JetList<T> operator*(const JetMatrix<T>&, const JetList<T>&);          \
    EXTERN template JetMatrix<T> operator*(const JetMatrix<T>&, const JetMatrix<T>&);      \
    EXTERN template JetList<T> vector_times_matrix(const JetList<T>&, const JetMatrix<T>&); \
    EXTERN template JetMatrix<T> operator/(const JetMatrix<T>&, const JetMatrix<T>&);      \
    EXTERN template JetMatrix<T> operator/(const JetMatrix<T>&, const JetList<T>&);        \
    EXTERN template JetMatrix<T> inverse(const JetMatrix<T>&);                             \
    EXTERN template JetList<T> sum(const JetList<T>&, const JetList<T>&);                  \
    EXTERN template JetList<T> difference(const JetList<T>&, const JetList<T>&);           \
    EXTERN template JetList<T> scaled(const JetList<T>&, const T&);                        \
    EXTERN template JetList<T> divided(const JetList<T>&, const T&);                       \
    EXTERN template JetMatrix<T> sum(const JetMatrix<T>&, const JetMatrix<T>&);            \
    EXTERN template JetMatrix<T> difference(const JetMatrix<T>&, const JetMatrix<T>&);     \
    EXTERN template JetMatrix<T> scaled(const JetMatrix<T>&, const T&);                    \
    EXTERN template JetMatrix<T> divided(const JetMatrix<T>&, const T&);

QUORVANE_VALUES_INSTANTIATION(extern, double)
QUORVANE_VALUES_INSTANTIATION(extern, Jet)

}  // namespace quorvane

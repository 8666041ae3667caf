/*
 * Checks the dense list and matrix operations over plain doubles and over Jets, the text forms of
 * values, and that Jet derivative slots match finite differences. Helpers build JetList and
 * JetMatrix from literal rows, and they compare entries through value(), which reads a double as
 * it is or a Jet's a part. That lets one typed suite pin products, division, inverse, norms,
 * padding of ragged rows and shape refusals for both scalar types. The Jet tests seed derivative
 * slots by hand and compare them with central differences of the same computation run over
 * doubles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "expression/text.h"
#include "expression/values.h"

using quorvane::Jet;
using quorvane::JetList;
using quorvane::JetMatrix;

namespace {

template <class T>
double value(const T& x) {
    if constexpr (std::is_same_v<T, double>)
        return x;
    else
        return x.a;
}

template <class T>
JetMatrix<T> matrix(std::initializer_list<std::initializer_list<double>> rows) {
    JetMatrix<T> m;
    for (const auto& row : rows) {
        JetList<T> r;
        for (double x : row) r.push_back(T(x));
        m.push_back(r);
    }
    return m;
}

template <class T>
JetList<T> list(std::initializer_list<double> values) {
    JetList<T> v;
    for (double x : values) v.push_back(T(x));
    return v;
}

// Row counts and row lengths are asserted before the entries, so ragged results are compared as
// they stand; an ASSERT failure returns from this helper only.
template <class T>
void expect_matrix(const JetMatrix<T>& m, std::initializer_list<std::initializer_list<double>> expected) {
    ASSERT_EQ(m.size(), expected.size());
    std::size_t i = 0;
    for (const auto& row : expected) {
        ASSERT_EQ(m[i].size(), row.size()) << "row " << i;
        std::size_t j = 0;
        for (double x : row) EXPECT_NEAR(value(m[i][j++]), x, 1e-12) << "(" << i << ", " << j - 1 << ")";
        ++i;
    }
}

template <class T>
class DenseOperations : public ::testing::Test {};
using ScalarTypes = ::testing::Types<double, Jet>;
TYPED_TEST_SUITE(DenseOperations, ScalarTypes);

TYPED_TEST(DenseOperations, ProductsDivisionsAndInverse) {
    using T = TypeParam;
    const auto m = matrix<T>({{1, 2}, {3, 4}});
    // [[1, 2], [3, 4]] times (1, 1) gives (1 + 2, 3 + 4) = (3, 7).
    const JetList<T> mv = m * list<T>({1, 1});
    ASSERT_EQ(mv.size(), 2u);
    EXPECT_EQ(value(mv[0]), 3.0);
    EXPECT_EQ(value(mv[1]), 7.0);
    expect_matrix(m * matrix<T>({{0, 1}, {1, 0}}), {{2, 1}, {4, 3}});
    // Division multiplies by the inverse on the right.
    expect_matrix(m / matrix<T>({{1, 1}, {0, 1}}), {{1, 1}, {3, 1}});
    // Division by a vector solves, and gives a column matrix.
    expect_matrix(matrix<T>({{1, 1}, {0, 1}}) / list<T>({3, 1}), {{2}, {1}});
    // The determinant is 4*6 - 7*2 = 10, so the inverse is [[6, -7], [-2, 4]] / 10.
    expect_matrix(quorvane::inverse(matrix<T>({{4, 7}, {2, 6}})), {{0.6, -0.7}, {-0.2, 0.4}});
    expect_matrix(quorvane::inverse(matrix<T>({{0, 1}, {1, 0}})), {{0, 1}, {1, 0}});
    // The row vector on the left: v^T m.
    const JetList<T> vm = quorvane::vector_times_matrix(list<T>({1, 2}), m);
    EXPECT_EQ(value(vm[0]), 7.0);
    EXPECT_EQ(value(vm[1]), 10.0);
}

TYPED_TEST(DenseOperations, RaggedRowsArePaddedAndLongRowsRefused) {
    using T = TypeParam;
    const auto ragged = matrix<T>({{1, 2, 3}, {4}});
    // The short row acts as if padded with zeros, {4, 0, 0}, so its product is 4.
    const JetList<T> product = ragged * list<T>({1, 1, 1});
    EXPECT_EQ(value(product[0]), 6.0);
    EXPECT_EQ(value(product[1]), 4.0);
    // The padded Frobenius norm is sqrt(1 + 4 + 9) = sqrt(14); a later row longer than the first
    // row is refused.
    EXPECT_DOUBLE_EQ(value(quorvane::norm(matrix<T>({{1, 2}, {3}}))), std::sqrt(14.0));
    EXPECT_THROW(quorvane::norm(matrix<T>({{1}, {2, 3}})), std::invalid_argument);
    EXPECT_THROW(quorvane::inverse(matrix<T>({{1}, {2, 3}})), std::invalid_argument);
    // A matrix of empty rows is r x 0; a matrix without rows has no dense form.
    EXPECT_EQ(value(quorvane::norm(matrix<T>({{}}))), 0.0);
    EXPECT_EQ((matrix<T>({{}}) * JetList<T>()).size(), 1u);
    EXPECT_THROW(quorvane::norm(JetMatrix<T>()), std::out_of_range);
    // With no rows there is no first row to give the width, and these calls throw
    // std::out_of_range.
    EXPECT_THROW(JetMatrix<T>() * list<T>({1}), std::out_of_range);
    EXPECT_THROW(quorvane::inverse(JetMatrix<T>()), std::out_of_range);
}

TYPED_TEST(DenseOperations, ShapeMismatchesAreRefused) {
    using T = TypeParam;
    const auto m = matrix<T>({{1, 2}, {3, 4}});
    EXPECT_THROW(m * list<T>({1, 1, 1}), std::invalid_argument);
    EXPECT_THROW(matrix<T>({{1, 2, 3}, {4, 5, 6}}) * list<T>({1, 1}), std::invalid_argument);
    EXPECT_THROW(m * matrix<T>({{1, 2, 3}}), std::invalid_argument);
    EXPECT_THROW(matrix<T>({{}}) * matrix<T>({{1}}), std::invalid_argument);
    EXPECT_THROW(quorvane::inverse(matrix<T>({{1, 2, 3}})), std::invalid_argument);
    EXPECT_THROW(m / matrix<T>({{1, 2, 3}}), std::invalid_argument);
    EXPECT_THROW(matrix<T>({{1, 2, 3}}) / matrix<T>({{2}}), std::invalid_argument);
    EXPECT_THROW(matrix<T>({{1, 2, 3}}) / list<T>({1}), std::invalid_argument);
    EXPECT_THROW(m / list<T>({1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(quorvane::vector_times_matrix(list<T>({1, 2, 3}), m), std::invalid_argument);
}

TYPED_TEST(DenseOperations, SingularMatricesGiveNonFiniteEntries) {
    using T = TypeParam;
    // [[1, 2], [2, 4]] has determinant 0, so the inverse holds infinities or NaNs rather than an
    // exception.
    const JetMatrix<T> inverse = quorvane::inverse(matrix<T>({{1, 2}, {2, 4}}));
    bool non_finite = false;
    for (const auto& row : inverse)
        for (const T& x : row) non_finite = non_finite || !std::isfinite(value(x));
    EXPECT_TRUE(non_finite);
}

TYPED_TEST(DenseOperations, NormsAndDotProducts) {
    using T = TypeParam;
    EXPECT_EQ(value(quorvane::norm(list<T>({3, 4}))), 5.0);
    EXPECT_EQ(value(quorvane::norm(JetList<T>())), 0.0);
    // The matrix norm takes all entries: sqrt(1 + 4 + 4 + 16) = 5.
    EXPECT_EQ(value(quorvane::norm(matrix<T>({{1, 2}, {2, 4}}))), 5.0);
    // Lists of unequal length are multiplied only over the shorter length, so (1, 2, 3)·(1) = 1.
    EXPECT_EQ(value(quorvane::dot_product(list<T>({1, 2, 3}), list<T>({1}))), 1.0);
    EXPECT_EQ(value(quorvane::dot_product(JetList<T>(), JetList<T>())), 0.0);
}

TYPED_TEST(DenseOperations, ElementwiseArithmeticKeepsTheLeftShape) {
    using T = TypeParam;
    // The result keeps the left operand's length: the extra 30 is dropped, a missing right entry
    // counts as zero, and (1, 2, 3) - (1) = (0, 2, 3).
    const JetList<T> s = quorvane::sum(list<T>({1, 2}), list<T>({10, 20, 30}));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(value(s[1]), 22.0);
    const JetList<T> d = quorvane::difference(list<T>({1, 2, 3}), list<T>({1}));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(value(d[0]), 0.0);
    EXPECT_EQ(value(d[2]), 3.0);
    // Matrices follow the same rule entry by entry: the left shape is kept, and right entries
    // outside it are dropped or counted as zero.
    expect_matrix(quorvane::sum(matrix<T>({{1, 2, 3}}), matrix<T>({{10}, {20}})), {{11, 2, 3}});
    expect_matrix(quorvane::sum(matrix<T>({{10}, {20}}), matrix<T>({{1, 2, 3}})), {{11}, {20}});
    expect_matrix(quorvane::difference(matrix<T>({{1}, {2}}), matrix<T>({{10, 20}})), {{-9}, {2}});
    expect_matrix(quorvane::divided(matrix<T>({{3, 6}}), T(3)), {{1, 2}});
    // Division by zero follows IEEE rules: 1/0 = inf, -2/0 = -inf and 0/0 = NaN.
    const auto by_zero = quorvane::divided(matrix<T>({{1, -2, 0}}), T(0));
    EXPECT_EQ(value(by_zero[0][0]), INFINITY);
    EXPECT_EQ(value(by_zero[0][1]), -INFINITY);
    EXPECT_TRUE(std::isnan(value(by_zero[0][2])));
}

// A unit derivative in one slot makes every result carry its derivative with respect to this input
// in that slot.
Jet seeded(double value, int slot) {
    Jet x(value);
    x.v[slot] = 1.0;
    return x;
}

// d f / d x_k of a function of two doubles, by central differences.
template <class F>
double finite_difference(const F& f, double x, double y, int k) {
    // Central differences with h = 1e-6 have an error of order h^2, well inside the 1e-6 tolerance
    // used below.
    const double h = 1e-6;
    return k == 0 ? (f(x + h, y) - f(x - h, y)) / (2 * h) : (f(x, y + h) - f(x, y - h)) / (2 * h);
}

TEST(JetValues, DerivativesFollowTheLinearAlgebra) {
    // The same computation over doubles and over Jets seeded in slots 0 and 1.
    auto over = [](auto x, auto y) {
        using T = decltype(x);
        JetMatrix<T> m(2);
        m[0] = {x, T(1.0) * y};
        m[1] = {T(2.0), x * y};
        const JetList<T> v{y, T(3.0)};
        JetMatrix<T> n(2);
        n[0] = {y, T(1.0)};
        n[1] = {T(0.5), x};
        const JetMatrix<T> solved = m / v;
        const JetMatrix<T> inv = quorvane::inverse(m);
        const JetMatrix<T> product = m * n;
        const JetMatrix<T> quotient = m / n;
        const JetList<T> row = quorvane::vector_times_matrix(v, m);
        return quorvane::norm(m) + solved[0][0] * solved[1][0] + inv[0][1] + quorvane::norm(m * v) +
               product[1][0] * quotient[0][1] + row[1] + quorvane::dot_product(v, row);
    };
    const double x0 = 1.3, y0 = 0.7;
    // x is seeded in slot 0 and y in slot 1, so result.v[0] is df/dx and result.v[1] is df/dy.
    const Jet result = over(seeded(x0, 0), seeded(y0, 1));
    auto f = [&](double x, double y) { return over(x, y); };
    EXPECT_NEAR(result.a, f(x0, y0), 1e-12);
    EXPECT_NEAR(result.v[0], finite_difference(f, x0, y0, 0), 1e-6);
    EXPECT_NEAR(result.v[1], finite_difference(f, x0, y0, 1), 1e-6);
    // The other slots, 2 to 6, have no seeded input and must stay exactly zero.
    for (int k = 2; k < 7; ++k) EXPECT_EQ(result.v[k], 0.0);
}

TEST(JetValues, NormAtZeroHasNaNDerivatives) {
    // The derivative of a norm is x / |x|, which is 0/0 at zero and so NaN in every slot.
    const Jet n = quorvane::norm(JetList<Jet>{Jet(0.0), Jet(0.0)});
    EXPECT_EQ(n.a, 0.0);
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(std::isnan(n.v[k]));
    // With the 3 seeded, d|(x, 4)|/dx = x / 5 = 0.6 at x = 3.
    const Jet five = quorvane::norm(JetList<Jet>{seeded(3, 0), Jet(4)});
    EXPECT_EQ(five.a, 5.0);
    EXPECT_DOUBLE_EQ(five.v[0], 0.6);
    // The inverse of [[x]] is 1/x, whose derivative -1/x^2 is -0.25 at x = 2.
    const JetMatrix<Jet> inv = quorvane::inverse(JetMatrix<Jet>{{seeded(2, 0)}});
    EXPECT_EQ(inv[0][0].a, 0.5);
    EXPECT_EQ(inv[0][0].v[0], -0.25);
}

TEST(TextForms, NumbersJetsListsAndMatrices) {
    using quorvane::text;
    // Numbers print with six significant digits in the %g style, so 999999.5 rounds to 1e+06 and
    // 1234567 switches to exponent form.
    const std::pair<double, const char*> numbers[] = {
        {1.0, "1"},           {0.1, "0.1"},       {1.0 / 3, "0.333333"}, {123456.0, "123456"},
        {1234567.0, "1.23457e+06"}, {999999.5, "1e+06"}, {1e-4, "0.0001"},   {1e-5, "1e-05"},
        {-0.0, "-0"},         {INFINITY, "inf"},  {-INFINITY, "-inf"}};
    for (const auto& [x, expected] : numbers) EXPECT_EQ(text(x), expected);
    // A Jet prints its value, then " ; ", then its seven derivative slots.
    EXPECT_EQ(text(Jet(1.5)), "[1.5 ; 0, 0, 0, 0, 0, 0, 0]");
    // The separator follows every element, the last one included; matrices use ',' by default
    // after each entry and after each row.
    EXPECT_EQ(text(JetList<double>{1, 2.5}, ","), "[1,2.5,]");
    EXPECT_EQ(text(JetList<Jet>{Jet(1), Jet(2)}, ""), "[[1 ; 0, 0, 0, 0, 0, 0, 0][2 ; 0, 0, 0, 0, 0, 0, 0]]");
    EXPECT_EQ(text(JetList<double>{}, ","), "[]");
    EXPECT_EQ(text(JetMatrix<double>{{1, 2}, {3}}), "[[1,2,],[3,],]");
    EXPECT_EQ(text(JetMatrix<double>{{}}), "[[],]");
    EXPECT_EQ(text(JetMatrix<Jet>{{Jet(1)}}), "[[[1 ; 0, 0, 0, 0, 0, 0, 0],],]");
}

}  // namespace

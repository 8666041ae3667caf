/*
 * Tests the expression-tree nodes over doubles and over Jets. Arithmetic between nodes, scalar
 * constants and list constants builds Transformation nodes whose kind and closure are fixed when
 * they are built. Later evaluations read the operands' current values. A table-driven suite checks
 * each operator and operand-kind cell for a build error, an evaluation error or a value. The other
 * tests cover evaluation caching, function application and argument binding, and derivatives
 * against central differences. Long left-deep chains are checked too, including evaluation that
 * moves to helper threads once the stack floor is reached.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "expression/detail/deep_evaluation.h"
#include "expression/nodes.h"
#include "error_text.h"

namespace {

using quorvane::Jet;
using quorvane::JetList;
using quorvane::JetMatrix;
using Real = quorvane::Ast<double>;
using List = JetList<double>;
using ExpressionPtr = Real::ExpressionPtr;

// Builds a Variable holding a scalar initial value; the next helper builds one holding a list, and
// both return shared pointers usable wherever an ExpressionPtr is expected.
std::shared_ptr<Real::Variable> scalar(const char* name, double x) { return std::make_shared<Real::Variable>(name, x); }
std::shared_ptr<Real::Variable> vector(const char* name, List v) { return std::make_shared<Real::Variable>(name, v); }

using quorvane::testing::error_of;

// The kind tables of the node arithmetic: every (operator, left kind, right
// operand) cell, with what it builds and what its evaluation gives.
enum class Right { scalar_node, vector_node, odd_node, scalar_constant, vector_constant };
// odd_node is a scalar Variable whose variable_type is overwritten with 7, a code that is neither
// the scalar nor the vector kind.
enum class Left { scalar_node, vector_node, odd_node };

// One row of the kind table, passed as the parameter of NodeArithmeticKinds.
struct KindCase {
    char op;
    Left left;
    Right right;
    // Exactly one of: an error when built, an error when evaluated, a value.
    const char* build_error;
    // Null unless evaluation must throw this text; the node is then built with the given kind
    // first.
    const char* eval_error;
    // Expected variable_type of the built node, S or V; unused for rows refused at build time.
    std::int32_t kind;
    // Holds a double for scalar results and a List for vector results; the test reads it with
    // std::get by kind, so a mismatch would throw bad_variant_access.
    std::variant<double, List> value;
};

// Lets gtest print a failing parameter as the operator and the two enum values instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const KindCase& c) {
    return out << c.op << " left " << static_cast<int>(c.left) << " right " << static_cast<int>(c.right);
}

constexpr std::int32_t S = quorvane::scalar_kind;
constexpr std::int32_t V = quorvane::vector_kind;
// Error text shared by every row whose operand kinds do not match.
const char* const types = "Invalid variable types";

// A row that builds and evaluates to value; both error fields stay null.
KindCase built(char op, Left l, Right r, std::int32_t kind, std::variant<double, List> value) {
    return {op, l, r, nullptr, nullptr, kind, std::move(value)};
}
// Kind 0 and value 0.0 are never read, because the test returns right after checking the build
// error.
KindCase refused(char op, Left l, Right r, const char* error) { return {op, l, r, error, nullptr, 0, 0.0}; }
// Kind is still checked for these rows, so the node must be built with it before evaluation
// throws.
KindCase failing(char op, Left l, Right r, std::int32_t kind, const char* error) {
    return {op, l, r, nullptr, error, kind, 0.0};
}

// Left operands: x = 6, v = (1, 2, 3); right: y = 2, w = (10, 20, 30), c = 2, l = (4, 5, 6).
const KindCase kind_cases[] = {
    built('+', Left::scalar_node, Right::scalar_node, S, 8.0),
    built('+', Left::vector_node, Right::vector_node, V, List{11, 22, 33}),
    refused('+', Left::scalar_node, Right::vector_node, types),
    refused('+', Left::vector_node, Right::scalar_node, types),
    refused('+', Left::odd_node, Right::scalar_node, types),
    refused('+', Left::scalar_node, Right::odd_node, types),
    built('-', Left::scalar_node, Right::scalar_node, S, 4.0),
    built('-', Left::vector_node, Right::vector_node, V, List{-9, -18, -27}),
    refused('-', Left::scalar_node, Right::vector_node, types),
    refused('-', Left::vector_node, Right::scalar_node, types),
    built('*', Left::scalar_node, Right::scalar_node, S, 12.0),
    built('*', Left::vector_node, Right::vector_node, S, 140.0),
    refused('*', Left::scalar_node, Right::vector_node, types),
    refused('*', Left::vector_node, Right::scalar_node, types),
    built('/', Left::scalar_node, Right::scalar_node, S, 3.0),
    failing('/', Left::vector_node, Right::vector_node, S, types),
    refused('/', Left::scalar_node, Right::vector_node, types),
    refused('/', Left::vector_node, Right::scalar_node, types),
    refused('/', Left::odd_node, Right::odd_node, types),

    built('+', Left::scalar_node, Right::scalar_constant, S, 8.0),
    refused('+', Left::vector_node, Right::scalar_constant, "Invalid rhs!!!"),
    refused('+', Left::odd_node, Right::scalar_constant, types),
    built('-', Left::scalar_node, Right::scalar_constant, S, 4.0),
    failing('-', Left::vector_node, Right::scalar_constant, V, "Invalid rhs!!!"),
    refused('-', Left::odd_node, Right::scalar_constant, types),
    built('*', Left::scalar_node, Right::scalar_constant, S, 12.0),
    built('*', Left::vector_node, Right::scalar_constant, V, List{2, 4, 6}),
    refused('*', Left::odd_node, Right::scalar_constant, types),
    built('/', Left::scalar_node, Right::scalar_constant, S, 3.0),
    built('/', Left::vector_node, Right::scalar_constant, V, List{0.5, 1, 1.5}),
    refused('/', Left::odd_node, Right::scalar_constant, types),

    failing('+', Left::scalar_node, Right::vector_constant, V, "Invalid lhs!!!"),
    built('+', Left::vector_node, Right::vector_constant, V, List{5, 7, 9}),
    refused('+', Left::odd_node, Right::vector_constant, types),
    failing('-', Left::scalar_node, Right::vector_constant, V, "Invalid rhs!!!"),
    built('-', Left::vector_node, Right::vector_constant, V, List{-3, -3, -3}),
    refused('-', Left::odd_node, Right::vector_constant, types),
    built('*', Left::scalar_node, Right::vector_constant, V, List{24, 30, 36}),
    built('*', Left::vector_node, Right::vector_constant, S, 32.0),
    refused('*', Left::odd_node, Right::vector_constant, types),
};

// Parameterized fixture with no state of its own; each run gets one KindCase.
class NodeArithmeticKinds : public ::testing::TestWithParam<KindCase> {};

// Any operator character other than '+', '-' or '*' falls to division.
std::shared_ptr<Real::Transformation> build(char op, const ExpressionPtr& a, const ExpressionPtr& b) {
    switch (op) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        default: return a / b;
    }
}

// Builds a node with a constant right operand, either a double or a List.
template <class Constant>
std::shared_ptr<Real::Transformation> build_constant(char op, const ExpressionPtr& a, const Constant& c) {
    switch (op) {
        case '+': return a + c;
        case '-': return a - c;
        case '*': return a * c;
        default:
            // Discarding the branch keeps a / List out of the instantiation; the table has no '/'
            // row with a vector constant, so the nullptr is never returned.
            if constexpr (std::is_same_v<Constant, List>)
                return nullptr;
            else
                return a / c;
    }
}

TEST_P(NodeArithmeticKinds, BuildsTheTablesNodeOrRefuses) {
    const KindCase& c = GetParam();
    // Only the odd rows use this node, and for '/' it stands on both sides.
    auto odd = scalar("odd", 1.0);
    odd->variable_type = 7;
    const ExpressionPtr left = c.left == Left::scalar_node   ? ExpressionPtr(scalar("x", 6.0))
                               : c.left == Left::vector_node ? ExpressionPtr(vector("v", {1, 2, 3}))
                                                             : ExpressionPtr(odd);
    std::shared_ptr<Real::Transformation> node;
    // Construction is deferred into a lambda so error_of can run it and catch the build error.
    auto make = [&] {
        switch (c.right) {
            case Right::scalar_node: node = build(c.op, left, scalar("y", 2.0)); break;
            case Right::vector_node: node = build(c.op, left, vector("w", {10, 20, 30})); break;
            case Right::odd_node: node = build(c.op, left, odd); break;
            case Right::scalar_constant: node = build_constant(c.op, left, 2.0); break;
            case Right::vector_constant: node = build_constant(c.op, left, List{4, 5, 6}); break;
        }
    };
    if (c.build_error) {
        EXPECT_EQ(error_of(make), c.build_error);
        return;
    }
    make();
    // A row expected to build must yield a non-null node before its fields are read.
    ASSERT_TRUE(node);
    EXPECT_EQ(node->object_type, quorvane::transformation_object);
    EXPECT_EQ(node->variable_type, c.kind);
    // Exactly one closure, by the result's kind.
    EXPECT_EQ(static_cast<bool>(node->scalar_op), c.kind == S);
    EXPECT_EQ(static_cast<bool>(node->vector_op), c.kind == V);
    // Chooses the evaluation entry point from the expected kind, since only the matching closure
    // is set.
    auto evaluate = [&] {
        if (c.kind == S)
            node->eval();
        else
            node->eval_vector();
    };
    if (c.eval_error) {
        EXPECT_EQ(error_of(evaluate), c.eval_error);
        // The second call checks that a failed evaluation can be repeated with the same error
        // text.
        EXPECT_EQ(error_of(evaluate), c.eval_error);  // every time
        return;
    }
    // Example: for '*' with v = (1, 2, 3) and w = (10, 20, 30) the scalar result is 10 + 40 + 90 =
    // 140.
    if (c.kind == S) {
        EXPECT_EQ(node->eval(), std::get<double>(c.value));
        // The closures ignore the argument of the evaluation.
        EXPECT_EQ(node->eval(-9.0), std::get<double>(c.value));
        // The vector closure of a scalar node is empty, so calling it raises
        // std::bad_function_call.
        EXPECT_THROW(node->eval_vector(), std::bad_function_call);
    } else {
        EXPECT_EQ(node->eval_vector(), std::get<List>(c.value));
        EXPECT_EQ(node->eval_vector(List{7}), std::get<List>(c.value));
        EXPECT_THROW(node->eval(), std::bad_function_call);
    }
}

// Runs BuildsTheTablesNodeOrRefuses once for every row of kind_cases.
INSTANTIATE_TEST_SUITE_P(KindTables, NodeArithmeticKinds, ::testing::ValuesIn(kind_cases));

// Nodes hold their operands, not their values, so changing an operand changes later results.
TEST(NodeArithmetic, NodesFollowTheirOperandsButKeepTheirKind) {
    auto x = scalar("x", 2.0), y = scalar("y", 3.0);
    auto sum = x + y;
    EXPECT_EQ(sum->eval(), 5.0);
    // Passing a value to a Variable's eval stores it, so x now reads 4 and sum reads 4 + 3 = 7.
    x->eval(4.0);
    EXPECT_EQ(sum->eval(), 7.0);
    // The same node on both sides.
    EXPECT_EQ((x * x)->eval(), 16.0);
    EXPECT_EQ((x - x)->eval(), 0.0);
    // Constants are copies.
    List l{1, 2};
    // Scaling by the list is built while x is 4; the result {4, 8} shows the list was read as it
    // was at build time.
    auto scaled = x * l;
    l[0] = 100;
    EXPECT_EQ(scaled->eval_vector(), (List{4, 8}));
    // A later change of an operand's kind does not change a built node.
    x->eval_vector(List{1, 2});
    EXPECT_EQ(x->variable_type, V);
    EXPECT_EQ(sum->variable_type, S);
    EXPECT_EQ(sum->eval(), 7.0);  // eval() reads x's scalar and marks it scalar again
}

TEST(NodeArithmetic, DivisionByZeroFollowsIEEE) {
    auto x = scalar("x", 1.0), zero = scalar("z", 0.0);
    // IEEE rules apply: 1 / 0 is infinity and 0 / 0 is NaN, with no exception thrown.
    EXPECT_EQ((x / zero)->eval(), INFINITY);
    EXPECT_TRUE(std::isnan((zero / zero)->eval()));
    // Scaling an empty list gives an empty list, and the dot product of two empty lists sums
    // nothing to 0.
    EXPECT_TRUE((vector("e", {}) * 2.0)->eval_vector().empty());
    EXPECT_EQ((vector("e", {}) * vector("f", {}))->eval(), 0.0);
}

TEST(NodeArithmetic, ListsTooShortAreRefusedAtEvaluation) {
    auto v = vector("v", {1, 2, 3}), w = vector("w", {1, 2});
    // Element-wise: the right list must cover the left one; a longer one is cut.
    EXPECT_THROW((v + w)->eval_vector(), std::invalid_argument);
    EXPECT_THROW((v - List{1})->eval_vector(), std::invalid_argument);
    // w + v uses w's length 2: (1 + 1, 2 + 2) = (2, 4), and v's third element is ignored.
    EXPECT_EQ((w + v)->eval_vector(), (List{2, 4}));
    // Dot products run over the right list, which the left one must cover.
    EXPECT_THROW((w * v)->eval(), std::invalid_argument);
    EXPECT_THROW((w * List{1, 1, 1})->eval(), std::invalid_argument);
    // Runs over w's 2 elements: 1 * 1 + 2 * 2 = 5.
    EXPECT_EQ((v * w)->eval(), 5.0);
}

TEST(NodeArithmetic, EmptyOperandsAreRefused) {
    ExpressionPtr none;
    auto x = scalar("x", 1.0);
    // A null ExpressionPtr on either side, with a node, a scalar or a list, is refused when the
    // node is built.
    EXPECT_THROW(none + x, std::invalid_argument);
    EXPECT_THROW(x * none, std::invalid_argument);
    EXPECT_THROW(none - 1.0, std::invalid_argument);
    EXPECT_THROW(none * List{1}, std::invalid_argument);
}

// A node that counts its evaluations, to see the order in which closures
// evaluate their operands.
TEST(NodeArithmetic, OperandsAreEvaluatedLeftToRightInBothScalarTypes) {
    // Each probe appends its name when evaluated, so the vector records the order the parent node
    // called its operands.
    std::vector<char> order;
    auto probe = [&](char name) {
        // A Transformation made straight from a ScalarOp closure; it ignores its argument and
        // returns 1.
        return std::make_shared<Real::Transformation>(Real::ScalarOp([&order, name](double) {
            order.push_back(name);
            return 1.0;
        }));
    };
    auto a = probe('a'), b = probe('b');
    // Each of the four operators must call a before b.
    for (auto node : {a + b, a - b, a * b, a / b}) {
        order.clear();
        node->eval();
        EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
    }

    using JetTree = quorvane::Ast<Jet>;
    std::vector<char> jet_order;
    auto jet_probe = [&](char name) {
        return std::make_shared<JetTree::Transformation>(JetTree::ScalarOp([&jet_order, name](Jet) {
            jet_order.push_back(name);
            return Jet(1.0);
        }));
    };
    auto ja = jet_probe('a'), jb = jet_probe('b');
    for (auto node : {ja + jb, ja - jb, ja * jb, ja / jb}) {
        jet_order.clear();
        node->eval();
        EXPECT_EQ(jet_order, (std::vector<char>{'a', 'b'}));
    }
}

TEST(Nodes, EvaluationOperationsPerClass) {
    // A Value returns its stored constant whatever argument it is given, including another node.
    Real::Value two_and_a_half(2.5);
    auto arg = scalar("a", 1.0);
    EXPECT_EQ(two_and_a_half.eval(), 2.5);
    EXPECT_EQ(two_and_a_half.eval(7.0), 2.5);
    EXPECT_EQ(two_and_a_half.eval(*arg), 2.5);
    EXPECT_EQ(error_of([&] { two_and_a_half.eval_vector(); }), "invalid eval call!!!");
    // A list-valued Value ignores the list argument of eval_vector and returns its own list.
    Real::Value pair(List{1, 2});
    EXPECT_EQ(pair.eval_vector(List{9}), (List{1, 2}));
    EXPECT_EQ(error_of([&] { pair.eval(); }), "invalid eval call!!!");
    // New nodes: scalar cache 0, vector cache [0].
    EXPECT_EQ(*pair.scalar_value, 0.0);
    EXPECT_EQ(*two_and_a_half.vector_value, (List{0}));

    auto v = vector("v", {1, 2, 3});
    EXPECT_EQ(v->eval_vector(), (List{1, 2, 3}));
    EXPECT_EQ(v->variable_type, V);
    EXPECT_EQ(v->eval(), 0.0);  // its untouched scalar cache
    EXPECT_EQ(v->variable_type, S);
    auto x = scalar("x", 1.0);
    // Passing a scalar stores it: later calls without an argument return 4.
    EXPECT_EQ(x->eval(4.0), 4.0);
    EXPECT_EQ(x->eval(), 4.0);
    x->eval_vector(List{5, 6});
    EXPECT_EQ(x->variable_type, V);
    // Evaluating with another node takes that node's value, 1, instead of x's own.
    EXPECT_EQ(x->eval(*arg), 1.0);

    auto sum = scalar("p", 1.0) + scalar("q", 2.0);
    // A Transformation's closure ignores the argument, so both calls give 1 + 2 = 3.
    EXPECT_EQ(sum->eval(), sum->eval(-9.0));
    std::vector<List> seen;
    auto spy = std::make_shared<Real::Transformation>(Real::VectorOp([&seen](const List& l) {
        seen.push_back(l);
        return l;
    }));
    // With no argument, eval_vector hands the closure three zeros, as the check below shows.
    spy->eval_vector();
    EXPECT_EQ(seen.back(), (List{0, 0, 0}));

    // A Function with no variables evaluates its body; the body's scalar cache then holds the
    // result 3.
    Real::Function f({}, sum);
    EXPECT_EQ(f.eval(), 3.0);
    EXPECT_EQ(*sum->scalar_value, 3.0);

    // The kernel closure receives two lists; called with no arguments, they hold six elements
    // between them.
    Real::Kernel kernel([](const List& a, const List& b) { return double(a.size() + b.size()); });
    EXPECT_EQ(kernel.eval(), 6.0);
    // A kernel refuses a scalar argument and has no vector evaluation at all.
    EXPECT_EQ(error_of([&] { kernel.eval(1.0); }), "Invalid argument!!!");
    EXPECT_EQ(error_of([&] { kernel.eval_vector(); }), "invalid call!!!\n");
}

TEST(Nodes, AFailedEvaluationLeavesTheNodeAsItWas) {
    auto v = vector("v", {1, 2});
    // A vector minus a scalar constant builds as a vector node but throws "Invalid rhs!!!" when
    // evaluated.
    auto bad = v - 1.0;  // built, fails when evaluated
    // The dot product is a scalar node whose right operand fails, so the whole evaluation fails.
    auto total = (v + List{1, 1}) * bad;
    EXPECT_THROW(total->eval(), std::runtime_error);
    // After the throw, the scalar cache still holds its initial 0 and the kind is unchanged.
    EXPECT_EQ(*total->scalar_value, 0.0);
    EXPECT_EQ(total->variable_type, S);
}

TEST(Nodes, KindNames) {
    // Maps numeric codes to names: 0 value, 5 function, 1 scalar, 3 vector; a negative code gets
    // the fallback string checked below.
    EXPECT_STREQ(quorvane::object_type_name(0), "value");
    EXPECT_STREQ(quorvane::object_type_name(5), "function");
    EXPECT_STREQ(quorvane::object_type_name(-1), "invald");
    EXPECT_STREQ(quorvane::variable_type_name(1), "scalar");
    EXPECT_STREQ(quorvane::variable_type_name(3), "vector");
}

TEST(FunctionApplication, BindsArgumentsInOrderThenEvaluatesTheBody) {
    auto x = scalar("x", 0.0), y = scalar("y", 0.0);
    auto f = std::make_shared<Real::Function>(std::vector<std::shared_ptr<Real::Variable>>{x, y}, x * y);
    EXPECT_EQ(f->variable_type, S);
    // Each argument is bound to the variable in the same position, so x = 2 and y = 3 and the body
    // gives 6.
    auto applied = (*f)({std::make_shared<Real::Value>(2.0), std::make_shared<Real::Value>(3.0)});
    EXPECT_EQ(applied->variable_type, S);
    EXPECT_EQ(applied->eval(), 6.0);
    EXPECT_EQ(x->eval(), 2.0);
    EXPECT_EQ(y->eval(), 3.0);
    // Its own variables swapped: x takes y's 3 first, then y takes the new x.
    x->eval(2.0);
    EXPECT_EQ((*f)({y, x})->eval(), 9.0);

    // The callable writes list element i into variable i; a shorter list leaves the remaining
    // variables as they are.
    auto call = f->scalar_function();
    EXPECT_EQ(call(List{4, 5}), 20.0);
    // Only x is written (4), and y keeps the 5 from the previous call: 4 * 5 = 20.
    EXPECT_EQ(call(List{4}), 20.0);  // y keeps 5
    y->eval(6.0);
    EXPECT_EQ(call(List{4}), 24.0);

    // Too many arguments: refused before anything is written.
    EXPECT_THROW((*f)({x, y, x}), std::invalid_argument);
    EXPECT_THROW(call(List{1, 2, 3}), std::invalid_argument);
    EXPECT_EQ(x->eval(), 4.0);
    // Three matrix rows for two variables are refused in the same way, with x unchanged.
    EXPECT_THROW(f->kernel_function()(JetMatrix<double>{{1}, {2}, {3}}), std::invalid_argument);
    EXPECT_EQ(x->eval(), 4.0);
}

TEST(FunctionApplication, VectorVariablesAndNorms) {
    auto v = vector("v", {3, 4});
    auto f = std::make_shared<Real::Function>(std::vector<std::shared_ptr<Real::Variable>>{v}, v);
    EXPECT_EQ(f->variable_type, V);
    // A scalar callable writes element 0 and gives the norm of a vector body.
    EXPECT_EQ(f->scalar_function()(List{0}), 4.0);
    EXPECT_EQ(*v->vector_value, (List{0, 4}));
    // Applying binds v to w's list, so the vector body now gives (1, 2, 3).
    auto applied = (*f)({vector("w", {1, 2, 3})});
    EXPECT_EQ(applied->variable_type, V);
    EXPECT_EQ(applied->eval_vector(), (List{1, 2, 3}));

    auto s = scalar("s", 0.0);
    auto g = std::make_shared<Real::Function>(std::vector<std::shared_ptr<Real::Variable>>{s, v}, v);
    // A scalar variable takes the first element of its row (7); a vector variable takes the whole
    // row, and the norm is sqrt(1 + 4 + 9).
    EXPECT_EQ(g->kernel_function()(JetMatrix<double>{{7, 8}, {1, 2, 3}}), std::sqrt(14.0));
    EXPECT_EQ(s->eval(), 7.0);
    EXPECT_EQ(v->eval_vector(), (List{1, 2, 3}));
    // An empty row for a scalar variable, or a first element for an empty list.
    EXPECT_THROW(g->kernel_function()(JetMatrix<double>{{}, {1}}), std::invalid_argument);
    EXPECT_EQ(v->eval_vector(), (List{1, 2, 3}));
    v->eval_vector(List{});
    // With v empty there is no element 0 to write; s still reading 7 shows the call failed before
    // writing s.
    EXPECT_THROW(g->scalar_function()(List{1, 2}), std::invalid_argument);
    EXPECT_EQ(s->eval(), 7.0);
}

TEST(FunctionApplication, TransformationFunctionKeepsTheKindItWasMadeWith) {
    auto x = scalar("x", 2.0);
    auto f = std::make_shared<Real::Function>(std::vector<std::shared_ptr<Real::Variable>>{x}, x);
    // The list-returning callable is taken while f is still scalar.
    auto as_list = f->transformation_function();
    EXPECT_EQ(as_list(JetMatrix<double>{{5}}), (List{5}));
    f->eval_vector();  // the body, a Variable, keeps its kind; the Function turns vector
    EXPECT_EQ(f->variable_type, V);
    // After f turns vector, the callable still wraps the scalar result as a one-element list.
    EXPECT_EQ(as_list(JetMatrix<double>{{6}}), (List{6}));
}

TEST(FunctionApplication, EmptyPartsAreRefused) {
    auto x = scalar("x", 1.0);
    using Variables = std::vector<std::shared_ptr<Real::Variable>>;
    // A null body and a null variable are each refused at construction, as is a null argument at
    // application.
    EXPECT_THROW(Real::Function(Variables{x}, nullptr), std::invalid_argument);
    EXPECT_THROW(Real::Function(Variables{nullptr}, x), std::invalid_argument);
    Real::Function f(Variables{x}, x);
    EXPECT_THROW(f({nullptr}), std::invalid_argument);
}

// f(x, y) = (x y + x / y - 3)(x - 2 y) + |(x, y) . (y, 1)| over Jets against
// central differences of the same tree over doubles.
template <class T>
T gradient_example(const T& x0, const T& y0, int vector_part) {
    using Tree = quorvane::Ast<T>;
    // Built over T so the same tree can be evaluated over doubles for the differences and over
    // Jets for the derivatives.
    auto x = std::make_shared<typename Tree::Variable>("x", x0);
    auto y = std::make_shared<typename Tree::Variable>("y", y0);
    auto pair = std::make_shared<typename Tree::Variable>("p", JetList<T>{x0, y0});
    auto three = std::make_shared<typename Tree::Value>(T(3.0));
    auto left = (x * y + x / y) - three;
    auto right = x - y * T(2.0);
    auto weights = std::make_shared<typename Tree::Variable>("w", JetList<T>{y0, T(1.0)});
    auto f = std::make_shared<typename Tree::Function>(std::vector<std::shared_ptr<typename Tree::Variable>>{pair},
                                                       pair * T(vector_part));
    auto product = left * right;
    // Applying f rebinds pair to itself and dots the scaled list with (y, 1): 2x·y + 2y for
    // vector_part 2.
    auto dot = (*f)({pair}) * weights;
    return (product + dot)->eval();
}

// example(x, y) over Jets seeded with x in slot 0 and y in slot 1 against
// central differences of example over doubles at (x0, y0).
template <class Example>
void expect_central_differences(const Example& example, double x0, double y0) {
    // Seeding slot 0 of x and slot 1 of y makes result.v[0] the x-derivative and result.v[1] the
    // y-derivative.
    Jet x(x0), y(y0);
    x.v[0] = 1.0;
    y.v[1] = 1.0;
    const Jet result = example(x, y);
    // The generic example is called with doubles here, so the same tree is built without
    // derivatives.
    auto f = [&](double a, double b) { return example(a, b); };
    // Central differences with step 1e-6 have error of order h², well within the 1e-6 tolerance.
    const double h = 1e-6;
    EXPECT_NEAR(result.a, f(x0, y0), 1e-12);
    EXPECT_NEAR(result.v[0], (f(x0 + h, y0) - f(x0 - h, y0)) / (2 * h), 1e-6);
    EXPECT_NEAR(result.v[1], (f(x0, y0 + h) - f(x0, y0 - h)) / (2 * h), 1e-6);
    // Slots 2 to 6 were never seeded, so every node must leave them at zero.
    for (int k = 2; k < 7; ++k) EXPECT_EQ(result.v[k], 0.0);
}

TEST(JetExpressions, GradientsMatchFiniteDifferences) {
    expect_central_differences([](auto x, auto y) { return gradient_example(x, y, 2); }, 1.7, -0.6);
}

// The vector cells of the arithmetic (element-wise sums and differences,
// constants, scaling, division, a scalar times a list, the dot product) and the
// norm that a scalar callable takes of a vector body, over Jets against
// central differences of the same tree over doubles.
template <class T>
T vector_gradient_example(const T& x0, const T& y0) {
    using Tree = quorvane::Ast<T>;
    using L = JetList<T>;
    auto s = std::make_shared<typename Tree::Variable>("s", x0);
    auto v = std::make_shared<typename Tree::Variable>("v", L{x0, y0, T(1.0)});
    auto w = std::make_shared<typename Tree::Variable>("w", L{y0 * y0, T(2.0), x0});
    // Mixes list sums, a list constant subtracted, division by y, a scalar times a list, and a
    // difference of nodes.
    auto body = ((v + w) * T(2.0) - L{T(1.0), T(2.0), T(3.0)}) / y0 + (s * L{T(0.5), T(1.0), T(1.5)} - w);
    typename Tree::Function f({s, v}, body);
    // Binds s = x·y and writes y − x into v's element 0, then takes the norm of the vector body.
    const T norm = f.scalar_function()(L{x0 * y0, y0 - x0});
    // v now holds the element written by the call above, so its dot product with w depends on both
    // bindings.
    return norm + (v * w)->eval() + (w * L{x0, T(1.0), y0})->eval();
}

TEST(JetExpressions, VectorCellsAndNormsMatchFiniteDifferences) {
    expect_central_differences([](auto x, auto y) { return vector_gradient_example(x, y); }, 0.8, 1.9);
}

TEST(JetExpressions, ConstantJetsContributeTheirDerivatives) {
    using JetTree = quorvane::Ast<Jet>;
    Jet c(2.0);
    // The constant carries a derivative of 1 in slot 3, which x lacks.
    c.v[3] = 1.0;
    auto x = std::make_shared<JetTree::Variable>("x", Jet(6.0));
    // By the product rule slot 3 is 6 · 1 = 6, since x has no slot-3 derivative.
    const Jet product = (x * c)->eval();
    EXPECT_EQ(product.a, 12.0);
    EXPECT_EQ(product.v[3], 6.0);
    const Jet quotient = (x / c)->eval();
    EXPECT_EQ(quotient.a, 3.0);
    EXPECT_EQ(quotient.v[3], -1.5);  // (0 - 3 * 1) / 2
}

TEST(DeepExpressions, ASumOfManyTermsEvaluatesAndIsDestroyed) {
    auto one = std::make_shared<Real::Value>(1.0);
    ExpressionPtr total = one;
    // Each step makes the previous total the left operand, giving a left-deep chain 100000 nodes
    // tall.
    for (int i = 0; i < 100000; ++i) total = total + one;
    EXPECT_EQ(total->eval(), 100001.0);
    total.reset();  // releases a chain of 10^5 nodes

    using JetTree = quorvane::Ast<Jet>;
    Jet seed(1.0);
    seed.v[0] = 1.0;
    auto x = std::make_shared<JetTree::Variable>("x", seed);
    JetTree::ExpressionPtr chain = x;
    // Every term is x with derivative 1, so the value and slot 0 both count 100001 terms.
    for (int i = 0; i < 100000; ++i) chain = chain + x;
    const Jet value = chain->eval();
    EXPECT_EQ(value.a, 100001.0);
    EXPECT_EQ(value.v[0], 100001.0);
}

TEST(DeepExpressions, EvaluationHopsToHelperThreadsAndCarriesErrorsBack) {
    // With a floor just below this frame, a chain of 100 nodes hops.
    auto& stack = quorvane::detail::evaluation_stack();
    // Finds the stack floor so the saved value can be restored at the end.
    stack.find_floor();
    const std::uintptr_t floor = stack.floor;
    // Setting the floor 8192 bytes below this frame makes even a 100-node chain cross it during
    // evaluation.
    stack.floor = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 8192;
    auto x = scalar("x", 1.0);
    ExpressionPtr total = x;
    for (int i = 0; i < 100; ++i) total = total + x;
    EXPECT_DOUBLE_EQ(total->eval(), 101.0);
    // The innermost node fails with "Invalid rhs!!!", and that text must still reach the caller
    // after evaluation has moved between threads.
    auto bad = (vector("v", {1}) - 1.0) * vector("w", {1});
    ExpressionPtr failing = bad;
    for (int i = 0; i < 100; ++i) failing = failing + x;
    EXPECT_EQ(error_of([&] { failing->eval(); }), "Invalid rhs!!!");
    // Restores the floor so later tests evaluate with the original limit.
    stack.floor = floor;
}

}  // namespace

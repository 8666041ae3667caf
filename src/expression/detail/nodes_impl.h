/*
 * Defines the nodes of an expression tree: constant Values, Variables that take bound values,
 * Transformations that apply a stored operation, Kernels over two lists, and Functions that
 * forward to a body. Each node holds a scalar cache, a vector cache and a kind saying which one is
 * current. An eval call computes a result, writes it into the matching cache through store, and
 * returns a reference to that cache. Calling a Function yields a Transformation or a plain
 * callable that first writes argument values into the Function's shared Variable nodes, then
 * evaluates the body, so the body reads whatever was bound last. Destructors hand owned nodes to
 * release rather than recursing into them.
 */
#pragma once

// Definitions of the node classes and of function application; included only
// by the translation units that instantiate them.

#include <stdexcept>
#include <string>
#include <utility>

#include "expression/detail/deep_evaluation.h"
#include "expression/nodes.h"

namespace quorvane {

namespace detail {

// One list of three zeros per List type, built on first use and shared after. It is the input a
// Transformation's vector operation and a Kernel get when they are called with no argument.
template <class List>
const List& three_zeros() {
    static const List zeros(3, typename List::value_type(0));
    return zeros;
}

// The scalar a Function's call gives: the body's value, or the norm of its list.
template <class Expression>
auto body_scalar(Expression& body) {
    // Returns a copy, not the cache reference. A body of vector kind gives its Euclidean norm, so
    // a body holding (3, 4) yields 5.
    if (body.variable_type == scalar_kind) return body.eval();
    return norm(body.eval_vector());
}

// One evaluation step of a computed node: the value comes first, then it goes
// into the cache of its form and the node takes that form's kind, so a node
// whose evaluation throws keeps its cache and kind.
template <class Node, class Cache, class Evaluate>
Cache& store(Node& node, Cache& cache, std::int32_t kind, const Evaluate& evaluate) {
    // Routed through nested_evaluation, so a step taken when the calling thread's stack is nearly
    // used up runs on a helper thread. Returning a reference to the node's cache lets the result
    // outlive that helper.
    return nested_evaluation([&]() -> Cache& {
        Cache value = evaluate();
        cache = std::move(value);
        node.variable_type = kind;
        return cache;
    });
}

}  // namespace detail

// Shorthands for the template header and class name of every out-of-class member below; both are
// undefined at the end of the file.
#define QUORVANE_AST template <class T, class List, class Matrix>
#define QUORVANE_AST_TYPE ast<T, List, Matrix>

// Both caches exist from the start, the scalar as 0 and the vector as one zero, so either eval
// family can hand out a reference whatever the node's kind.
QUORVANE_AST
QUORVANE_AST_TYPE::Expression::Expression(std::int32_t object_type, std::int32_t variable_type)
    : object_type(object_type),
      variable_type(variable_type),
      scalar_value(std::make_shared<T>(T(0))),
      vector_value(std::make_shared<List>(1, T(0))) {}

// Destroying a node's remains can drop the last owner of other nodes, whose destructors call
// release again. A nested call only queues its remains and returns. The outermost call destroys
// them one at a time in the loop below, so a long chain is torn down without one nested frame per
// node. The guard and the queue are thread-local, so each thread flattens its own teardown.
QUORVANE_AST
void QUORVANE_AST_TYPE::release(Remains remains) noexcept {
    static thread_local std::vector<Remains> pending;
    static thread_local bool releasing = false;
    if (releasing) {
        pending.push_back(std::move(remains));
        return;
    }
    releasing = true;
    { Remains first = std::move(remains); }
    // Destroying next at the end of each pass may queue more remains, and the loop runs until none
    // are left.
    while (!pending.empty()) {
        Remains next = std::move(pending.back());
        pending.pop_back();
    }
    releasing = false;
}

// Value

QUORVANE_AST
QUORVANE_AST_TYPE::Value::Value(T value) : Expression(value_object, scalar_kind) {
    *this->scalar_value = value;
}

QUORVANE_AST
QUORVANE_AST_TYPE::Value::Value(const List& value) : Expression(value_object, vector_kind) {
    *this->vector_value = value;
}

namespace detail {

// A Value never changes kind. It answers only the eval family matching the kind it was built with,
// throws on the other, and ignores every argument.
template <class Node>
auto& value_scalar(Node& node) {
    if (node.variable_type == vector_kind) throw std::runtime_error("invalid eval call!!!");
    return *node.scalar_value;
}

template <class Node>
auto& value_vector(Node& node) {
    if (node.variable_type == scalar_kind) throw std::runtime_error("invalid eval call!!!");
    return *node.vector_value;
}

}  // namespace detail

QUORVANE_AST
T& QUORVANE_AST_TYPE::Value::eval(Expression&) { return detail::value_scalar(*this); }
QUORVANE_AST
T& QUORVANE_AST_TYPE::Value::eval(T) { return detail::value_scalar(*this); }
QUORVANE_AST
T& QUORVANE_AST_TYPE::Value::eval() { return detail::value_scalar(*this); }
QUORVANE_AST
List& QUORVANE_AST_TYPE::Value::eval_vector(Expression&) { return detail::value_vector(*this); }
QUORVANE_AST
List& QUORVANE_AST_TYPE::Value::eval_vector(const List&) { return detail::value_vector(*this); }
QUORVANE_AST
List& QUORVANE_AST_TYPE::Value::eval_vector() { return detail::value_vector(*this); }

// Variable

QUORVANE_AST
QUORVANE_AST_TYPE::Variable::Variable(std::string name, T value)
    : Expression(variable_object, scalar_kind), name(std::move(name)) {
    *this->scalar_value = value;
}

QUORVANE_AST
QUORVANE_AST_TYPE::Variable::Variable(std::string name, const List& value)
    : Expression(variable_object, vector_kind), name(std::move(name)) {
    *this->vector_value = value;
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Variable::eval(Expression& arg) {
    // The argument is evaluated into a local before anything here is written, so an argument that
    // reads this same Variable sees its old value.
    const T value = arg.eval();
    *this->scalar_value = value;
    this->variable_type = scalar_kind;
    return *this->scalar_value;
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Variable::eval(T x) {
    *this->scalar_value = x;
    this->variable_type = scalar_kind;
    return *this->scalar_value;
}

// Only switches the kind. The scalar cache keeps whatever was last stored, which is 0 for a
// Variable built with a list and never given a scalar.
QUORVANE_AST
T& QUORVANE_AST_TYPE::Variable::eval() {
    this->variable_type = scalar_kind;
    return *this->scalar_value;
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Variable::eval_vector(Expression& arg) {
    *this->vector_value = arg.eval_vector();
    this->variable_type = vector_kind;
    return *this->vector_value;
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Variable::eval_vector(const List& v) {
    *this->vector_value = v;
    this->variable_type = vector_kind;
    return *this->vector_value;
}

// Leaves the kind as it is, unlike eval(). For a Variable built with a scalar, the list is the
// single zero from Expression's constructor until a list is stored.
QUORVANE_AST
List& QUORVANE_AST_TYPE::Variable::eval_vector() { return *this->vector_value; }

// Transformation

QUORVANE_AST
QUORVANE_AST_TYPE::Transformation::Transformation(ScalarOp op)
    : Expression(transformation_object, scalar_kind), scalar_op(std::move(op)) {}

QUORVANE_AST
QUORVANE_AST_TYPE::Transformation::Transformation(VectorOp op)
    : Expression(transformation_object, vector_kind), vector_op(std::move(op)) {}

// The operations can own nodes; a Function call's operation holds the body, variables and
// arguments. They are therefore swapped out and handed to release instead of being destroyed in
// this frame.
QUORVANE_AST
QUORVANE_AST_TYPE::Transformation::~Transformation() {
    Remains remains;
    remains.scalar_op.swap(scalar_op);
    remains.vector_op.swap(vector_op);
    release(std::move(remains));
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Transformation::eval(Expression& arg) {
    return detail::store(*this, *this->scalar_value, scalar_kind, [&] { return scalar_op(arg.eval()); });
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Transformation::eval(T x) {
    return detail::store(*this, *this->scalar_value, scalar_kind, [&] { return scalar_op(x); });
}

// With no argument, the scalar operation is applied to 0.
QUORVANE_AST
T& QUORVANE_AST_TYPE::Transformation::eval() {
    return detail::store(*this, *this->scalar_value, scalar_kind, [&] { return scalar_op(T(0)); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Transformation::eval_vector(Expression& arg) {
    return detail::store(*this, *this->vector_value, vector_kind, [&] { return vector_op(arg.eval_vector()); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Transformation::eval_vector(const List& v) {
    return detail::store(*this, *this->vector_value, vector_kind, [&] { return vector_op(v); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Transformation::eval_vector() {
    return detail::store(*this, *this->vector_value, vector_kind,
                         [&] { return vector_op(detail::three_zeros<List>()); });
}

// Kernel

QUORVANE_AST
QUORVANE_AST_TYPE::Kernel::Kernel(KernelOp kernel) : Expression(kernel_object, scalar_kind), kernel(std::move(kernel)) {}

// A Kernel answers only the argument-free scalar call; every other eval throws.
QUORVANE_AST
T& QUORVANE_AST_TYPE::Kernel::eval(Expression&) {
    throw std::runtime_error("Invalid argument!!!");
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Kernel::eval(T) {
    throw std::runtime_error("Invalid argument!!!");
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Kernel::eval() {
    // Both of the kernel's lists are the shared three zeros.
    return detail::store(*this, *this->scalar_value, scalar_kind,
                         [&] { return kernel(detail::three_zeros<List>(), detail::three_zeros<List>()); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Kernel::eval_vector(Expression&) {
    throw std::runtime_error("invalid call!!!\n");
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Kernel::eval_vector(const List&) {
    throw std::runtime_error("invalid call!!!\n");
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Kernel::eval_vector() {
    throw std::runtime_error("invalid call!!!\n");
}

// Function

QUORVANE_AST
QUORVANE_AST_TYPE::Function::Function(std::vector<std::shared_ptr<Variable>> variables, ExpressionPtr body)
    : Expression(function_object, body ? body->variable_type : scalar_kind),
      variables(std::move(variables)),
      body(std::move(body)) {
    // The base took its kind from the parameter before the member was moved into, so a null body
    // gets scalar kind there and is refused here.
    if (!this->body) throw std::invalid_argument("a Function needs a body");
    for (std::size_t i = 0; i < this->variables.size(); ++i)
        if (!this->variables[i]) throw std::invalid_argument("variable " + std::to_string(i) + " of a Function is empty");
}

// Only the body goes through release; the variable list is destroyed with the node.
QUORVANE_AST
QUORVANE_AST_TYPE::Function::~Function() {
    Remains remains;
    remains.body = std::move(body);
    release(std::move(remains));
}

// Each Function eval passes its argument straight to the body and keeps the body's result in the
// Function's own cache. No variables are bound on this path.
QUORVANE_AST
T& QUORVANE_AST_TYPE::Function::eval(Expression& arg) {
    return detail::store(*this, *this->scalar_value, scalar_kind, [&] { return body->eval(arg); });
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Function::eval(T x) {
    return detail::store(*this, *this->scalar_value, scalar_kind, [&] { return body->eval(x); });
}

QUORVANE_AST
T& QUORVANE_AST_TYPE::Function::eval() {
    return detail::store(*this, *this->scalar_value, scalar_kind, [&] { return body->eval(); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Function::eval_vector(Expression& arg) {
    return detail::store(*this, *this->vector_value, vector_kind, [&] { return body->eval_vector(arg); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Function::eval_vector(const List& v) {
    return detail::store(*this, *this->vector_value, vector_kind, [&] { return body->eval_vector(v); });
}

QUORVANE_AST
List& QUORVANE_AST_TYPE::Function::eval_vector() {
    return detail::store(*this, *this->vector_value, vector_kind, [&] { return body->eval_vector(); });
}

namespace detail {

// Fewer values than variables is allowed, and the remaining variables keep what they last held.
// More throws, naming both counts, as in "a Function of 2 variables called with 3 arguments".
inline void check_argument_count(std::size_t given, std::size_t variables, const char* what) {
    if (given > variables)
        throw std::invalid_argument(std::string("a Function of ") + std::to_string(variables) +
                                    " variables called with " + std::to_string(given) + " " + what);
}

// Binding of argument expressions, one after the other: an argument that reads
// one of the Function's own variables sees what the earlier ones stored.
template <class Variables, class Arguments>
void bind_arguments(const Variables& variables, const Arguments& args) {
    // Suppose f over x and y is called with (y, x), its own variables. x first takes y's value,
    // then y reads the new x, so both end up holding the old y.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The argument's current kind picks the path, and the variable takes that kind through the
        // eval overload it receives.
        if (args[i]->variable_type == scalar_kind) {
            const auto value = args[i]->eval();
            variables[i]->eval(value);
        } else {
            variables[i]->eval_vector(args[i]->eval_vector());
        }
    }
}

// Rows to variables, checked before anything is written: row i goes whole to
// a vector variable, by its first element to a scalar one.
template <class Variables, class Rows>
void bind_rows(const Variables& variables, const Rows& rows) {
    check_argument_count(rows.size(), variables.size(), "rows");
    // A scalar variable needs element 0 of its row. Every row is checked before any is written, so
    // a refused call leaves all variables unchanged.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (variables[i]->variable_type == scalar_kind && rows[i].empty())
            throw std::invalid_argument("row " + std::to_string(i) + " is empty but variable '" +
                                        variables[i]->name + "' is a scalar");
    // Writes go straight into the caches without touching the kinds. A scalar variable ignores the
    // rest of its row; a vector one takes the row at any length, empty included.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (variables[i]->variable_type == scalar_kind)
            *variables[i]->scalar_value = rows[i][0];
        else
            *variables[i]->vector_value = rows[i];
    }
}

}  // namespace detail

QUORVANE_AST
std::shared_ptr<typename QUORVANE_AST_TYPE::Transformation> QUORVANE_AST_TYPE::Function::operator()(
    const std::vector<ExpressionPtr>& args) const {
    // Counts and null arguments are checked when the call is built; the arguments are evaluated
    // only when the returned Transformation is evaluated.
    detail::check_argument_count(args.size(), variables.size(), "arguments");
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!args[i]) throw std::invalid_argument("argument " + std::to_string(i) + " of a Function call is empty");
    // The Function's kind was fixed from its body's kind at construction, and it picks the form of
    // the operation.
    if (this->variable_type == scalar_kind) {
        // The lambda copies the shared pointers, so the Transformation keeps the body, variables
        // and arguments alive. Its own input is ignored: the bound arguments alone decide the
        // result.
        ScalarOp op = [body = body, variables = variables, args](T) -> T {
            detail::bind_arguments(variables, args);
            return detail::body_scalar(*body);
        };
        return std::make_shared<Transformation>(std::move(op));
    }
    VectorOp op = [body = body, variables = variables, args](const List&) -> List {
        detail::bind_arguments(variables, args);
        // A body that is scalar at evaluation time is wrapped as a one-element list.
        if (body->variable_type == scalar_kind) return List(1, body->eval());
        return body->eval_vector();
    };
    return std::make_shared<Transformation>(std::move(op));
}

QUORVANE_AST
typename QUORVANE_AST_TYPE::ScalarFunction QUORVANE_AST_TYPE::Function::scalar_function() const {
    return [body = body, variables = variables](const List& x) -> T {
        detail::check_argument_count(x.size(), variables.size(), "values");
        // Checked before any write. A vector variable takes x[i] into its element 0, so it must
        // hold at least one element; its other elements stay as they were.
        for (std::size_t i = 0; i < x.size(); ++i)
            if (variables[i]->variable_type != scalar_kind && variables[i]->vector_value->empty())
                throw std::invalid_argument("value " + std::to_string(i) + " is given to vector variable '" +
                                            variables[i]->name + "', which holds no element");
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (variables[i]->variable_type == scalar_kind)
                *variables[i]->scalar_value = x[i];
            else
                (*variables[i]->vector_value)[0] = x[i];
        }
        return detail::body_scalar(*body);
    };
}

QUORVANE_AST
typename QUORVANE_AST_TYPE::KernelFunction QUORVANE_AST_TYPE::Function::kernel_function() const {
    // Binds the rows, then reduces the body to a scalar the same way a call does, with vector
    // bodies giving their norm.
    return [variables = variables, body = body](const JetMatrix<T>& rows) -> T {
        detail::bind_rows(variables, rows);
        return detail::body_scalar(*body);
    };
}

QUORVANE_AST
typename QUORVANE_AST_TYPE::TransFunction QUORVANE_AST_TYPE::Function::transformation_function() const {
    // The Function's kind is captured when the callable is built, not read at each call. A scalar
    // body's value is returned as a one-element list.
    return [variables = variables, body = body, kind = this->variable_type](const JetMatrix<T>& rows) -> List {
        detail::bind_rows(variables, rows);
        if (kind == scalar_kind) return List(1, body->eval());
        return body->eval_vector();
    };
}

#undef QUORVANE_AST
#undef QUORVANE_AST_TYPE

}  // namespace quorvane

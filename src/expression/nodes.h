#pragma once

// The expression tree: formulas over real numbers (T = double) or over Jets
// (T = Jet, for automatic differentiation) as trees of shared nodes. Each
// node computes a scalar or a vector, keeps the last value it computed in its
// own cache and hands out a reference to that cache. Evaluation pulls values
// through the tree: nothing is memoised between evaluations. Evaluation writes
// caches and variables, so a tree, and every tree sharing nodes with it, is
// evaluated by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expression/values.h"

namespace quorvane {

// Node kinds (Expression::object_type).
constexpr std::int32_t value_object = 0;
constexpr std::int32_t variable_object = 1;
constexpr std::int32_t transformation_object = 2;
constexpr std::int32_t expression_object = 3;
constexpr std::int32_t kernel_object = 4;
constexpr std::int32_t function_object = 5;

// Value kinds (Expression::variable_type): any code but 1 counts as a vector.
constexpr std::int32_t vector_kind = 0;
constexpr std::int32_t scalar_kind = 1;

// "value", "variable", "transformation", "expression", "kernel", "function",
// and "invald" for any other code.
const char* object_type_name(std::int32_t object_type);
// "scalar" for 1, "vector" for any other code.
const char* variable_type_name(std::int32_t variable_type);

template <class Tree>
struct Arithmetic;

// The node classes for one scalar type T, with List = JetList<T> and
// Matrix = JetList<JetList<T>>. Nodes always live in a std::shared_ptr and are
// shared, never copied.
template <class T, class List, class Matrix>
struct ast {
    using scalar_type = T;
    using list_type = List;

    class Expression;
    class Value;
    class Variable;
    class Transformation;
    class Kernel;
    class Function;
    using ExpressionPtr = std::shared_ptr<Expression>;

    using ScalarFunction = std::function<T(const List&)>;
    using TransFunction = std::function<List(const JetMatrix<T>&)>;
    using KernelFunction = std::function<T(const JetMatrix<T>&)>;
    using ScalarOp = std::function<T(T)>;
    using VectorOp = std::function<List(const List&)>;
    using KernelOp = std::function<T(const List&, const List&)>;

    // The abstract root. Both caches exist for every node; a node writes only
    // the cache of the form being evaluated, and only once the value is
    // computed, so an evaluation that throws leaves the node as it was.
    class Expression {
    public:
        Expression(std::int32_t object_type, std::int32_t variable_type);
        virtual ~Expression() = default;
        Expression(const Expression&) = delete;
        Expression& operator=(const Expression&) = delete;

        // With another node's value as argument.
        virtual T& eval(Expression& arg) = 0;
        virtual T& eval(T x) = 0;
        virtual T& eval() = 0;
        virtual List& eval_vector(Expression& arg) = 0;
        virtual List& eval_vector(const List& v) = 0;
        virtual List& eval_vector() = 0;

        const std::int32_t object_type;
        // Rewritten by evaluation: the kind of the form last evaluated.
        std::int32_t variable_type;
        std::shared_ptr<T> scalar_value;
        std::shared_ptr<List> vector_value;
    };

    // A constant. Evaluated in the form it does not have, it throws
    // "invalid eval call!!!"; it ignores every argument.
    class Value : public Expression {
    public:
        explicit Value(T value);
        explicit Value(const List& value);

        T& eval(Expression& arg) override;
        T& eval(T x) override;
        T& eval() override;
        List& eval_vector(Expression& arg) override;
        List& eval_vector(const List& v) override;
        List& eval_vector() override;
    };

    // An input: the evaluations with an argument store it. eval() marks the
    // variable scalar and returns its scalar cache as it is; eval_vector()
    // returns the vector cache and changes nothing.
    class Variable : public Expression {
    public:
        Variable(std::string name, T value);
        Variable(std::string name, const List& value);

        T& eval(Expression& arg) override;
        T& eval(T x) override;
        T& eval() override;
        List& eval_vector(Expression& arg) override;
        List& eval_vector(const List& v) override;
        List& eval_vector() override;

        // Only the solver reads it: results and bounds go by name.
        std::string name;
    };

    // A computed node: exactly one of the two closures is set, by the kind of
    // its result. Evaluated without an argument, it passes T(0) or a list of
    // three T(0); the closures of the arithmetic and of function application
    // ignore their argument. The form whose closure is empty throws
    // std::bad_function_call.
    class Transformation : public Expression {
    public:
        explicit Transformation(ScalarOp op);
        explicit Transformation(VectorOp op);
        ~Transformation() override;

        T& eval(Expression& arg) override;
        T& eval(T x) override;
        T& eval() override;
        List& eval_vector(Expression& arg) override;
        List& eval_vector(const List& v) override;
        List& eval_vector() override;

        ScalarOp scalar_op;
        VectorOp vector_op;
    };

    // A scalar function of two lists. No operation of the library makes one;
    // eval() calls it with two lists of three T(0). Evaluating it with an
    // argument throws "Invalid argument!!!", as a vector "invalid call!!!\n".
    class Kernel : public Expression {
    public:
        explicit Kernel(KernelOp kernel);

        T& eval(Expression& arg) override;
        T& eval(T x) override;
        T& eval() override;
        List& eval_vector(Expression& arg) override;
        List& eval_vector(const List& v) override;
        List& eval_vector() override;

        KernelOp kernel;
    };

    // A body over a list of variables. Its kind is the body's when it is made.
    // Its evaluations pass their argument to the body unchanged; binding values
    // to the variables is what application and the callables do.
    class Function : public Expression {
    public:
        Function(std::vector<std::shared_ptr<Variable>> variables, ExpressionPtr body);
        ~Function() override;

        T& eval(Expression& arg) override;
        T& eval(T x) override;
        T& eval() override;
        List& eval_vector(Expression& arg) override;
        List& eval_vector(const List& v) override;
        List& eval_vector() override;

        // A node that, each time it is evaluated, evaluates args[i] in order and
        // stores each value in variable i (a scalar argument as a scalar, any
        // other as a vector), then evaluates the body. A scalar Function gives
        // a scalar node: the body's value, or the norm of a vector body; any
        // other a vector node: the body's list, or a one-element list.
        // More arguments than variables: std::invalid_argument.
        std::shared_ptr<Transformation> operator()(const std::vector<ExpressionPtr>& args) const;
        // x[i] becomes the value of variable i (the first element of a vector
        // variable); the result is the body's value or the norm of its list.
        ScalarFunction scalar_function() const;
        // Row i becomes variable i (its first element for a scalar variable);
        // the result is the body's value or the norm of its list.
        KernelFunction kernel_function() const;
        // Rows bound as by kernel_function(); the result is the body's list, or
        // a one-element list if the Function is scalar now, when it is made.
        TransFunction transformation_function() const;

        std::vector<std::shared_ptr<Variable>> variables;
        ExpressionPtr body;
    };

    // Node arithmetic: a new Transformation over the operands, whose kind comes
    // from the operands' kinds now (see Arithmetic for the rules and errors).
    friend std::shared_ptr<Transformation> operator+(const ExpressionPtr& a, const ExpressionPtr& b) {
        return Arithmetic<ast>::add(a, b);
    }
    friend std::shared_ptr<Transformation> operator-(const ExpressionPtr& a, const ExpressionPtr& b) {
        return Arithmetic<ast>::subtract(a, b);
    }
    friend std::shared_ptr<Transformation> operator*(const ExpressionPtr& a, const ExpressionPtr& b) {
        return Arithmetic<ast>::multiply(a, b);
    }
    friend std::shared_ptr<Transformation> operator/(const ExpressionPtr& a, const ExpressionPtr& b) {
        return Arithmetic<ast>::divide(a, b);
    }
    friend std::shared_ptr<Transformation> operator+(const ExpressionPtr& a, T c) {
        return Arithmetic<ast>::add(a, c);
    }
    friend std::shared_ptr<Transformation> operator-(const ExpressionPtr& a, T c) {
        return Arithmetic<ast>::subtract(a, c);
    }
    friend std::shared_ptr<Transformation> operator*(const ExpressionPtr& a, T c) {
        return Arithmetic<ast>::multiply(a, c);
    }
    friend std::shared_ptr<Transformation> operator/(const ExpressionPtr& a, T c) {
        return Arithmetic<ast>::divide(a, c);
    }
    friend std::shared_ptr<Transformation> operator+(const ExpressionPtr& a, const List& l) {
        return Arithmetic<ast>::add(a, l);
    }
    friend std::shared_ptr<Transformation> operator-(const ExpressionPtr& a, const List& l) {
        return Arithmetic<ast>::subtract(a, l);
    }
    friend std::shared_ptr<Transformation> operator*(const ExpressionPtr& a, const List& l) {
        return Arithmetic<ast>::multiply(a, l);
    }

private:
    // What a destroyed node owned. A chain of 10^5 nodes destroyed recursively
    // would overflow the stack: a destructor hands this to its thread's queue,
    // and the outermost destructor empties the queue one item at a time.
    struct Remains {
        ScalarOp scalar_op;
        VectorOp vector_op;
        ExpressionPtr body;
    };
    static void release(Remains remains) noexcept;
};

template <class T>
using Ast = ast<T, JetList<T>, JetList<JetList<T>>>;

// The builders behind the operators. A refusal is std::runtime_error before
// anything is built: "Invalid variable types" for operands of different kinds
// (or of an unknown kind), "Invalid rhs!!!" for a vector plus a constant
// scalar. Three nodes are built but throw each time they are evaluated: vector
// minus constant scalar and scalar minus constant vector ("Invalid rhs!!!"),
// scalar plus constant vector ("Invalid lhs!!!"); vector / vector evaluates
// both operands and throws "Invalid variable types". Closures evaluate their
// operands left to right and copy the values. Element-wise vector results have
// the left operand's length, and a dot product runs over the right operand's
// elements: a right operand too short for the former, or a left operand too
// short for the latter, throws std::invalid_argument at evaluation. An empty
// operand throws std::invalid_argument.
template <class Tree>
struct Arithmetic {
    using T = typename Tree::scalar_type;
    using List = typename Tree::list_type;
    using ExpressionPtr = typename Tree::ExpressionPtr;
    using Node = std::shared_ptr<typename Tree::Transformation>;

    static Node add(const ExpressionPtr& a, const ExpressionPtr& b);
    static Node subtract(const ExpressionPtr& a, const ExpressionPtr& b);
    static Node multiply(const ExpressionPtr& a, const ExpressionPtr& b);
    static Node divide(const ExpressionPtr& a, const ExpressionPtr& b);
    static Node add(const ExpressionPtr& a, T c);
    static Node subtract(const ExpressionPtr& a, T c);
    static Node multiply(const ExpressionPtr& a, T c);
    static Node divide(const ExpressionPtr& a, T c);
    static Node add(const ExpressionPtr& a, const List& l);
    static Node subtract(const ExpressionPtr& a, const List& l);
    static Node multiply(const ExpressionPtr& a, const List& l);
};

extern template struct ast<double, JetList<double>, JetList<JetList<double>>>;
extern template struct ast<Jet, JetList<Jet>, JetList<JetList<Jet>>>;
extern template struct Arithmetic<Ast<double>>;
extern template struct Arithmetic<Ast<Jet>>;

}  // namespace quorvane

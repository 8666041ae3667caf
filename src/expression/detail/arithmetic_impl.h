/*
 * Builds the expression-tree nodes for +, -, * and / between two nodes, a node and a constant
 * scalar, or a node and a constant list. Each builder reads its operands' kinds once, when the
 * node is built. It then wraps a closure in a ScalarOp or VectorOp Transformation. List lengths
 * are checked only when the node is evaluated. Some kind mismatches throw at build time, while
 * others produce a node that throws when evaluated. Vector times vector, and vector times a
 * constant list, are dot products and give scalar nodes.
 */
#pragma once

// Definitions of the node arithmetic; included only by the translation units
// that instantiate it. Every closure owns its operands and copies of its
// constants, ignores the argument it is called with, and evaluates its
// operands left to right, copying each value before the next evaluation can
// overwrite a cache (both operands may be the same node).

#include <stdexcept>
#include <string>
#include <utility>

#include "expression/nodes.h"

namespace quorvane {

namespace detail {

// An empty operand throws here, before any closure is made.
template <class Pointer>
std::int32_t kind_of(const Pointer& operand) {
    if (!operand) throw std::invalid_argument("an operand of an expression is empty");
    return operand->variable_type;
}

// Element-wise results have the left list's length.
inline void check_elementwise(std::size_t left, std::size_t right) {
    // Only a shorter right list is refused: left 3 with right 5 gives 3 elements, and left 5 with
    // right 3 throws.
    if (right < left)
        throw std::invalid_argument("a vector of " + std::to_string(left) +
                                    " elements combined element by element with a vector of " +
                                    std::to_string(right));
}

// A dot product runs over the right list's elements.
inline void check_dot(std::size_t left, std::size_t right) {
    // Left 5 with right 3 passes, while left 3 with right 5 throws.
    if (left < right)
        throw std::invalid_argument("the dot product of a vector of " + std::to_string(left) +
                                    " elements with a vector of " + std::to_string(right));
}

template <class List, class Combine>
List elementwise(List left, const List& right, const Combine& combine) {
    // The check runs before any element is combined, and left is a by-value copy, so the result is
    // built in that copy.
    check_elementwise(left.size(), right.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = combine(left[i], right[i]);
    return left;
}

template <class List>
auto checked_dot(const List& left, const List& right) {
    check_dot(left.size(), right.size());
    return dot_product(left, right);
}

}  // namespace detail

// Expands to the template header and the qualified return type of an Arithmetic<Tree> member, so
// each definition below names only its result type and method.
#define QUORVANE_ARITHMETIC(RESULT) \
    template <class Tree>           \
    typename Arithmetic<Tree>::RESULT Arithmetic<Tree>

namespace detail {

// scalar_node and vector_node differ only in the wrapper, ScalarOp or VectorOp, placed in the new
// Transformation.
template <class Tree, class Op>
std::shared_ptr<typename Tree::Transformation> scalar_node(Op op) {
    return std::make_shared<typename Tree::Transformation>(typename Tree::ScalarOp(std::move(op)));
}

template <class Tree, class Op>
std::shared_ptr<typename Tree::Transformation> vector_node(Op op) {
    return std::make_shared<typename Tree::Transformation>(typename Tree::VectorOp(std::move(op)));
}

// The four operations of T, shared by the closures of every builder.
inline constexpr auto plus = [](const auto& x, const auto& y) { return x + y; };
inline constexpr auto minus = [](const auto& x, const auto& y) { return x - y; };
inline constexpr auto times = [](const auto& x, const auto& y) { return x * y; };
inline constexpr auto over = [](const auto& x, const auto& y) { return x / y; };

// Two scalar nodes: combine(a, b), a evaluated first.
template <class Tree, class Combine>
std::shared_ptr<typename Tree::Transformation> scalar_pair_node(const typename Tree::ExpressionPtr& a,
                                                                 const typename Tree::ExpressionPtr& b,
                                                                 Combine combine) {
    using T = typename Tree::scalar_type;
    return scalar_node<Tree>([a, b, combine](T) -> T {
        // Separate statements fix a before b; the two calls' order inside a single
        // combine(a->eval(), b->eval()) would be unspecified.
        const T x = a->eval();
        const T y = b->eval();
        return combine(x, y);
    });
}

// Node with node, for + and -: two scalars or two vectors element by element.
template <class Tree, class Combine>
std::shared_ptr<typename Tree::Transformation> same_kind_node(const typename Tree::ExpressionPtr& a,
                                                               const typename Tree::ExpressionPtr& b,
                                                               Combine combine) {
    using List = typename Tree::list_type;
    // Kinds are compared here, at build time, so a scalar mixed with a vector throws before any
    // node exists.
    const std::int32_t ka = kind_of(a);
    const std::int32_t kb = kind_of(b);
    if (ka == scalar_kind && kb == scalar_kind) return scalar_pair_node<Tree>(a, b, combine);
    if (ka == vector_kind && kb == vector_kind)
        return vector_node<Tree>([a, b, combine](const List&) -> List {
            // x is taken out of a's evaluation before b is evaluated, so a + a reads the first
            // value before the shared cache is refreshed.
            List x = a->eval_vector();
            return elementwise(std::move(x), b->eval_vector(), combine);
        });
    throw std::runtime_error("Invalid variable types");
}

// Only scalar and vector operands may meet a constant; any other kind throws before the builder's
// own checks.
inline std::int32_t constant_operand_kind(std::int32_t kind) {
    if (kind != scalar_kind && kind != vector_kind) throw std::runtime_error("Invalid variable types");
    return kind;
}

// A scalar node with a constant scalar: combine(a, c).
template <class Tree, class Combine>
std::shared_ptr<typename Tree::Transformation> with_constant_node(const typename Tree::ExpressionPtr& a,
                                                                   const typename Tree::scalar_type& c,
                                                                   Combine combine) {
    using T = typename Tree::scalar_type;
    return scalar_node<Tree>([a, c, combine](T) -> T { return combine(a->eval(), c); });
}

// A vector node with a constant scalar: combine(e, c) for every element e.
template <class Tree, class Combine>
std::shared_ptr<typename Tree::Transformation> each_with_constant_node(const typename Tree::ExpressionPtr& a,
                                                                        const typename Tree::scalar_type& c,
                                                                        Combine combine) {
    using List = typename Tree::list_type;
    // For example, elements (2, 4) with c = 2 under over give (1, 2).
    return vector_node<Tree>([a, c, combine](const List&) -> List {
        List x = a->eval_vector();
        for (auto& e : x) e = combine(e, c);
        return x;
    });
}

// A vector node with a constant list, element by element.
template <class Tree, class Combine>
std::shared_ptr<typename Tree::Transformation> with_constant_list_node(const typename Tree::ExpressionPtr& a,
                                                                        const typename Tree::list_type& l,
                                                                        Combine combine) {
    using List = typename Tree::list_type;
    // The List copy serves as elementwise's by-value left, so a's value must have no more elements
    // than l.
    return vector_node<Tree>(
        [a, l, combine](const List&) -> List { return elementwise(List(a->eval_vector()), l, combine); });
}

template <class Tree>
std::shared_ptr<typename Tree::Transformation> failing_vector_node(const char* message) {
    using List = typename Tree::list_type;
    // The message pointer is captured as it is, so it must outlive the node; every builder below
    // passes a string literal.
    return vector_node<Tree>([message](const List&) -> List { throw std::runtime_error(message); });
}

}  // namespace detail

QUORVANE_ARITHMETIC(Node)::add(const ExpressionPtr& a, const ExpressionPtr& b) {
    return detail::same_kind_node<Tree>(a, b, detail::plus);
}

QUORVANE_ARITHMETIC(Node)::subtract(const ExpressionPtr& a, const ExpressionPtr& b) {
    return detail::same_kind_node<Tree>(a, b, detail::minus);
}

QUORVANE_ARITHMETIC(Node)::multiply(const ExpressionPtr& a, const ExpressionPtr& b) {
    const std::int32_t ka = detail::kind_of(a);
    const std::int32_t kb = detail::kind_of(b);
    if (ka == scalar_kind && kb == scalar_kind) return detail::scalar_pair_node<Tree>(a, b, detail::times);
    // Vector times vector is a dot product, so this node is scalar-valued although both operands
    // are vectors.
    if (ka == vector_kind && kb == vector_kind)
        return detail::scalar_node<Tree>([a, b](T) -> T {
            const List x = a->eval_vector();
            return detail::checked_dot(x, b->eval_vector());
        });
    throw std::runtime_error("Invalid variable types");
}

QUORVANE_ARITHMETIC(Node)::divide(const ExpressionPtr& a, const ExpressionPtr& b) {
    const std::int32_t ka = detail::kind_of(a);
    const std::int32_t kb = detail::kind_of(b);
    if (ka == scalar_kind && kb == scalar_kind) return detail::scalar_pair_node<Tree>(a, b, detail::over);
    // Vector / vector has no value: the node evaluates both operands, as any
    // node does, and refuses.
    if (ka == vector_kind && kb == vector_kind)
        return detail::scalar_node<Tree>([a, b](T) -> T {
            a->eval_vector();
            b->eval_vector();
            throw std::runtime_error("Invalid variable types");
        });
    // Mixed kinds throw here at build time, unlike vector / vector, which throws only when
    // evaluated.
    throw std::runtime_error("Invalid variable types");
}

QUORVANE_ARITHMETIC(Node)::add(const ExpressionPtr& a, T c) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    // Adding a constant to a vector throws at build time, whereas subtracting one builds a node
    // that throws when evaluated.
    if (ka == vector_kind) throw std::runtime_error("Invalid rhs!!!");
    return detail::with_constant_node<Tree>(a, c, detail::plus);
}

QUORVANE_ARITHMETIC(Node)::subtract(const ExpressionPtr& a, T c) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    if (ka == vector_kind) return detail::failing_vector_node<Tree>("Invalid rhs!!!");
    return detail::with_constant_node<Tree>(a, c, detail::minus);
}

QUORVANE_ARITHMETIC(Node)::multiply(const ExpressionPtr& a, T c) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    // For example, (1, 2, 3) * 2 gives (2, 4, 6).
    if (ka == vector_kind) return detail::each_with_constant_node<Tree>(a, c, detail::times);
    return detail::with_constant_node<Tree>(a, c, detail::times);
}

QUORVANE_ARITHMETIC(Node)::divide(const ExpressionPtr& a, T c) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    if (ka == vector_kind) return detail::each_with_constant_node<Tree>(a, c, detail::over);
    return detail::with_constant_node<Tree>(a, c, detail::over);
}

QUORVANE_ARITHMETIC(Node)::add(const ExpressionPtr& a, const List& l) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    // A scalar plus a constant list builds a node that throws only when evaluated.
    if (ka == scalar_kind) return detail::failing_vector_node<Tree>("Invalid lhs!!!");
    return detail::with_constant_list_node<Tree>(a, l, detail::plus);
}

QUORVANE_ARITHMETIC(Node)::subtract(const ExpressionPtr& a, const List& l) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    if (ka == scalar_kind) return detail::failing_vector_node<Tree>("Invalid rhs!!!");
    return detail::with_constant_list_node<Tree>(a, l, detail::minus);
}

QUORVANE_ARITHMETIC(Node)::multiply(const ExpressionPtr& a, const List& l) {
    const std::int32_t ka = detail::constant_operand_kind(detail::kind_of(a));
    // A scalar times a constant list scales the list and takes l's length: s = 3 with l = (1, 2)
    // gives (3, 6).
    if (ka == scalar_kind)
        return detail::vector_node<Tree>([a, l](const List&) -> List {
            const T s = a->eval();
            List x = l;
            for (auto& e : x) e = e * s;
            return x;
        });
    // A vector times a constant list is a dot product, so a's value must have at least as many
    // elements as l.
    return detail::scalar_node<Tree>([a, l](T) -> T { return detail::checked_dot(a->eval_vector(), l); });
}

#undef QUORVANE_ARITHMETIC

}  // namespace quorvane

#pragma once

// The expression classes of the ast (T = double) and jet.ast (T = Jet)
// submodules. Each scalar type is instantiated in translation units of its
// own, the operators and the evaluation methods apart from the classes, so
// that a parallel build spreads them.

#include <memory>

#include "bindings/common.h"
#include "expression/nodes.h"

namespace quorvane::bindings {

// The Python class of a node: held by std::shared_ptr of its own type.
template <class Node>
using NodeClass = py::class_<Node, std::shared_ptr<Node>>;

// The sixteen expression classes over T in scope, with their constructors,
// methods, operators and evaluation methods.
template <class T>
void register_ast_module(py::module_& scope);

// Appends to L's class the 17 operator overloads of the pair (L, R): +, *, -
// and / with a node of class R, with a scalar and (but for /) with a vector,
// and the reflected + and *, which build the same node as + and * (self stays
// the left operand). None is marked as an operator: an operand that no
// overload takes raises TypeError, never NotImplemented.
template <class T, class L, class R>
void register_ast_operators(NodeClass<L>& cls);

// Appends to C's class eval(), eval_vector(), eval(scalar) and eval(vector),
// taking the node through its holder, then the same four through a reference
// to the node (which answer no call the first four refuse).
template <class T, class C>
void register_ast_eval(NodeClass<C>& cls);

// M(T, L, R) for the 25 ordered pairs of node classes; M(T, C) for the five
// classes with evaluation methods.
#define QUORVANE_AST_PAIRS(M, T)                                                                     \
    M(T, Expression, Expression) M(T, Expression, Variable) M(T, Expression, Transformation)       \
    M(T, Expression, Kernel) M(T, Expression, Function) M(T, Variable, Expression)                 \
    M(T, Variable, Variable) M(T, Variable, Transformation) M(T, Variable, Kernel)                 \
    M(T, Variable, Function) M(T, Transformation, Expression) M(T, Transformation, Variable)       \
    M(T, Transformation, Transformation) M(T, Transformation, Kernel) M(T, Transformation, Function) \
    M(T, Kernel, Expression) M(T, Kernel, Variable) M(T, Kernel, Transformation) M(T, Kernel, Kernel) \
    M(T, Kernel, Function) M(T, Function, Expression) M(T, Function, Variable)                     \
    M(T, Function, Transformation) M(T, Function, Kernel) M(T, Function, Function)
#define QUORVANE_AST_EVAL_CLASSES(M, T) \
    M(T, Expression) M(T, Variable) M(T, Transformation) M(T, Kernel) M(T, Function)

#define QUORVANE_AST_OPERATORS_EXTERN(T, L, R) \
    extern template void register_ast_operators<T, Ast<T>::L, Ast<T>::R>(NodeClass<Ast<T>::L>&);
#define QUORVANE_AST_OPERATORS_INSTANCE(T, L, R) \
    template void register_ast_operators<T, Ast<T>::L, Ast<T>::R>(NodeClass<Ast<T>::L>&);
#define QUORVANE_AST_EVAL_EXTERN(T, C) extern template void register_ast_eval<T, Ast<T>::C>(NodeClass<Ast<T>::C>&);
#define QUORVANE_AST_EVAL_INSTANCE(T, C) template void register_ast_eval<T, Ast<T>::C>(NodeClass<Ast<T>::C>&);

extern template void register_ast_module<double>(py::module_&);
extern template void register_ast_module<Jet>(py::module_&);
QUORVANE_AST_PAIRS(QUORVANE_AST_OPERATORS_EXTERN, double)
QUORVANE_AST_PAIRS(QUORVANE_AST_OPERATORS_EXTERN, Jet)
QUORVANE_AST_EVAL_CLASSES(QUORVANE_AST_EVAL_EXTERN, double)
QUORVANE_AST_EVAL_CLASSES(QUORVANE_AST_EVAL_EXTERN, Jet)

}  // namespace quorvane::bindings

/*
 * Builds the Python classes of the expression tree over one scalar type T inside a given
 * submodule. The callable wrappers a Function hands out come first. Then come Expression and its
 * Variable, Value, Transformation, Kernel and Function subclasses, each after a class registered
 * under its pointer type, followed by their constructors and Function's factories and call
 * overloads. Once every class object exists, the operators of each ordered pair of node classes
 * and the evaluation methods are attached, and ScalarCost comes last. Node constructors return
 * shared_ptr, so one Python node can sit in many trees and share its cached values with them.
 */
#pragma once

// The definition of register_ast_module; each scalar type is instantiated in
// its own translation unit. Classes are created before the first signature
// that names them, so that signatures show Python names.

#include <iostream>
#include <string>
#include <vector>

#include "bindings/expression/node_arguments.h"
#include "bindings/expression/register_ast.h"
#include "expression/cost_functors.h"
#include "expression/text.h"

namespace quorvane::bindings {

// Every class below is py::module_local, so pybind11 keeps its registration private to this
// extension module rather than in the registry shared with other modules.
template <class T>
void register_ast_module(py::module_& scope) {
    using Tree = Ast<T>;
    using List = JetList<T>;
    using Matrix = JetMatrix<T>;
    using Expression = typename Tree::Expression;
    using Variable = typename Tree::Variable;
    using Value = typename Tree::Value;
    using Transformation = typename Tree::Transformation;
    using Kernel = typename Tree::Kernel;
    using Function = typename Tree::Function;
    using ScalarFunction = typename Tree::ScalarFunction;
    using TransFunction = typename Tree::TransFunction;
    using KernelFunction = typename Tree::KernelFunction;
    using Variables = std::vector<std::shared_ptr<Variable>>;
    using Arguments = std::vector<std::shared_ptr<Expression>>;

    // None of the three callable wrappers registers a constructor, so in this module Python gets
    // them only from a Function's ScalarFunction, Transformation and Kernel methods; the lambda
    // converts the Python list to a List before the call.
    py::class_<ScalarFunction>(scope, "ScalarFunction", py::module_local(),
                               "A Function as a callable of a vector: element i is the value of variable i.")
        .def("__call__", [](const ScalarFunction& f, const List& args) -> T { return f(args); }, py::arg("args"),
             "Binds the elements to the Function's first variables (the first element of a vector variable), "
             "evaluates it and returns its value, or the norm of its vector.");
    // The matrix is iterated as a list of rows, so rows can differ in length: [[1.0, 2.0], [3.0]]
    // gives variable 0 two elements and variable 1 the single 3.0.
    py::class_<TransFunction>(scope, "TransFunction", py::module_local(),
                              "A Function as a callable of a matrix: row i is the value of variable i.")
        .def("__call__", [](const TransFunction& f, const Matrix& args) -> List { return f(args); },
             py::arg("args"),
             "Binds the rows to the Function's first variables (the first element to a scalar variable), "
             "evaluates it and returns its vector (a scalar Function gives one element).");
    py::class_<KernelFunction>(scope, "KernelFunction", py::module_local(),
                               "A Function as a scalar callable of a matrix: row i is the value of variable i.")
        .def("__call__", [](const KernelFunction& f, const Matrix& args) -> T { return f(args); }, py::arg("args"),
             "Binds the rows to the Function's first variables, evaluates it and returns its value, or the "
             "norm of its vector.");

    // Each node class below gets one of these holder-named classes, registered just before the
    // node class itself.
    py::class_<std::shared_ptr<Expression>>(scope, "ExpressionPtr", py::module_local(),
                                            "A name only: nodes reach Python as Expression objects.");
    // Every subclass below passes this object as its base, so Python treats them as Expressions
    // and they inherit these methods until they define the same name.
    NodeClass<Expression> expression(
        scope, "Expression", py::module_local(),
        "A node of an expression tree. Nodes are shared: an evaluation writes the values cached in the nodes it "
        "reaches and the variables it binds, which every expression using them sees.");
    // type reads variable_type, which describes the last computed value, so it can change after an
    // evaluation; vec and scalar copy out of the cache pointers, so a later evaluation does not
    // alter a list or number already returned.
    expression
        .def("type", [](const Expression& e) { return e.variable_type; },
             "The kind of the value last computed: 1 scalar, 0 vector.")
        .def("variable_type_name", [](const Expression& e) { return std::string(variable_type_name(e.variable_type)); },
             "'scalar' or 'vector'.")
        .def("object_type_name", [](const Expression& e) { return std::string(object_type_name(e.object_type)); },
             "'value', 'variable', 'transformation', 'kernel' or 'function'.")
        .def("vec", [](const Expression& e) { return List(*e.vector_value); },
             "A copy of the vector cached in the node; nothing is evaluated.")
        .def("scalar", [](const Expression& e) { return T(*e.scalar_value); },
             "A copy of the scalar cached in the node; nothing is evaluated.")
        .def("print",
             [](const Expression& e) {
                 // Writes through C++ std::cout, which redirecting Python's sys.stdout does not
                 // capture.
                 std::cout << "type = " << object_type_name(e.object_type)
                           << " variable_type = " << variable_type_name(e.variable_type) << " value = ";
                 // Any variable_type other than scalar_kind takes the vector branch, which joins
                 // the elements with ", ".
                 if (e.variable_type == scalar_kind)
                     std::cout << text(*e.scalar_value) << "\n";
                 else
                     std::cout << text(*e.vector_value, ", ");
             },
             "Writes the node's kind, value kind and cached value to the process's standard output (a vector "
             "without a line break).");

    py::class_<std::shared_ptr<Variable>>(scope, "VariablePtr", py::module_local(),
                                          "A name only: variables reach Python as Variable objects.");
    // Constructor overloads are tried in registration order: a number matches the scalar form, and
    // a value the scalar conversion rejects, such as a list, falls through to the vector form.
    NodeClass<Variable> variable(scope, "Variable", expression, py::module_local(),
                                 "A named input: the value that evaluations and solves set and read.");
    const char* variable_doc = "A variable named name holding this value.";
    // Named once so the same factory can serve both vector constructor registrations; name is
    // taken by value and moved into the Variable.
    const auto vector_variable = [](std::string name, const List& vector) {
        return std::make_shared<Variable>(std::move(name), vector);
    };
    // The vector constructor is registered twice, as the class's listing shows it.
    variable
        .def(py::init([](std::string name, T scalar) { return std::make_shared<Variable>(std::move(name), scalar); }),
             py::arg("name"), py::arg("scalar"), variable_doc)
        .def(py::init(vector_variable), py::arg("name"), py::arg("vector"), variable_doc)
        .def(py::init(vector_variable), py::arg("name"), py::arg("vector"), variable_doc)
        .def("type", [](const Variable& v) { return v.variable_type; }, "1 for a scalar variable, 0 for a vector.")
        .def("type_name", [](const Variable& v) { return std::string(variable_type_name(v.variable_type)); },
             "'scalar' or 'vector'.");

    py::class_<std::shared_ptr<Value>>(scope, "ValuePtr", py::module_local(),
                                       "A name only: constants reach Python as Value objects.");
    NodeClass<Value> value(scope, "Value", expression, py::module_local(), "A constant scalar or vector.");
    py::class_<std::shared_ptr<Transformation>>(scope, "TransformationPtr", py::module_local(),
                                                "A name only: computed nodes reach Python as Transformation objects.");
    NodeClass<Transformation> transformation(
        scope, "Transformation", expression, py::module_local(),
        "A node computed from others, made by the operators and by calling a Function. Each evaluation "
        "evaluates the nodes beneath it anew.");
    py::class_<std::shared_ptr<Kernel>>(scope, "KernelPtr", py::module_local(), "A name only.");
    NodeClass<Kernel> kernel(scope, "Kernel", expression, py::module_local(),
                             "A scalar function of two vectors; nothing in the module makes one.");
    py::class_<std::shared_ptr<Function>>(scope, "FunctionPtr", py::module_local(),
                                          "A name only: functions reach Python as Function objects.");
    // Function is a node as well, so besides being a cost it can be an operand and can be
    // evaluated directly, as the operator and eval registrations below show.
    NodeClass<Function> function(scope, "Function", expression, py::module_local(),
                                 "An expression over a list of variables: a cost for ceres.solve, or a callable.");

    // As with Variable, a number takes the scalar overload and a list falls through to the vector
    // one; both build the constant with make_shared.
    value.def(py::init([](T scalar) { return std::make_shared<Value>(scalar); }), py::arg("scalar"),
              "A constant holding this value.")
        .def(py::init([](const List& vector) { return std::make_shared<Value>(vector); }), py::arg("vector"),
             "A constant holding this value.");

    // Scalar and Vector both bind this one factory, so choosing one of the two names forces no
    // kind on the Function.
    const auto make_function = [](const Variables& args, const std::shared_ptr<Expression>& l) {
        return std::make_shared<Function>(present(args), present(l));
    };
    const char* function_doc =
        "A Function of these variables (in order) with body l; it is scalar or vector as the body is now.";
    function.def_static("Vector", make_function, py::arg("args"), py::arg("l"), function_doc)
        .def_static("Scalar", make_function, py::arg("args"), py::arg("l"), function_doc)
        .def("ScalarFunction",
             [](const std::shared_ptr<Function>& f) -> ScalarFunction { return present(f)->scalar_function(); },
             "The Function as a callable of a vector, returning a scalar.")
        .def("Transformation",
             [](const std::shared_ptr<Function>& f) -> TransFunction {
                 return present(f)->transformation_function();
             },
             "The Function as a callable of a matrix, returning a vector.")
        .def("Kernel",
             [](const std::shared_ptr<Function>& f) -> KernelFunction { return present(f)->kernel_function(); },
             "The Function as a callable of a matrix, returning a scalar.")
        .def("__call__",
             [](const std::shared_ptr<Function>& f, const Arguments& args) { return (*present(f))(present(args)); },
             py::arg("args"),
             "A node that, each time it is evaluated, evaluates the arguments, binds argument i to variable i "
             "and evaluates the body. More arguments than variables raise ValueError.")
        .def("__call__",
             [](const std::shared_ptr<Function>& f, const List& x) {
                 // Reached when args is not a list of nodes: f([1.0, 2.0]) builds two scalar
                 // Values, bound to variables 0 and 1 when the result is evaluated.
                 Arguments args;
                 args.reserve(x.size());
                 for (const T& element : x) args.push_back(std::make_shared<Value>(element));
                 // Nothing is evaluated here; the call only builds the node that will evaluate
                 // these constants later.
                 return (*present(f))(args);
             },
             py::arg("x"), "The same with each element of x as a scalar constant.")
        .def("__call__",
             [](const std::shared_ptr<Function>& f, const Matrix& x) {
                 // Tried after the flat-list form: [[1.0, 2.0], [3.0, 4.0, 5.0]] fails as a List
                 // and gives two vector Values, of two and three elements.
                 Arguments args;
                 args.reserve(x.size());
                 for (const List& row : x) args.push_back(std::make_shared<Value>(row));
                 return (*present(f))(args);
             },
             py::arg("x"), "The same with each row of x as a vector constant.");

    // The operators of every ordered pair of node classes, in this order: each
    // class's chains start with the overloads whose operand is an Expression,
    // which take every node.
    register_ast_operators<T, Expression, Expression>(expression);
    // Each pair registers only on its left operand's class; its reflected __radd__ and __rmul__
    // also let a node of that class stand on the right of + and *, while - and / get forward forms
    // only.
    register_ast_operators<T, Expression, Variable>(expression);
    register_ast_operators<T, Variable, Expression>(variable);
    register_ast_operators<T, Expression, Transformation>(expression);
    register_ast_operators<T, Transformation, Expression>(transformation);
    register_ast_operators<T, Expression, Kernel>(expression);
    register_ast_operators<T, Kernel, Expression>(kernel);
    register_ast_operators<T, Expression, Function>(expression);
    register_ast_operators<T, Function, Expression>(function);
    register_ast_operators<T, Variable, Variable>(variable);
    register_ast_operators<T, Variable, Transformation>(variable);
    register_ast_operators<T, Transformation, Variable>(transformation);
    register_ast_operators<T, Variable, Kernel>(variable);
    register_ast_operators<T, Kernel, Variable>(kernel);
    register_ast_operators<T, Variable, Function>(variable);
    register_ast_operators<T, Function, Variable>(function);
    register_ast_operators<T, Transformation, Transformation>(transformation);
    register_ast_operators<T, Transformation, Kernel>(transformation);
    register_ast_operators<T, Kernel, Transformation>(kernel);
    register_ast_operators<T, Transformation, Function>(transformation);
    register_ast_operators<T, Function, Transformation>(function);
    register_ast_operators<T, Kernel, Kernel>(kernel);
    register_ast_operators<T, Kernel, Function>(kernel);
    register_ast_operators<T, Function, Kernel>(function);
    register_ast_operators<T, Function, Function>(function);

    // A subclass's eval and eval_vector replace Expression's in Python attribute lookup, so every
    // class gets its own registration bound to its own C++ class.
    register_ast_eval<T, Expression>(expression);
    register_ast_eval<T, Variable>(variable);
    register_ast_eval<T, Transformation>(transformation);
    register_ast_eval<T, Kernel>(kernel);
    register_ast_eval<T, Function>(function);

    // ScalarCost uses pybind11's default unique_ptr holder (the init returns make_unique), so
    // unlike the node classes it is not shared.
    py::class_<AbstractScalarCost<T>>(scope, "ScalarCost", py::module_local(),
                                      "A Function as a cost of one residual.")
        .def(py::init([](const std::shared_ptr<Function>& cost) {
                 return std::make_unique<AbstractScalarCost<T>>(present(cost));
             }),
             py::arg("cost"), "The cost of this Function.")
        .def("__call__", [](const AbstractScalarCost<T>& cost, const List& args) -> T { return cost.function(args); },
             py::arg("args"), "The Function's value at these values of its variables, as ScalarFunction gives it.");
}

}  // namespace quorvane::bindings

#pragma once

#include <memory>
#include <vector>

#include "bindings/common.h"

namespace quorvane::bindings {

// In its converting pass pybind11 loads None as an empty node pointer (self, a
// node operand, an element of a list of nodes). Every handler passes its nodes
// through here before anything else: an empty one is refused as an argument
// that does not convert, so that pybind11 tries the next overload and, with
// none left, raises TypeError listing the signatures. No library operation
// ever sees an empty node.
template <class Node>
const std::shared_ptr<Node>& present(const std::shared_ptr<Node>& node) {
    if (!node) throw py::reference_cast_error();
    return node;
}

template <class Node>
const std::vector<std::shared_ptr<Node>>& present(const std::vector<std::shared_ptr<Node>>& nodes) {
    for (const auto& node : nodes) present(node);
    return nodes;
}

}  // namespace quorvane::bindings

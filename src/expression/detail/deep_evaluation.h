#pragma once

#include <functional>
#include <type_traits>

namespace quorvane::detail {

// Evaluating a tree recurses once per node along its deepest path, and a sum
// of 10^5 terms built one term at a time would overflow a thread's stack.
// Every thread allows a number of nested evaluations; past it, the evaluation
// goes on on a helper thread with a large stack while the caller waits.
struct EvaluationDepth {
    int depth = 0;
    int limit = 2000;
};

inline EvaluationDepth& evaluation_depth() {
    static thread_local EvaluationDepth depth;
    return depth;
}

// Runs task on a new thread with a large stack and a large allowance of
// nested evaluations, waits for it, and rethrows what it threw.
void run_with_large_stack(const std::function<void()>& task);

// f() is one evaluation step that returns a reference to a node's cache.
template <class F>
decltype(auto) nested_evaluation(F&& f) {
    EvaluationDepth& d = evaluation_depth();
    if (d.depth >= d.limit) {
        std::remove_reference_t<decltype(f())>* result = nullptr;
        run_with_large_stack([&] { result = &f(); });
        return *result;
    }
    ++d.depth;
    struct Leave {
        EvaluationDepth& d;
        ~Leave() { --d.depth; }
    } leave{d};
    return f();
}

}  // namespace quorvane::detail

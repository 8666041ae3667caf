#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>

namespace quorvane::detail {

// Evaluating a tree recurses once per node along its deepest path, and a sum
// of 10^5 terms built one term at a time would overflow a thread's stack.
// Past a floor near the end of the thread's stack, the evaluation goes on on
// a helper thread with a large stack while the caller waits.
struct EvaluationStack {
    // Frames below this address are too close to the end of the stack.
    std::uintptr_t floor = 0;
    bool known = false;
    // Sets floor from the calling thread's stack.
    void find_floor();
};

inline EvaluationStack& evaluation_stack() {
    static thread_local EvaluationStack stack;
    return stack;
}

// Runs task on a new thread with a large stack, waits for it, and rethrows
// what it threw.
void run_with_large_stack(const std::function<void()>& task);

// f() is one evaluation step that returns a reference to a node's cache.
template <class F>
decltype(auto) nested_evaluation(F&& f) {
    EvaluationStack& stack = evaluation_stack();
    if (!stack.known) stack.find_floor();
    if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stack.floor) {
        std::remove_reference_t<decltype(f())>* result = nullptr;
        run_with_large_stack([&] { result = &f(); });
        return *result;
    }
    return f();
}

}  // namespace quorvane::detail

#pragma once

#include <cstddef>

namespace quorvane {

// How the kriging estimators solve their systems: the options a caller may set
// and the counts a run reports.

// The decompositions that solve a kriging system.
enum class KrigingDecomposition {
    // LDL^T without pivoting, our own: every system whose pivots keep their bounds.
    unpivoted_ldlt,
    // Eigen's LDLT with diagonal pivoting: the fallback for the others.
    pivoted_ldlt,
};

struct KrigingSolverOptions {
    // Every system through the pivoted decomposition (to compare the two).
    bool always_pivot = false;
    // Consecutive targets of a thread that share their neighbour set share one
    // decomposition of its system; off, every target decomposes its own.
    bool reuse_decompositions = true;
};

// What a solve, or a whole estimation, did; a record, so that what it reports
// can grow without changing its callers.
struct KrigingSolveReport {
    // The decomposition of the last system decomposed.
    KrigingDecomposition decomposition = KrigingDecomposition::unpivoted_ldlt;
    // Systems decomposed, and how many of them by the pivoted fallback.
    std::size_t decomposed = 0;
    std::size_t pivoted = 0;
    // Systems solved with the decomposition of an earlier one.
    std::size_t reused = 0;

    // Adds the counts of another report (of another thread, another set).
    void add(const KrigingSolveReport& other) {
        if (other.decomposed > 0) decomposition = other.decomposition;
        decomposed += other.decomposed;
        pivoted += other.pivoted;
        reused += other.reused;
    }
};

}  // namespace quorvane

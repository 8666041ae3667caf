/*
 * Kriges many targets that share one neighbour set with a single decomposition. assign sorts the
 * set's data indices, loads their locations and values less the mean, builds the set's matrix and
 * decomposes it once. holds tells a caller whether a new neighbour list is the set already
 * assigned, so the decomposition can be reused. krige then builds only each target's right-hand
 * side, in blocks, and reads estimates and variances from solve_forms. assign must run before
 * holds can succeed and before krige.
 */
#include "core/estimation/detail/set_kriging.h"

#include <algorithm>
#include <cstdint>

namespace quorvane::detail {

namespace {

// Sets up to this size are sorted by rank_sort, whose key and rank arrays hold this many entries.
constexpr std::size_t small_set = 64;

// The count < small_set distinct indices, below 2^31, in increasing order into
// sorted: each index goes to its rank, the count of smaller ones, all ranks
// counted at once on vectors. Several times quicker than a comparison sort on
// a few dozen indices, whose branches a random order defeats.
__attribute__((target_clones("avx2", "default"))) void rank_sort(const std::size_t* indices, std::size_t count,
                                                                 std::size_t* sorted) {
    std::int32_t keys[small_set], ranks[small_set];
    // Padding to a multiple of 8 lets the rank loop run over whole vectors of 32-bit keys; the
    // padded entries get ranks that are never read.
    const std::size_t padded = (count + 7) & ~std::size_t{7};
    for (std::size_t i = 0; i < padded; ++i) {
        keys[i] = i < count ? static_cast<std::int32_t>(indices[i]) : 0;
        ranks[i] = 0;
    }
    // Each pass adds one to the rank of every key above key j, so rank i ends as the count of
    // smaller keys: indices {7, 3, 5} get ranks 2, 0, 1.
    for (std::size_t j = 0; j < count; ++j) {
        const std::int32_t key = keys[j];
        for (std::size_t i = 0; i < padded; ++i) ranks[i] += keys[i] > key;
    }
    // Distinct indices give distinct ranks, so each slot of sorted is written once.
    for (std::size_t i = 0; i < count; ++i) sorted[ranks[i]] = indices[i];
}

}  // namespace

NeighborSetKriging::NeighborSetKriging(const std::vector<Eigen::Vector3d>& data_locs,
                                       const std::vector<double>& values, const CovarianceEvaluator& cov, double c0,
                                       bool ordinary, double mean, KrigingSolverOptions options)
    : data_locs_(data_locs),
      values_(values),
      cov_(cov),
      c0_(c0),
      ordinary_(ordinary),
      mean_(ordinary ? 0.0 : mean),
      system_(options) {}

bool NeighborSetKriging::holds(const std::size_t* indices, std::size_t count) const {
    // An empty or differently sized list fails here; a matching size also makes set_ non-empty for
    // front() and back().
    if (count == 0 || count != set_.size()) return false;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += indices[i];
    // The sum is a cheap reject before any membership test.
    if (sum != sum_) return false;
    // count distinct members of the set are the set.
    const std::size_t lo = set_.front(), hi = set_.back();
    // With set {10, ..., 14}, any index in [10, 14] is a member, so a range test replaces the
    // search.
    if (hi - lo + 1 == count)  // a run of consecutive indices, as every datum of a global neighbourhood
        return std::all_of(indices, indices + count, [&](std::size_t i) { return lo <= i && i <= hi; });
    return std::all_of(indices, indices + count,
                       [&](std::size_t i) { return std::binary_search(set_.begin(), set_.end(), i); });
}

KrigingSolveReport NeighborSetKriging::assign(const std::size_t* indices, std::size_t count) {
    set_.resize(count);
    sum_ = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum_ += indices[i];
        largest = std::max(largest, indices[i]);
    }
    // The 2^31 bound keeps the conversion to 32-bit keys order-preserving.
    if (count <= small_set && largest < (std::size_t{1} << 31)) {
        rank_sort(indices, count, set_.data());
    } else {
        std::copy(indices, indices + count, set_.begin());
        std::sort(set_.begin(), set_.end());
    }
    points_.resize(count);
    z_.resize(ordinary_ ? count + 1 : count);
    for (std::size_t i = 0; i < count; ++i) {
        points_.set(i, data_locs_[set_[i]]);
        z_[i] = values_[set_[i]] - mean_;
    }
    // The matrix depends only on differences of locations, so the first member serves as the
    // origin of the lags.
    const Eigen::Vector3d& origin = data_locs_[set_[0]];
    if (ordinary_) {
        // A zero in the unbiasedness slot keeps the Lagrange multiplier out of z' x, the estimate.
        z_[count] = 0.0;
        set_up_kriging_matrix<true>(system_, points_, origin, cov_, c0_, lags_, images_);
    } else {
        set_up_kriging_matrix<false>(system_, points_, origin, cov_, c0_, lags_, images_);
    }
    // The kept decomposition and z_ serve every later krige until the next assign.
    return system_.decompose(z_.data());
}

void NeighborSetKriging::krige(const std::vector<Eigen::Vector3d>& locs, const std::int64_t* items,
                               std::size_t count, double* estimates, double* variances, Scratch& scratch) const {
    const std::size_t n = set_.size();
    const std::size_t ld = system_.size();
    PointArrays& lags = scratch.lags;
    // One right-hand side of ld entries per target of a block, each at k * ld.
    if (scratch.rhs.size() < ld * block) {
        scratch.rhs.resize(ld * block);
        scratch.solution.resize(ld);
    }
    for (std::size_t first = 0; first < count; first += block) {
        const std::size_t m = std::min(block, count - first);
        for (std::size_t k = 0; k < m; ++k) {
            lags.set_lags(points_, locs[items[first + k]]);
            double* b = scratch.rhs.data() + k * ld;
            cov_.covariances(lags.x.data(), lags.y.data(), lags.z.data(), static_cast<Eigen::Index>(n), b);
            if (ordinary_) b[n] = 1.0;
        }
        // solve_forms overwrites the right-hand sides as scratch, which is harmless since each
        // block rebuilds them.
        system_.solve_forms(scratch.rhs.data(), ld, m, scratch.zx, scratch.bx, scratch.solution.data());
        for (std::size_t k = 0; k < m; ++k) {
            estimates[first + k] = mean_ + scratch.zx[k];
            // bx is b' x, which for ordinary kriging includes the multiplier through b[n] = 1.
            variances[first + k] = c0_ - scratch.bx[k];
        }
    }
}

}  // namespace quorvane::detail

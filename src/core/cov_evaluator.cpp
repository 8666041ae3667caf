/*
 * Builds the evaluator's structure list from a model, tagging each structure whose kernel is a
 * stock kernel so that kernel_value can call that kernel directly.
 */
#include "core/cov_evaluator.h"

namespace quorvane {

namespace {

using KernelPointer = double (*)(double);

// Which stock kernel a Kernel wraps, if it wraps one as a plain function pointer.
bool wraps(const Kernel& kernel, KernelPointer stock) {
    // Only a Kernel holding exactly that function pointer matches; a lambda wrapping the same
    // kernel is tagged other and runs through its function object.
    const KernelPointer* target = kernel.target<KernelPointer>();
    return target != nullptr && *target == stock;
}

}  // namespace

CovarianceEvaluator::CovarianceEvaluator(const std::vector<Covariance>& covs) {
    structures_.reserve(covs.size());
    for (const Covariance& cov : covs) {
        KernelKind kind = KernelKind::other;
        if (wraps(cov.kernel, &spherical_kernel)) kind = KernelKind::spherical;
        else if (wraps(cov.kernel, &gaussian_kernel)) kind = KernelKind::gaussian;
        else if (wraps(cov.kernel, &exponential_kernel)) kind = KernelKind::exponential;
        else if (wraps(cov.kernel, &nugget_kernel)) kind = KernelKind::nugget;
        structures_.push_back({cov.ellipsoid.matrix, cov.sill, kind, cov.kernel});
    }
}

}  // namespace quorvane

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/covariance/covariance.h"

namespace quorvane {

namespace {

using Table = std::vector<double>;

// Tables are keyed by type and resolution and never modified once published:
// a kernel holds a shared pointer to its own table, so a later request for
// another resolution can never change or free what it reads.
std::mutex& table_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<Covariance::Type, int>, std::shared_ptr<const Table>>& tables() {
    static std::map<std::pair<Covariance::Type, int>, std::shared_ptr<const Table>> kept;
    return kept;
}

std::shared_ptr<const Table> table_for(const Covariance& cov, int n) {
    auto& kept = tables();
    auto it = kept.find({cov.type, n});
    if (it != kept.end()) return it->second;
    auto table = std::make_shared<Table>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) (*table)[i] = cov.kernel(static_cast<double>(i) / n);
    kept.emplace(std::make_pair(cov.type, n), table);
    return table;
}

template <class ClosedForm>
Kernel tabulated(std::shared_ptr<const Table> table, int n, ClosedForm closed_form) {
    const double* values = table->data();
    return [table = std::move(table), values, n, closed_form](double x) {
        const double ax = std::fabs(x);
        const double t = n * ax;
        // Compared as doubles so that lags beyond the int range and NaN take the closed form.
        if (t >= 0 && t < n) return values[static_cast<int>(t)];
        return closed_form(ax);
    };
}

}  // namespace

Kernel get_kernel(const Covariance& cov, int n) {
    std::lock_guard<std::mutex> lock(table_mutex());
    const bool tabulated_type = cov.type == Covariance::Type::spherical || cov.type == Covariance::Type::gaussian ||
                                cov.type == Covariance::Type::exponential;
    if (!tabulated_type) return cov.kernel;
    std::shared_ptr<const Table> table = n > 0 ? table_for(cov, n) : std::make_shared<const Table>();
    switch (cov.type) {
        case Covariance::Type::spherical: return tabulated(std::move(table), n, [](double) { return 0.0; });
        case Covariance::Type::gaussian:
            return tabulated(std::move(table), n, [](double x) { return std::exp(-3 * x * x); });
        default: return tabulated(std::move(table), n, [](double x) { return std::exp(-3 * x); });
    }
}

}  // namespace quorvane

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/covariance/covariance.h"

namespace quorvane {

namespace {

using Table = std::vector<double>;

// Tables are keyed by kind and resolution and never modified once published:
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

std::shared_ptr<const Table> table_for(Covariance::Type kind, int n) {
    auto& kept = tables();
    auto it = kept.find({kind, n});
    if (it != kept.end()) return it->second;
    auto table = std::make_shared<Table>(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) (*table)[i] = kernel_value(kind, static_cast<double>(i) / n);
    kept.emplace(std::make_pair(kind, n), table);
    return table;
}

}  // namespace

Kernel get_kernel(const Covariance& cov, int n) {
    const std::optional<Covariance::Type> kind = cov.kernel.kind();
    const bool tabulated = kind == Covariance::Type::spherical || kind == Covariance::Type::gaussian ||
                           kind == Covariance::Type::exponential;
    if (!tabulated) return cov.kernel;
    std::shared_ptr<const Table> table;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        table = n > 0 ? table_for(*kind, n) : std::make_shared<const Table>();
    }
    const double* values = table->data();
    return [table = std::move(table), values, n, kind = *kind](double x) {
        const double ax = std::fabs(x);
        const double t = n * ax;
        // Compared as doubles so that lags beyond the int range and NaN take the
        // closed form: the kernel itself, where the spherical kernel is 0 (for
        // any lag when there is no table).
        if (t >= 0 && t < n) return values[static_cast<int>(t)];
        return kind == Covariance::Type::spherical ? 0.0 : kernel_value(kind, ax);
    };
}

}  // namespace quorvane

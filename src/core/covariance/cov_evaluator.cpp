/*
 * Evaluates a model's summed covariance at one lag, at many lags in chunks, or for all pairs of a
 * kriging system. The constructor flags structures whose matrix is a rotation, so the batch
 * methods can decide a nugget from unmapped lags. Other structures map lags through their matrix
 * with vector arithmetic and pass the distances to add_kernel_values, which dispatches on the
 * kernel's kind once per batch. Every structure adds into the zeroed outputs in list order.
 */
#include "core/covariance/cov_evaluator.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvane {

CovarianceEvaluator::CovarianceEvaluator(const std::vector<Covariance>& covs) {
    structures_.reserve(covs.size());
    for (const Covariance& cov : covs) {
        const Eigen::Matrix3d& m = cov.ellipsoid.matrix;
        // m^T m matches the identity within 1e-12 in every entry, so |m h| equals |h| up to
        // rounding; the nugget shortcut relies on this.
        const bool rotation = ((m.transpose() * m - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() < 1e-12);
        structures_.push_back({m, cov.sill, cov.kernel, rotation});
    }
}

double CovarianceEvaluator::operator()(const Eigen::Vector3d& h) const {
    double c = 0.0;
    for (const Structure& s : structures_) {
        const double x = (s.matrix * h).norm();
        c += s.kernel(x) * s.sill;
    }
    return c;
}

void CovarianceEvaluator::add_kernel_values(const Structure& s, const Eigen::Map<Eigen::ArrayXd>& r,
                                            Eigen::Map<Eigen::ArrayXd>& c) {
    // A caller's own function has no kind and is called per element; a family kernel is evaluated
    // once as an array expression over the whole batch.
    const std::optional<CovarianceType> kind = s.kernel.kind();
    if (!kind) {
        for (Eigen::Index i = 0; i < r.size(); ++i) c[i] += s.kernel(r[i]) * s.sill;
        return;
    }
    switch (*kind) {
        case CovarianceType::spherical: c += spherical_kernel(r) * s.sill; break;
        case CovarianceType::gaussian: c += gaussian_kernel(r) * s.sill; break;
        case CovarianceType::exponential: c += exponential_kernel(r) * s.sill; break;
        case CovarianceType::idw: c += idw_kernel(r) * s.sill; break;
        // kind() of a family kernel has already been mapped by kernel_kind, so only the nugget
        // reaches this branch.
        default: c += nugget_kernel(r) * s.sill;
    }
}

void CovarianceEvaluator::covariances(const double* dx, const double* dy, const double* dz, Eigen::Index count,
                                      double* out) const {
    using Array = Eigen::Array<double, Eigen::Dynamic, 1>;
    // Lags are handled 128 at a time so the mapped components and distances fit in stack buffers;
    // a count of 300 runs as 128, 128 and 44.
    constexpr Eigen::Index chunk = 128;
    double buffers[4][chunk];
    Eigen::Map<Array>(out, count).setZero();
    for (Eigen::Index start = 0; start < count; start += chunk) {
        const Eigen::Index len = std::min(chunk, count - start);
        const Eigen::Map<const Array> x(dx + start, len), y(dy + start, len), z(dz + start, len);
        Eigen::Map<Array> hx(buffers[0], len), hy(buffers[1], len), hz(buffers[2], len), r(buffers[3], len);
        Eigen::Map<Array> c(out + start, len);
        for (const Structure& s : structures_) {
            if (s.kernel.kind() == CovarianceType::nugget && s.rotation) {
                // The nugget is 0 unless |matrix * h| < 1e-8; through a rotation
                // that needs |h| < 2e-8, and only such lags are scaled exactly.
                r = x * x + y * y + z * z;
                // When every lag in the chunk is farther than 2e-8, the nugget adds nothing and no
                // lag is mapped.
                if ((r > 4e-16).all()) {
                    c += 0.0 * s.sill;
                } else {
                    for (Eigen::Index i = 0; i < len; ++i) {
                        // Far lags get distance 1.0, which the nugget turns into 0; near lags get
                        // their exact mapped distance, as (matrix * h).norm() would give.
                        const double d = r[i] > 4e-16 ? 1.0 : (s.matrix * Eigen::Vector3d(x[i], y[i], z[i])).norm();
                        c[i] += nugget_kernel(d) * s.sill;
                    }
                }
                continue;
            }
            // |matrix * h| with the association of Eigen's 3x3 product (rows 0 and 1
            // as one packet, row 2 apart) and of its norm; the bitwise equality
            // with (matrix * h).norm() is tested.
            const Eigen::Matrix3d& m = s.matrix;
            hx = m(0, 0) * x + m(0, 1) * y + m(0, 2) * z;
            hy = m(1, 0) * x + m(1, 1) * y + m(1, 2) * z;
            hz = m(2, 0) * x + (m(2, 1) * y + m(2, 2) * z);
            r = (hx * hx + hy * hy + hz * hz).sqrt();
            add_kernel_values(s, r, c);
        }
    }
}

void CovarianceEvaluator::system_covariances(const double* dx, const double* dy, const double* dz, Eigen::Index n,
                                             double* to_target, double* upper, std::size_t stride,
                                             std::vector<double>& images) const {
    using Array = Eigen::Array<double, Eigen::Dynamic, 1>;
    using Map = Eigen::Map<Array>;
    using ConstMap = Eigen::Map<const Array>;
    // Lags to the target take the chunked path, so they match covariances() exactly.
    if (to_target) covariances(dx, dy, dz, n, to_target);
    // Fewer than two points means no pairs, and upper is left untouched.
    if (n < 2) return;
    // Only the strict upper triangle is zeroed, because structures add into it; the diagonal and
    // lower part keep whatever the caller stored.
    for (Eigen::Index i = 0; i + 1 < n; ++i) Map(upper + i * stride + i + 1, n - i - 1).setZero();
    // The scratch vector only grows, so repeated calls with the same or a smaller n allocate
    // nothing.
    if (images.size() < static_cast<std::size_t>(5 * n)) images.resize(5 * n);
    const ConstMap x(dx, n), y(dy, n), z(dz, n);
    Map hx(images.data(), n), hy(images.data() + n, n), hz(images.data() + 2 * n, n);
    // One row's distances and squared lags.
    double* r_data = images.data() + 3 * n;
    double* r2_data = images.data() + 4 * n;
    for (const Structure& s : structures_) {
        const Eigen::Matrix3d& m = s.matrix;
        const bool raw_nugget = s.kernel.kind() == CovarianceType::nugget && s.rotation;
        if (!raw_nugget) {
            hx = m(0, 0) * x + m(0, 1) * y + m(0, 2) * z;
            hy = m(1, 0) * x + m(1, 1) * y + m(1, 2) * z;
            hz = m(2, 0) * x + (m(2, 1) * y + m(2, 2) * z);
        }
        for (Eigen::Index i = 0; i + 1 < n; ++i) {
            const Eigen::Index len = n - i - 1;
            Map c(upper + i * stride + i + 1, len), r(r_data, len), r2(r2_data, len);
            if (raw_nugget) {
                // As in covariances(): 0 unless |x_j - x_i| < 2e-8, and only such
                // lags are mapped.
                r2 = (x.segment(i + 1, len) - x[i]).square() + (y.segment(i + 1, len) - y[i]).square() +
                     (z.segment(i + 1, len) - z[i]).square();
                // Row i gets nothing from the nugget when all of its pairs are farther than 2e-8
                // apart.
                if ((r2 > 4e-16).all()) continue;
                for (Eigen::Index j = 0; j < len; ++j) {
                    const Eigen::Vector3d lag(x[i + 1 + j] - x[i], y[i + 1 + j] - y[i], z[i + 1 + j] - z[i]);
                    const double d = r2[j] > 4e-16 ? 1.0 : (m * lag).norm();
                    c[j] += nugget_kernel(d) * s.sill;
                }
                continue;
            }
            // The difference of the images is m (x_j - target) - m (x_i - target) = m (x_j - x_i),
            // the pair's mapped lag, so each point is multiplied once per structure.
            r = ((hx.segment(i + 1, len) - hx[i]).square() + (hy.segment(i + 1, len) - hy[i]).square() +
                 (hz.segment(i + 1, len) - hz[i]).square())
                    .sqrt();
            add_kernel_values(s, r, c);
        }
    }
}

}  // namespace quorvane

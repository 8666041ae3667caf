/*
 * Stores an experimental variogram as parallel per-lag lists tagged by direction id and groups its
 * rows by direction. It then extracts the rows of one direction, chosen either by id or as the
 * direction closest to a given vector.
 */
#include "core/variography/experimental_variogram.h"

#include <stdexcept>
#include <string>

namespace quorvane {

experimental_variogram::experimental_variogram(const std::vector<Eigen::Vector3d>& lags,
                                               const std::vector<double>& variogram,
                                               const std::vector<int>& npairs,
                                               const std::vector<int>& direction_id,
                                               const std::vector<Eigen::Vector3d>& directions)
    : tuple(lags, variogram, npairs, direction_id, directions) {
    const std::size_t n = lags.size();
    if (variogram.size() != n || npairs.size() != n || direction_id.size() != n) {
        throw std::invalid_argument("lags, variogram, npairs and direction_id must have the same length");
    }
    // lags_by_dir[k] lists the rows of direction k in row order: direction_id {1, 0, 1} with two
    // directions gives {{1}, {0, 2}}.
    lags_by_dir.resize(directions.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int id = direction_id[i];
        // With no directions every id fails, and the message then reads "outside 0 .. -1".
        if (id < 0 || static_cast<std::size_t>(id) >= directions.size()) {
            throw std::out_of_range("direction id " + std::to_string(id) + " outside 0 .. " +
                                    std::to_string(static_cast<long>(directions.size()) - 1));
        }
        lags_by_dir[static_cast<std::size_t>(id)].push_back(static_cast<int>(i));
    }
}

VariogramSelection select_direction_id(const experimental_variogram& vario, int id) {
    VariogramSelection result;
    auto& [lags, values, pairs] = result;
    for (std::size_t i = 0; i < vario.direction_id().size(); ++i) {
        if (vario.direction_id()[i] != id) continue;
        lags.push_back(vario.lags()[i]);
        values.push_back(vario.variogram()[i]);
        pairs.push_back(vario.npairs()[i]);
    }
    return result;
}

VariogramSelection select_nearest_direction(const experimental_variogram& vario, const Eigen::Vector3d& dir) {
    // A zero dir gives a NaN q, so every d compares false and id stays -1.
    const Eigen::Vector3d q = dir / dir.norm();
    double best = 1e30;
    int id = -1;
    for (std::size_t k = 0; k < vario.directions().size(); ++k) {
        // Directions without any lag are skipped, so a chosen direction always has rows.
        if (vario.lags_by_dir[k].empty()) continue;
        const double d = (vario.directions()[k] - q).norm();
        if (d < best) {
            best = d;
            id = static_cast<int>(k);
        }
    }
    // An id of -1 matches no row, because the constructor admits only ids from 0 upward, so the
    // result is empty lists.
    return select_direction_id(vario, id);
}

}  // namespace quorvane

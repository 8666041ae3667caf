#pragma once

#include <Eigen/Core>
#include <tuple>
#include <vector>

namespace quorvane {

using VariogramSelection = std::tuple<std::vector<Eigen::Vector3d>, std::vector<double>, std::vector<int>>;

// An experimental variogram: per entry a lag vector, its semivariance, its pair
// count and the index of its direction in the direction set; lags_by_dir lists,
// per direction, the positions of its entries in increasing order.
struct experimental_variogram
    : std::tuple<std::vector<Eigen::Vector3d>, std::vector<double>, std::vector<int>, std::vector<int>,
                 std::vector<Eigen::Vector3d>> {
    // Throws std::invalid_argument for per-entry lists of different lengths and
    // std::out_of_range for a direction id outside 0 .. directions.size() - 1.
    experimental_variogram(const std::vector<Eigen::Vector3d>& lags, const std::vector<double>& variogram,
                           const std::vector<int>& npairs, const std::vector<int>& direction_id,
                           const std::vector<Eigen::Vector3d>& directions);

    const std::vector<Eigen::Vector3d>& lags() const { return std::get<0>(*this); }
    const std::vector<double>& variogram() const { return std::get<1>(*this); }
    const std::vector<int>& npairs() const { return std::get<2>(*this); }
    const std::vector<int>& direction_id() const { return std::get<3>(*this); }
    const std::vector<Eigen::Vector3d>& directions() const { return std::get<4>(*this); }

    std::vector<std::vector<int>> lags_by_dir;
};

// Lags, semivariances and pair counts of the entries of one direction id, in
// entry order; an id that no entry carries gives three empty lists.
VariogramSelection select_direction_id(const experimental_variogram& vario, int id);

// Entries of the stored direction with entries that is nearest (Euclidean
// distance, signs not folded, ties to the lower index) to dir / |dir|.
VariogramSelection select_nearest_direction(const experimental_variogram& vario, const Eigen::Vector3d& dir);

}  // namespace quorvane

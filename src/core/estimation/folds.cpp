#include "core/estimation/folds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>

#include "core/estimation/estimation_checks.h"
#include "core/geometry/value_spread.h"
#include "core/search/neighborhood.h"

namespace quorvane {

std::vector<Fold> create_folds(const std::vector<Eigen::Vector3d>& data_locs, const std::vector<double>& data,
                               double max_distance, int max_size, int n_centers, int seed) {
    check_data(data_locs, data);
    const std::size_t n = data_locs.size();
    if (n == 0 && n_centers > 0) throw std::invalid_argument("create_folds needs at least one datum to centre a fold");
    // Sorting by value needs a total order.
    if (std::any_of(data.begin(), data.end(), [](double v) { return std::isnan(v); }))
        throw std::invalid_argument("create_folds: data must not contain NaN");

    std::mt19937 engine(static_cast<std::uint32_t>(seed));
    std::vector<std::pair<double, int>> by_value(n);
    for (std::size_t i = 0; i < n; ++i) by_value[i] = {-data[i], static_cast<int>(i)};
    std::sort(by_value.begin(), by_value.end());

    const Neighborhood neighborhood(data_locs);
    const bool nearest = max_size >= 1 && static_cast<std::size_t>(max_size) < n;

    std::vector<Fold> folds;
    std::size_t p = 0;
    for (int c = 0; c < n_centers; ++c) {
        const Eigen::Vector3d& center = data_locs[by_value[p].second];
        const std::vector<std::size_t> members =
            nearest ? neighborhood.find_neighbors(center, max_size) : neighborhood.find_neighbors(center, max_distance);
        Fold fold;
        for (const std::size_t i : members) {
            if ((data_locs[i] - center).norm() <= max_distance) {
                std::get<0>(fold).push_back(data_locs[i]);
                std::get<1>(fold).push_back(data[i]);
            }
        }
        if (!std::get<0>(fold).empty()) folds.push_back(std::move(fold));
        if (c + 1 < n_centers) p = engine() % (n / 2 + 1);
    }
    if (folds.empty()) folds.emplace_back(data_locs, data);
    return folds;
}

namespace {

// The mean and the population standard deviation, each sum taken in order,
// refused by check_finite_spread when finite values give +inf (their squares
// overflow) and by check_normal_range when distinct values all lie below the
// normal range. Equal values have sd 0 whatever they are, values equal up to
// rounding too, and a spread whose squares underflow is still positive
// (population_sd). NaN values give NaN, which standardize passes on.
std::pair<double, double> checked_mean_and_sd(const std::vector<double>& values, const ValueName& name_of) {
    if (!values.empty() && all_equal(values.data(), values.size())) return {values.front(), 0.0};
    check_normal_range(values.data(), values.size(), name_of);
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (const double v : values) sum += v;
    const double mean = sum / n;
    const double sd = population_sd(values.data(), values.size(), mean);
    check_finite_spread(!std::isinf(sd), values.data(), values.size(), name_of);
    return {mean, sd};
}

}  // namespace

std::tuple<std::vector<double>, double, double> standardize(std::vector<double>& values, const ValueName& name_of) {
    const auto [mean, sd] = checked_mean_and_sd(values, name_of);
    for (double& v : values) v = z_score(v, mean, sd);
    return {values, mean, sd};
}

double z_score(double value, double mean, double sd) {
    // Values equal up to rounding have sd 0 but their own small deviations
    // from a rounded mean: they would become +-inf.
    return sd == 0 ? std::numeric_limits<double>::quiet_NaN() : (value - mean) / sd;
}

void check_standardizable(const std::vector<double>& values, const ValueName& name_of) {
    checked_mean_and_sd(values, name_of);
}

}  // namespace quorvane

/*
 * Finds clusters of locally aligned locations and merges them. find_clusters collects each
 * location's radius neighbours in parallel, scores every neighbour pair by the angles it forms at
 * the neighbours of either end, links well-supported pairs and grows clusters over those links
 * breadth-first. compute_angular_distance_between_clusters builds one Neighborhood per cluster to
 * measure how closely each pair of clusters lines up. merge_clusters then uses those distances to
 * relabel the clusters it reaches through nearby locations.
 */
#include "core/search/clustering.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>
#include <set>
#include <stdexcept>

#include "core/geometry/finite_locations.h"
#include "core/search/neighborhood.h"
#include "core/parallel/parallel_loop.h"

namespace quorvane {

namespace {

constexpr double pi = 3.141592653589793;

void check_one_id_per_location(const std::vector<Eigen::Vector3d>& locs, const std::vector<int>& clusters) {
    if (clusters.size() != locs.size()) {
        throw std::invalid_argument("clusters must hold one id per location: " + std::to_string(clusters.size()) +
                                    " ids for " + std::to_string(locs.size()) + " locations");
    }
}

// Smallest angle at the points r found within r_tol of q (in `search`, whose
// points are `points`) between q and p.
double smallest_angle(const Neighborhood& search, const std::vector<Eigen::Vector3d>& points,
                      const Eigen::Vector3d& q, const Eigen::Vector3d& p, double r_tol, double m) {
    // m is the running minimum carried in by the caller and comes back unchanged when no point
    // lies within r_tol of q; each angle is taken at a found point r, between r->q and r->p.
    for (std::size_t r : search.find_neighbors(q, r_tol)) m = std::min(m, compute_angular_distance(q, p, points[r]));
    return m;
}

}  // namespace

double compute_angular_distance(const Eigen::Vector3d& A, const Eigen::Vector3d& B, const Eigen::Vector3d& C) {
    const Eigen::Vector3d u = A - C, v = B - C;
    const double nu = u.norm(), nv = v.norm();
    // A zero-length side leaves the angle undefined, and it is given the top of the folded range.
    if (nu < 1e-15 || nv < 1e-15) return pi / 2;
    // Rounding can put the cosine of collinear points a hair above 1, where
    // acos is NaN; a NaN from NaN coordinates stays NaN.
    const double c = std::abs(u.dot(v)) / (nu * nv);
    // The absolute value folds the angle: u = (1,0,0) and v = (-1,0,0) give c = 1 and an angle of
    // 0, as for parallel sides.
    return std::acos(c > 1 ? 1.0 : c);
}

std::vector<int> find_clusters(const std::vector<Eigen::Vector3d>& locs, const Ellipsoid& anisotropy, double r_tol,
                               double angular_tol, double support_threshold, int min_support_size,
                               int n_threads) {
    check_finite_locations(locs, "locs");
    // Degrees to radians with the sign dropped, so 5 and -5 both give about 0.0873.
    const double tol = std::abs(angular_tol * pi / 180);
    const int n = check_n_threads(n_threads);
    const Neighborhood search(locs, anisotropy);
    const std::size_t N = locs.size();
    const auto count = static_cast<std::int64_t>(N);

    std::vector<std::vector<std::size_t>> nbrs(N);
    // Each iteration writes only its own entry, so no locking is needed; the loop below likewise
    // touches only index i of support, total, pairs_support, pairs_total and links.
    parallel_for(count, n, [&](std::int64_t i) { nbrs[i] = search.find_neighbors(locs[i], r_tol); });

    std::vector<long> support(N, 0), total(N, 0);
    std::vector<std::map<std::size_t, long>> pairs_support(N), pairs_total(N);
    std::vector<std::vector<std::size_t>> links(N);
    parallel_for(count, n, [&](std::int64_t i) {
        const Eigen::Vector3d& o = locs[i];
        for (std::size_t k : nbrs[i]) {
            const Eigen::Vector3d& u = locs[k];
            // operator[] creates the pair's counters at zero; they add up over both passes of this
            // pair only, while support[i] and total[i] add up over all of i's pairs.
            long& pair_support = pairs_support[i][k];
            long& pair_total = pairs_total[i][k];
            double best[2] = {1e30, 1e30};
            // Pass 0 takes the angles at the neighbours of k, pass 1 those at the neighbours of i,
            // each keeping its own smallest angle.
            const std::vector<std::size_t>* passes[2] = {&nbrs[k], &nbrs[i]};
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t v : *passes[pass]) {
                    const double a = compute_angular_distance(o, u, locs[v]);
                    ++total[i];
                    ++pair_total;
                    if (a < tol) {
                        ++support[i];
                        ++pair_support;
                    }
                    best[pass] = std::min(best[pass], a);
                }
            }
            // 1e30 marks a pass with no points, so J is the other pass's smallest angle, else the
            // larger of the two: best = {0.1, 0.3} gives J = 0.3.
            const double J = best[0] > 1e20 ? best[1] : best[1] > 1e20 ? best[0] : std::max(best[0], best[1]);
            if (J < tol && pair_support >= min_support_size) links[i].push_back(k);
        }
    });

    std::vector<int> ids(N, -1);
    int next_id = 0;
    for (std::size_t s = 0; s < N; ++s) {
        if (ids[s] != -1) continue;
        // A seed needs at least support_threshold of its angles aligned, e.g. 6 of 10 passes 0.6.
        if (static_cast<double>(support[s]) / static_cast<double>(total[s]) < support_threshold) continue;
        ids[s] = next_id;
        std::queue<std::size_t> queue;
        queue.push(s);
        while (!queue.empty()) {
            const std::size_t u = queue.front();
            queue.pop();
            for (std::size_t k : links[u]) {
                const double ratio = static_cast<double>(pairs_support[u][k]) / static_cast<double>(pairs_total[u][k]);
                // A link is followed only when the pair's own ratio is strictly above the
                // threshold; ids are set on push, so each location is queued at most once.
                if (ratio > support_threshold && ids[k] == -1) {
                    ids[k] = next_id;
                    queue.push(k);
                }
            }
        }
        ++next_id;
    }
    return ids;
}

ClusterDistances compute_angular_distance_between_clusters(const Ellipsoid& anisotropy,
                                                           const std::vector<Eigen::Vector3d>& locs,
                                                           const std::vector<int>& clusters, double r_tol) {
    check_one_id_per_location(locs, clusters);
    check_finite_locations(locs, "locs");
    // Negative ids are dropped; std::map keeps clusters in ascending id order.
    std::map<int, std::vector<Eigen::Vector3d>> members;
    for (std::size_t i = 0; i < locs.size(); ++i) {
        if (clusters[i] >= 0) members[clusters[i]].push_back(locs[i]);
    }
    std::map<int, std::unique_ptr<Neighborhood>> searches;
    // Indices found by searches[id] index members[id], not locs.
    for (const auto& [id, points] : members) searches[id] = std::make_unique<Neighborhood>(points, anisotropy);

    ClusterDistances D;
    for (const auto& [a, points_a] : members) {
        const Neighborhood& search_a = *searches[a];
        for (const auto& [b, points_b] : members) {
            const Neighborhood& search_b = *searches[b];
            double m = 1e30;
            for (const Eigen::Vector3d& p : points_b) {
                // For each point p of b, Q holds the points of a within r_tol of p; the angles at
                // points near each q, in b and then in a, feed one running minimum over all of b.
                const std::vector<std::size_t> Q = search_a.find_neighbors(p, r_tol);
                for (std::size_t q : Q) m = smallest_angle(search_b, points_b, points_a[q], p, r_tol, m);
                for (std::size_t q : Q) m = smallest_angle(search_a, points_a, points_a[q], p, r_tol, m);
            }
            // Angles never exceed pi/2, so this drops pairs with no angle below a right angle
            // (including m still at 1e30) and stores the rest in degrees.
            if (m < pi / 2) D[a][b] = m * 180 / pi;
        }
    }

    // Keys are copied first because the loop writes into D; each key is already a row, so D[i] and
    // D[j] add no rows.
    std::vector<int> keys;
    for (const auto& entry : D) keys.push_back(entry.first);
    for (int i : keys) {
        for (int j : keys) {
            auto& row = D[i];
            const auto found = row.find(j);
            if (found == row.end()) continue;
            const auto& other = D[j];
            const auto back = other.find(i);
            // A missing reverse entry counts as 0: D[1][2] = 10 without D[2][1] gives 10 both
            // ways, while entries 10 and 14 both become 14.
            const double larger = std::max(found->second, back == other.end() ? 0.0 : back->second);
            D[i][j] = larger;
            D[j][i] = larger;
        }
    }
    return D;
}

std::vector<int> merge_clusters(const ClusterDistances& D, const std::vector<Eigen::Vector3d>& locs,
                                const std::vector<int>& clusters, const std::vector<int>& ignored_ids,
                                double angular_tol, double r_tol, const Ellipsoid& ani) {
    check_one_id_per_location(locs, clusters);
    check_finite_locations(locs, "locs");
    std::map<int, int> label;
    // Every id, -1 included, starts labelled as itself, so ids that no search reaches come out
    // unchanged.
    for (int id : clusters) label[id] = id;
    const std::set<int> ignored(ignored_ids.begin(), ignored_ids.end());
    const Neighborhood search(locs, ani);

    for (std::size_t s = 0; s < locs.size(); ++s) {
        const int m = clusters[s];
        // Clusters already relabelled to another id start no search; any other cluster starts one
        // from each of its locations.
        if (m == -1 || ignored.count(m) || label[m] != m) continue;
        const auto row = D.find(m);
        std::vector<bool> visited(locs.size(), false);
        visited[s] = true;
        std::queue<std::size_t> queue;
        queue.push(s);
        while (!queue.empty()) {
            const std::size_t u = queue.front();
            queue.pop();
            for (std::size_t t : search.find_neighbors(locs[u], r_tol)) {
                const int y = clusters[t];
                if (visited[t] || y == -1 || ignored.count(y)) continue;
                // A cluster without a row is as unrelated as one without an entry.
                if (row == D.end()) continue;
                const auto entry = row->second.find(y);
                // The negated test also refuses a NaN distance.
                if (entry == row->second.end() || !(entry->second < angular_tol)) continue;
                visited[t] = true;
                // The whole cluster y takes m's label, not just location t.
                label[y] = m;
                queue.push(t);
            }
        }
    }
    std::vector<int> result(locs.size());
    for (std::size_t i = 0; i < locs.size(); ++i) result[i] = label[clusters[i]];
    return result;
}

}  // namespace quorvane

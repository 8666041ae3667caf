// Kriging with and without the reuse of decompositions, with the solver's
// report, on data and targets written by bench/bench_kriging.py:
//
//   quorvane_kriging_bench DATA TARGETS KIND MAX_NEIGHBORS THREADS REUSE REPEAT
//       NUGGET SILL R1 R2 R3 AZIMUTH DIP RAKE SEARCH
//
// DATA holds (x, y, z, value) and TARGETS (x, y, z) as float64 rows; KIND is ok
// or sk (mean 0); the model is a nugget plus a spherical structure of the given
// ellipsoid, searched through that ellipsoid when SEARCH is 1. Prints one line:
// the best of REPEAT wall times in seconds, then the report's decomposed,
// pivoted and reused counts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/covariance/covariance.h"
#include "core/estimation/kriging.h"
#include "core/search/neighborhood.h"

namespace {

std::vector<double> read_doubles(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    std::vector<double> values(static_cast<std::size_t>(in.tellg()) / sizeof(double));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 17) {
        std::fprintf(stderr, "usage: %s DATA TARGETS KIND MAX_NEIGHBORS THREADS REUSE REPEAT NUGGET SILL R1 R2 R3 "
                             "AZIMUTH DIP RAKE SEARCH\n", argv[0]);
        return 2;
    }
    const std::vector<double> data_rows = read_doubles(argv[1]);
    const std::vector<double> target_rows = read_doubles(argv[2]);
    const bool ordinary = std::string(argv[3]) == "ok";
    const int max_neighbors = std::atoi(argv[4]);
    const int threads = std::atoi(argv[5]);
    quorvane::KrigingSolverOptions options;
    options.reuse_decompositions = std::atoi(argv[6]) != 0;
    const int repeat = std::atoi(argv[7]);
    double p[8];
    for (int i = 0; i < 8; ++i) p[i] = std::atof(argv[8 + i]);
    const bool search = std::atoi(argv[16]) != 0;

    std::vector<Eigen::Vector3d> data_locs, targets;
    std::vector<double> values;
    for (std::size_t i = 0; i + 3 < data_rows.size(); i += 4) {
        data_locs.emplace_back(data_rows[i], data_rows[i + 1], data_rows[i + 2]);
        values.push_back(data_rows[i + 3]);
    }
    for (std::size_t i = 0; i + 2 < target_rows.size(); i += 3)
        targets.emplace_back(target_rows[i], target_rows[i + 1], target_rows[i + 2]);
    const quorvane::Ellipsoid ellipsoid(p[2], p[3], p[4], p[5], p[6], p[7]);
    const std::vector<quorvane::Covariance> covs = {quorvane::Covariance::nugget(p[0]),
                                                    quorvane::Covariance::spherical(p[1], ellipsoid)};
    const quorvane::Neighborhood neighborhood = search ? quorvane::Neighborhood(data_locs, ellipsoid)
                                                       : quorvane::Neighborhood(data_locs);
    const quorvane::NeighborOptions nearest{max_neighbors};

    double best = 1e300;
    quorvane::KrigingSolveReport report;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        quorvane::compute_kriging(ordinary, targets, data_locs, values, covs, 0.0, neighborhood, nearest, threads,
                                  options, &report);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%.6f %zu %zu %zu\n", best, report.decomposed, report.pivoted, report.reused);
    return 0;
}

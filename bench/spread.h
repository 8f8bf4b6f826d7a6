// The spread of a repeated benchmark: min and max beside the library's mean,
// median and standard deviation, for the time and every counter.
//   BENCHMARK(BM_X)->Repetitions(5)->Apply(Spread);
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void Spread(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

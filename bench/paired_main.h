// The main of a benchmark that first times kelmo beside its peer in turns (paired.h), then runs
// its Google benchmarks: "--pair-runs=N" sets the number of paired runs (15; 0 skips them), the
// other arguments go to the benchmark library.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

inline int paired_then_benchmarks(int argc, char** argv, void (*paired_run)(int runs)) {
  int runs = 15;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--pair-runs=", 0) == 0)
      runs = std::atoi(arg.c_str() + 12);
    else
      rest.push_back(argv[i]);
  }
  if (runs > 0)
    paired_run(runs);
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

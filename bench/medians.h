// A console reporter that also keeps the median of each benchmark's repetitions, for benches
// that print ratios between their cases at the end.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class Medians : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        median_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> median_ms; // in each benchmark's unit
};

// Registers `fn` timed in milliseconds: `repetitions` runs of `iterations` iterations each,
// only their aggregates reported.
inline void register_ms(const char* name, void (*fn)(benchmark::State&), int iterations,
                        int repetitions) {
  benchmark::RegisterBenchmark(name, fn)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true);
}

// Prints "a / b = <ratio of their medians>" when both ran.
inline void print_ratio(const Medians& m, const std::string& a, const std::string& b) {
  if (m.median_ms.count(a) && m.median_ms.count(b))
    std::printf("%s / %s = %.3f\n", a.c_str(), b.c_str(), m.median_ms.at(a) / m.median_ms.at(b));
}

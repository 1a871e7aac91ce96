// What the frame benchmarks share: the median of their samples and the processor time of the
// calling thread (the UI thread's own cost, without the waits a loaded machine adds).
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

// The middle sample (the upper one of an even count); `v` must not be empty.
inline double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Processor time of the calling thread, in milliseconds.
inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

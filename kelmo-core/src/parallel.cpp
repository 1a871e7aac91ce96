/*
 * Spreads indexed work over short-lived threads and estimates how many cores are free.
 */
#include "kelmo_core/parallel.h"

#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kelmo_core::parallel {

void for_each_index(size_t count, const std::function<void(size_t)>& work) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min(count, cores);
  // Each index is handed out once, to whichever thread is free, so work must bear running
  // concurrently and out of order.
  std::atomic<size_t> next{0};
  const auto drain = [&] {
    for (size_t i = next++; i < count; i = next++)
      work(i);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  // The caller drains too: 3 items on 8 cores start 2 helpers.
  for (size_t t = 1; t < threads; ++t)
    helpers.emplace_back(drain);
  drain();
  for (std::thread& helper : helpers)
    helper.join();
}

size_t idle_cores() {
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  double load = 0;
  if (::getloadavg(&load, 1) != 1)
    load = 0;
  return static_cast<size_t>(std::max(1.0, std::floor(cores - load)));
}

} // namespace kelmo_core::parallel

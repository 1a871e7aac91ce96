// Running pieces of work side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kelmo_core/parallel.h"

using kelmo_core::parallel::for_each_index;

TEST(ForEachIndex, CallsEveryIndexOnceOnAtMostOneThreadPerCore) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // With 3 * cores + 1 indices there is more work than threads, so threads must take several
  // indices each.
  for (const size_t count : {size_t{0}, size_t{1}, cores, 3 * cores + 1}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> calls(count);
    std::atomic<size_t> running{0}, most{0};
    for_each_index(count, [&](size_t i) {
      const size_t now = ++running;
      // Raises most to now if it is higher. A failed exchange reloads seen, so the loop ends once
      // another thread has stored an equal or larger value.
      for (size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      ++calls[i];
      std::this_thread::yield();
      --running;
    });
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(calls[i], 1) << i;
    EXPECT_LE(most, cores);
  }
}

/*
 * Checks that a waiting thread gets the mutex ahead of a holder that relocks at once, and that the
 * mutex keeps threads apart.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "plume_term/vt/fair_mutex.h"

namespace {

using plume_term::vt::FairMutex;

// The holder that unlocks and locks again at once comes after the thread that was waiting.
TEST(FairMutex, AWaitingThreadGoesBeforeTheHolderRelocking) {
  FairMutex m;
  std::vector<char> order;
  m.lock();
  std::thread waiter([&] {
    std::lock_guard g(m);
    order.push_back('w');
  });
  // Unlocking before the waiter has queued could let the holder relock first and fail the test.
  while (!m.has_waiters())
    std::this_thread::yield();
  m.unlock();
  m.lock();
  order.push_back('h');
  m.unlock();
  waiter.join();
  EXPECT_EQ(order, (std::vector<char>{'w', 'h'}));
}

TEST(FairMutex, TryLockFailsWhileHeldAndExcludesOtherThreads) {
  FairMutex m;
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());
  m.unlock();

  // A plain long: without exclusion, increments could be lost and the sum fall short of 4 * 20000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard g(m);
        ++counter;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, 80000);
}

} // namespace

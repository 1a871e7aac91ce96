/*
 * Checks the queue that carries terminal events from listeners, possibly on other threads, to one
 * receiver. The receiver hands out listeners, their sends call its waker, and take_all empties the
 * queue in batches. closed() depends on both the listeners and the queue, so a consumer can loop
 * on it without losing the last events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "plume_term/terminal/listener.h"

namespace {

using namespace plume_term;
using terminal::EventReceiver;

TEST(TerminalListener, CarriesEveryEventOfManySendersInTheirOrder) {
  EventReceiver receiver;
  std::atomic<int> wakes{0};
  // Atomic because sends, and so the waker, run on the sender threads.
  receiver.set_waker([&] { ++wakes; });
  constexpr int kEach = 20000;
  std::vector<std::thread> senders;
  // Both listeners are made on this thread before the loop below, so closed() cannot be true too
  // early. Each goes away with its thread's closure, which lets the loop end.
  for (char name : {'a', 'b'})
    senders.emplace_back([name, listener = receiver.listener()] {
      for (int i = 0; i < kEach; ++i)
        listener->send_event(vt::event::Title{std::string(1, name) + std::to_string(i)});
    });
  std::map<char, int> next{{'a', 0}, {'b', 0}};
  size_t batches = 0;
  while (!receiver.closed()) {
    const auto batch = receiver.take_all();
    batches += !batch.empty();
    for (const auto& e : batch) {
      const auto& title = std::get<vt::event::Title>(e).text;
      // Order is checked per sender: "a17" must arrive when next['a'] is 17, however the two
      // senders interleave.
      ASSERT_EQ(title.substr(1), std::to_string(next[title[0]]++));
    }
  }
  for (auto& t : senders)
    t.join();
  EXPECT_EQ(next['a'], kEach);
  EXPECT_EQ(next['b'], kEach);
  // One wake per batch that found an empty queue, and one when the last sender went.
  EXPECT_GE(wakes.load(), 1);
  EXPECT_LE(size_t(wakes.load()), batches + 1);
}

TEST(TerminalListener, DropsEventsOnceTheReceiverIsGone) {
  std::unique_ptr<terminal::Listener> listener;
  int wakes = 0;
  {
    EventReceiver receiver;
    receiver.set_waker([&] { ++wakes; });
    listener = receiver.listener();
    listener->send_event(vt::event::Bell{});
    EXPECT_FALSE(receiver.closed());
  }
  EXPECT_EQ(wakes, 1);
  listener->send_event(vt::event::Bell{}); // nobody to take it: dropped, nobody woken
  listener.reset();
  EXPECT_EQ(wakes, 1);
}

TEST(TerminalListener, IsClosedOnlyWhenEveryListenerIsGoneAndTheQueueIsEmpty) {
  EventReceiver receiver;
  EXPECT_TRUE(receiver.closed()); // no listener yet
  auto first = receiver.listener();
  auto second = receiver.listener();
  second->send_event(vt::event::Wakeup{});
  first.reset();
  second.reset();
  // The event still queued keeps the receiver open after its last listener is gone.
  EXPECT_FALSE(receiver.closed());
  EXPECT_EQ(receiver.take_all().size(), 1u);
  EXPECT_TRUE(receiver.closed());
}

} // namespace

/*
 * Carries terminal events from one or more senders to a single receiver through a shared,
 * mutex-guarded queue. send_event appends and wakes the receiver only when the queue was empty, so
 * the receiver must drain it with take_all to be woken again. Events sent before the last sender
 * goes can still be taken, and closed turns true only when neither senders nor events are left.
 */
#include "plume_term/terminal/listener.h"

#include <mutex>
#include <utility>

namespace plume_term::terminal {

struct EventChannelState {
  std::mutex mutex;
  std::vector<vt::Event> queue;
  size_t listeners = 0;
  bool receiver_alive = true;
  std::shared_ptr<std::function<void()>> waker; // copied out so it runs without the lock
};

Listener::Listener(std::shared_ptr<EventChannelState> state) : state_(std::move(state)) {}

Listener::~Listener() {
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard guard(state_->mutex);
    // The last sender to go wakes the receiver so that it can check closed().
    if (--state_->listeners == 0 && state_->receiver_alive)
      waker = state_->waker;
  }
  if (waker && *waker)
    (*waker)();
}

void Listener::send_event(vt::Event event) {
  std::shared_ptr<std::function<void()>> waker;
  {
    std::lock_guard guard(state_->mutex);
    if (!state_->receiver_alive)
      return;
    if (state_->queue.empty())
      waker = state_->waker;
    state_->queue.push_back(std::move(event));
  }
  if (waker && *waker)
    (*waker)();
}

EventReceiver::EventReceiver() : state_(std::make_shared<EventChannelState>()) {}
EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;

EventReceiver::~EventReceiver() {
  // A moved-from receiver has no state left to shut down.
  if (!state_)
    return;
  std::lock_guard guard(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
  state_->waker.reset();
}

std::unique_ptr<Listener> EventReceiver::listener() const {
  {
    std::lock_guard guard(state_->mutex);
    // The constructor does not count; this increment pairs with the decrement in ~Listener.
    ++state_->listeners;
  }
  return std::unique_ptr<Listener>(new Listener(state_));
}

void EventReceiver::set_waker(std::function<void()> waker) {
  std::lock_guard guard(state_->mutex);
  state_->waker = std::make_shared<std::function<void()>>(std::move(waker));
}

std::vector<vt::Event> EventReceiver::take_all() {
  std::lock_guard guard(state_->mutex);
  return std::exchange(state_->queue, {});
}

bool EventReceiver::closed() const {
  std::lock_guard guard(state_->mutex);
  return state_->listeners == 0 && state_->queue.empty();
}

} // namespace plume_term::terminal

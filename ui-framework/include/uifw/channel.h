// `Channel<T>`: values sent from any thread (a reader thread, a file-system watcher) to a task on
// the UI thread, which awaits them one at a time. Sending never blocks.
#pragma once

#include "uifw/executor.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace uifw {

template <class T> class Channel {
public:
  Channel() : state_(std::make_shared<State>()) {}

  // Queues `value` and wakes the task awaiting recv(); dropped once the channel is closed.
  void send(T value) const {
    std::shared_ptr<detail::TaskCore> waiter;
    {
      std::lock_guard lock(state_->mu);
      if (state_->closed)
        return;
      state_->items.push_back(std::move(value));
      waiter = std::move(state_->waiter);
    }
    if (waiter)
      waiter->wake();
  }
  // No more values: recv() answers nullopt once the queue is drained.
  void close() const {
    std::shared_ptr<detail::TaskCore> waiter;
    {
      std::lock_guard lock(state_->mu);
      state_->closed = true;
      waiter = std::move(state_->waiter);
    }
    if (waiter)
      waiter->wake();
  }

  // co_await channel.recv(): the next value, or nullopt when closed and drained. One task
  // receives at a time.
  auto recv() const { return Receive{state_}; }
  // The next queued value without waiting; nullopt when none is queued.
  std::optional<T> try_recv() const { return pop(*state_); }

private:
  struct State {
    std::mutex mu;
    std::deque<T> items;
    bool closed = false;
    std::shared_ptr<detail::TaskCore> waiter;
  };
  struct Receive {
    std::shared_ptr<State> state;
    bool await_ready() const {
      std::lock_guard lock(state->mu);
      return !state->items.empty() || state->closed;
    }
    template <class P> bool await_suspend(std::coroutine_handle<P> h) {
      detail::TaskCore* core = h.promise().core;
      core->suspend_at(h);
      std::lock_guard lock(state->mu);
      if (!state->items.empty() || state->closed)
        return false;
      state->waiter = core->shared_from_this();
      return true;
    }
    std::optional<T> await_resume() { return pop(*state); }
  };
  static std::optional<T> pop(State& state) {
    std::lock_guard lock(state.mu);
    if (state.items.empty())
      return std::nullopt;
    T value = std::move(state.items.front());
    state.items.pop_front();
    return value;
  }
  std::shared_ptr<State> state_;
};

} // namespace uifw

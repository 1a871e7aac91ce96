// The channel that carries a terminal's core events from the reader thread (and from the
// emulation state, whoever drives it) to the UI thread: unbounded, many senders, one receiver.
// Sending never waits, so a slow UI cannot stall the reader.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "plume_term/vt/event.h"

namespace plume_term::terminal {

struct EventChannelState;

// One sending end, handed to the core as its event listener. An event sent once the receiver
// is gone is dropped without a report.
class Listener : public vt::EventListener {
public:
  ~Listener() override;
  void send_event(vt::Event event) override;

private:
  friend class EventReceiver;
  explicit Listener(std::shared_ptr<EventChannelState> state);
  std::shared_ptr<EventChannelState> state_;
};

// The receiving end.
class EventReceiver {
public:
  EventReceiver();
  EventReceiver(EventReceiver&&) noexcept;
  EventReceiver& operator=(EventReceiver&&) = delete;
  // Listeners drop their events from then on.
  ~EventReceiver();

  // A new sending end on this channel.
  std::unique_ptr<Listener> listener() const;
  // Called on the sending thread, outside the channel's lock, whenever an event arrives in an
  // empty queue or the last listener goes: the receiver should take what is queued. It may
  // still run just after the receiver is gone, so it must hold what it uses, and it may run
  // with the terminal's lock held, so it must only schedule the work.
  void set_waker(std::function<void()> waker);
  // Every queued event in arrival order, without waiting; empty when none.
  std::vector<vt::Event> take_all();
  // Every listener is gone and nothing is queued: no event will come any more.
  bool closed() const;

private:
  std::shared_ptr<EventChannelState> state_;
};

} // namespace plume_term::terminal

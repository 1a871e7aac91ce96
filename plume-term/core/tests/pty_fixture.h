// Programs started on a pseudo-terminal the way a terminal starts them, with the events their
// loop reported and the text of their screen.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kelmo_test/fixture.h"
#include "plume_term/pty.h"
#include "plume_term/terminal/listener.h"
#include "plume_term/terminal/options.h"
#include "plume_term/vt/buffer.h"

namespace pty_test {

using namespace plume_term;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;
using namespace std::chrono_literals;

// Events of both listeners (the emulation state's and the loop's), in arrival order, taken
// from the terminal's event channel.
class Recorder {
public:
  Recorder() {
    receiver_.set_waker([signal = signal_] {
      std::lock_guard guard(signal->mutex);
      signal->changed.notify_all();
    });
  }
  std::unique_ptr<terminal::Listener> listener() { return receiver_.listener(); }
  template <typename E> bool wait_for(std::chrono::milliseconds timeout = 30s) {
    std::unique_lock guard(signal_->mutex);
    return signal_->changed.wait_for(guard, timeout, [&] {
      take();
      for (const auto& e : events_)
        if (std::holds_alternative<E>(e))
          return true;
      return false;
    });
  }
  std::vector<vt::Event> events() {
    std::lock_guard guard(signal_->mutex);
    take();
    return events_;
  }

private:
  void take() {
    for (auto& e : receiver_.take_all())
      events_.push_back(std::move(e));
  }
  // The waker may still run while the recorder goes away.
  struct Signal {
    std::mutex mutex;
    std::condition_variable changed;
  };
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::vector<vt::Event> events_;
  terminal::EventReceiver receiver_;
};

struct Running {
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  std::shared_ptr<pty::SharedTerm> shared;
  std::optional<pty::Sender> sender;
  uint32_t pid = 0;

  bool wait_exit() { return events->wait_for<vt::event::Exit>(); }
  // Every line of history and screen, without the empty rows below the output.
  std::string text() {
    std::lock_guard guard(shared->lock);
    std::string s = vt::buffer_text(shared->term);
    while (!s.empty() && s.back() == '\n')
      s.pop_back();
    return s;
  }
  // Waits until the text holds `part`.
  bool wait_text(const std::string& part) {
    for (int i = 0; i < 3000; ++i) {
      if (text().find(part) != std::string::npos)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The wait status the loop reported; none when it reported no child exit.
  std::optional<int> status() {
    for (const auto& e : events->events())
      if (auto* c = std::get_if<vt::event::ChildExit>(&e))
        return c->status;
    return std::nullopt;
  }
};

// What Terminal::spawn does with the core: environment and options, pseudo-terminal and child,
// shared state, loop on its thread.
inline keel::Result<Running> start(const terminal::TerminalOptions& options,
                                         pty::ParsedHook parsed = {},
                                         terminal::TermSize size = {}) {
  Running r;
  const vt::WindowSize ws = terminal::window_size(size);
  auto pty = pty::Pty::spawn(terminal::pty_options(options), ws);
  if (!pty)
    return std::move(pty).error();
  r.pid = pty->child_pid();
  r.shared = std::make_shared<pty::SharedTerm>(
      vt::Config{.scrollback = options.scrollback ? options.scrollback : 10000},
      vt::Dimensions{ws.columns, ws.rows}, r.events->listener());
  auto loop =
      pty::EventLoop::create(r.shared, r.events->listener(), std::move(*pty), std::move(parsed));
  if (!loop)
    return std::move(loop).error();
  r.sender = loop->sender();
  if (auto started = pty::EventLoop::spawn(std::move(*loop)); !started)
    return std::move(started).error();
  if (options.initial_input && !options.initial_input->empty())
    r.sender->input(*options.initial_input);
  return r;
}

inline terminal::TerminalOptions sh(std::string script) {
  return {.program = "sh", .args = {"-c", std::move(script)}};
}

// Children of this process, from every thread's list.
inline std::set<uint32_t> our_children() {
  std::set<uint32_t> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (uint32_t pid; in >> pid;)
      out.insert(pid);
  }
  return out;
}

// Descriptors of this process with what they refer to.
inline std::set<std::pair<std::string, std::string>> open_descriptors() {
  std::set<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    out.emplace(e.path().filename().string(), std::filesystem::read_symlink(e.path(), ec).string());
  return out;
}

} // namespace pty_test

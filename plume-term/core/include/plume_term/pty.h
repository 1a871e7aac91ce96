// A program on a pseudo-terminal and the event loop that reads it: output parsed into the
// shared emulation state on a thread of its own, input and resizes taken as messages that
// never block their sender, the child's end reported after its last output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keel/result.h"
#include "plume_term/vt/event.h"
#include "plume_term/vt/fair_mutex.h"
#include "plume_term/vt/term.h"

namespace plume_term::pty {

using keel::Result;

struct Options {
  std::optional<std::string> program{}; // a path or a name found in PATH; absent: the default
                                        // shell, and `args` is ignored
  std::vector<std::string> args{};
  std::optional<std::filesystem::path> working_directory{};
  std::map<std::string, std::string> env{}; // set over this process's environment
};

// $SHELL, else the shell of the user's passwd entry, else /bin/sh.
std::string default_shell();

// The emulation state a terminal shares with its reader thread. Every access holds `lock`;
// the reader takes it once per chunk of output, so a waiting thread is never passed over.
struct SharedTerm {
  SharedTerm(vt::Config config, vt::Dimensions size, std::unique_ptr<vt::EventListener> listener)
      : term(std::move(config), size, std::move(listener)) {}
  vt::FairMutex lock;
  vt::Term term;
};

// The pseudo-terminal's master side and the child started on it.
class Pty {
public:
  // Opens a pseudo-terminal of `size` and starts the program on it as the leader of a new
  // session with the terminal as its controlling terminal and standard streams. Fails with
  // the operating system's error (no free pseudo-terminal, a program that cannot be found or
  // run, a missing working directory) and then leaves no child or descriptor behind.
  static Result<Pty> spawn(const Options& options, vt::WindowSize size);

  Pty(Pty&&) noexcept;
  Pty& operator=(Pty&&) noexcept;
  // A child not handed to an event loop is killed and collected.
  ~Pty();

  uint32_t child_pid() const;

private:
  friend class EventLoop;
  struct State;
  explicit Pty(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct Channel;

// The sending side of an event loop's messages, for any thread; sends never wait. They fail
// (false) once the loop has ended.
class Sender {
public:
  bool input(std::string bytes) const;
  bool resize(vt::WindowSize size) const;
  bool shutdown() const;
  // A pidfd of the loop's child, open while this sender lives; -1 without pidfds.
  int child_pidfd() const;

private:
  friend class EventLoop;
  explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<Channel> channel_;
};

// Called by the reader with the lock held, after each chunk of output it parsed (tests count
// the reader's turns at the lock with it).
using ParsedHook = std::function<void()>;

// The loop of one pseudo-terminal. It reads up to 64 KiB at a time and parses each chunk under
// the lock on its own; writes queued input when the terminal takes it; sets the window size on
// resize; collects only its own child. When the child has ended it parses the output still
// waiting, then reports ChildExit with the wait status; it reports Exit once the
// pseudo-terminal has reached its end and the child was collected, or on shutdown, which also
// closes the master side.
class EventLoop {
public:
  static Result<EventLoop> create(std::shared_ptr<SharedTerm> term,
                                  std::unique_ptr<vt::EventListener> listener, Pty pty,
                                  ParsedHook parsed = {});
  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) noexcept;
  ~EventLoop();

  Sender sender() const;
  // Runs the loop on a detached thread named "PTY reader". On failure the loop is dropped
  // with its child.
  static Result<void> spawn(EventLoop loop);

private:
  struct State;
  explicit EventLoop(std::unique_ptr<State> state);
  static void run(State& state);
  std::unique_ptr<State> state_;
};

} // namespace plume_term::pty

// Ending a terminal's program together with every process below it and every other process
// of its session, without ever signalling an unrelated process that reuses one of their ids.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "plume_term/pty.h"

namespace plume_term::process_tree {

// One process as /proc/<pid>/stat shows it (the data `ps -o pid,ppid,sess,stat` prints).
struct Process {
  uint32_t pid = 0;
  uint32_t ppid = 0;
  uint32_t session = 0;
  char state = '?';        // 'Z' for a zombie
  uint64_t start_time = 0; // clock ticks after boot; tells a reused id from the old process
  friend bool operator==(const Process&, const Process&) = default;
};

// Every process of the process table at `proc`, sorted by id, as `ps` lists them. Processes
// that end while the table is read, and unreadable entries, are left out.
std::vector<Process> read_table(const std::filesystem::path& proc = "/proc");

// Whom ending the tree of `root` concerns: its descendants in the order a depth-first walk
// finds them (children in table order, the last one found walked first), then the other
// members of the session `root` leads, each once, and `root` last.
std::vector<uint32_t> kill_list(std::span<const Process> table, uint32_t root);

// A process held by a pidfd, so that signals and waits concern that very process even after
// its id has been given to another. Without pidfds (an old kernel) it holds the id and start
// time and checks /proc before each signal.
class Pinned {
public:
  // Pins the process `seen` in the table at `proc` when its id still names that process.
  static std::optional<Pinned> pin(const Process& seen,
                                   const std::filesystem::path& proc = "/proc");
  // Takes over a pidfd of process `pid`.
  Pinned(uint32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  Pinned(Pinned&& other) noexcept;
  Pinned& operator=(Pinned&& other) noexcept;
  ~Pinned();

  uint32_t pid() const { return pid_; }
  // Sends `signal` unless the process has been collected already; failures are ignored.
  void signal(int signal) const;
  // Ended: a zombie or collected.
  bool gone() const;
  // Not yet collected by its parent (alive or a zombie).
  bool exists() const;

private:
  Pinned(uint32_t pid, int pidfd, uint64_t start_time, std::filesystem::path proc);
  uint32_t pid_ = 0;
  int pidfd_ = -1;
  uint64_t start_time_ = 0;
  std::filesystem::path proc_{};
};

// Polls every 100 ms, at most `polls` times: true once every process is gone, false when some
// still live after the last poll.
bool wait_gone(std::span<const Pinned> processes, int polls);

// Ends the tree of `root`, the terminal's child, which must be a child of this process (the
// sender's loop's child, or one this process started): SIGTERM to the kill list in order,
// up to 3 s for them to end, SIGKILL to those left and up to 1 s more; then shuts the loop
// down. True when every process was seen gone. A root id that now names another process
// (the child was collected and the id reused) gets no signal at all.
bool terminate_tree(uint32_t root, std::optional<pty::Sender> sender);

} // namespace plume_term::process_tree

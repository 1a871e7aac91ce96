#include "plume_term/process_tree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "keel/unique_fd.h"
#include "pidfd.h"

namespace plume_term::process_tree {
namespace {

template <typename T> std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

// One line of /proc/<pid>/stat: "pid (comm) state ppid pgrp session ... starttime ...". The
// command name may hold spaces and parentheses, so the fields are counted from its last ")".
std::optional<Process> parse_stat(std::string_view line) {
  const size_t open = line.find(" (");
  const size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  Process p;
  const auto pid = number<uint32_t>(line.substr(0, open));
  if (!pid)
    return std::nullopt;
  p.pid = *pid;
  std::vector<std::string_view> fields;
  for (size_t at = close + 1; at < line.size();) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\n'))
      ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\n')
      ++end;
    if (end > at)
      fields.push_back(line.substr(at, end - at));
    at = end;
  }
  // state 0, ppid 1, pgrp 2, session 3, ..., starttime 19
  if (fields.size() < 20 || fields[0].size() != 1)
    return std::nullopt;
  const auto ppid = number<uint32_t>(fields[1]);
  const auto session = number<uint32_t>(fields[3]);
  const auto start = number<uint64_t>(fields[19]);
  if (!ppid || !session || !start)
    return std::nullopt;
  p.state = fields[0][0];
  p.ppid = *ppid;
  p.session = *session;
  p.start_time = *start;
  return p;
}

// A process that ends after its stat file was opened makes the read fail (ESRCH); that is
// an ended process, not an error, so plain reads are used rather than a stream that throws.
std::optional<Process> read_process(const std::filesystem::path& proc, uint32_t pid) {
  const keel::UniqueFd fd(
      ::open((proc / std::to_string(pid) / "stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd)
    return std::nullopt;
  std::string line;
  char block[1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    line.append(block, size_t(n));
  }
  return parse_stat(line);
}

// Without a pidfd: the id still names the process seen (same start time) and it has not ended.
bool still_there(const std::filesystem::path& proc, uint32_t pid, uint64_t start_time) {
  const auto now = read_process(proc, pid);
  return now && now->start_time == start_time && now->state != 'Z';
}

} // namespace

std::vector<Process> read_table(const std::filesystem::path& proc) {
  std::vector<Process> table;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc, ec)) {
    const auto pid = number<uint32_t>(entry.path().filename().string());
    if (!pid)
      continue;
    if (auto p = read_process(proc, *pid); p && p->pid == *pid)
      table.push_back(*p);
  }
  std::sort(table.begin(), table.end(),
            [](const Process& a, const Process& b) { return a.pid < b.pid; });
  return table;
}

std::vector<uint32_t> kill_list(std::span<const Process> table, uint32_t root) {
  std::vector<uint32_t> list;
  auto listed = [&](uint32_t pid) {
    return std::find(list.begin(), list.end(), pid) != list.end();
  };
  std::vector<uint32_t> stack{root};
  while (!stack.empty()) {
    const uint32_t parent = stack.back();
    stack.pop_back();
    for (const auto& p : table)
      if (p.pid != root && p.ppid == parent && !listed(p.pid)) {
        list.push_back(p.pid);
        stack.push_back(p.pid);
      }
  }
  // Processes that left the tree (double-forked, reparented) but not the session.
  for (const auto& p : table)
    if (p.pid != root && p.session == root && !listed(p.pid))
      list.push_back(p.pid);
  list.push_back(root);
  return list;
}

// ---- Pinned

Pinned::Pinned(uint32_t pid, int pidfd, uint64_t start_time, std::filesystem::path proc)
    : pid_(pid), pidfd_(pidfd), start_time_(start_time), proc_(std::move(proc)) {}

Pinned::Pinned(Pinned&& other) noexcept
    : pid_(other.pid_), pidfd_(std::exchange(other.pidfd_, -1)), start_time_(other.start_time_),
      proc_(std::move(other.proc_)) {}

Pinned& Pinned::operator=(Pinned&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0)
      ::close(pidfd_);
    pid_ = other.pid_;
    pidfd_ = std::exchange(other.pidfd_, -1);
    start_time_ = other.start_time_;
    proc_ = std::move(other.proc_);
  }
  return *this;
}

Pinned::~Pinned() {
  if (pidfd_ >= 0)
    ::close(pidfd_);
}

std::optional<Pinned> Pinned::pin(const Process& seen, const std::filesystem::path& proc) {
  const int fd = detail::pidfd_open(pid_t(seen.pid));
  if (fd < 0 && errno != ENOSYS)
    return std::nullopt; // gone already
  // The id may have been given to a new process between reading the table and pinning.
  const auto now = read_process(proc, seen.pid);
  if (!now || now->start_time != seen.start_time) {
    if (fd >= 0)
      ::close(fd);
    return std::nullopt;
  }
  return Pinned(seen.pid, fd, seen.start_time, proc);
}

void Pinned::signal(int sig) const {
  if (pidfd_ >= 0)
    detail::pidfd_send_signal(pidfd_, sig);
  else if (!proc_.empty() && still_there(proc_, pid_, start_time_))
    ::kill(pid_t(pid_), sig);
}

bool Pinned::gone() const {
  if (pidfd_ < 0)
    return proc_.empty() || !still_there(proc_, pid_, start_time_);
  pollfd fd{pidfd_, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
}

bool Pinned::exists() const {
  if (pidfd_ >= 0)
    return detail::pidfd_send_signal(pidfd_, 0) == 0;
  const auto now = proc_.empty() ? std::nullopt : read_process(proc_, pid_);
  return now && now->start_time == start_time_;
}

bool wait_gone(std::span<const Pinned> processes, int polls) {
  for (int poll = 1;; ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::all_of(processes.begin(), processes.end(), [](const Pinned& p) { return p.gone(); }))
      return true;
    if (poll >= polls)
      return false;
  }
}

// ---- terminate_tree

namespace {

// The root, pinned: through the loop's own pidfd of its child when there is one, else from
// the table when its parent is this process. None when the id names a process that is not our
// child (it was collected and the id given to another).
std::optional<Pinned> pin_root(uint32_t root, const std::optional<pty::Sender>& sender,
                               const std::vector<Process>& table) {
  if (sender && sender->child_pidfd() >= 0) {
    const int fd = ::fcntl(sender->child_pidfd(), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
      return Pinned(root, fd);
  }
  const auto entry =
      std::find_if(table.begin(), table.end(), [&](const Process& p) { return p.pid == root; });
  if (entry == table.end() || entry->ppid != uint32_t(::getpid()))
    return std::nullopt;
  return Pinned::pin(*entry);
}

} // namespace

bool terminate_tree(uint32_t root, std::optional<pty::Sender> sender) {
  const std::vector<Process> table = read_table();
  const bool root_listed =
      std::any_of(table.begin(), table.end(), [&](const Process& p) { return p.pid == root; });
  std::optional<Pinned> pinned_root = pin_root(root, sender, table);
  // Whom the id stands for: our child while it exists. Once collected, its id is still held by
  // its session while a member lives, and only a process listed under that id can be another
  // one's.
  const bool ours = pinned_root ? pinned_root->exists() || !root_listed : !root_listed;
  std::vector<Pinned> pinned;
  if (ours) {
    for (uint32_t pid : kill_list(table, root)) {
      if (pid == root) {
        if (pinned_root && pinned_root->exists())
          pinned.push_back(std::move(*pinned_root));
        continue;
      }
      const auto entry =
          std::find_if(table.begin(), table.end(), [&](const Process& p) { return p.pid == pid; });
      if (auto p = Pinned::pin(*entry))
        pinned.push_back(std::move(*p));
    }
  }

  bool all_gone = true;
  if (!pinned.empty()) {
    for (const auto& p : pinned)
      p.signal(SIGTERM);
    all_gone = wait_gone(pinned, 30);
    if (!all_gone) {
      for (const auto& p : pinned)
        p.signal(SIGKILL);
      all_gone = wait_gone(pinned, 10);
    }
  }
  if (sender)
    sender->shutdown();
  return all_gone;
}

} // namespace plume_term::process_tree

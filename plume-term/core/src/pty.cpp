#include "plume_term/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "keel/process.h"
#include "keel/unique_fd.h"
#include "pidfd.h"
#include "plume_term/vt/processor.h"

extern char** environ;

namespace plume_term::pty {
namespace {

using keel::Error;
using keel::UniqueFd;

constexpr size_t kReadSize = 64 * 1024;
// Reads after the child's end at most: what was waiting then, not what its descendants keep
// writing.
constexpr int kDrainReads = 16;
// Reads in a row while output keeps coming, before the loop polls again: a program flooding the
// terminal is read without a poll before every read, and input, resizes and the child's end
// still wait no longer than these reads take.
constexpr int kBurstReads = 16;

Error os_error(int err) {
  return Error(std::strerror(err));
}

uint16_t pixels(uint32_t cells, uint16_t cell_size) {
  return uint16_t(std::min<uint32_t>(cells * cell_size, 0xFFFF));
}

winsize to_winsize(vt::WindowSize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.columns;
  ws.ws_xpixel = pixels(size.columns, size.cell_width);
  ws.ws_ypixel = pixels(size.rows, size.cell_height);
  return ws;
}

// Everything the child needs, built before fork: the GUI has other threads, so after fork the
// child makes system calls only.
struct Prepared {
  std::string exe;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::optional<std::string> cwd;
};

Result<std::unique_ptr<Prepared>> prepare(const Options& options) {
  auto p = std::make_unique<Prepared>();
  const std::string program = options.program ? *options.program : default_shell();
  p->args.push_back(program);
  if (options.program)
    p->args.insert(p->args.end(), options.args.begin(), options.args.end());

  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || options.env.count(std::string(entry.substr(0, eq))))
      continue;
    p->env.emplace_back(entry);
  }
  for (const auto& [name, value] : options.env)
    p->env.push_back(name + "=" + value);

  const auto path = options.env.find("PATH");
  const char* own_path = ::getenv("PATH");
  const auto exe = keel::process::find_program(
      program, path != options.env.end() ? path->second
               : own_path                ? std::string(own_path)
                                         : std::string("/usr/local/bin:/usr/bin:/bin"));
  if (!exe)
    return os_error(ENOENT);
  p->exe = *exe;
  for (auto& a : p->args)
    p->argv.push_back(a.data());
  p->argv.push_back(nullptr);
  for (auto& e : p->env)
    p->envp.push_back(e.data());
  p->envp.push_back(nullptr);
  if (options.working_directory)
    p->cwd = options.working_directory->string();
  return p;
}

[[noreturn]] void fail_child(int report) {
  const int e = errno;
  [[maybe_unused]] auto w = ::write(report, &e, sizeof e);
  ::_exit(127);
}

// In the forked child: a new session with the terminal as controlling terminal and standard
// streams, no other descriptor of ours, default signal handling (an inherited SIG_IGN for
// SIGPIPE would break `yes | head`), then exec. A failure writes errno to the report pipe,
// which closes by itself on a successful exec. Async-signal-safe calls only.
[[noreturn]] void exec_child(const Prepared& p, int terminal, int report) {
  if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) < 0)
    fail_child(report);
  // The report pipe goes above the standard streams first, so dup2 cannot clobber it.
  const int rep = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (rep < 0)
    fail_child(report);
  if (::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0 || ::dup2(terminal, 2) < 0 ||
      ::dup2(rep, 3) < 0 || ::fcntl(3, F_SETFD, FD_CLOEXEC) < 0)
    fail_child(rep);
  if (::syscall(SYS_close_range, 4U, ~0U, 0U) != 0) {
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 4; fd < (max > 0 ? max : 4096); ++fd)
      ::close(fd);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (p.cwd && ::chdir(p.cwd->c_str()) != 0)
    fail_child(3);
  ::execve(p.exe.c_str(), p.argv.data(), p.envp.data());
  fail_child(3);
}

// Blocks until `pid` has ended; its wait status.
int collect(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

} // namespace

std::string default_shell() {
  if (const char* shell = ::getenv("SHELL"); shell && *shell)
    return shell;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_shell && *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

// ---- Pty

struct Pty::State {
  UniqueFd master;
  pid_t pid = -1;
  UniqueFd pidfd;
  bool collected = false;

  ~State() {
    if (pid <= 0 || collected)
      return;
    if (!pidfd || detail::pidfd_send_signal(pidfd.get(), SIGKILL) != 0)
      ::kill(pid, SIGKILL);
    collect(pid);
  }
};

Pty::Pty(std::unique_ptr<State> state) : state_(std::move(state)) {}
Pty::Pty(Pty&&) noexcept = default;
Pty& Pty::operator=(Pty&&) noexcept = default;
Pty::~Pty() = default;

uint32_t Pty::child_pid() const {
  return uint32_t(state_->pid);
}

Result<Pty> Pty::spawn(const Options& options, vt::WindowSize size) {
  auto prepared = prepare(options);
  if (!prepared)
    return std::move(prepared).error();

  int master_fd = -1, terminal_fd = -1;
  winsize ws = to_winsize(size);
  if (::openpty(&master_fd, &terminal_fd, nullptr, nullptr, &ws) != 0)
    return os_error(errno);
  auto state = std::make_unique<State>();
  state->master.reset(master_fd);
  UniqueFd terminal(terminal_fd);
  if (::fcntl(master_fd, F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(terminal_fd, F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK) != 0)
    return os_error(errno);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return os_error(errno);
  UniqueFd report_r(report[0]), report_w(report[1]);

  const pid_t pid = ::fork();
  if (pid < 0)
    return os_error(errno);
  if (pid == 0)
    exec_child(**prepared, terminal.get(), report_w.get());
  terminal.reset();
  report_w.reset();
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report_r.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == ssize_t(sizeof child_errno)) {
    collect(pid);
    return os_error(child_errno);
  }
  state->pid = pid;
  state->pidfd.reset(detail::pidfd_open(pid)); // -1 on kernels without pidfds
  return Pty(std::move(state));
}

// ---- Channel and Sender

namespace {
struct Shutdown {};
using Message = std::variant<std::string, vt::WindowSize, Shutdown>;
} // namespace

struct Channel {
  std::mutex mutex;
  std::deque<Message> queue;
  // Set while the queue holds messages: read by the loop between reads without the mutex.
  std::atomic<bool> has_messages{false};
  bool closed = false;
  UniqueFd wake; // eventfd the loop polls
  UniqueFd child_pidfd;

  bool send(Message message) {
    {
      std::lock_guard guard(mutex);
      if (closed)
        return false;
      queue.push_back(std::move(message));
      has_messages.store(true, std::memory_order_relaxed);
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake.get(), &one, sizeof one);
    return true;
  }
  void close() {
    std::lock_guard guard(mutex);
    closed = true;
    queue.clear();
  }
};

bool Sender::input(std::string bytes) const {
  return channel_->send(std::move(bytes));
}
bool Sender::resize(vt::WindowSize size) const {
  return channel_->send(size);
}
bool Sender::shutdown() const {
  return channel_->send(Shutdown{});
}
int Sender::child_pidfd() const {
  return channel_->child_pidfd.get();
}

// ---- EventLoop

struct EventLoop::State {
  std::shared_ptr<SharedTerm> shared;
  std::unique_ptr<vt::EventListener> listener;
  std::unique_ptr<Pty::State> pty;
  std::shared_ptr<Channel> channel;
  ParsedHook parsed;
  vt::Processor processor;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadSize);
  std::deque<std::string> pending; // input not yet taken by the terminal
  size_t pending_offset = 0;       // of pending.front()

  ~State() {
    if (channel)
      channel->close();
  }

  enum class Read { Data, Nothing, End };
  Read read_once();
  // Reads while output is waiting, kBurstReads times at most; Data unless the end was met.
  Read read_burst();
  void write_pending();
  // Takes the queued messages; true on shutdown.
  bool take_messages();
  // Collects the child when it has ended and reports it after the output still waiting;
  // false when the pseudo-terminal reached its end meanwhile.
  bool try_collect(bool& pty_open);
  void parse(std::span<const uint8_t> bytes);
};

void EventLoop::State::parse(std::span<const uint8_t> bytes) {
  std::lock_guard guard(shared->lock);
  processor.advance(shared->term, bytes);
  if (parsed)
    parsed();
}

EventLoop::State::Read EventLoop::State::read_once() {
  for (;;) {
    const ssize_t n = ::read(pty->master.get(), buffer.data(), buffer.size());
    if (n > 0) {
      parse(std::span(buffer.data(), size_t(n)));
      return Read::Data;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return Read::Nothing;
    return Read::End; // EIO once every holder of the terminal side has closed it
  }
}

EventLoop::State::Read EventLoop::State::read_burst() {
  Read got = read_once();
  // Input waiting ends the burst: a key's echo must not wait for a megabyte of output to be
  // parsed before the key is even written.
  for (int i = 1; got == Read::Data && i < kBurstReads &&
                  !channel->has_messages.load(std::memory_order_relaxed);
       ++i)
    got = read_once();
  return got == Read::End ? Read::End : Read::Data;
}

void EventLoop::State::write_pending() {
  while (!pending.empty()) {
    const std::string& front = pending.front();
    const ssize_t n =
        ::write(pty->master.get(), front.data() + pending_offset, front.size() - pending_offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      return;
    if (n < 0) { // the terminal is gone: nobody will read it
      pending.clear();
      pending_offset = 0;
      return;
    }
    pending_offset += size_t(n);
    if (pending_offset == front.size()) {
      pending.pop_front();
      pending_offset = 0;
    }
  }
}

bool EventLoop::State::take_messages() {
  uint64_t count;
  [[maybe_unused]] auto r = ::read(channel->wake.get(), &count, sizeof count);
  std::deque<Message> messages;
  {
    std::lock_guard guard(channel->mutex);
    messages.swap(channel->queue);
    channel->has_messages.store(false, std::memory_order_relaxed);
  }
  for (auto& message : messages) {
    if (std::holds_alternative<Shutdown>(message))
      return true;
    if (auto* bytes = std::get_if<std::string>(&message)) {
      if (!bytes->empty())
        pending.push_back(std::move(*bytes));
    } else {
      const winsize ws = to_winsize(std::get<vt::WindowSize>(message));
      ::ioctl(pty->master.get(), TIOCSWINSZ, &ws);
    }
  }
  write_pending();
  return false;
}

bool EventLoop::State::try_collect(bool& pty_open) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pty->pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0)
    return false;
  pty->collected = true;
  for (int i = 0; pty_open && i < kDrainReads; ++i) {
    const Read got = read_once();
    if (got == Read::End)
      pty_open = false;
    if (got != Read::Data)
      break;
  }
  if (r == pty->pid) // else another waiter took the status (ECHILD): there is none to report
    listener->send_event(vt::event::ChildExit{status});
  return true;
}

Result<EventLoop> EventLoop::create(std::shared_ptr<SharedTerm> term,
                                    std::unique_ptr<vt::EventListener> listener, Pty pty,
                                    ParsedHook parsed) {
  auto state = std::make_unique<State>();
  state->shared = std::move(term);
  state->listener = std::move(listener);
  state->pty = std::move(pty.state_);
  state->parsed = std::move(parsed);
  auto channel = std::make_shared<Channel>();
  channel->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!channel->wake)
    return os_error(errno);
  channel->child_pidfd = std::move(state->pty->pidfd);
  state->channel = std::move(channel);
  return EventLoop(std::move(state));
}

EventLoop::EventLoop(std::unique_ptr<State> state) : state_(std::move(state)) {}
EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

Sender EventLoop::sender() const {
  return Sender(state_->channel);
}

Result<void> EventLoop::spawn(EventLoop loop) {
  try {
    std::thread reader([state = std::move(loop.state_)] { run(*state); });
    ::pthread_setname_np(reader.native_handle(), "PTY reader");
    reader.detach();
  } catch (const std::system_error& e) {
    return os_error(e.code().value());
  }
  return keel::ok();
}

void EventLoop::run(State& s) {
  using Clock = vt::Processor::Clock;
  const int pidfd = s.channel->child_pidfd.get();
  bool pty_open = true;
  for (;;) {
    int timeout = -1;
    if (const auto deadline = s.processor.sync_deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = int(std::max<int64_t>(left.count(), 0));
    }
    if (!s.pty->collected && pidfd < 0) // no pidfd: look for the child's end now and then
      timeout = timeout < 0 ? 100 : std::min(timeout, 100);
    pollfd fds[3] = {
        {pty_open ? s.pty->master.get() : -1, short(POLLIN | (s.pending.empty() ? 0 : POLLOUT)), 0},
        {s.channel->wake.get(), POLLIN, 0},
        {s.pty->collected ? -1 : pidfd, POLLIN, 0},
    };
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
      break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
      pty_open = s.read_burst() != State::Read::End;
    if (pty_open && (fds[0].revents & POLLOUT))
      s.write_pending();
    const bool stop = (fds[1].revents & POLLIN) && s.take_messages();
    if (!s.pty->collected && (pidfd < 0 || (fds[2].revents & POLLIN)))
      s.try_collect(pty_open);
    if (const auto deadline = s.processor.sync_deadline(); deadline && *deadline <= Clock::now())
      s.parse({});
    if (stop || (!pty_open && s.pty->collected))
      break;
  }
  s.channel->close();
  if (!s.pty->collected) {
    bool ignored = false;
    s.try_collect(ignored);
  }
  s.listener->send_event(vt::event::Exit{});
  // Closing the master side hangs the terminal up, which ends a child still running there;
  // it is collected here so that it does not stay a zombie.
  s.pty->master.reset();
  if (!s.pty->collected) {
    collect(s.pty->pid);
    s.pty->collected = true;
  }
}

} // namespace plume_term::pty

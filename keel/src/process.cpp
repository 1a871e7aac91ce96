#include "keel/process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

extern char** environ;

namespace keel::process {
namespace {

// A child that exits without reading its stdin turns our write into EPIPE, and by default also
// into a SIGPIPE that kills the caller. The executable ignores SIGPIPE, but a library caller may
// not, so the signal is blocked for this thread around the write and a SIGPIPE the write raised
// is consumed before it is unblocked; one that was already pending stays pending.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  const ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved;
  return n;
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd = std::exchange(o.fd, -1);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
};

Error os_error(int err) {
  return Error(std::strerror(err));
}

Result<std::pair<Fd, Fd>> make_pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0)
    return os_error(errno);
  return std::pair<Fd, Fd>{Fd(p[0]), Fd(p[1])};
}

// The child's environment as "NAME=value" strings.
std::vector<std::string> child_environment(const Command& cmd) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0)
      continue;
    std::string name(entry.substr(0, eq));
    if (vars.emplace(name, std::string(entry.substr(eq + 1))).second)
      order.push_back(name);
  }
  for (const auto& name : cmd.env_remove)
    vars.erase(name);
  for (const auto& [name, value] : cmd.env_set) {
    if (vars.find(name) == vars.end())
      order.push_back(name);
    vars[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& name : order) {
    auto it = vars.find(name);
    if (it != vars.end())
      out.push_back(name + "=" + it->second);
  }
  return out;
}

std::string child_path_var(const Command& cmd) {
  for (const auto& [name, value] : cmd.env_set)
    if (name == "PATH")
      return value;
  if (std::find(cmd.env_remove.begin(), cmd.env_remove.end(), "PATH") != cmd.env_remove.end())
    return "/usr/local/bin:/usr/bin:/bin";
  const char* p = ::getenv("PATH");
  return p ? p : "/usr/local/bin:/usr/bin:/bin";
}

// Everything the child needs, built before it starts: in a forked child only system calls are
// made.
struct Prepared {
  std::string exe;
  std::vector<std::string> env;
  std::vector<char*> argv, envp;
  const char* cwd = nullptr;
};

Result<std::unique_ptr<Prepared>> prepare(const Command& cmd) {
  auto p = std::make_unique<Prepared>();
  auto resolved = find_program(cmd.program, child_path_var(cmd));
  if (!resolved)
    return os_error(ENOENT);
  p->exe = *resolved;
  p->argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args)
    p->argv.push_back(const_cast<char*>(a.c_str()));
  p->argv.push_back(nullptr);
  if (cmd.env_set.empty() && cmd.env_remove.empty()) {
    // Our own environment as child_environment gives it (each name once, its first entry),
    // pointing at the entries instead of copying them: the copies cost a hook that starts a
    // child more than its ledger write.
    std::vector<std::string_view> names;
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry(*e);
      const size_t eq = entry.find('=');
      if (eq == std::string_view::npos || eq == 0)
        continue;
      const std::string_view name = entry.substr(0, eq);
      if (std::find(names.begin(), names.end(), name) != names.end())
        continue;
      names.push_back(name);
      p->envp.push_back(*e);
    }
  } else {
    p->env = child_environment(cmd);
    for (auto& e : p->env)
      p->envp.push_back(e.data());
  }
  p->envp.push_back(nullptr);
  p->cwd = cmd.cwd ? cmd.cwd->c_str() : nullptr;
  return p;
}

// In the forked child: wires `in`, `out`, `err` to descriptors 0, 1, 2, closes every other
// descriptor but the report pipe (close-on-exec), and execs. A failure writes errno to the
// report pipe. Never returns; async-signal-safe calls only.
[[noreturn]] void exec_child(const Prepared& p, int in, int out, int err, bool new_session,
                             int report) {
  if (new_session)
    ::setsid();
  else
    ::setpgid(0, 0);
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Move the report pipe above the standard streams first, so dup2 cannot clobber it.
  const int rep = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (rep < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
      ::dup2(rep, 3) < 0) {
    const int e = errno;
    [[maybe_unused]] auto w = ::write(rep >= 0 ? rep : report, &e, sizeof e);
    ::_exit(127);
  }
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
#endif
  {
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 4; fd < (max > 0 ? max : 4096); ++fd)
      ::close(fd);
  }
  if (!p.cwd || ::chdir(p.cwd) == 0)
    ::execve(p.exe.c_str(), p.argv.data(), p.envp.data());
  const int e = errno;
  [[maybe_unused]] auto w = ::write(3, &e, sizeof e);
  ::_exit(127);
}

// Waits for the report pipe: end of file means the exec succeeded.
std::optional<int> exec_failure(Fd& report_r) {
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report_r.fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno))
    return child_errno;
  return std::nullopt;
}

void reap(pid_t pid, int* status) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Starts the prepared command with `in`, `out`, `err` as its standard streams (-1: the null
// device) and no other descriptor of ours, leading a process group, or with `new_session` a
// session, of its own, with no signal blocked and SIGPIPE at its default. posix_spawn starts
// it without copying this process's page tables, as a fork would: a process that holds much
// memory (the git library's caches, a window's) pays for that copy and then for a page fault at
// each page it writes until the child has exec'd; every git command costs that. A program that
// cannot be run fails here with the system's reason, as a failed exec does.
Result<pid_t> start(const Prepared& p, int in, int out, int err, bool new_session) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (int e = ::posix_spawnattr_init(&attr); e != 0)
    return os_error(e);
  if (int e = ::posix_spawn_file_actions_init(&actions); e != 0) {
    ::posix_spawnattr_destroy(&attr);
    return os_error(e);
  }
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  int e = ::posix_spawnattr_setflags(
      &attr, static_cast<short>((new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (e == 0 && !new_session)
    e = ::posix_spawnattr_setpgroup(&attr, 0);
  if (e == 0)
    e = ::posix_spawnattr_setsigmask(&attr, &none);
  if (e == 0)
    e = ::posix_spawnattr_setsigdefault(&attr, &pipe_only);
  const int streams[] = {in, out, err};
  for (int fd = 0; fd < 3 && e == 0; ++fd)
    e = streams[fd] >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, streams[fd], fd)
                         : ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                              fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (e == 0)
    e = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (e == 0 && p.cwd)
    e = ::posix_spawn_file_actions_addchdir_np(&actions, p.cwd);
  pid_t pid = -1;
  if (e == 0)
    e = ::posix_spawn(&pid, p.exe.c_str(), &actions, &attr, p.argv.data(), p.envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (e != 0)
    return os_error(e);
  return pid;
}

// Whether this process has a controlling terminal: its session has one.
bool has_controlling_terminal() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

// Starts the command with `in`, `out`, `err` as the child's standard streams. A child that
// must have no terminal gets a session of its own only when ours has a terminal: in a session
// without one, a child that leads no session can never take one. A new session also makes a
// new scheduling group (with the kernel's automatic grouping), which makes a short child
// like a git status wait measurably longer for a processor on a busy machine.
Result<pid_t> spawn(const Command& cmd, int in, int out, int err) {
  auto prepared = prepare(cmd);
  if (!prepared)
    return prepared.error();
  return start(**prepared, in, out, err, cmd.no_terminal && has_controlling_terminal());
}

} // namespace

std::optional<std::string> find_program(const std::string& name, const std::string& path_var) {
  if (name.empty())
    return std::nullopt;
  if (name.find('/') != std::string::npos)
    return name;
  std::string_view rest(path_var);
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += name;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Result<Output> run(const Command& cmd) {
  auto out_pipe = make_pipe();
  if (!out_pipe)
    return out_pipe.error();
  auto err_pipe = make_pipe();
  if (!err_pipe)
    return err_pipe.error();
  Fd in_r, in_w;
  if (cmd.stdin_data) {
    auto p = make_pipe();
    if (!p)
      return p.error();
    in_r = std::move(p->first);
    in_w = std::move(p->second);
  } else {
    in_r = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (in_r.fd < 0)
      return os_error(errno);
  }

  auto pid = spawn(cmd, in_r.fd, out_pipe->second.fd, err_pipe->second.fd);
  in_r.reset();
  out_pipe->second.reset();
  err_pipe->second.reset();
  if (!pid)
    return pid.error();

  Output result;
  Fd& out_r = out_pipe->first;
  Fd& err_r = err_pipe->first;
  size_t written = 0;
  if (in_w.fd >= 0) {
    ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);
    if (cmd.stdin_data->empty())
      in_w.reset();
  }

  using clock = std::chrono::steady_clock;
  const auto deadline = cmd.timeout ? std::optional(clock::now() + *cmd.timeout) : std::nullopt;
  char buf[65536];
  while (out_r.fd >= 0 || err_r.fd >= 0 || in_w.fd >= 0) {
    pollfd fds[3];
    int nfds = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out_r.fd >= 0) {
      idx_out = nfds;
      fds[nfds++] = {out_r.fd, POLLIN, 0};
    }
    if (err_r.fd >= 0) {
      idx_err = nfds;
      fds[nfds++] = {err_r.fd, POLLIN, 0};
    }
    if (in_w.fd >= 0) {
      idx_in = nfds;
      fds[nfds++] = {in_w.fd, POLLOUT, 0};
    }
    int wait_ms = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    const int r = ::poll(fds, nfds, wait_ms);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (r == 0)
      continue; // the deadline is checked at the top
    auto drain = [&](int idx, Fd& fd, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR)))
        return;
      const ssize_t n = ::read(fd.fd, buf, sizeof buf);
      if (n > 0)
        sink.append(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        fd.reset();
    };
    drain(idx_out, out_r, result.out);
    drain(idx_err, err_r, result.err);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const std::string& data = *cmd.stdin_data;
      const ssize_t n =
          write_without_sigpipe(in_w.fd, data.data() + written, data.size() - written);
      if (n > 0)
        written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= data.size())
        in_w.reset();
    }
  }

  if (result.timed_out) {
    ::kill(-*pid, SIGKILL);
    ::kill(*pid, SIGKILL);
  }
  int status = 0;
  reap(*pid, &status);
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

Stream::Stream(Stream&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)), in_(std::exchange(other.in_, -1)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    in_ = std::exchange(other.in_, -1);
  }
  return *this;
}

Stream::~Stream() {
  release();
}

void Stream::release() {
  if (in_ >= 0)
    ::close(std::exchange(in_, -1));
  if (out_ >= 0)
    ::close(std::exchange(out_, -1));
  if (err_ >= 0)
    ::close(std::exchange(err_, -1));
  if (pid_ > 0) {
    kill();
    int status;
    reap(std::exchange(pid_, -1), &status);
  }
}

Result<Stream> Stream::start(const Command& cmd) {
  auto out_pipe = make_pipe();
  if (!out_pipe)
    return out_pipe.error();
  Fd err_file(::memfd_create("stderr", MFD_CLOEXEC));
  Fd in_r(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (err_file.fd < 0 || in_r.fd < 0)
    return os_error(errno);
  auto pid = spawn(cmd, in_r.fd, out_pipe->second.fd, err_file.fd);
  if (!pid)
    return pid.error();
  return Stream(*pid, std::exchange(out_pipe->first.fd, -1), std::exchange(err_file.fd, -1));
}

Result<Stream> Stream::start_duplex(const Command& cmd) {
  auto in_pipe = make_pipe();
  if (!in_pipe)
    return in_pipe.error();
  auto out_pipe = make_pipe();
  if (!out_pipe)
    return out_pipe.error();
  Fd err_file(::memfd_create("stderr", MFD_CLOEXEC));
  if (err_file.fd < 0)
    return os_error(errno);
  auto pid = spawn(cmd, in_pipe->first.fd, out_pipe->second.fd, err_file.fd);
  if (!pid)
    return pid.error();
  // Writes wait in poll, never in write: a child that stops reading cannot hold us past a
  // deadline.
  ::fcntl(in_pipe->second.fd, F_SETFL, ::fcntl(in_pipe->second.fd, F_GETFL) | O_NONBLOCK);
  return Stream(*pid, std::exchange(out_pipe->first.fd, -1), std::exchange(err_file.fd, -1),
                std::exchange(in_pipe->second.fd, -1));
}

namespace {

// Polls one descriptor for `events` until `deadline`: the events that came, 0 at the
// deadline.
short poll_until(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0)
      return 0;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r > 0)
      return p.revents;
    if (r < 0 && errno != EINTR)
      return POLLERR;
  }
}

} // namespace

Result<void> Stream::write(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  if (in_ < 0)
    return os_error(EPIPE);
  while (!bytes.empty()) {
    const short ready = poll_until(in_, POLLOUT, deadline);
    if (ready == 0)
      return os_error(ETIMEDOUT);
    if (ready & (POLLERR | POLLHUP))
      return os_error(EPIPE);
    const ssize_t n = write_without_sigpipe(in_, bytes.data(), bytes.size());
    if (n > 0)
      bytes.remove_prefix(static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      return os_error(errno);
  }
  return {};
}

void Stream::close_input() {
  if (in_ >= 0)
    ::close(std::exchange(in_, -1));
}

bool Stream::wait_readable(std::chrono::steady_clock::time_point deadline) {
  return out_ < 0 || poll_until(out_, POLLIN, deadline) != 0;
}

Result<size_t> Stream::read(char* buf, size_t size) {
  if (out_ < 0)
    return size_t{0};
  for (;;) {
    const ssize_t n = ::read(out_, buf, size);
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      return os_error(errno);
  }
}

Result<bool> Stream::exited() {
  assert(pid_ > 0 && "Stream::exited after finish");
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    if (errno != EINTR)
      return os_error(errno);
  return info.si_pid != 0;
}

void Stream::kill() {
  if (pid_ <= 0)
    return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

Result<Output> Stream::finish() {
  assert(pid_ > 0 && "Stream::finish after finish");
  if (in_ >= 0)
    ::close(std::exchange(in_, -1));
  if (out_ >= 0)
    ::close(std::exchange(out_, -1));
  Output result;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int e = errno;
    kill();
    pid_ = -1;
    return os_error(e);
  }
  pid_ = -1;
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  // The child is gone, so its standard error is complete; read errors leave what was read.
  if (err_ >= 0) {
    char buf[8192];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(err_, buf, sizeof buf, at)) > 0) {
      result.err.append(buf, static_cast<size_t>(n));
      at += n;
    }
    ::close(std::exchange(err_, -1));
  }
  return result;
}

namespace {

// A command made ready to run detached, with the null device opened for reading and for
// writing: its standard streams.
struct Detached {
  std::unique_ptr<Prepared> prepared;
  Fd null_r, null_w;
};

Result<Detached> prepare_detached(const Command& cmd) {
  auto prepared = prepare(cmd);
  if (!prepared)
    return prepared.error();
  Detached d{std::move(*prepared), Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
             Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC))};
  if (d.null_r.fd < 0 || d.null_w.fd < 0)
    return os_error(errno);
  return d;
}

} // namespace

Result<pid_t> spawn_detached(const Command& cmd) {
  auto d = prepare_detached(cmd);
  if (!d)
    return d.error();
  auto report = make_pipe();
  auto pid_pipe = make_pipe();
  if (!report || !pid_pipe)
    return Error(std::strerror(EMFILE));

  // Fork twice: the program is adopted by init and never becomes our zombie.
  const pid_t mid = ::fork();
  if (mid < 0)
    return os_error(errno);
  if (mid == 0) {
    const pid_t grand = ::fork();
    if (grand == 0)
      exec_child(*d->prepared, d->null_r.fd, d->null_w.fd, d->null_w.fd, true, report->second.fd);
    [[maybe_unused]] auto w = ::write(pid_pipe->second.fd, &grand, sizeof grand);
    ::_exit(0);
  }
  report->second.reset();
  pid_pipe->second.reset();
  int status;
  reap(mid, &status);
  pid_t child = -1;
  if (::read(pid_pipe->first.fd, &child, sizeof child) != static_cast<ssize_t>(sizeof child) ||
      child < 0)
    return os_error(EAGAIN);
  if (auto e = exec_failure(report->first))
    return os_error(*e);
  return child;
}

Result<void> spawn_and_leave(const Command& cmd) {
  auto prepared = prepare(cmd);
  if (!prepared)
    return prepared.error();
  // Started without a copy of this process: a hook's whole cost is mostly page faults, and a
  // fork about doubled those of the hook that starts a child.
  auto pid = start(**prepared, -1, -1, -1, true);
  if (!pid)
    return pid.error();
  return ok();
}

} // namespace keel::process

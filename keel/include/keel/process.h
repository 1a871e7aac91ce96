// Child processes: argument vectors only, never a shell string built from data.
//
// Every child gets an empty standard input unless the caller feeds it, has its standard
// output and standard error captured, holds no descriptor of ours beyond those three, and
// leads a process group of its own, so that a time limit ends it together with its children.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "keel/result.h"

namespace keel::process {

struct Command {
  std::string program{}; // a path, or a name looked up in PATH (the child's PATH when set here)
  std::vector<std::string> args{};
  std::optional<std::string> cwd{};
  std::vector<std::pair<std::string, std::string>> env_set{}; // set or replaced for the child
  std::vector<std::string> env_remove{};                      // removed for the child
  std::optional<std::string> stdin_data{};                    // absent: the null device
  std::optional<std::chrono::milliseconds> timeout{};         // absent: wait for ever
  // Start the child without a controlling terminal (in a new session when this process has
  // one): a program that would prompt on /dev/tty (a credential or passphrase prompt) fails
  // instead of waiting.
  bool no_terminal = false;
};

struct Output {
  std::string out;    // standard output, raw bytes
  std::string err;    // standard error, raw bytes
  int exit_code = -1; // the exit status when the child exited normally, else -1
  int signal = 0;     // the signal that ended the child, else 0
  bool timed_out = false;

  bool success() const { return exit_code == 0 && signal == 0 && !timed_out; }
};

// Runs the command to its end (or to its time limit, when the whole process group is
// killed) and gives what it printed. Fails only when the program could not be started;
// the error message is the operating system's description ("No such file or directory").
Result<Output> run(const Command& cmd);

// A running child whose standard output is read while it runs (a search that stops
// after enough lines). Standard error goes to an anonymous file rather than a pipe, so git
// can never block on warnings nobody reads yet; `finish` gives it. A child that is dropped
// without `finish` is killed and reaped.
class Stream {
public:
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // Starts the command with its standard output on a pipe; `stdin_data` and `timeout` are
  // not used. Fails when the program could not be started.
  static Result<Stream> start(const Command& cmd);
  // The same with standard input on a pipe too, for a child that is spoken to (`write`) while
  // it answers; input ends with `finish` or when the stream is dropped.
  static Result<Stream> start_duplex(const Command& cmd);

  // Writes all of `bytes` to the standard input of a duplex child. Fails at `deadline`, when
  // the child has closed its input, or on a write error.
  Result<void> write(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  // Closes the standard input of a duplex child, so that it reads its end.
  void close_input();

  // Waits until standard output has bytes (or its end) to read; false when `deadline` came
  // first.
  bool wait_readable(std::chrono::steady_clock::time_point deadline);

  // Reads at most `size` bytes of standard output into `buf`: 0 at its end. A read error
  // is the system's reason.
  Result<size_t> read(char* buf, size_t size);

  // Whether the child has exited, without waiting for it or reaping it (`finish` does).
  // Fails when the system cannot tell.
  Result<bool> exited();

  // Kills the child's whole process group; `finish` then reports the signal.
  void kill();

  // Closes standard output, waits for the child and gives its exit status and standard
  // error (`out` stays empty). Fails when the child could not be waited for.
  Result<Output> finish();

private:
  Stream(pid_t pid, int out_fd, int err_fd, int in_fd = -1)
      : pid_(pid), out_(out_fd), err_(err_fd), in_(in_fd) {}
  void release();

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int in_ = -1;
};

// Starts the command and does not wait for it: it runs in a session of its own with every
// standard stream on the null device and outlives this process. Gives its process id.
Result<pid_t> spawn_detached(const Command& cmd);

// Starts the command as spawn_detached does, but as this process's own child, without a
// process in between and without copying this process: the child is this process's until
// this process ends, so this is for a process about to end (a hook), whose start it barely
// slows. Fails when the program could not be run.
Result<void> spawn_and_leave(const Command& cmd);

// The full path of a program name as execvp would find it in `path_var`; a name with a
// "/" is returned unchanged. None when no executable of that name exists.
std::optional<std::string> find_program(const std::string& name, const std::string& path_var);

} // namespace keel::process

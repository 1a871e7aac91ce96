// Child processes: argument vectors only, never a shell string built from data.
//
// Every child gets an empty standard input unless the caller feeds it, has its standard
// output and standard error captured, holds no descriptor of ours beyond those three, and
// leads a process group of its own, so that a time limit ends it together with its children.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "kelmo_core/result.h"

namespace kelmo_core::process {

struct Command {
  std::string program{}; // a path, or a name looked up in PATH (the child's PATH when set here)
  std::vector<std::string> args{};
  std::optional<std::string> cwd{};
  std::vector<std::pair<std::string, std::string>> env_set{}; // set or replaced for the child
  std::vector<std::string> env_remove{};                     // removed for the child
  std::optional<std::string> stdin_data{};                   // absent: the null device
  std::optional<std::chrono::milliseconds> timeout{};        // absent: wait for ever
  // Start the child in a new session, so it has no controlling terminal: a program that
  // would prompt on /dev/tty (a credential or passphrase prompt) fails instead of waiting.
  bool no_terminal = false;
};

struct Output {
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
  int exit_code = -1; // the exit status when the child exited normally, else -1
  int signal = 0;     // the signal that ended the child, else 0
  bool timed_out = false;

  bool success() const { return exit_code == 0 && signal == 0 && !timed_out; }
};

// Runs the command to its end (or to its time limit, when the whole process group is
// killed) and gives what it printed. Fails only when the program could not be started;
// the error message is the operating system's description ("No such file or directory").
Result<Output> run(const Command& cmd);

// Starts the command and does not wait for it: it runs in a session of its own with every
// standard stream on the null device and outlives this process. Gives its process id.
Result<pid_t> spawn_detached(const Command& cmd);

// The full path of a program name as execvp would find it in `path_var`; a name with a
// "/" is returned unchanged. None when no executable of that name exists.
std::optional<std::string> find_program(const std::string& name, const std::string& path_var);

} // namespace kelmo_core::process

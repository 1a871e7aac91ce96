// A stand-in for the `claude` program as a forked question runs it: it notes how it was
// started in its own folder, then runs the given shell text, which prints the answer.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelmo_test/fixture.h"

namespace kelmo_test {

// The variables that mark a parent Claude Code session: a fork must see none of them.
inline const std::vector<std::string> kClaudeSessionVars = {
    "CLAUDECODE",
    "CLAUDE_PID",
    "CLAUDE_EFFORT",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_MESSAGING_TOKEN",
    "CLAUDE_CODE_BRIDGE_SESSION_ID",
};

// The arguments of a read-only fork of `session`, before any model.
inline std::vector<std::string> fork_args(const std::string& session) {
  return {"-p",
          "--resume",
          session,
          "--fork-session",
          "--output-format",
          "json",
          "--disallowedTools",
          "Edit Write MultiEdit NotebookEdit Bash"};
}

class ClaudeStandIn {
public:
  // Shell text that reads the question and prints `json`, as `claude -p --output-format json`
  // answers.
  static std::string answering(const std::string& json) {
    return "cat > \"$d/stdin\"\ncat <<'ANSWER'\n" + json + "\nANSWER\n";
  }

  // `then` runs after the arguments (one per NUL-ended entry), the working folder, the
  // environment and the process id were noted; "$d" is the stand-in's folder.
  ClaudeStandIn(const std::filesystem::path& dir, const std::string& then) : dir_(dir) {
    // Each note is written aside and renamed into place, so a test that waits for a file to
    // appear never reads it half written.
    write_file(program(),
               "#!/bin/sh\nd='" + dir_.string() +
                   "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args.part\"\n"
                   "pwd -P > \"$d/cwd.part\"\nenv -0 > \"$d/env.part\"\necho $$ > \"$d/pid.part\"\n"
                   "for f in args cwd env pid; do mv \"$d/$f.part\" \"$d/$f\"; done\n" +
                   then);
    ::chmod(program().c_str(), 0755);
  }

  std::filesystem::path program() const { return dir_ / "claude"; }

  std::vector<std::string> args() const {
    std::vector<std::string> out;
    const std::string all = read_file(dir_ / "args");
    for (size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
      out.push_back(all.substr(at, end - at));
    return out;
  }
  std::filesystem::path cwd() const {
    std::string line = read_file(dir_ / "cwd");
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    return line;
  }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> out;
    const std::string all = read_file(dir_ / "env");
    for (size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1) {
      const std::string entry = all.substr(at, end - at);
      const size_t eq = entry.find('=');
      out[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    return out;
  }
  // What it read on standard input (with `answering`).
  std::string question() const { return read_file(dir_ / "stdin"); }
  // Its process id, which is also its process group's.
  int pid() const { return std::stoi(read_file(dir_ / "pid")); }

private:
  std::filesystem::path dir_;
};

} // namespace kelmo_test

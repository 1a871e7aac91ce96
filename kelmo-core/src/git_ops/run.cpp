/*
 * Runs git as a child process and shapes what it prints. One route merges both output streams into
 * readable text with a success flag; another returns standard output untouched for parsing, or
 * nothing on failure. Small parsers and an argument check serve the code that reads such output or
 * builds such calls.
 */
#include "kelmo_core/git_ops.h"

#include <algorithm>

#include <fmt/format.h>

#include "keel/process.h"
#include "keel/text.h"

namespace kelmo_core::git_ops {
namespace text = keel::text;
namespace process = keel::process;

std::string OpResult::summary() const {
  const auto lines = text::lines(output);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!text::trim(*it).empty())
      return std::string(*it);
  return {};
}

// Standard error follows standard output after a newline, whatever order the process wrote them
// in; blank error text adds nothing.
OpResult assemble(std::string_view out, std::string_view err, bool ok) {
  std::string output = text::utf8_lossy(out);
  const std::string err_text = text::utf8_lossy(err);
  if (!text::trim(err_text).empty()) {
    if (!output.empty())
      output += '\n';
    output += err_text;
  }
  return OpResult{std::string(text::trim(output)), ok};
}

OpResult combine(const OpResult& first, const OpResult& second) {
  std::string output;
  for (const OpResult* r : {&first, &second}) {
    if (text::trim(r->output).empty())
      continue;
    if (!output.empty())
      output += '\n';
    output += r->output;
  }
  return OpResult{std::move(output), first.ok && second.ok};
}

process::Command git_command(const std::string& dir, const std::vector<std::string>& args) {
  process::Command cmd;
  cmd.program = "git";
  cmd.args.reserve(args.size() + 2);
  cmd.args.push_back("-C");
  cmd.args.push_back(dir);
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  // Makes git fail instead of waiting at a terminal prompt for a user name or password.
  cmd.env_set.emplace_back("GIT_TERMINAL_PROMPT", "0");
  cmd.no_terminal = true;
  return cmd;
}

OpResult run_env(const std::string& dir, const std::vector<std::string>& args, const EnvPair& env) {
  process::Command cmd = git_command(dir, args);
  if (env)
    cmd.env_set.push_back(*env);
  auto out = process::run(cmd);
  if (!out)
    return OpResult{"无法执行 git: " + out.error().message(), false};
  return assemble(out->out, out->err, out->success());
}

std::optional<std::string> run_stdout(const std::string& dir,
                                      const std::vector<std::string>& args) {
  // The bytes are neither trimmed nor decoded here, so NUL-separated names can be split exactly.
  auto out = process::run(git_command(dir, args));
  if (!out || !out->success())
    return std::nullopt;
  return std::move(out->out);
}

std::vector<std::string> plumbing_args(const std::string& dir,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> out = {
      "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "-C", dir};
  // Git's own options must come before the subcommand, which `args` is expected to start with.
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// The views point into `out`, so its buffer must outlive them. Empty fields are dropped, and the
// last field needs no closing NUL.
std::vector<std::string_view> nul_fields(std::string_view out) {
  std::vector<std::string_view> fields;
  while (!out.empty()) {
    const size_t nul = std::min(out.find('\0'), out.size());
    if (nul > 0)
      fields.push_back(out.substr(0, nul));
    out.remove_prefix(std::min(nul + 1, out.size()));
  }
  return fields;
}

// Takes "+3" as 3, while a lone "+", "-" or "-3" gives none.
std::optional<uint32_t> parse_count(std::string_view text) {
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot wrap first: 4294967295 passes,
    // 4294967296 gives none.
    if (value > 0xFFFFFFFFull)
      return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool looks_like_option(std::string_view value) {
  return !value.empty() && value.front() == '-';
}

std::string option_refused(std::string_view value) {
  return fmt::format("参数不能以 \"-\" 开头: {}", value);
}

} // namespace kelmo_core::git_ops

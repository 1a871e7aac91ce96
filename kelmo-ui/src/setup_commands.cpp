/*
 * Command-line handlers that connect the Claude and Codex integrations or take them out again.
 * Each resolves the environment first, reads its flags, calls the integration and turns the report
 * into output: progress and success on standard output, errors on standard error. The returned
 * number is the exit code: 0 for success, 1 for a failure and, in the Claude handlers, 2 for bad
 * arguments.
 */
#include "kelmo/setup_commands.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "kelmo/claude_integration.h"
#include "kelmo/codex_integration.h"
#include "kelmo/i18n.h"

namespace kelmo {
namespace {

namespace fs = std::filesystem;
namespace ci = claude_integration;

// Writes one line to standard error after what standard output holds so far.
void error_line(std::string_view text) {
  std::fflush(stdout);
  fmt::print(stderr, "{}\n", text);
}

void print_steps(const ci::Report& report) {
  for (const auto& step : report.steps)
    fmt::print("  · {}\n", ci::describe_step(step));
  std::fflush(stdout);
}

std::optional<ci::Env> env_or_complain() {
  auto env = ci::Env::current();
  if (!env) {
    const auto& t = i18n::messages().claude;
    error_line(t.cli_failed(t.cli_home_not_set));
  }
  return env;
}

} // namespace

// Makes the path absolute and drops "." components: "./x" given in /home/u becomes /home/u/x.
// Components of ".." are kept, as removing them by text could point elsewhere when a symbolic link
// is involved. If the current folder cannot be read, the path stays relative.
fs::path script_dir_argument(const std::string& value) {
  fs::path path(value);
  if (path.is_relative()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec)
      path = cwd / path;
  }
  fs::path out;
  for (const auto& part : path)
    if (part != ".")
      out /= part;
  return out;
}

int run_install_claude(Args args) {
  const auto env = env_or_complain();
  if (!env)
    return 1;
  const auto& t = i18n::messages().claude;
  ci::InstallOpts opts = ci::InstallOpts::from_record(*env, true);
  // Flags override the options taken from the record. A "--dir" without a following value falls
  // through to the usage error.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-mcp") {
      opts.mcp = false;
    } else if (args[i] == "--dir" && i + 1 < args.size()) {
      opts.dir = script_dir_argument(args[++i]);
    } else {
      error_line(t.cli_usage_install);
      return 2;
    }
  }
  const auto report = ci::install(*env, opts);
  // Printed before the failure check, so the steps reported are shown for a failed run too.
  print_steps(report);
  if (report.failure) {
    error_line(t.cli_failed(ci::describe_failure(*report.failure)));
    return 1;
  }
  fmt::print("{}\n{}\n", t.cli_installed(opts.dir.string()), t.cli_restart_hint);
  return 0;
}

int run_uninstall_claude(Args args) {
  const auto env = env_or_complain();
  if (!env)
    return 1;
  const auto& t = i18n::messages().claude;
  for (const auto& arg : args)
    if (arg != "--no-mcp") {
      error_line(t.cli_usage_uninstall);
      return 2;
    }
  // The loop let nothing but "--no-mcp" through, so an empty list means that the flag was not
  // given.
  const auto report = ci::uninstall(*env, args.empty());
  print_steps(report);
  if (report.failure) {
    error_line(t.cli_failed(ci::describe_failure(*report.failure)));
    return 1;
  }
  fmt::print("{}\n", t.cli_removed);
  return 0;
}

int run_codex_integration(Args args) {
  const auto env = ci::Env::current();
  if (!env) {
    // A fixed text in no language table.
    error_line("HOME not set");
    return 1;
  }
  bool mcp = true;
  // Other arguments are ignored here, which also lets the subcommand name in args[0] pass.
  for (const auto& arg : args)
    mcp = mcp && arg != "--no-mcp";
  // main hands this handler its own name as the first argument; anything but "install-codex" there
  // selects the removal.
  const bool install = !args.empty() && args[0] == "install-codex";
  const auto report = install ? codex_integration::install_with(*env, mcp)
                              : codex_integration::uninstall(*env, mcp);
  const auto& t = i18n::messages().claude;
  if (report.error) {
    error_line(t.codex_failed(*report.error));
    return 1;
  }
  // A command that was not found is reported but is no failure: the closing line still follows and
  // the exit code stays 0.
  if (report.mcp.kind == codex_integration::Mcp::NotFound)
    error_line(t.codex_not_found(report.mcp.command));
  fmt::print("{}\n", install ? t.codex_connected : t.codex_disconnected);
  return 0;
}

} // namespace kelmo

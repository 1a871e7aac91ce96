#include "kelmo/main.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "kelmo/claude_sessions.h"
#include "kelmo/deps.h"
#include "kelmo/hooks.h"
#include "kelmo/i18n.h"
#include "kelmo/setup_commands.h"
#include "kelmo/snapshot.h"
#include "kelmo/team_sync.h"
#include "kelmo/team_tell.h"
#include "kelmo/worktrees.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/mcp.h"

namespace kelmo {
namespace {

// Marks of a parent Claude Code session: a GUI started from inside one must not pass
// them on to the terminals and agents it starts.
constexpr std::array<const char*, 10> kParentSessionVars = {
    "CLAUDECODE",
    "CLAUDE_PID",
    "CLAUDE_EFFORT",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_CODE_SESSION_ATTENDED",
    "CLAUDE_CODE_MESSAGING_SOCKET",
    "CLAUDE_CODE_EXECPATH",
    "CLAUDE_CODE_MESSAGING_TOKEN",
};

int run_help(Args) {
  print_help();
  return 0;
}

struct Subcommand {
  std::string_view name;
  Handler handler;
  bool with_name = false; // the handler also receives the name (one handler serves two)
};

const std::array<Subcommand, 18> kSubcommands = {{
    {"worktrees", run_worktrees},
    {"snapshot", run_snapshot},
    {"claude-sessions", run_claude_sessions},
    {"deps", run_deps},
    {"agent-event", run_agent_event},
    {"checkpoint", run_checkpoint},
    {"session-context", run_session_context},
    {"edit-guard", run_edit_guard},
    {"mcp", [](Args) { return kelmo_net::mcp::serve(); }},
    {"team-sync", run_team_sync},
    {"team-tell", run_team_tell},
    {"install-claude", run_install_claude},
    {"uninstall-claude", run_uninstall_claude},
    {"install-codex", run_codex_integration, true},
    {"uninstall-codex", run_codex_integration, true},
    {"-h", run_help},
    {"help", run_help},
    {"--help", run_help},
}};

// Subcommands print only their own output: the logging library's implicit default logger
// (which writes to standard output) is replaced by one without sinks.
void silence_default_logger() {
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("kelmo", spdlog::sinks_init_list{}));
}

void install_gui_logger() {
  const bool color = std::getenv("NO_COLOR") == nullptr;
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
      color ? spdlog::color_mode::automatic : spdlog::color_mode::never);
  auto logger = std::make_shared<spdlog::logger>("kelmo", sink);
  spdlog::set_default_logger(logger);
  spdlog::cfg::load_env_levels();
  logger->set_level(spdlog::level::debug);
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : exe.parent_path();
}

// The GUI lives in a shared library beside the executable, so that the subcommands, which
// agents run on every tool call, never pay for loading the UI toolkit.
int run_gui(int argc, char** argv) {
  install_gui_logger();
  clear_parent_session_env();
  const auto lib = executable_dir() / "libkelmo-gui.so";
  void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fmt::print(stderr, "kelmo: the GUI could not be loaded: {}\n", ::dlerror());
    return 1;
  }
  using GuiMain = int (*)(int, char**);
  auto entry = reinterpret_cast<GuiMain>(::dlsym(handle, "kelmo_gui_main"));
  if (!entry) {
    fmt::print(stderr, "kelmo: the GUI library has no entry point: {}\n", ::dlerror());
    return 1;
  }
  return entry(argc, argv);
}

const Subcommand* lookup(std::string_view name) {
  if (name.size() < 2 || name.size() > 16)
    return nullptr;
  for (const auto& sub : kSubcommands)
    if (sub.name == name)
      return &sub;
  return nullptr;
}

} // namespace

void clear_parent_session_env() {
  for (const char* name : kParentSessionVars)
    ::unsetenv(name);
}

void print_help() {
  const std::string_view usage = i18n::messages().claude.usage;
  std::fwrite(usage.data(), 1, usage.size(), stdout);
}

Handler find_subcommand(std::string_view name) {
  const Subcommand* sub = lookup(name);
  return sub ? sub->handler : nullptr;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  silence_default_logger();
  kelmo_net::set_english(i18n::lang() != Lang::Zh);

  if (args.size() >= 2) {
    if (const Subcommand* sub = lookup(args[1])) {
      // A hook answer written to a reader that has gone away must not kill the process.
      ::signal(SIGPIPE, SIG_IGN);
      const int code = sub->handler(Args(args).subspan(sub->with_name ? 1 : 2));
      std::fflush(stdout);
      std::exit(code);
    }
  }
  return run_gui(argc, argv);
}

} // namespace kelmo

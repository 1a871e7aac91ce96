// A home of the test's own for the integration states, with the stand-in `claude` and `codex`
// the integration tests use.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_home.h"
#include "claude_mcp_stand_in.h"
#include "codex_stand_in.h"
#include "kelmo/i18n.h"

namespace kelmo_test {

// A home of the test's own with the stand-ins named by KELMO_CLAUDE_BIN and KELMO_CODEX_BIN, no
// other `claude` or `codex` on PATH.
struct ClaudeSandbox {
  ClaudeSandbox() {
    kelmo::i18n::set_language(kelmo::Lang::En);
    write_file(bin / "claude", std::string(kelmo_test::kClaudeMcpStandIn));
    std::filesystem::permissions(bin / "claude", std::filesystem::perms::owner_all);
    kelmo_test::write_codex_stand_in(bin / "codex");
  }
  std::filesystem::path settings() const { return home.path() / ".claude" / "settings.json"; }
  std::filesystem::path scripts() const { return home.path() / ".claude" / "kelmo"; }
  std::string calls() const {
    return std::filesystem::exists(bin / "calls") ? read_file(bin / "calls") : "";
  }
  // Codex neither installed nor ever set up.
  void without_codex() { codex_bin.emplace("KELMO_CODEX_BIN", ""); }

  // kelmo's commands in settings.json, as "event matcher command".
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    const nlohmann::json doc = nlohmann::json::parse(read_file(settings()));
    if (!doc.contains("hooks"))
      return out;
    for (const auto& [event, groups] : doc.at("hooks").items())
      for (const auto& group : groups)
        for (const auto& handler : group.at("hooks")) {
          const std::string command = handler["command"];
          if (command.ends_with("/agent-hook.sh\"") || command.ends_with("/session-context.sh\"") ||
              command.ends_with("/edit-guard.sh\""))
            out.push_back(event + " " + group.value("matcher", "") + " " + command);
        }
    std::sort(out.begin(), out.end());
    return out;
  }

  kelmo_test::TempHome home;
  TempDir bin;
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  ScopedEnv claude_bin{"KELMO_CLAUDE_BIN", (bin / "claude").string()};
  std::optional<ScopedEnv> codex_bin{std::in_place, "KELMO_CODEX_BIN", (bin / "codex").string()};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv codex_home{"CODEX_HOME", std::nullopt};
};

} // namespace kelmo_test

// A guarded repository for the guard's tests: a repository with a linked worktree, a ledger
// at KELMO_DB, live agent sessions, and hook events built in place.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelmo_core/agent/state.h"
#include "keel/json.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

inline kelmo_core::agent::HookEvent event(std::string name, std::string session,
                                          const std::filesystem::path& cwd, std::string tool = {},
                                          keel::json::Json input = nullptr) {
  kelmo_core::agent::HookEvent e;
  e.hook_event_name = std::move(name);
  e.session_id = std::move(session);
  e.cwd = cwd.string();
  e.tool_name = std::move(tool);
  e.tool_input = std::make_shared<const keel::json::Json>(std::move(input));
  return e;
}

// A repository with a linked worktree, a ledger at KELMO_DB and two live sessions of the
// main worktree, "aaaaaaaa-1" (working on "fix the parser") and "bbbbbbbb-2".
struct Guarded {
  kelmo_test::TempDir tmp;
  std::filesystem::path repo = tmp / "repo";
  std::filesystem::path linked = tmp / "linked";
  std::filesystem::path db_file = tmp / "state" / "k.db";
  kelmo_test::ScopedEnv db_env{"KELMO_DB", db_file.string()};
  kelmo_test::ScopedEnv fork_env{"KELMO_FORK", std::nullopt};
  int64_t now = kelmo_net::ledger::now_secs();
  kelmo_net::ledger::Ledger db = kelmo_net::ledger::Ledger::open(db_file).value();

  Guarded() {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
    kelmo_test::git(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
    live(repo, "aaaaaaaa-1", "\n  \nfix the parser\nthen more");
    live(repo, "bbbbbbbb-2");
  }

  void live(const std::filesystem::path& wt, std::string session, std::string prompt = {}) {
    kelmo_test::save_state(kelmo_test::agent_state(wt, std::move(session),
                                                   kelmo_core::agent::AgentPhase::Working, now, {},
                                                   std::move(prompt)));
  }

  std::vector<kelmo_net::ledger::Link> tells(const std::string& to) {
    return db.pending_tells(to).value();
  }
  std::vector<std::string> edited(const std::string& session, const std::filesystem::path& wt) {
    return db.files_edited_by(session, wt, 0).value();
  }
};

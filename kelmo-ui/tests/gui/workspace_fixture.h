// The fixture of the workspace state's tests: a home, a ledger and git settings of the test's
// own, English texts, and an application on the test scheduler.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app_home.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo_test/repos.h"
#include "uifw/test_app.h"

namespace kelmo_test {

class Workspace : public ::testing::Test {
protected:
  using WorkspaceState = kelmo::state::workspace::WorkspaceState;

  Workspace() {
    kelmo_test::isolate_git();
    kelmo::i18n::set_language(kelmo::Lang::En);
  }
  ~Workspace() override { kelmo::i18n::set_language(kelmo::Lang::En); }

  uifw::Entity<WorkspaceState> open(const std::filesystem::path& path) {
    return app().new_entity<WorkspaceState>(
        [&](uifw::Context<WorkspaceState>& cx) { return WorkspaceState(path, cx); });
  }
  // Opens `path` and counts the notifications that follow.
  uifw::Entity<WorkspaceState> open_counted(const std::filesystem::path& path) {
    auto ws = open(path);
    watch(ws);
    return ws;
  }
  void watch(const uifw::Entity<WorkspaceState>& ws) {
    subs_.push_back(app().observe(ws, [this](uifw::Entity<WorkspaceState> e, uifw::App& cx) {
      ++notified;
      loading_seen.push_back(e.read(cx).loading);
    }));
  }
  template <class F> void update(const uifw::Entity<WorkspaceState>& ws, F f) {
    ws.update(app(), [&](WorkspaceState& s, uifw::Context<WorkspaceState>& cx) { f(s, cx); });
  }
  const WorkspaceState& read(const uifw::Entity<WorkspaceState>& ws) { return ws.read(app()); }
  uifw::App& app() { return t_.app(); }
  void park() { t_.run_until_parked(); }
  void advance(uifw::Duration d) { t_.advance_clock(d); }

  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  kelmo_test::ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
  int notified = 0;
  std::vector<bool> loading_seen;

private:
  uifw::TestApp t_;
  std::vector<uifw::Subscription> subs_;
};

} // namespace kelmo_test

// "agent-tabs": the agent tab's title bar over six terminal tabs of one worktree: Claude Code
// idle on its topic (shown, its prompt drawn), Claude Code at work, Codex, a shell, a program
// that ended and one that could not start; the agent picker open under the new-tab control.
// The children are small shell scripts that set their titles as the agents do.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "uifw/test_window.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;

fs::path tabs_worktree() {
  return app_fixture::page_repo("kelmo-gallery-tabs", "agent-tabs").second;
}

// A child that sets the title `title` (octal escapes for printf), prints `screen` and waits.
std::vector<std::string> titled_child(const std::string& title, const std::string& screen) {
  return {"-c", "printf '\\033]0;" + title + "\\007" + screen + "'; exec sleep 600"};
}

} // namespace

Page app_agent_tabs() {
  return Page{
      .name = "agent-tabs",
      .description = "the agent tab's strip: idle and working Claude Code, Codex, a shell, an "
                     "ended and a failed tab, the agent picker",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        const fs::path repo = tabs_worktree();
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          v.panels.files_panel = {};
          // "✳ Fix the build", its prompt line under a short reply.
          v.push_terminal(repo, repo, "/bin/sh",
                          titled_child("\\342\\234\\263 Fix the build",
                                       "Retries are in place; the build passes.\\r\\n\\r\\n"
                                       "\\342\\235\\257 "),
                          true, "claude", window, c);
          v.push_terminal(repo, repo, "/bin/sh", titled_child("\\342\\240\\202 Add retries", ""),
                          true, "claude", window, c);
          v.push_terminal(repo, repo, "/bin/sh", titled_child("codex", ""), true, "codex", window,
                          c);
          v.push_terminal(repo, repo, "/bin/sh", {"-c", "exec sleep 600"}, true, "shell", window,
                          c);
          v.push_terminal(repo, repo, "/bin/sh", {"-c", "exit 3"}, true, "claude", window, c);
          v.push_terminal(repo, repo / "gone", "/bin/sh", {}, true, "claude", window, c);
          v.agents.terminals[repo].active = 0;
          v.overlays.agent_picker = 0;
        });
        return root;
      },
      .script =
          [](TestWindow& w) {
            app_fixture::wait_for(w, ElementId("ai-tab-agent", 0));
            app_fixture::wait_for(w, ElementId("ai-tab-agent", 1));
            app_fixture::wait_for(w, ElementId("agent-picker"));
          },
      .probes = {{"agent-picker-scrim", "background"}},
  };
}

} // namespace kelmo_gallery::page

// The GUI tests' main window on the graph tab of a repository: opened once the graph has
// loaded, with what the graph tests read and do there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "kelmo/views/root.h"
#include "kit_scene.h"
#include "root_window.h"

namespace kelmo_test {

class GraphWindow : public RootWindow {
protected:
  using Cx = Context<RootView>;

  // Opens the window on `project` and shows the graph tab once its first page is listed.
  void start_graph(const std::filesystem::path& project) {
    start(project);
    ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
    update(
        [](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kelmo::views::root::tab::kGraph, c); });
    ASSERT_TRUE(until([&] { return !ws().commits.empty() && !ws().loading; }));
    frames();
  }
  const WorkspaceState& ws() { return view().projects.ws->read(app()); }
  bool shows(const uifw::ElementId& id, const std::string& text) {
    return shows_text(*window_, id, text);
  }
  // A left click at the middle of `id`, which must be drawn, then two frames.
  void click(const uifw::ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(bounds(id)->center());
    window_->run_until_parked();
    frames(2);
  }
  void keys(std::string_view k) {
    window_->simulate_keystrokes(k);
    window_->run_until_parked();
    frames(2);
  }
  // The row index of the commit with subject `subject`.
  size_t row_of(const std::string& subject) {
    const auto& commits = ws().commits;
    for (size_t i = 0; i < commits.size(); ++i)
      if (commits[i].subject == subject)
        return i;
    ADD_FAILURE() << "no commit " << subject;
    return 0;
  }
};

} // namespace kelmo_test

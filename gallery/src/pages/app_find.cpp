// "find": find in files over the main window, on one repository made on the page: "TODO" found
// with Match case and Match whole word on, the hits grouped by file (a modified and an untracked
// file carry their git dots), the matches highlighted, and a vendored file of 600 such lines that
// makes the search keep its first 500 and say so.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "uifw/test_window.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kelmo_gallery::page {

namespace find_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
namespace fs = std::filesystem;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

void sh(const std::string& command) {
  app_fixture::setup_shell("find", command);
}

fs::path make_repo() {
  const fs::path home = app_fixture::process_folder("kelmo-gallery-find");
  const fs::path repo = home / "atlas";
  fs::create_directories(repo / "src" / "map");
  fs::create_directories(repo / "vendor");
  fs::create_directories(repo / "docs");
  const std::string git = app_fixture::git_in(repo);
  sh(git + "init -q -b main");
  std::ofstream(repo / "README.md") << "# atlas\n\nTODO: write the guide (the TODOS list "
                                       "lives in docs/notes.md).\n";
  std::ofstream(repo / "src" / "map" / "tile.rs")
      << "pub fn tile(x: u32) -> u32 {\n    // TODO: clamp to the map's edge\n    x\n}\n";
  std::ofstream(repo / "src" / "routes.rs")
      << "use crate::map::tile;\n\n"
         "/// The cheapest way between two tiles.\n"
         "pub fn plan(from: u32, to: u32) -> Vec<u32> {\n"
         "    // TODO: avoid water tiles; todo for later: bridges\n"
         "    let mut path = vec![tile(from)];\n"
         "    if from != to {\n"
         "        path.push(tile(to)); // TODO weigh hills, TODO cache\n"
         "    }\n"
         "    path\n"
         "}\n";
  std::string legacy;
  for (int i = 0; i < 600; ++i)
    legacy += "int step_" + std::to_string(i) + "(void); /* TODO port to Rust */\n";
  std::ofstream(repo / "vendor" / "legacy.c") << legacy;
  sh(git + "add -A && " + git + "commit -q -m 'Start the atlas'");
  std::ofstream(repo / "src" / "map" / "tile.rs")
      << "pub fn tile(x: u32) -> u32 {\n    // TODO: clamp to the map's edge\n    x * 2\n}\n";
  std::ofstream(repo / "docs" / "notes.md") << "# Notes\n\n- TODO: sketch the legend\n";
  return repo;
}

} // namespace find_page

Page app_find() {
  using namespace find_page;
  return Page{
      .name = "find",
      .description = "find in files over the main window: \"TODO\" with Match case and Match "
                     "whole word on, hits grouped by file with their git dots and highlighted "
                     "matches, and the notice that only the first 500 are shown",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Made once a process: the pages are built once per theme.
        static const fs::path repo = make_repo();
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          v.fields.find_input->update(
              c, [&](LineState& s, Context<LineState>& fc) { s.set_value("TODO", window, fc); });
          v.find.case_sensitive = true;
          v.toggle_global_find(window, c);
        });
        return root;
      },
      .script =
          [](TestWindow& w) {
            app_fixture::wait_for(w, ElementId("global-find-row", 3));
            // Whole word searches again once the file tree is in, so the files carry its marks.
            w.simulate_click(w.center_of(ElementId("gf-word")));
            w.run_until_parked();
            app_fixture::wait_for(w, "global-find-cut");
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page

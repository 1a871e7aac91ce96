// "quick-open": the quick-open overlay over a worktree of 180 files with "rs" typed: 40 hits of
// the best-ranked files with their icons, names and folders, the badge of hits and files, the
// fifteenth hit selected and its row scrolled into view, and the footer of keys. The project's
// file tree is set on the page, so every run shows the same paths.
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace quick_open_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::filetree::FileNode;
using plume_component::theme::Theme;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

// Folders with a few files each: sources, their tests, documents and pictures.
std::vector<FileNode> atlas_tree() {
  const char* folders[] = {"src", "src/map", "src/routes", "src/render", "tests", "docs", "assets"};
  const char* stems[] = {"tile",  "plan",   "graph", "cache",   "index", "layer",
                         "style", "marker", "path",  "compass", "scale", "grid"};
  const char* kinds[] = {".rs", ".rs", ".md", ".toml", ".png"};
  std::vector<FileNode> tree;
  size_t n = 0;
  for (const char* folder : folders) {
    tree.push_back({.path = folder, .name = "", .depth = 0, .is_dir = true});
    for (const char* stem : stems) {
      for (size_t k = 0; k < 2; ++k) {
        const std::string name = std::string(stem) + (k ? "_util" : "") + kinds[n++ % 5];
        tree.push_back({.path = std::string(folder) + "/" + name, .name = name});
      }
    }
  }
  for (const char* top :
       {"Cargo.toml", "README.md", "build.rs", "LICENSE", "rustfmt.toml", ".gitignore",
        "CHANGELOG.md", "deny.toml", "Makefile", "clippy.toml", "flake.nix", "justfile"})
    tree.push_back({.path = top, .name = top});
  return tree;
}

Entity<WorkspaceState> project(App& cx) {
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(std::filesystem::path{}, c); });
  ws.update(cx, [](WorkspaceState& s, Context<WorkspaceState>&) {
    s.root = "/home/dev/code/atlas";
    s.worktrees = {{.name = "atlas", .path = "/home/dev/code/atlas", .branch = "main"}};
    s.current = 0;
    s.file_tree = atlas_tree();
    s.file_tree_loaded = true;
    ++s.file_tree_version;
  });
  return ws;
}

struct QuickOpenPage {
  Entity<RootView> root;

  AnyElement render(Window& window, Context<QuickOpenPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return div()
        .id("quick-open-page")
        .relative()
        .size_full()
        .bg(theme.colors.secondary_background)
        .child(root.update(cx, [&](RootView& v, Context<RootView>& rc) {
          return v.render_quick_open(window, rc);
        }));
  }
};

} // namespace quick_open_page

Page app_quick_open() {
  using namespace quick_open_page;
  return Page{
      .name = "quick-open",
      .description = "quick open over 180 files with \"rs\" typed: 40 hits, the fifteenth "
                     "selected and scrolled into view",
      .size = {px(800), px(620)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        Entity<WorkspaceState> ws = project(cx);
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          v.toggle_quick_open(window, c);
          v.fields.quick_open_input->update(c, [&](LineState& s, Context<LineState>& fc) {
            s.set_value(std::string("rs"), window, fc); // no change event: the selection stays
          });
          for (int i = 0; i < 14; ++i)
            v.quick_open_move(1, c);
        });
        return cx.new_entity<QuickOpenPage>(QuickOpenPage{std::move(root)});
      },
      .script = {},
      .probes = {{"quick-open-footer", "background"}},
  };
}

} // namespace kelmo_gallery::page

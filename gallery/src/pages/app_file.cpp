// "file": the file tab over one repository made on the page (a modified file that a second
// worktree changes too, a new file, a picture, a file renamed once): the files panel with its
// marks beside the open source file with unsaved edits under the Conflict note and the history
// panel open, and below it the picture previewed whole.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/file.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/renderer.h"
#include "uifw/test_window.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace kelmo_gallery::page {

namespace file_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using plume_component::theme::Theme;
namespace fs = std::filesystem;

// Serves three times: as the last committed text of src/routes.rs, as the text the workspace has
// loaded, and as the start of the unsaved edits. Build searches it for "cheapest" and for the line
// "    path"; without either, find gives npos and replace throws.
constexpr const char* kRoutes = "use crate::map::tile;\n\n"
                                "/// The cheapest way between two tiles.\n"
                                "pub fn plan(from: u32, to: u32) -> Vec<u32> {\n"
                                "    let mut path = vec![tile(from)];\n"
                                "    if from != to {\n"
                                "        path.push(tile(to));\n"
                                "    }\n"
                                "    path\n"
                                "}\n";

void sh(const std::string& command) {
  app_fixture::setup_shell("file", command);
}

// A picture of a few coloured bands, 240 x 120.
std::string bands_png() {
  // One value for each pixel, stored row by row: 240 x 120 makes 28,800.
  Image image{240, 120, std::vector<uint32_t>(240u * 120)};
  const uint32_t colours[] = {0xff2563ebu, 0xff16a34au, 0xfff59e0bu, 0xffdc2626u};
  // Cells are 60 pixels square, and the lower row is shifted by one colour. At x = 200, y = 70 the
  // sum is 3 + 1 = 4, which wraps to the first colour.
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      image.pixels[y * image.width + x] = colours[(x / 60 + y / 60) % 4];
  return Renderer::encode_png(image);
}

fs::path make_repo() {
  // The repository and its linked worktree are siblings in this folder; a worktree inside the
  // repository would turn up among its untracked files.
  const fs::path home = app_fixture::process_folder("kelmo-gallery-file");
  const fs::path repo = home / "atlas";
  fs::create_directories(repo / "src" / "map");
  fs::create_directories(repo / "assets");
  const std::string git = app_fixture::git_in(repo);
  sh(git + "init -q -b main");
  std::ofstream(repo / "README.md") << "# atlas\n";
  std::ofstream(repo / "Cargo.toml") << "[package]\nname = \"atlas\"\n";
  std::ofstream(repo / "src" / "map" / "tile.rs") << "pub fn tile(x: u32) -> u32 { x }\n";
  std::ofstream(repo / "src" / "plan.rs") << "pub fn plan() {}\n";
  sh(git + "add -A && " + git + "commit -q -m 'Start the atlas'");
  std::ofstream(repo / "src" / "plan.rs") << "pub fn plan(from: u32) -> u32 { from }\n";
  // -a is enough here, as plan.rs is already tracked; the first commit needed add -A for its new
  // files.
  sh(git + "commit -q -am 'Plan from a tile'");
  // The rename is a commit of its own with the text unchanged, so git can match the two names
  // exactly. Together with the rewrite below, the texts might be too unlike to count as a rename.
  // Followed across it, routes.rs has four commits, two of them as plan.rs.
  sh(git + "mv src/plan.rs src/routes.rs && " + git + "commit -q -m 'Call plans routes'");
  std::ofstream(repo / "src" / "routes.rs") << kRoutes;
  sh(git + "commit -q -am 'Plan between two tiles'");
  // Branches off the finished history, so both worktrees start from the same tile.rs. The next two
  // writes change that file in each of them, uncommitted, which makes the overlap.
  sh(git + "worktree add -q -b offline '" + (home / "atlas-offline").string() + "'");
  std::ofstream(home / "atlas-offline" / "src" / "map" / "tile.rs") << "pub fn tile() {}\n";
  std::ofstream(repo / "src" / "map" / "tile.rs") << "pub fn tile(x: u32) -> u32 { x * 2 }\n";
  // Binary mode matters: a text stream may translate line ends on some platforms, and that would
  // spoil the PNG.
  std::ofstream(repo / "assets" / "bands.png", std::ios::binary) << bands_png();
  std::ofstream(repo / "NOTES.md") << "todo\n";
  return repo;
}

// The tree and the open file above, the preview below.
struct FilePage {
  // Two views, each over a workspace state of its own, because a state has a single open_file.
  Entity<RootView> source, picture;

  AnyElement render(Window& window, Context<FilePage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Both rows share this frame. Their heights, 520 and 379, and the gap of 1 add up to the
    // page's 900, so a change to one has to be made up in the other.
    const auto cell = [&](const char* id, float h, AnyElement content) {
      return div()
          .id(id)
          .w_full()
          .h(px(h))
          .flex()
          .overflow_hidden()
          .bg(theme.colors.background)
          .text_color(theme.colors.foreground)
          .child(std::move(content));
    };
    // The tree and the file come from the same view in two updates, one after the other; the
    // picture's view draws only its file.
    AnyElement tree = source.update(
        cx, [&](RootView& v, Context<RootView>& rc) { return v.render_file_tree(window, rc); });
    AnyElement file = source.update(
        cx, [&](RootView& v, Context<RootView>& rc) { return v.render_file_view(window, rc); });
    AnyElement image = picture.update(
        cx, [&](RootView& v, Context<RootView>& rc) { return v.render_file_view(window, rc); });
    return AnyElement(
        div()
            .size_full()
            .flex()
            .flex_col()
            .gap(px(1))
            .bg(theme.colors.border)
            .child(cell("file-top", 520,
                        AnyElement(div()
                                       .size_full()
                                       .flex()
                                       .child(div()
                                                  .w(px(280))
                                                  .h_full()
                                                  .border_r_1()
                                                  .border_color(theme.colors.border)
                                                  .child(std::move(tree)))
                                       .child(div().flex_grow().h_full().child(std::move(file))))))
            .child(cell("file-bottom", 379, std::move(image))));
  }
};

} // namespace file_page

Page app_file() {
  using namespace file_page;
  return Page{
      .name = "file",
      .description = "the file tab: the tree with its git and overlap marks, a source file with "
                     "unsaved edits under the Conflict note and its history, a picture previewed",
      .size = {px(1400), px(900)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Made once a process: the pages are built once per theme.
        static const fs::path repo = make_repo();
        // Makes a new state at each call, over the same repository on disk.
        const auto project = [&] {
          return cx.new_entity<WorkspaceState>(
              [&](Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        };
        const auto root_of = [&](Entity<WorkspaceState> ws) {
          return cx.new_entity<RootView>(
              [&](Context<RootView>& c) { return RootView(ws, window, c); });
        };
        // The source file as read, and edits made on a text that the disk no longer holds.
        Entity<WorkspaceState> ws = project();
        // The loaded text is put in by hand together with the root and path it belongs to. It
        // equals what make_repo left on disk.
        ws.update(cx, [&](WorkspaceState& w, Context<WorkspaceState>& c) {
          w.open_file = "src/routes.rs";
          w.file_text = kRoutes;
          w.file_text_root = repo;
          w.file_text_path = "src/routes.rs";
          // One ahead of the synced_load of 0 set on the view below, so the editor counts as last
          // synced before this load.
          w.file_loads = 1;
          w.set_file_history_open(true, c);
        });
        Entity<RootView> source = root_of(ws);
        // Three texts make the conflict: the disk says "cheapest", the text the edits began from
        // says "shortest", and the editor holds that second text with one more line.
        source.update(cx, [&](RootView& v, Context<RootView>& c) {
          std::string before(kRoutes);
          // 8 is the length of "cheapest", the part cut out.
          before.replace(before.find("cheapest"), 8, "shortest");
          v.file_tab.doc = kelmo::views::file::FileDoc{repo, "src/routes.rs", before, true};
          v.file_tab.synced_root = repo;
          v.file_tab.synced_path = "src/routes.rs";
          v.file_tab.synced_load = 0;
          // Set by hand to agree with the editor, whose text differs from the document's.
          v.repo.file_dirty = true;
          v.panels.file_side_panel = {1.0f, 1.0f, true, false};
          using State =
              plume_base::input::state::InputBaseState<plume_base::input::mode::EditorMode>;
          std::string mine = before;
          // 9 counts the four spaces, "path" and the line end. Only the function's last line
          // matches, since the earlier uses of path go on after the word; the new line lands just
          // before it.
          mine.replace(mine.find("    path\n"), 9, "    path.dedup();\n    path\n");
          v.fields.file_editor->update(c, [&](State& f, Context<State>& fc) {
            f.set_highlighter("rust", fc);
            f.soft_wrap = false;
            f.set_value(mine, window, fc);
          });
        });

        // A second state, so that opening the picture does not replace the source file in the
        // first.
        Entity<WorkspaceState> pictures = project();
        pictures.update(cx, [&](WorkspaceState& w, Context<WorkspaceState>&) {
          // open_file is relative to the repository, while open_image is the full path.
          w.open_file = "assets/bands.png";
          w.open_image = repo / "assets" / "bands.png";
        });
        return cx.new_entity<FilePage>(FilePage{source, root_of(pictures)});
      },
      .script =
          [](TestWindow& w) {
            // The tree's rows come with the first load; the history and the picture after it.
            app_fixture::wait_for(w, ElementId("file-row", 3));
            // Waiting for this row and then for the image keeps the page from being shown with the
            // history or the preview still empty.
            app_fixture::wait_for(w, ElementId("file-history-row", 2));
            app_fixture::wait_for(w, "file-view-image");
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page

// "diff": the diff text pane over a working-tree diff of a repository made on the page: an
// added file, a deleted one, a renamed and edited one, a binary file and a 5,000-line file
// changed in three places, with a selection from the middle of a removed line to the middle of
// an added one. The diff is computed once while the page is built, so every run shows the same
// rows.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/diff.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace kelmo_gallery::page {

namespace diff_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::diff_view::DiffLineKind;
using kelmo::views::diff_view::SelPos;
using kelmo::views::root::RootView;
using plume_component::theme::Theme;
namespace fs = std::filesystem;

// Each line of lines `from` to `to` with its number put in `pattern`.
std::string numbered(int from, int to, const char* pattern) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += fmt::format(fmt::runtime(pattern), i) + "\n";
  return out;
}

// The repository and its uncommitted changes.
fs::path repository() {
  static const fs::path home = app_fixture::process_folder("kelmo-gallery-diff");
  const fs::path repo = home / "billing-api";
  fs::create_directories(repo / "src");
  const std::string git = app_fixture::git_in(repo);
  app_fixture::setup_shell("diff", git + "init -q -b main");
  std::ofstream(repo / "src" / "ledger.rs")
      << numbered(1, 5000, "    let entry_{0} = post(&mut books, {0});");
  std::ofstream(repo / "src" / "old_tax.rs")
      << "pub fn rate(region: &str) -> f64 {\n    match region {\n        \"eu\" => 0.21,\n"
         "        _ => 0.0,\n    }\n}\n";
  std::ofstream(repo / "CHANGELOG.md") << "# Changelog\n\n- 0.3: rounding\n- 0.2: invoices\n";
  std::ofstream(repo / "logo.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0", 11);
  app_fixture::setup_shell("diff", git + "add -A && " + git + "commit -q -m base");
  // Three changes in the long file, one near each end and one in the middle.
  std::string ledger = numbered(1, 5000, "    let entry_{0} = post(&mut books, {0});");
  auto replace = [&](int line, const std::string& with) {
    const std::string old = fmt::format("    let entry_{0} = post(&mut books, {0});\n", line);
    ledger.replace(ledger.find(old), old.size(), with);
  };
  replace(12, "    let entry_12 = post(&mut books, 12).rounded();\n");
  replace(2500, "    // Settled in one pass: see rounding-notes.md\n"
                "    let entry_2500 = settle(&mut books, 2500)?;\n");
  replace(4990, "");
  std::ofstream(repo / "src" / "ledger.rs") << ledger;
  app_fixture::setup_shell("diff", git + "mv src/old_tax.rs src/tax.rs");
  std::ofstream(repo / "src" / "tax.rs")
      << "pub fn rate(region: &str) -> f64 {\n    match region {\n        \"eu\" => 0.21,\n"
         "        \"uk\" => 0.20,\n        _ => 0.0,\n    }\n}\n";
  fs::remove(repo / "CHANGELOG.md");
  std::ofstream(repo / "logo.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\1\0", 12);
  std::ofstream(repo / "src" / "rounding.rs")
      << "/// Rounds half away from zero to cents.\npub fn cents(x: f64) -> f64 {\n"
         "    (x * 100.0).round() / 100.0\n}\n";
  return repo;
}

struct DiffPage {
  Entity<RootView> root;
  std::vector<kelmo_core::diff::FileDiff> files;

  AnyElement render(Window& window, Context<DiffPage>& cx) {
    const Theme& theme = Theme::global(cx);
    AnyElement pane = root.update(cx, [&](RootView& v, Context<RootView>& rc) {
      return v.render_diff_content(v.diff_rows(files, std::nullopt, rc), false,
                                   theme.mono_font_family, window, rc);
    });
    return div()
        .id("diff-page")
        .size_full()
        .flex()
        .bg(theme.colors.background)
        .text_color(theme.colors.foreground)
        .child(std::move(pane));
  }
};

} // namespace diff_page

Page app_diff() {
  using namespace diff_page;
  return Page{
      .name = "diff",
      .description = "the diff text pane: added, deleted, renamed, binary and a 5,000-line file, "
                     "with a selection across rows",
      .size = {px(1000), px(640)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        auto diff = kelmo_core::diff::compute_worktree_diff(repository());
        std::vector<kelmo_core::diff::FileDiff> files;
        if (diff)
          files = std::move(diff->files);
        Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [](Context<WorkspaceState>& c) { return WorkspaceState(fs::path{}, c); });
        Entity<RootView> root =
            cx.new_entity<RootView>([&](Context<RootView>& c) { return RootView(ws, window, c); });
        root.update(cx, [&](RootView& v, Context<RootView>& c) {
          // The rows are built once first: a new file list forgets any selection.
          const auto rows = v.diff_rows(files, std::nullopt, c);
          // From the middle of the removed line 2500 to the middle of the second line put in
          // its place.
          for (size_t i = 0; i + 2 < rows.size(); ++i)
            if (rows[i].kind == DiffLineKind::Removed && rows[i + 1].kind == DiffLineKind::Added &&
                rows[i + 2].kind == DiffLineKind::Added) {
              v.repo.diff_sel_anchor = SelPos{i, 14};
              v.repo.diff_sel_head = SelPos{i + 2, 26};
              break;
            }
        });
        return cx.new_entity<DiffPage>(DiffPage{root, std::move(files)});
      },
      .script = {},
      .probes = {},
  };
}

} // namespace kelmo_gallery::page

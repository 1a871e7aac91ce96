// "timeline": the turn timeline four times: the right-hand panel's list of two agent sessions,
// the snapshot tab with a selected turn (prompt, folded reply, meta) beside the diff of what it
// changed, the legacy snapshot rounds comparing round 2 with the one before, and the notice of
// a worktree with nothing recorded and Claude Code not connected. The diffs are real ones of a
// repository made on the page; the turns and rounds are set on each cell's workspace, so
// nothing loads in the background.
#include "app_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/diff.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace timeline_page {

using namespace uifw;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_net::ledger::Turn;
using plume_component::theme::Theme;
namespace fs = std::filesystem;

// Runs one setup command under this page's name; make_repo sends its git commands through here.
void sh(const std::string& command) {
  app_fixture::setup_shell("timeline", command);
}

// A repository whose last commit plans routes: the changes the selected turn and the chosen
// round show.
fs::path make_repo() {
  // The folder comes from app_fixture, and the repository is a subfolder of it, so that it carries
  // the name "atlas" that workspace() also gives its worktree.
  const fs::path home = app_fixture::process_folder("kelmo-gallery-timeline");
  const fs::path repo = home / "atlas";
  // This creates the repository folder as well as src/map. It has to come first, since git is to
  // run in that folder and an ofstream does not create missing folders.
  fs::create_directories(repo / "src" / "map");
  const std::string git = app_fixture::git_in(repo);
  sh(git + "init -q -b main");
  // Each stream is a temporary that is closed at the end of its statement, so the text is on disk
  // before the git command that follows adds it.
  std::ofstream(repo / "README.md") << "# atlas\n\nTiles and routes.\n";
  std::ofstream(repo / "src" / "map" / "tiles.rs") << "pub fn tile(x: u32) -> u32 {\n    x\n}\n";
  // This commit becomes HEAD^ once the second one is made; without it the page's diff would have
  // no older side. The && keeps the commit from running when the add failed.
  sh(git + "add -A && " + git + "commit -q -m base");
  // The second commit adds cost.rs and rewrites tiles.rs and README.md. These are the three paths
  // listed in the turn with id 5, so the diff shown beside that turn matches its file list; change
  // both together.
  fs::create_directories(repo / "src" / "map" / "routes");
  std::ofstream(repo / "src" / "map" / "routes" / "cost.rs")
      << "/// What a step costs.\npub fn cost(from: u32, to: u32) -> u32 {\n    "
         "from.abs_diff(to)\n}\n";
  std::ofstream(repo / "src" / "map" / "tiles.rs")
      << "pub fn tile(x: u32) -> u32 {\n    x * 2\n}\n\npub fn zoom() {}\n";
  std::ofstream(repo / "README.md") << "# atlas\n\nTiles, routes and costs.\n";
  sh(git + "add -A && " + git + "commit -q -m 'Plan routes'");
  return repo;
}

// Gives a time in whole seconds since the epoch, so ago(90) is a minute and a half before the
// call. The clock is read anew on each call, so ages stay the same from run to run while the
// absolute times move.
int64_t ago(int64_t seconds) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return now.count() - seconds;
}

// Two sessions: the newer one's three turns, then two of an older one (one without changes).
std::vector<Turn> turns() {
  // Newest first, with ids falling from 5 to 1 and the turns of one session next to each other.
  // The position matters, because the page selects a turn by its index. The entries also cover the
  // odd cases: prompts with tags or an image mark in them, an empty summary, and a turn with
  // neither checkpoint nor files.
  return {
      Turn{.id = 5,
           .ts = ago(90),
           .session = "b",
           .branch = "feat-routes",
           .prompt = "Add a cost to each route step and use it in the planner",
           .summary = "## Done\n**Added** `cost()` in `src/map/routes/cost.rs` and doubled the "
                      "tile scale.\n- The planner now sums the step costs\n- `zoom()` is a stub "
                      "for the next turn\n- README mentions costs\n\nRun __cargo test__ to check.",
           .checkpoint = "5f2c9e1",
           .files = {"src/map/routes/cost.rs", "src/map/tiles.rs", "README.md"}},
      Turn{.id = 4,
           .ts = ago(600),
           .session = "b",
           .branch = "feat-routes",
           .prompt = "<ide_selection>tiles.rs</ide_selection>Why does the tile double? [Image #1]",
           .summary = "It is scaled for retina tiles.",
           .checkpoint = "",
           .files = {}},
      Turn{.id = 3,
           .ts = ago(1500),
           .session = "b",
           .branch = "feat-routes",
           .prompt = "Rename plan to route",
           .summary = "Renamed.",
           .checkpoint = "9a01b7c",
           .files = {"src/map/routes/plan.rs"}},
      Turn{.id = 2,
           .ts = ago(7200),
           .session = "a",
           .branch = "main",
           .prompt = "<task-notification><summary>Build finished</summary></task-notification>",
           .summary = "",
           .checkpoint = "1c3d5e7",
           .files = {"Cargo.lock", "build.rs"}},
      Turn{.id = 1,
           .ts = ago(9000),
           .session = "a",
           .branch = "main",
           .prompt = "Set up the tile cache",
           .summary = "Cached.",
           .checkpoint = "0b1d2f3",
           .files = {"src/map/cache.rs"}},
  };
}

// Makes a round with the given number of files, named file0, file1 and so on, all with the same
// text. A round of 3 therefore has the files of a round of 2 plus file2, and rounds differ by
// added files, not by changed ones.
kelmo_core::snapshot::Snapshot round(int64_t ts, std::string label, size_t files) {
  kelmo_core::snapshot::Snapshot out{.ts = ts, .label = std::move(label)};
  for (size_t i = 0; i < files; ++i)
    out.files.emplace("file" + std::to_string(i), "x\n");
  return out;
}

// A workspace of no repository that draws the worktree "atlas" with `setup` applied.
template <class F> Entity<WorkspaceState> workspace(App& cx, F setup) {
  // The empty path means there is no repository behind the state; what the views draw is put in by
  // the update below.
  Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
      [](Context<WorkspaceState>& c) { return WorkspaceState(fs::path{}, c); });
  ws.update(cx, [&](WorkspaceState& s, Context<WorkspaceState>&) {
    kelmo_core::worktree::WorktreeInfo wt;
    wt.name = "atlas";
    wt.path = "/work/atlas";
    wt.branch = "feat-routes";
    wt.is_main = true;
    s.worktrees = {wt};
    // An index into worktrees, valid because exactly one was just stored.
    s.current = 0;
    // Runs last, so a caller's setup finds the worktree in place and can override any of the
    // values above. It runs inside the update, which is why callers may capture their locals by
    // reference.
    setup(s);
  });
  return ws;
}

// Draws parts of four separate RootViews in one window. Each root has its own workspace, so the
// cells share no selection or turns.
struct TimelinePage {
  // The index decides which part is drawn: 0 and 3 give the turn list, 1 and 2 the snapshot tab.
  // The array built in app_timeline has to keep this order.
  std::array<Entity<RootView>, 4> roots;

  AnyElement render(Window& window, Context<TimelinePage>& cx) {
    const Theme& theme = Theme::global(cx);
    // A box of fixed size that clips its content, so a view that is too tall cannot push the other
    // cells out of place.
    const auto cell = [&](size_t i, float w, float h, AnyElement content) {
      return div()
          .id(ElementId("timeline-cell", i))
          .w(px(w))
          .h(px(h))
          .flex()
          .overflow_hidden()
          .bg(theme.colors.background)
          .text_color(theme.colors.foreground)
          .child(std::move(content));
    };
    // The render methods of RootView want a context of their own type, not the page's. Going
    // through update supplies it, and the element that f returns is passed back out to the cell.
    const auto draw = [&](size_t i, auto f) {
      return roots[i].update(cx, [&](RootView& v, Context<RootView>& rc) { return f(v, rc); });
    };
    // The cells fill the 1600 by 900 window exactly: 320 + 1 + 1279 is 1600 across, and 520 + 1 +
    // 379 is 900 down. The third cell thus wraps to a second row, and the border colour shows
    // through the 1 px gaps as dividing lines. Changing one size means changing its neighbours.
    return AnyElement(div()
                          .size_full()
                          .flex()
                          .flex_wrap()
                          .bg(theme.colors.border)
                          .gap(px(1))
                          .child(cell(0, 320, 520,
                                      draw(0,
                                           [&](RootView& v, Context<RootView>& rc) {
                                             return v.render_turn_list(true, window, rc);
                                           })))
                          .child(cell(1, 1279, 520,
                                      draw(1,
                                           [&](RootView& v, Context<RootView>& rc) {
                                             return v.render_snapshot(window, rc);
                                           })))
                          .child(cell(2, 1279, 379,
                                      draw(2,
                                           [&](RootView& v, Context<RootView>& rc) {
                                             // The same call as in cell 1; the legacy rounds
                                             // appear because this root's workspace has
                                             // timeline_legacy set.
                                             return v.render_snapshot(window, rc);
                                           })))
                          .child(cell(3, 320, 379, draw(3, [&](RootView& v, Context<RootView>& rc) {
                                        return v.render_turn_list(true, window, rc);
                                      }))));
  }
};

} // namespace timeline_page

Page app_timeline() {
  using namespace timeline_page;
  return Page{
      .name = "timeline",
      .description = "the turn timeline: the side-panel list of two sessions, a turn's detail "
                     "with its diff, the legacy snapshot rounds, the notice offering to connect",
      .size = {px(1600), px(900)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Made once a process: the pages are built once per theme.
        static const fs::path repo = make_repo();
        // Compares the two commits of make_repo. The repository is kept for the process, but the
        // diff is computed again on each build.
        auto diff = kelmo_core::diff::compute_ref_diff(repo, "HEAD^", "HEAD");
        std::vector<kelmo_core::diff::FileDiff> files;
        // If the diff fails, files stays empty and the page is still built, with no changes to
        // show.
        if (diff)
          files = std::move(diff->files);
        // The argument is a position in turns(), not a Turn id: 0 is the newest turn, with id 5,
        // and 3 is the one with id 2, the first of the older session.
        const auto with_turns = [&](std::optional<size_t> selected) {
          return workspace(cx, [&](WorkspaceState& s) {
            s.turns = turns();
            s.selected_turn = selected;
            // Copied, not moved, as the same list goes into three workspaces.
            s.inspected_files = files;
          });
        };
        const auto legacy = workspace(cx, [&](WorkspaceState& s) {
          s.timeline_legacy = true;
          // Oldest first, the other way round from turns(): three days, two days and one hour old,
          // with 2, 3 and 4 files. The last has no label, so that case is drawn as well.
          s.snapshots = {round(ago(86400 * 3), "before the planner", 2),
                         round(ago(86400 * 2), "Plan routes", 3), round(ago(3600), "", 4)};
          // Index 1 is the second round, "Plan routes"; it needs a round before it to be compared
          // with.
          s.selected_snapshot = 1;
          s.inspected_files = files;
          s.inspected_file = 0;
        });
        // The setup adds nothing, so this workspace has its worktree but no turns or rounds, which
        // is what brings up the notice.
        const auto empty = workspace(cx, [](WorkspaceState&) {});
        auto make = [&](Entity<WorkspaceState> ws) {
          return cx.new_entity<RootView>(
              [&](Context<RootView>& c) { return RootView(ws, window, c); });
        };
        // The order has to match the cells in TimelinePage::render. Each call makes a new
        // workspace, so the first two roots hold the same turns but separate selections.
        std::array<Entity<RootView>, 4> roots{make(with_turns(3)), make(with_turns(0)),
                                              make(legacy), make(empty)};
        return cx.new_entity<TimelinePage>(TimelinePage{roots});
      },
      .script = {},
      .probes = {},
  };
}

} // namespace kelmo_gallery::page

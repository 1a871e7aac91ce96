// The turn timeline in the main window on the test platform, over a real repository whose agent
// turns are recorded into a real ledger by the hook subcommands: the side-panel list with its
// session separators, a row opening its turn's detail with exactly the turn's files, restoring
// with two clicks on the test clock, a vanished checkpoint, the legacy rounds of
// `kelmo snapshot` compared and rolled back file by file, the fold that outlives the window,
// and the notices before anything was recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/root.h"
#include "kelmo_net/memory.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "recorded_turns.h"
#include "root_window.h"
#include "state/timeline.h"
#include "uifw/scene.h"

namespace turn_timeline_test {

namespace fs = std::filesystem;
namespace tab = kelmo::views::root::tab;
using kelmo::views::root::RootView;
using kelmo_test::read_file;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::ElementId;

class TurnTimeline : public kelmo_test::RootWindow {
protected:
  void SetUp() override { repo_ = repo("repo"); }

  void record(const std::string& prompt,
              const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& session = "sess-1") {
    kelmo_test::record_turn(tmp / "ledger" / "kelmo.db", home.path(), repo_, prompt, files,
                            session);
  }
  void snapshot(std::optional<std::string> label) {
    std::vector<std::string> args = {"snapshot", "--repo", repo_.string()};
    if (label)
      args.insert(args.end(), {"--label", *label});
    const kelmo_test::Ran ran =
        kelmo_test::kelmo(std::move(args), {}, std::nullopt, home.path(), repo_.string());
    ASSERT_EQ(ran.code, 0) << ran.err;
  }

  // Opens the window on the repository and shows `which` tab; on the agent tab the right-hand
  // panel shows the changes with the turn list under them.
  void open_on(kelmo::views::root::ActiveTab which) {
    start();
    open(repo_);
    ASSERT_TRUE(until([&] { return !project(0).worktrees.empty(); }));
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.set_tab(which, c);
      if (which == tab::kAi)
        v.show_right_tab(true, c);
    });
    frames(2);
  }
  void wait_for_turns(size_t n) {
    ASSERT_TRUE(until([&] { return project(0).turns.size() == n; }));
    frames(2);
  }
  void click(const ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
    frames(2);
  }
  bool shows(const ElementId& id, const std::string& text) {
    return shows_ui_text(*window_, id, text);
  }
  // Waits until the selected turn's or round's changes have been computed.
  void settle() {
    ASSERT_TRUE(until([&] { return !project(0).inspected_computing; }));
    frames(2);
  }
  std::vector<std::string> inspected() {
    std::vector<std::string> out;
    for (const auto& f : project(0).inspected_files)
      out.push_back(f.path);
    return out;
  }
  size_t drawn_rows(const char* id, size_t most = 20) {
    size_t n = 0;
    for (size_t i = 0; i < most; ++i)
      n += drawn(ElementId(id, i));
    return n;
  }
  // Clicks the entry of the open popup menu whose label is `label`.
  void click_menu_entry(const std::string& label) {
    const std::optional<uifw::Point<uifw::Pixels>> at =
        window_->update([&](uifw::Window& w, App& cx) -> std::optional<uifw::Point<uifw::Pixels>> {
          const auto menu = w.element_bounds_by_id("popup-menu");
          if (!menu)
            return std::nullopt;
          for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
            if (!menu->contains(run->origin))
              continue;
            const std::vector<uint32_t> want = shaped_glyphs(cx, label, *run);
            if (run->glyph_ids == want)
              return kelmo_test::first_glyph(*run);
          }
          return std::nullopt;
        });
    ASSERT_TRUE(at) << label;
    window_->simulate_click({at->x + uifw::px(4), at->y});
    window_->run_until_parked();
    frames(2);
  }
  // The topmost solid fill the last frame painted at `at`.
  std::optional<uifw::Hsla> fill(uifw::Point<uifw::Pixels> at) {
    return kelmo_test::fill_at(*window_, at);
  }
  // The border colour of the quad painted exactly over element `id`.
  std::optional<uifw::Hsla> border_of(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) -> std::optional<uifw::Hsla> {
      const auto box = w.element_bounds_by_id(id);
      std::optional<uifw::Hsla> out;
      for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
        if (box && q->bounds == *box && q->border_widths.left.value > 0)
          out = q->border_color;
      return out;
    });
  }
  const plume_component::theme::Theme& theme() {
    return plume_component::theme::Theme::global(app());
  }

  fs::path repo_;
};

TEST_F(TurnTimeline, TheSidePanelListsTurnsBySessionAndARowOpensExactlyItsTurn) {
  record("one", {{"a.txt", "1\n"}}, "s1");
  record("two\nwith a second line", {{"b.txt", "2\n"}, {"README.md", "changed\n"}}, "s1");
  record("three", {{"a.txt", "3\n"}}, "s2");
  record("look only", {}, "s2");
  open_on(tab::kAi);
  wait_for_turns(4);

  // Newest first; the turn without changes is hidden and not counted.
  EXPECT_TRUE(shows("timeline-count", "3"));
  ASSERT_EQ(drawn_rows("turn"), 3u);
  EXPECT_TRUE(shows(ElementId("turn-title", 0), "three"));
  EXPECT_TRUE(shows(ElementId("turn-title", 1), "two"));
  EXPECT_TRUE(shows(ElementId("turn-title", 2), "one"));
  EXPECT_TRUE(shows(ElementId("turn-files", 1), "2 files · README.md and more"));
  EXPECT_TRUE(shows(ElementId("turn-files", 2), "1 file · a.txt"));
  // A line over the first row of a new session only: the second row starts session s1.
  const auto line_above = [&](size_t row) {
    const auto box = bounds(ElementId("turn", row));
    return fill({box->origin.x + uifw::px(20), box->origin.y - uifw::px(1.5f)});
  };
  EXPECT_EQ(line_above(1), theme().colors.border);
  EXPECT_NE(line_above(2), theme().colors.border);
  EXPECT_NE(line_above(0), theme().colors.border);

  click(ElementId("turn", 1));
  settle();
  EXPECT_EQ(project(0).selected_turn, 2u); // the hidden turn counts in the workspace's list
  EXPECT_TRUE(view().turn_showing(app()));
  EXPECT_TRUE(drawn(ElementId("turn-back")));
  // The reply's two lines, as painted one after the other.
  EXPECT_TRUE(shows(ElementId("turn-reply"), "done: twowith a second line"));
  EXPECT_TRUE(shows(ElementId("turn-prompt"), "twowith a second line"));
  EXPECT_EQ(inspected(), (std::vector<std::string>{"README.md", "b.txt"}));
  EXPECT_EQ(drawn_rows("diff-file"), 2u);
  // The selected row is filled with the primary colour at a tenth.
  const auto row = bounds(ElementId("turn", 1));
  const auto selected_fill = fill({row->origin.x + uifw::px(4), row->origin.y + uifw::px(4)});
  ASSERT_TRUE(selected_fill);
  EXPECT_NEAR(selected_fill->a, theme().colors.primary_background.a * 0.1f, 0.01f);

  // Back to the session: the selection stays, the detail goes.
  click(ElementId("turn-back"));
  EXPECT_FALSE(view().turn_showing(app()));
  EXPECT_FALSE(drawn(ElementId("turn-back")));
  EXPECT_EQ(project(0).selected_turn, 2u);
}

TEST_F(TurnTimeline, RestoreArmsOnTheFirstClickAndPutsTheFilesBackOnASecondWithinFourSeconds) {
  using kelmo::state::timeline::kRestoreArm;
  record("write", {{"a.txt", "agent\n"}, {"dir/b.txt", "agent b\n"}});
  write_file(repo_ / "a.txt", "mine\n");
  write_file(repo_ / "dir/b.txt", "mine b\n");
  write_file(repo_ / "other.txt", "untouched\n");
  open_on(tab::kAi);
  wait_for_turns(1);
  click(ElementId("turn", 0));
  settle();
  const std::string checkpoint = project(0).turns[0].checkpoint;
  ASSERT_FALSE(checkpoint.empty());
  EXPECT_TRUE(shows(ElementId("turn-restore"), "Restore to this turn"));
  EXPECT_FALSE(drawn(ElementId("turn-restore-hint")));

  // Armed, then lapsed after 4 s: nothing was written.
  click(ElementId("turn-restore"));
  EXPECT_TRUE(shows(ElementId("turn-restore"), "Click again to restore"));
  EXPECT_TRUE(shows(ElementId("turn-restore-hint"),
                    "Puts the 2 file(s) this turn touched back to how they were when it ended. "
                    "Other files, the index and branches are untouched"));
  EXPECT_EQ(fill(window_->center_of(ElementId("turn-restore"))), theme().colors.danger_background);
  t_.advance_clock(kRestoreArm);
  frames(2);
  EXPECT_TRUE(shows(ElementId("turn-restore"), "Restore to this turn"));
  EXPECT_FALSE(drawn(ElementId("turn-restore-hint")));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "mine\n");

  // A click after the lapse only arms again.
  click(ElementId("turn-restore"));
  EXPECT_TRUE(shows(ElementId("turn-restore"), "Click again to restore"));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "mine\n");

  // The second click inside the 4 s restores the turn's files as the checkpoint holds them.
  t_.advance_clock(kRestoreArm - std::chrono::seconds(1));
  click(ElementId("turn-restore"));
  ASSERT_TRUE(until([&] { return project(0).timeline_notice.has_value(); }));
  frames(2);
  EXPECT_EQ(read_file(repo_ / "a.txt"), kelmo_test::git(repo_, {"show", checkpoint + ":a.txt"}));
  EXPECT_EQ(read_file(repo_ / "dir/b.txt"),
            kelmo_test::git(repo_, {"show", checkpoint + ":dir/b.txt"}));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "agent\n");
  EXPECT_EQ(read_file(repo_ / "other.txt"), "untouched\n");
  EXPECT_TRUE(
      shows(ElementId("turn-notice"), "Restored 2 files to how they were at the end of this turn"));
  EXPECT_TRUE(shows(ElementId("turn-restore"), "Restore to this turn"));
}

TEST_F(TurnTimeline, AVanishedCheckpointShowsTheCleanedUpTextAndKeepsTheRestoreButton) {
  record("gone", {{"a.txt", "gone\n"}}, "old");
  record("quiet", {}, "old");
  open_on(tab::kSnapshot);
  wait_for_turns(2);
  // No turn selected: the detail is empty and the list keeps its column.
  EXPECT_EQ(bounds(ElementId("snapshot-turns"))->size.width.value, 300.0f);
  EXPECT_FALSE(drawn(ElementId("turn-detail")));

  const std::string id = project(0).turns[1].checkpoint;
  kelmo_test::git(repo_, {"update-ref", "-d", kelmo_net::memory::checkpoint_ref("old")});
  ASSERT_TRUE(fs::remove(repo_ / ".git" / "objects" / id.substr(0, 2) / id.substr(2)));
  click(ElementId("turn", 0));
  settle();
  // A row of the tab's list opens the turn on the agent tab; the tab shows the same turn.
  EXPECT_EQ(view().tabs.tab, tab::kAi);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kSnapshot, c); });
  frames(2);
  EXPECT_FALSE(drawn(ElementId("turn-back")));
  EXPECT_TRUE(shows(ElementId("turn-body-note"),
                    "This turn's checkpoint has been cleaned up (older than 30 days); only the "
                    "text remains"));
  EXPECT_TRUE(drawn(ElementId("turn-restore")));
  EXPECT_FALSE(drawn(ElementId("diff-file-column")));
}

TEST_F(TurnTimeline, TheMoreMenuShowsQuietTurnsAndATurnWithoutChangesSaysSo) {
  record("looked around", {}, "s1");
  record("edited", {{"a.txt", "x\n"}}, "s1");
  open_on(tab::kSnapshot);
  wait_for_turns(2);
  EXPECT_EQ(drawn_rows("turn"), 1u);
  click(ElementId("timeline-more"));
  click_menu_entry("Show 1 turn without file changes");
  ASSERT_EQ(drawn_rows("turn"), 2u);
  EXPECT_TRUE(shows(ElementId("turn-files", 1), "· no files changed"));
  click(ElementId("timeline-more"));
  click_menu_entry("Hide turns without file changes");
  EXPECT_EQ(drawn_rows("turn"), 1u);

  click(ElementId("timeline-more"));
  click_menu_entry("Show 1 turn without file changes");
  click(ElementId("turn", 1));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kSnapshot, c); });
  frames(2);
  EXPECT_TRUE(shows(ElementId("turn-body-note"), "This turn didn't change any files"));
  EXPECT_FALSE(drawn(ElementId("turn-restore")));
}

TEST_F(TurnTimeline, LegacyRoundsCompareWithTheWorkingTreeAndRollBackOneFile) {
  write_file(repo_ / "a.txt", "round 1\n");
  snapshot("first");
  write_file(repo_ / "a.txt", "round 2\n");
  write_file(repo_ / "b.txt", "round 2 b\n");
  snapshot(std::nullopt);
  write_file(repo_ / "a.txt", "round 3\n");
  snapshot("third");
  write_file(repo_ / "a.txt", "live\n");
  write_file(repo_ / "b.txt", "live b\n");
  record("edited", {{"c.txt", "agent\n"}});
  open_on(tab::kSnapshot);
  wait_for_turns(1);

  click(ElementId("timeline-more"));
  click_menu_entry("Legacy snapshots");
  ASSERT_TRUE(until([&] { return project(0).snapshots.size() == 3; }));
  settle();
  EXPECT_TRUE(project(0).timeline_legacy);
  EXPECT_EQ(drawn_rows("snap-round"), 3u);
  const auto& second = project(0).snapshots[1];
  EXPECT_TRUE(shows(ElementId("snap-round", 1),
                    fmt::format("#2{}f", second.files.size() + second.skipped.size())));

  click(ElementId("snap-round", 0));
  settle();
  EXPECT_EQ(project(0).selected_snapshot, 0u);
  EXPECT_TRUE(shows(ElementId("snap-label"), "first"));

  click(ElementId("snap-round", 1));
  settle();
  EXPECT_TRUE(shows(ElementId("snap-label"), "(no description)"));
  const auto chip_border = [&](const ElementId& id) { return border_of(id); };
  EXPECT_EQ(chip_border(ElementId("snap-round", 1)), theme().colors.primary_background);
  EXPECT_NE(chip_border(ElementId("snap-current")), theme().colors.primary_background);

  // Round 2 against the working tree: only "Current" is marked.
  click(ElementId("snap-current"));
  settle();
  EXPECT_TRUE(project(0).snapshot_vs_current);
  EXPECT_NE(chip_border(ElementId("snap-round", 1)), theme().colors.primary_background);
  EXPECT_EQ(chip_border(ElementId("snap-current")), theme().colors.primary_background);
  const std::vector<std::string> files = inspected();
  const auto a = std::find(files.begin(), files.end(), "a.txt");
  ASSERT_NE(a, files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "b.txt"), files.end());

  // One file rolled back to round 2; the others stay as they are.
  click(ElementId("snap-file-rb", static_cast<size_t>(a - files.begin())));
  ASSERT_TRUE(until([&] { return project(0).timeline_notice.has_value(); }));
  settle();
  EXPECT_EQ(read_file(repo_ / "a.txt"), "round 2\n");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "live b\n");
  EXPECT_EQ(read_file(repo_ / "c.txt"), "agent\n");
  EXPECT_TRUE(shows(ElementId("snap-notice"), "Rolled \"a.txt\" back to round 2"));

  click(ElementId("timeline-back"));
  EXPECT_FALSE(project(0).timeline_legacy);
  EXPECT_TRUE(drawn(ElementId("snapshot-turns")));
  EXPECT_FALSE(drawn(ElementId("snap-timeline")));
}

TEST_F(TurnTimeline, FoldingTheSidePanelListIsRememberedByTheNextWindow) {
  record("one", {{"a.txt", "1\n"}});
  open_on(tab::kAi);
  wait_for_turns(1);
  ASSERT_TRUE(drawn(ElementId("timeline-more")));
  click(ElementId("timeline-toggle"));
  frames(40);
  EXPECT_EQ(kelmo::prefs::get_i64("turns_collapsed"), 1);
  EXPECT_EQ(view().panels.turn_list.position, 0.0f);
  EXPECT_FALSE(drawn(ElementId("timeline-more")));
  EXPECT_FALSE(drawn(ElementId("turn", 0)));
  EXPECT_TRUE(shows(ElementId("timeline-count"), "1"));
  EXPECT_NEAR(bounds(ElementId("timeline-list"))->size.height.value, 28.0f, 0.5f);

  // A new window's root view starts folded.
  std::optional<uifw::Entity<RootView>> second;
  plume_base::root::open_window(app(), uifw::WindowOptions{{uifw::px(800), uifw::px(600)}, "kelmo"},
                                [&](uifw::Window& w, App& cx) -> uifw::AnyView {
                                  second = cx.new_entity<RootView>([&](Context<RootView>& c) {
                                    return RootView(std::nullopt, w, c);
                                  });
                                  return *second;
                                });
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->read(app()).panels.turns_collapsed);
  EXPECT_EQ(second->read(app()).panels.turn_list.position, 0.0f);

  click(ElementId("timeline-toggle"));
  frames(40);
  EXPECT_EQ(kelmo::prefs::get_i64("turns_collapsed"), 0);
  EXPECT_TRUE(drawn(ElementId("turn", 0)));
}

// Both views in place of the terminal lead back to it with the keyboard focus on it.
TEST_F(TurnTimeline, BackToTheSessionGivesTheTerminalTheKeys) {
  record("one", {{"a.txt", "1\n"}});
  open_on(tab::kAi);
  wait_for_turns(1);
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.push_terminal(repo_, repo_, "/bin/sleep", {"60"}, true, "shell", w, c);
  });
  frames(2);
  const auto terminal_focused = [&] {
    return window_->update([&](uifw::Window& w, App& cx) {
      const auto* tab = view().agents.terminals.at(repo_).current();
      return tab && tab->view && tab->view->read(cx).focus_handle().is_focused(w);
    });
  };
  const auto focus_elsewhere = [&] {
    update([](RootView& v, uifw::Window& w, Context<RootView>&) { w.focus(v.focus); });
  };
  ASSERT_TRUE(drawn(ElementId("ai-terminal")));

  focus_elsewhere();
  click(ElementId("turn", 0));
  EXPECT_FALSE(drawn(ElementId("ai-terminal")));
  click(ElementId("turn-back"));
  EXPECT_TRUE(drawn(ElementId("ai-terminal")));
  EXPECT_TRUE(terminal_focused());

  focus_elsewhere();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.open_changes(std::nullopt, c); });
  frames(2);
  EXPECT_FALSE(drawn(ElementId("ai-terminal")));
  click(ElementId("changes-back"));
  EXPECT_TRUE(drawn(ElementId("ai-terminal")));
  EXPECT_TRUE(terminal_focused());
}

TEST_F(TurnTimeline, BeforeAnyTurnTheListExplainsItselfAndOffersToConnect) {
  open_on(tab::kSnapshot);
  ASSERT_TRUE(until([&] { return !project(0).turns_loading; }));
  frames(2);
  EXPECT_TRUE(drawn(ElementId("timeline-connect")));
  EXPECT_FALSE(drawn(ElementId("timeline-legacy")));
  EXPECT_FALSE(drawn(ElementId("timeline-more")));

  kelmo::i18n::set_language(kelmo::Lang::Zh);
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  frames(2);
  EXPECT_TRUE(shows(ElementId("timeline-connect"), "连接 Claude Code"));
  // The title wraps inside the 300 px column instead of running out of it.
  const auto title = bounds(ElementId("timeline-notice-title"));
  const auto column = bounds(ElementId("snapshot-turns"));
  ASSERT_TRUE(title && column);
  EXPECT_GE(title->origin.x, column->origin.x);
  EXPECT_LE(title->origin.x + title->size.width, column->origin.x + column->size.width);
  EXPECT_GT(title->size.height.value, 30.0f); // two lines
  kelmo::i18n::set_language(kelmo::Lang::En);

  // With the integration installed the notice names the worktree and leads to the rounds.
  app().update_global<kelmo::views::claude_section::ClaudeState>(
      [](kelmo::views::claude_section::ClaudeState& s, App&) {
        s.status = kelmo::claude_integration::Status{};
        s.status->installed = true;
      });
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  frames(2);
  EXPECT_FALSE(drawn(ElementId("timeline-connect")));
  click(ElementId("timeline-legacy"));
  EXPECT_TRUE(project(0).timeline_legacy);
  EXPECT_TRUE(shows(ElementId("snap-empty"),
                    "repo: no snapshots yet"
                    "Recorded automatically by the Claude hook when files change (up to 5 rounds)"
                    "Run `kelmo install-claude` to enable it everywhere"));
}

} // namespace turn_timeline_test

// The worktree start page in the main window, on real repositories with a bare origin: each
// worktree's status lines as the page computes them from git, the comparison cache on the
// framework's clock, the chips reaching the git-operation flow (a rebase onto the base the
// comparison used), and the banner of files other worktrees change too with its Compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo/views/start_page.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "root_window.h"
#include "uifw/elements/img.h"
#include "uifw/scene.h"

namespace start_page_test {

namespace fs = std::filesystem;
namespace sp = kelmo::views::start_page;
namespace tab = kelmo::views::root::tab;
using namespace std::chrono_literals;
using kelmo_core::GitOp;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using uifw::ElementId;

class StartPage : public kelmo_test::RootWindow {
protected:
  using Cx = Context<RootView>;

  fs::path base() { return fs::canonical(tmp.path()); }
  // A bare origin and its clone "repo" on main, tracking origin/main.
  fs::path cloned() {
    const fs::path main = base() / "repo";
    kelmo_test::origin_and_clone(base() / "origin.git", main);
    return main;
  }
  // A linked worktree beside the main one on a new branch of the same name.
  fs::path worktree(const fs::path& main, const std::string& name) {
    const fs::path dir = base() / name;
    git(main, {"worktree", "add", "-q", "-b", name, dir.string()});
    return dir;
  }
  void commit_file(const fs::path& dir, const std::string& file, const std::string& text) {
    write_file(dir / file, text);
    commit_all(dir, file + " " + text);
  }
  // The project's worktrees once its reload has them all, with their merged branches and shared
  // files computed.
  void loaded(size_t worktrees) {
    ASSERT_TRUE(until([&] {
      return project(0).worktrees.size() == worktrees && !project(0).loading &&
             project(0).file_tree_loaded;
    }));
    update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(tab::kAi, c); });
  }
  size_t index_of(const std::string& name) {
    const auto& wts = project(0).worktrees;
    for (size_t i = 0; i < wts.size(); ++i)
      if (wts[i].name == name)
        return i;
    ADD_FAILURE() << name;
    return 0;
  }
  // Makes `name` current and waits for its comparison.
  void show(const std::string& name) {
    const size_t i = index_of(name);
    update([&](RootView& v, uifw::Window&, Cx& c) {
      v.projects.ws->update(
          c, [&](WorkspaceState& w, Context<WorkspaceState>& wc) { w.switch_worktree(i, wc); });
    });
    const fs::path path = project(0).worktrees[i].path;
    ASSERT_TRUE(until([&] { return view().repo.upstream_checks.contains(path); })) << name;
  }
  // The page's status lines for worktree `name` as its rules give them: text and chip labels.
  std::vector<std::string> lines(const std::string& name) {
    const size_t i = index_of(name);
    const fs::path path = project(0).worktrees[i].path;
    std::vector<std::string> out;
    update([&](RootView& v, uifw::Window&, Cx& c) {
      const sp::LineVs vs = v.line_vs(path, c);
      const sp::Inputs in = sp::inputs_of(project(0), i, vs, v.repo.rewritten[path]);
      for (const sp::Fact& f : sp::facts(in)) {
        std::string line = f.text;
        for (const sp::Act& a : f.acts)
          line += " [" + sp::label(a, vs.vs ? vs.vs->counts.branch : "") + "]";
        out.push_back(std::move(line));
      }
    });
    return out;
  }
  bool shows(const ElementId& id, const std::string& text) {
    return shows_text(*window_, id, text);
  }
  std::optional<uifw::Bounds<uifw::Pixels>> bounds(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  void click(const ElementId& id) { window_->simulate_click(window_->center_of(id)); }
  // Whether the last frame painted the glyphs of `text` one after another, shaped as the last
  // run painted (the topmost layer, a tooltip) shapes it.
  bool painted(const std::string& text) {
    return window_->update([&](uifw::Window& w, App& cx) {
      std::vector<uint32_t> all;
      std::optional<uifw::GlyphRun> last;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>()) {
        last = *run;
        all.insert(all.end(), run->glyph_ids.begin(), run->glyph_ids.end());
      }
      if (!last)
        return false;
      const std::vector<uint32_t> want = shaped_glyphs(cx, text, *last);
      return std::search(all.begin(), all.end(), want.begin(), want.end()) != all.end();
    });
  }
  // Lets the banner's slide run out.
  void settle() {
    for (int i = 0; i < 60; ++i)
      t_.advance_clock(16ms);
    window_->run_until_parked();
  }
  std::string note(size_t n) {
    EXPECT_TRUE(until([&] { return notifications().size() > n; })) << n;
    std::vector<std::string> all = notifications();
    return all.size() > n ? all[n] : std::string();
  }
};

// ahead/behind, rewritten, merged and detached worktrees, each read from git through the
// comparison in the background.
TEST_F(StartPage, EachWorktreeShowsWhereItsBranchStands) {
  const fs::path main = cloned();
  const fs::path both = worktree(main, "both");
  commit_file(both, "b.txt", "one");
  git(both, {"push", "-q", "-u", "origin", "both"});
  git(both, {"reset", "-q", "--hard", "HEAD~1"});
  commit_file(both, "b.txt", "two");
  const fs::path rw = worktree(main, "rw");
  commit_file(rw, "r.txt", "one");
  git(rw, {"push", "-q", "-u", "origin", "rw"});
  git(rw, {"commit", "-q", "--amend", "-m", "the same change, reworded"});
  git(main, {"worktree", "add", "-q", "--detach", (base() / "det").string()});
  const fs::path done = worktree(main, "done");
  commit_file(done, "d.txt", "done");
  git(main, {"merge", "-q", "--ff-only", "done"});
  git(main, {"push", "-q", "origin", "main"});
  start(main);
  loaded(5);
  ASSERT_TRUE(until([&] { return project(0).merged_branches.contains("done"); }));

  show("repo");
  EXPECT_TRUE(lines("repo").empty());
  EXPECT_TRUE(shows(ElementId("start-state"), "Up to date — nothing to do here"));
  EXPECT_TRUE(shows(ElementId("start-title"), "main"));
  EXPECT_TRUE(shows(ElementId("start-subtitle"), "repo · main worktree"));

  show("both");
  EXPECT_EQ(lines("both"),
            (std::vector<std::string>{"1 new commit on the remote [Pull]",
                                      "1 commit not pushed [Push]", "No MR yet [Create MR]",
                                      "1 commit behind main [Rebase onto main]"}));
  EXPECT_FALSE(bounds(ElementId("start-state")));
  EXPECT_TRUE(shows(ElementId("start-line", 1), "1 commit not pushedPush"));

  show("rw");
  EXPECT_EQ(lines("rw"),
            (std::vector<std::string>{
                "Rebased: differs from the remote copy of this branch [Push (overwrite remote)]",
                "No MR yet [Create MR]", "1 commit behind main [Rebase onto main]"}));

  show("done");
  EXPECT_EQ(lines("done"),
            (std::vector<std::string>{
                "This branch has been merged [Delete worktree] [Start a new branch]"}));
  // Deleting the worktree asks first.
  click(ElementId("start-act", 0));
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::WorktreeRemove);
  EXPECT_EQ(view().overlays.git_confirm->worktree, index_of("done"));
  window_->simulate_keystrokes("escape");
  EXPECT_TRUE(fs::exists(done));
  // A new branch opens the prompt for its name.
  click(ElementId("start-act", 1));
  ASSERT_TRUE(view().overlays.git_prompt);
  EXPECT_EQ(view().overlays.git_prompt->op, GitOp::BranchCreate);
  window_->simulate_keystrokes("escape");

  show("det");
  EXPECT_EQ(lines("det"), (std::vector<std::string>{"1 commit behind main [Rebase onto main]"}));
  EXPECT_TRUE(shows(ElementId("start-title"), "No branch"));

  // The agent buttons and the keys; no Codex button while its status is unknown.
  for (const char* id : {"start-claude", "start-term", "start-editor", "start-keys"})
    EXPECT_TRUE(bounds(ElementId(id))) << id;
  EXPECT_FALSE(bounds(ElementId("start-codex")));

  // A folder of no worktree: an empty page.
  update([&](RootView& v, uifw::Window& w, Cx& c) {
    (void)v.render_start_page(base() / "nowhere", w, c);
    EXPECT_FALSE(v.repo.upstream_pending.contains(base() / "nowhere"));
  });
}

TEST_F(StartPage, TheComparisonIsComputedOnceAndAgainAfterThirtySeconds) {
  const fs::path main = cloned();
  kelmo_test::GitLog log(base() / "log");
  start(main);
  loaded(1);
  const fs::path path = project(0).worktrees[0].path;
  // The rewritten check's first command, run once per computation.
  const auto computed = [&] { return log.take("HEAD..@{u}"); };
  EXPECT_EQ(computed(), 1);
  // A frame drawn before the work it queued runs.
  const auto frame = [&](bool empty_cache) {
    window_->update([&](uifw::Window&, App& cx) {
      root_->update(cx, [&](RootView& v, Cx& c) {
        if (empty_cache)
          v.repo.upstream_checks.clear();
        c.notify();
      });
    });
    window_->draw();
  };

  // Emptied: the next frames say "Checking…" and start one computation between them.
  frame(true);
  EXPECT_TRUE(shows(ElementId("start-state"), "Checking this worktree…"));
  EXPECT_TRUE(view().repo.upstream_pending.contains(path));
  frame(false);
  frame(false);
  window_->run_until_parked();
  EXPECT_EQ(computed(), 1);
  EXPECT_FALSE(view().repo.upstream_pending.contains(path));
  EXPECT_TRUE(shows(ElementId("start-state"), "Up to date — nothing to do here"));

  // Fresh up to 29.9 s on the framework's clock: no computation; at 30 s the old answer stands
  // while one runs. (The entry is aged in place: frames drawn meanwhile would refresh it.)
  update([&](RootView& v, uifw::Window&, Cx& c) {
    v.repo.upstream_checks.at(path).at = c.now() - 29900ms;
    EXPECT_TRUE(v.line_vs(path, c).known);
    EXPECT_FALSE(v.repo.upstream_pending.contains(path));
  });
  EXPECT_EQ(computed(), 0);
  update([&](RootView& v, uifw::Window&, Cx& c) {
    v.repo.upstream_checks.at(path).at = c.now() - 30s;
    const sp::LineVs stale = v.line_vs(path, c);
    EXPECT_TRUE(stale.known);
    ASSERT_TRUE(stale.vs);
    EXPECT_EQ(stale.vs->counts, (kelmo_core::git_ops::VsDefault{"main", 0, 0}));
    EXPECT_EQ(stale.vs->base, "origin/main");
    EXPECT_TRUE(v.repo.upstream_pending.contains(path));
    (void)v.line_vs(path, c);
  });
  EXPECT_EQ(computed(), 1);

  // Any run from a chip empties the whole cache, even one that waits for a confirmation.
  update([&](RootView& v, uifw::Window& w, Cx& c) {
    v.repo.upstream_checks[base() / "elsewhere"] = sp::VsEntry{c.now(), std::nullopt};
    v.start_page_act(0, sp::RunOp{"", GitOp::WorktreeRemove}, w, c);
    EXPECT_TRUE(v.repo.upstream_checks.empty());
    ASSERT_TRUE(v.overlays.git_confirm);
    EXPECT_EQ(v.overlays.git_confirm->op, GitOp::WorktreeRemove);
  });
  (void)computed();

  // A view released before its computation ends drops the answer.
  window_->update([&](uifw::Window& w, App& cx) {
    std::optional<Entity<RootView>> other =
        cx.new_entity<RootView>([&](Cx& c) { return RootView(std::nullopt, w, c); });
    other->update(cx, [&](RootView& v, Cx& c) { EXPECT_FALSE(v.line_vs(path, c).known); });
    other.reset();
  });
  window_->run_until_parked();
  EXPECT_LE(computed(), 1);
}

TEST_F(StartPage, ChipsRunOrAskAndTheRebaseWaitsForCommits) {
  const fs::path main = cloned();
  const fs::path feature = worktree(main, "feature");
  commit_file(feature, "f.txt", "one");
  git(feature, {"push", "-q", "-u", "origin", "feature"});
  commit_file(feature, "f.txt", "two");
  commit_file(main, "m.txt", "main moved");
  git(main, {"push", "-q", "origin", "main"});
  start(main);
  loaded(2);
  show("feature");
  ASSERT_EQ(lines("feature"),
            (std::vector<std::string>{"1 commit not pushed [Push]", "No MR yet [Create MR]",
                                      "1 commit behind main [Rebase onto main]"}));
  // The rebase parks its confirmation, onto origin's copy.
  click(ElementId("start-act", 20));
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::Rebase);
  EXPECT_EQ(view().overlays.git_confirm->text, "origin/main");
  window_->simulate_keystrokes("escape");
  ASSERT_FALSE(view().overlays.git_confirm);

  // Push runs at once.
  click(ElementId("start-act", 0));
  EXPECT_FALSE(view().overlays.git_confirm);
  EXPECT_EQ(note(0).rfind("[feature] Push", 0), 0u) << note(0);
  EXPECT_EQ(git(feature, {"rev-parse", "HEAD"}), git(feature, {"rev-parse", "origin/feature"}));

  // With an uncommitted file the rebase chip takes no click.
  write_file(feature / "f.txt", "three");
  ASSERT_TRUE(until([&] { return project(0).worktrees[index_of("feature")].change_count == 1; }));
  show("feature");
  ASSERT_EQ(lines("feature"),
            (std::vector<std::string>{"1 file not committed · +1 −1 [View changes]",
                                      "No MR yet [Create MR]",
                                      "1 commit behind main [Rebase onto main]"}));
  click(ElementId("start-act", 20));
  EXPECT_FALSE(view().overlays.git_confirm);
  // It says why under the pointer.
  window_->simulate_mouse_move(uifw::point(uifw::px(5), uifw::px(5)));
  window_->simulate_mouse_move(window_->center_of(ElementId("start-act", 20)));
  t_.advance_clock(700ms);
  window_->run_until_parked();
  EXPECT_TRUE(painted("Commit your changes first"));
  // "View changes" shows the uncommitted changes with the changes list.
  click(ElementId("start-act", 0));
  EXPECT_TRUE(view().panels.right_tab_changes);
  EXPECT_TRUE(view().changes_showing(app()));
}

// A repository with no branch the default could be (no main or master, no origin): nothing to
// compare with, which is remembered like any answer.
TEST_F(StartPage, WithoutADefaultBranchThereIsNothingToBeBehind) {
  const fs::path main = repo("repo");
  git(main, {"branch", "-q", "-m", "trunk"});
  const fs::path topic = worktree(main, "topic");
  commit_file(topic, "t.txt", "topic");
  start(main);
  loaded(2);
  show("topic");
  EXPECT_TRUE(lines("topic").empty());
  EXPECT_TRUE(shows(ElementId("start-state"), "Up to date — nothing to do here"));
  const auto& entry = view().repo.upstream_checks.at(project(0).worktrees[index_of("topic")].path);
  EXPECT_FALSE(entry.vs.has_value());
}

// The logo above the branch: an 88 px square, its 512 px PNG decoded by the image loader off
// the UI thread (the frame that first shows the page does not wait for it), with its room kept
// until it is drawn.
TEST_F(StartPage, TheLogoIsDecodedOffTheUiThreadAndDrawnAboveTheBranch) {
  start(repo("repo"));
  loaded(1);
  const std::vector<std::string> loads = uifw::image_loads_started(app());
  EXPECT_EQ(std::count(loads.begin(), loads.end(), std::string(kelmo::app::kLogoPngAsset)), 1);
  frames();
  const std::optional<uifw::Bounds<uifw::Pixels>> title = bounds(ElementId("start-title"));
  ASSERT_TRUE(title);
  const std::optional<uifw::Bounds<uifw::Pixels>> logo =
      window_->update([&](uifw::Window& w, App&) -> std::optional<uifw::Bounds<uifw::Pixels>> {
        for (const uifw::PolychromeSprite* s : w.scene().primitives<uifw::PolychromeSprite>())
          if (s->bounds.origin.y.value < title->origin.y.value)
            return s->bounds;
        return std::nullopt;
      });
  ASSERT_TRUE(logo);
  EXPECT_FLOAT_EQ(logo->size.width.value, 88.0f);
  EXPECT_FLOAT_EQ(logo->size.height.value, 88.0f);
  EXPECT_NEAR(logo->origin.x.value + 44.0f, title->origin.x.value + title->size.width.value / 2,
              1.0f);
}

// The buttons open terminal tabs of the worktree shown, which then replace the page.
TEST_F(StartPage, TheButtonsOpenTabsOfThisWorktree) {
  kelmo_test::ScopedEnv shell{"SHELL", "/bin/sh"};
  const fs::path main = repo("repo");
  const fs::path topic = worktree(main, "topic");
  start(main);
  loaded(2);
  show("topic");
  // Open a file shows the file list in the right-hand panel.
  update([](RootView& v, uifw::Window&, Cx& c) { v.show_right_tab(true, c); });
  click(ElementId("start-editor"));
  EXPECT_FALSE(view().panels.right_tab_changes);
  EXPECT_TRUE(view().panels.files_panel.open);
  const auto labels = [&] {
    std::vector<std::string> out;
    const auto found = view().agents.terminals.find(topic);
    if (found != view().agents.terminals.end())
      for (const auto& tab : found->second.tabs)
        out.push_back(tab.label);
    return out;
  };
  click(ElementId("start-term"));
  EXPECT_EQ(labels(), std::vector<std::string>{"shell"});
  EXPECT_FALSE(bounds(ElementId("start-page")));
  update([&](RootView& v, uifw::Window&, Cx& c) { v.remove_ai_tab(topic, 0, c); });
  ASSERT_TRUE(bounds(ElementId("start-page")));
  click(ElementId("start-claude"));
  EXPECT_EQ(labels(), std::vector<std::string>{"claude"});
  EXPECT_TRUE(view().agents.terminals.find(main) == view().agents.terminals.end());
}

// A merge request's address opens only when it is a web page.
TEST_F(StartPage, OnlyAWebAddressOfAMergeRequestOpens) {
  start(repo("repo"));
  loaded(1);
  update([](RootView& v, uifw::Window& w, Cx& c) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm",
                            "https://github.com/acme/app/pull/3"})
      v.start_page_act(0, sp::OpenLink{url}, w, c);
  });
  EXPECT_EQ(platform_->opened, std::vector<std::string>{"https://github.com/acme/app/pull/3"});
}

// Without origin the comparison counts against the local default branch, so the rebase it offers
// must go there too.
TEST_F(StartPage, WithoutOriginTheRebaseGoesOntoTheLocalDefaultBranch) {
  const fs::path main = repo("repo");
  const fs::path feature = worktree(main, "feature");
  commit_file(feature, "f.txt", "feature");
  commit_file(main, "m.txt", "main moved");
  start(main);
  loaded(2);
  show("feature");
  ASSERT_EQ(lines("feature"),
            (std::vector<std::string>{"No MR yet [Create MR]",
                                      "1 commit behind main [Rebase onto main]"}));
  click(ElementId("start-act", 10));
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->text, "main");
  window_->simulate_keystrokes("enter");
  const std::string said = note(0);
  EXPECT_EQ(said.rfind("[feature] Rebase", 0), 0u) << said;
  EXPECT_TRUE(kelmo_test::try_git(feature, {"merge-base", "--is-ancestor", "main", "HEAD"}));
  // Done: no longer behind.
  ASSERT_TRUE(
      until([&] { return lines("feature") == std::vector<std::string>{"No MR yet [Create MR]"}; }));
}

TEST_F(StartPage, TheBannerListsTheSharedFilesAndComparesThem) {
  const fs::path main = repo("repo");
  for (int i = 0; i < 25; ++i)
    write_file(main / fmt::format("f{:02}.txt", i), "base\n");
  write_file(main / "g.txt", "base\n");
  commit_all(main, "files");
  const fs::path one = worktree(main, "one");
  const fs::path two = worktree(main, "two");
  // Each branch has a commit of its own, so none counts as merged.
  commit_file(one, "own-one.txt", "one");
  commit_file(two, "own-two.txt", "two");
  for (int i = 0; i < 25; ++i) {
    write_file(one / fmt::format("f{:02}.txt", i), "one\n");
    write_file(two / fmt::format("f{:02}.txt", i), "two\n");
  }
  // g.txt: committed in wa and wc, uncommitted in wd (listed last).
  const fs::path wa = worktree(main, "wa");
  const fs::path wc = worktree(main, "wc");
  const fs::path wd = worktree(main, "wd");
  commit_file(wa, "g.txt", "a\n");
  commit_file(wc, "g.txt", "c\n");
  commit_file(wd, "own-wd.txt", "d");
  write_file(wd / "g.txt", "d\n");
  start(main);
  loaded(6);
  ASSERT_TRUE(until([&] { return project(0).overlaps.size() == 26; }));

  show("two");
  ASSERT_EQ(lines("two").at(0), "25 files are also being changed elsewhere [See which]");
  EXPECT_FALSE(bounds(ElementId("overlap-banner")));
  click(ElementId("start-act", 0));
  EXPECT_TRUE(view().repo.overlap_open);
  settle();
  EXPECT_TRUE(shows(ElementId("overlap-banner-head"), "25 files also edited elsewhereCollapse"));
  for (size_t k = 0; k < 20; ++k)
    EXPECT_TRUE(bounds(ElementId("ovlp-cmp", k))) << k;
  EXPECT_FALSE(bounds(ElementId("ovlp-cmp", 20)));
  EXPECT_TRUE(shows(ElementId("overlap-more"), "… 5 more not shown"));

  // Compare with nobody committed: the first uncommitted party's working tree, on the diff tab.
  click(ElementId("ovlp-cmp", 0));
  EXPECT_EQ(view().tabs.tab, tab::kDiff);
  EXPECT_EQ(project(0).current, index_of("one"));
  ASSERT_TRUE(until([&] { return project(0).diff_selected_file.has_value(); }));
  EXPECT_EQ(project(0).diff_files.at(*project(0).diff_selected_file).path, "f00.txt");

  // Compare on a file one side committed: the uncommitted worktree on the left.
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(tab::kAi, c); });
  show("wd");
  ASSERT_EQ(lines("wd").at(0), "1 file is also being changed elsewhere [See which]");
  EXPECT_TRUE(view().repo.overlap_open);
  EXPECT_TRUE(shows(ElementId("overlap-banner-head"), "1 file also edited elsewhereCollapse"));
  click(ElementId("ovlp-cmp", 0));
  EXPECT_EQ(view().tabs.tab, tab::kDiff);
  EXPECT_EQ(project(0).diff_left_ref, "wd");
  EXPECT_EQ(project(0).diff_right_ref, "wa");

  // The head closes it; once its slide has run out nothing is drawn.
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(tab::kAi, c); });
  show("one");
  click(ElementId("overlap-banner-head"));
  EXPECT_FALSE(view().repo.overlap_open);
  settle();
  EXPECT_FALSE(bounds(ElementId("overlap-banner")));
  // See which opens it again and a second click shuts it the same way.
  click(ElementId("start-act", 0));
  settle();
  EXPECT_TRUE(bounds(ElementId("overlap-banner")));
  click(ElementId("start-act", 0));
  EXPECT_FALSE(view().repo.overlap_open);
  EXPECT_TRUE(bounds(ElementId("overlap-banner"))); // still folding away
  settle();
  EXPECT_FALSE(bounds(ElementId("overlap-banner")));

  // A party's worktree gone since the report: Compare does nothing.
  update([&](RootView& v, uifw::Window&, Cx& c) {
    kelmo_core::overlap::OverlapEntry gone = project(0).overlaps.front();
    gone.parties.front().name = "gone";
    v.set_tab(tab::kAi, c);
    v.open_overlap_diff(gone, c);
    EXPECT_EQ(v.tabs.tab, tab::kAi);
  });
}

} // namespace start_page_test

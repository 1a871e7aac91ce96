// The compare tab in the main window on the test platform, over a real repository with two
// linked worktrees and the branches main, feat-a and FEAT-b: the default pair, the two-step
// picker driven by clicks and typing, the changed-file column (tree and list, filter, a click
// bringing a file's diff to the top), the locked pair and "Custom comparison", a branch gone
// before it is picked, and the captions and steps in Chinese.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/root.h"
#include "kit_scene.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/scene.h"

namespace compare_tab_test {

namespace fs = std::filesystem;
using kelmo::views::root::RootView;
using uifw::App;
using uifw::Context;
using uifw::ElementId;

// The repository "repo" on main (a.txt, shared/x.txt and docs/*), with feat-a (a.txt changed,
// src/new.rs added, shared/x.txt deleted) checked out in "repo-a" and FEAT-b (b.txt added) in
// "repo-b"; neither branch moved main.
class CompareTab : public kelmo_test::RootWindow {
protected:
  void SetUp() override {
    main_ = repo("repo");
    kelmo_test::write_file(main_ / "a.txt", "one\ntwo\n");
    kelmo_test::write_file(main_ / "shared/x.txt", "x\n");
    kelmo_test::commit_all(main_, "base");
    git({"checkout", "-q", "-b", "feat-a"});
    kelmo_test::write_file(main_ / "a.txt", "one\nTWO\nthree\n");
    kelmo_test::write_file(main_ / "src/new.rs", "fn main() {}\n");
    fs::remove(main_ / "shared/x.txt");
    kelmo_test::commit_all(main_, "feat a");
    git({"checkout", "-q", "-b", "FEAT-b", "main"});
    kelmo_test::write_file(main_ / "b.txt", "b\n");
    kelmo_test::commit_all(main_, "feat b");
    git({"checkout", "-q", "main"});
    git({"worktree", "add", "-q", (main_.parent_path() / "repo-a").string(), "feat-a"});
    git({"worktree", "add", "-q", (main_.parent_path() / "repo-b").string(), "FEAT-b"});
    start();
    open(main_);
    ASSERT_TRUE(until([&] { return project(0).worktrees.size() == 3; }));
  }

  std::string git(std::vector<std::string> args) { return kelmo_test::git(main_, std::move(args)); }

  // Shows the diff tab with worktree `current` current and waits for its pair's files.
  void show_diff_tab(size_t current) {
    view().projects.ws->update(app(), [&](WorkspaceState& s, Context<WorkspaceState>& c) {
      s.switch_worktree(current, c);
    });
    ASSERT_TRUE(until([&] { return project(0).current == current; }));
    update([](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.set_tab(kelmo::views::root::tab::kDiff, c);
    });
    settle();
  }
  // Waits for the running computation of a pair, then draws.
  void settle() {
    ASSERT_TRUE(
        until([&] { return !project(0).diff_computing && !project(0).diff_right_ref.empty(); }));
    frames(2);
  }
  // Replaces the text of the root view's field `member` as the user would by typing.
  void set_field(std::optional<kelmo::views::root::LineField> kelmo::views::root::Fields::*member,
                 const std::string& text) {
    using State = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
    update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
      (v.fields.*member)->update(c, [&](State& f, Context<State>& fc) {
        f.set_value(text, w, fc);
      });
    });
    frames(2);
  }
  void click(const ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  void type(std::string_view text) {
    ASSERT_TRUE(window_->simulate_input_method(
        uifw::InputMethodEvent{.commit = std::u16string(text.begin(), text.end()),
                               .preedit = {},
                               .preedit_selection = {}}));
    window_->run_until_parked();
  }
  void scroll_files_to(size_t row) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      v.scrolls.diff_files.scroll_to_item(row, uifw::ScrollStrategy::Top);
      c.notify();
    });
    frames(2);
  }
  // How many items of the list `name` with `id` rows are drawn.
  size_t drawn_rows(const char* id, size_t most = 50) {
    size_t n = 0;
    for (size_t i = 0; i < most; ++i)
      n += drawn(ElementId(id, i));
    return n;
  }
  // Whether the glyphs of `text` are painted inside element `id`, in a row, as the face and
  // size of the first glyph run there shape them.
  bool draws(const ElementId& id, const std::string& text) {
    return window_->update([&](uifw::Window& w, App& cx) {
      const auto box = w.element_bounds_by_id(id);
      if (!box)
        return false;
      std::vector<uint32_t> painted;
      std::optional<uifw::GlyphRun> first;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (box->contains(kelmo_test::first_glyph(*run))) {
          if (!first)
            first = *run;
          painted.insert(painted.end(), run->glyph_ids.begin(), run->glyph_ids.end());
        }
      if (!first)
        return false;
      // Shaped in the interface's family, as the views draw their texts, so that a fallback face
      // for ideographs shapes what it painted.
      uifw::TextRun style;
      style.len = text.size();
      style.font.family = plume_component::theme::Theme::global(cx).font_family;
      std::vector<uint32_t> want;
      for (const auto& run :
           w.text_system().shape_line(text, first->font_size, {&style, 1}).layout().runs)
        for (const auto& g : run.glyphs)
          want.push_back(g.id);
      return std::search(painted.begin(), painted.end(), want.begin(), want.end()) != painted.end();
    });
  }
  // "A path" / "M path" / "D path" of the current diff.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& f : project(0).diff_files)
      out.push_back(fmt::format("{} {}", kelmo::views::diff_view::status_letter(f.status), f.path));
    return out;
  }
  std::vector<std::string> git_name_status(const std::string& range) {
    std::vector<std::string> out;
    const std::string text = git({"diff", "--name-status", "--no-renames", range});
    for (std::string_view line : keel::text::lines(text))
      if (line.size() > 2)
        out.push_back(fmt::format("{} {}", line.substr(0, 1), line.substr(2)));
    std::sort(out.begin(), out.end(),
              [](const std::string& a, const std::string& b) { return a.substr(2) < b.substr(2); });
    return out;
  }

  fs::path main_;
};

TEST_F(CompareTab, TheTwoStepPickerSetsTheToSideAndTheFileListFollows) {
  show_diff_tab(2); // repo-b on FEAT-b
  EXPECT_EQ(project(0).diff_left_ref, "main");
  EXPECT_EQ(project(0).diff_right_ref, "FEAT-b");
  EXPECT_EQ(listed(), (std::vector<std::string>{"A b.txt"}));
  EXPECT_TRUE(draws(ElementId("diff-left"), "main"));
  EXPECT_TRUE(draws(ElementId("diff-right"), "FEAT-b"));
  EXPECT_TRUE(draws(ElementId("diff-file", 0), "b.txt"));
  EXPECT_TRUE(draws(ElementId("diff-files-title"), "1 file changed"));

  // Step 1: the three worktrees, the main one badged.
  click(ElementId("diff-right"));
  EXPECT_TRUE(draws(ElementId("diff-picker-title"), "Set the To side"));
  EXPECT_TRUE(draws(ElementId("diff-picker-step"), "Step 1 of 2: choose a worktree"));
  EXPECT_EQ(drawn_rows("pick-wt"), 3u);
  EXPECT_TRUE(draws(ElementId("pick-wt", 0), "main"));
  EXPECT_TRUE(draws(ElementId("pick-wt", 1), "repo-a"));
  EXPECT_FALSE(drawn(ElementId("diff-files-title"))) << "the picker takes the body";

  // Step 2 for repo-a: every branch, then the two whose names hold "feat" in any case.
  click(ElementId("pick-wt", 1));
  EXPECT_TRUE(draws(ElementId("diff-picker-step"), "Step 2 of 2: choose a branch"));
  EXPECT_TRUE(draws(ElementId("picker-worktree"), "worktree: repo-a  ·  current branch feat-a"));
  EXPECT_EQ(drawn_rows("diff-branch"), 3u);
  EXPECT_TRUE(draws(ElementId("diff-branch-caption"), "Choose a branch"));
  type("feat");
  EXPECT_TRUE(draws(ElementId("diff-branch-caption"), "Matching branches"));
  ASSERT_EQ(drawn_rows("diff-branch"), 2u);
  std::optional<size_t> feat_a;
  for (size_t i = 0; i < 2; ++i)
    if (draws(ElementId("diff-branch", i), "feat-a"))
      feat_a = i;
  ASSERT_TRUE(feat_a);
  EXPECT_TRUE(draws(ElementId("diff-branch", *feat_a), "current"));
  EXPECT_TRUE(draws(ElementId("diff-branch", 1 - *feat_a), "FEAT-b"));
  EXPECT_FALSE(draws(ElementId("diff-branch", 1 - *feat_a), "current"));

  click(ElementId("diff-branch", *feat_a));
  EXPECT_EQ(view().repo.diff_picker_step, kelmo::views::diff_view::kPickClosed);
  settle();
  EXPECT_EQ(project(0).diff_right_ref, "feat-a");
  EXPECT_EQ(project(0).diff_right, "repo-a · feat-a");
  EXPECT_TRUE(draws(ElementId("diff-right"), "repo-a · feat-a"));
  EXPECT_EQ(listed(), git_name_status("main...feat-a"));
  EXPECT_EQ(listed().size(), 3u);
  EXPECT_TRUE(draws(ElementId("diff-files-title"), "3 files changed"));

  // The picker opens again at step 1 with the query kept; the open side's box closes it, the
  // other one switches to its side.
  click(ElementId("diff-right"));
  click(ElementId("diff-left"));
  EXPECT_TRUE(draws(ElementId("diff-picker-title"), "Set the From side"));
  click(ElementId("pick-wt", 0));
  EXPECT_EQ(drawn_rows("diff-branch"), 2u) << "the search text stays";
  click(ElementId("picker-back"));
  EXPECT_EQ(drawn_rows("pick-wt"), 3u);
  click(ElementId("diff-left"));
  EXPECT_TRUE(drawn(ElementId("diff-files-title")));
  click(ElementId("diff-right"));
  click(ElementId("diff-picker-close"));
  EXPECT_TRUE(drawn(ElementId("diff-files-title")));
}

TEST_F(CompareTab, TheFileColumnsFormsFilterAndClicks) {
  // Thirty files of twenty changed lines each, in three folders.
  const fs::path repo_a = main_.parent_path() / "repo-a";
  for (int i = 0; i < 30; ++i) {
    std::string text;
    for (int l = 0; l < 20; ++l)
      text += fmt::format("file {} line {}\n", i, l);
    kelmo_test::write_file(repo_a / fmt::format("dir{}/f{:02}.txt", i % 3, i), text);
  }
  kelmo_test::commit_all(repo_a, "many");
  show_diff_tab(1); // repo-a on feat-a
  ASSERT_EQ(project(0).diff_files.size(), 33u);
  EXPECT_TRUE(view().repo.diff_tree);
  EXPECT_TRUE(drawn(ElementId("diff-dir-dir0")));

  // A click on a file far down brings its header to the top of the text pane and selects it.
  size_t index = 0;
  for (size_t i = 0; i < project(0).diff_files.size(); ++i)
    if (project(0).diff_files[i].path == "dir1/f07.txt")
      index = i;
  // In tree form the files of dir1 follow dir0's ten: scroll them into view by folding dir0.
  click(ElementId("diff-dir-dir0"));
  EXPECT_TRUE(view().repo.diff_tree_folded.contains("dir0"));
  click(ElementId("diff-file", index));
  frames(2);
  ASSERT_EQ(project(0).diff_selected_file, index);
  const size_t header = (*view().repo.diff_lines_cache->rows.file_starts)[index];
  const auto list = bounds(ElementId("diff-lines"));
  const auto head = bounds(ElementId("diff-head", header));
  ASSERT_TRUE(list && head);
  EXPECT_NEAR(head->origin.y.value, list->origin.y.value, 1.0f);
  const uifw::Hsla accent = window_->update([](uifw::Window&, App& cx) {
    return plume_component::theme::Theme::global(cx).colors.accent_background;
  });
  EXPECT_EQ(kelmo_test::fill_at(*window_, bounds(ElementId("diff-file", index))->center()), accent);

  // The list form keeps the choice (the row is marked) and the folded folder for later.
  click(ElementId("diff-tree-toggle"));
  EXPECT_FALSE(view().repo.diff_tree);
  EXPECT_TRUE(draws(ElementId("diff-tree-toggle"), "List"));
  EXPECT_FALSE(drawn(ElementId("diff-dir-dir0")));
  EXPECT_EQ(project(0).diff_selected_file, index);
  scroll_files_to(index);
  EXPECT_EQ(kelmo_test::fill_at(*window_, bounds(ElementId("diff-file", index))->center()), accent);
  EXPECT_TRUE(draws(ElementId("diff-file", index), "dir1"));

  // The filter narrows the list and the tree alike; blanks around it do not count.
  set_field(&kelmo::views::root::Fields::diff_filter_input, "  DIR2/F1");
  EXPECT_TRUE(draws(ElementId("diff-files-title"), "3/33 files"));
  scroll_files_to(0);
  EXPECT_EQ(drawn_rows("diff-file", 40), 3u); // f11, f14, f17
  click(ElementId("diff-tree-toggle"));
  EXPECT_TRUE(view().repo.diff_tree);
  EXPECT_TRUE(view().repo.diff_tree_folded.contains("dir0"));
  EXPECT_TRUE(drawn(ElementId("diff-dir-dir2")));
  EXPECT_FALSE(drawn(ElementId("diff-dir-dir0")));
  EXPECT_EQ(drawn_rows("diff-file", 40), 3u);
}

// A file row ends in its counts of added and removed lines, a zero one left out: "+N" in the
// added colour, then "-M" in the removed one the row's gap further on, the last one against the
// row's right padding.
TEST_F(CompareTab, AFileRowEndsInItsLineCounts) {
  show_diff_tab(1); // repo-a on feat-a
  const uifw::Hsla added = uifw::Hsla(uifw::rgb(0x1A7F37)), removed = uifw::Hsla(uifw::rgb(0xCF222E));
  struct Case {
    const char* path;
    uint32_t added, removed;
  };
  for (const Case& c : {Case{"a.txt", 2, 1}, {"src/new.rs", 1, 0}, {"shared/x.txt", 0, 1}}) {
    SCOPED_TRACE(c.path);
    const auto& files = project(0).diff_files;
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const auto& f) { return f.path == c.path; });
    ASSERT_NE(file, files.end());
    ASSERT_EQ(std::pair(file->added, file->removed), std::pair(c.added, c.removed));
    const ElementId id("diff-file", size_t(file - files.begin()));
    const std::string plus = fmt::format("+{}", c.added), minus = fmt::format("-{}", c.removed);
    EXPECT_EQ(draws(id, plus), c.added != 0);
    EXPECT_EQ(draws(id, minus), c.removed != 0);
    // The counts are the row's last runs: their colours, and where they stand.
    window_->update([&](uifw::Window& w, App& cx) {
      const auto row = w.element_bounds_by_id(id);
      ASSERT_TRUE(row);
      std::vector<const uifw::GlyphRun*> runs;
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        if (row->contains(kelmo_test::first_glyph(*run)))
          runs.push_back(run);
      std::sort(runs.begin(), runs.end(),
                [](auto* a, auto* b) { return a->origin.x.value < b->origin.x.value; });
      std::vector<std::pair<std::string, uifw::Hsla>> counts;
      if (c.added != 0)
        counts.emplace_back(plus, added);
      if (c.removed != 0)
        counts.emplace_back(minus, removed);
      ASSERT_GE(runs.size(), counts.size() + 2); // the letter and the name before them
      const auto width_of = [&](const std::string& text, uifw::Pixels size) {
        uifw::TextRun style;
        style.len = text.size();
        style.font.family = plume_component::theme::Theme::global(cx).font_family;
        return w.text_system().shape_line(text, size, {&style, 1}).width().value;
      };
      const uifw::GlyphRun* const* first = runs.data() + runs.size() - counts.size();
      float end = 0;
      for (size_t k = 0; k < counts.size(); ++k) {
        const uifw::GlyphRun& run = *first[k];
        EXPECT_EQ(run.color, counts[k].second) << counts[k].first;
        EXPECT_EQ(run.glyph_ids.size(), counts[k].first.size());
        const float x = kelmo_test::first_glyph(run).x.value;
        if (k > 0) {
          EXPECT_NEAR(x - end, 8.0f, 1.0f) << "the gap before " << counts[k].first;
        }
        end = x + width_of(counts[k].first, run.font_size);
      }
      EXPECT_NEAR(row->origin.x.value + row->size.width.value - end, 12.0f, 1.5f);
    });
  }
}

TEST_F(CompareTab, ALockedPairOffersCustomComparisonWhichUnlocksWithoutRecomputing) {
  show_diff_tab(2);
  const std::string feat_a = git({"rev-parse", "feat-a"}).substr(0, 40);
  const std::string base = git({"rev-parse", "main"}).substr(0, 40);
  view().projects.ws->update(app(), [&](WorkspaceState& s, Context<WorkspaceState>& c) {
    s.show_commit_diff(feat_a, base, std::nullopt, std::nullopt, c);
  });
  settle();
  EXPECT_TRUE(project(0).diff_locked);
  EXPECT_TRUE(draws(ElementId("diff-unlock"), "Custom comparison"));
  EXPECT_FALSE(drawn(ElementId("diff-left")));
  // The picker's side is kept while locked but shows nothing.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.toggle_diff_picker(kelmo::views::diff_view::kPickFrom, c);
  });
  EXPECT_FALSE(drawn(ElementId("diff-picker")));
  const std::vector<std::string> files = listed();

  click(ElementId("diff-unlock"));
  EXPECT_FALSE(project(0).diff_locked);
  EXPECT_FALSE(project(0).diff_computing);
  EXPECT_EQ(listed(), files);
  EXPECT_TRUE(draws(ElementId("diff-right"), fmt::format("commit {}", feat_a.substr(0, 7))));
  EXPECT_TRUE(drawn(ElementId("diff-picker"))) << "the side chosen before opens";
}

TEST_F(CompareTab, ABranchGoneBeforeItIsPickedLeavesTheDiffAndSaysWhy) {
  show_diff_tab(2);
  git({"branch", "-q", "doomed", "feat-a"});
  click(ElementId("diff-right"));
  view().projects.ws->update(
      app(), [&](WorkspaceState& s, Context<WorkspaceState>& c) { s.reload_inner(true, c); });
  ASSERT_TRUE(until([&] { return project(0).branches.size() == 4; }));
  click(ElementId("pick-wt", 0));
  type("doomed");
  ASSERT_EQ(drawn_rows("diff-branch"), 1u);
  git({"branch", "-q", "-D", "doomed"});
  click(ElementId("diff-branch", 0));
  settle();
  ASSERT_TRUE(project(0).diff_error);
  EXPECT_TRUE(draws(ElementId("diff-error"), *project(0).diff_error));
  EXPECT_NE(project(0).diff_error->find("doomed"), std::string::npos) << *project(0).diff_error;
  EXPECT_EQ(listed(), (std::vector<std::string>{"A b.txt"})) << "the diff before stays";
  EXPECT_TRUE(drawn(ElementId("diff-file", 0)));
  // Another pick that works clears the message.
  click(ElementId("diff-right"));
  click(ElementId("pick-wt", 1));
  set_field(&kelmo::views::root::Fields::diff_branch_input, "feat-a");
  click(ElementId("diff-branch", 0));
  settle();
  EXPECT_FALSE(project(0).diff_error);
  EXPECT_FALSE(drawn(ElementId("diff-error")));
  EXPECT_EQ(listed().size(), 3u);
}

TEST_F(CompareTab, MoreChangedFilesThanTheDiffTakesShowTheTruncationNote) {
  const fs::path repo_b = main_.parent_path() / "repo-b";
  for (int i = 0; i < 1001; ++i)
    kelmo_test::write_file(repo_b / fmt::format("gen/f{:04}.txt", i), "x\n");
  kelmo_test::commit_all(repo_b, "generated");
  show_diff_tab(2);
  EXPECT_TRUE(project(0).diff_truncated);
  EXPECT_EQ(project(0).diff_files.size(), 1000u);
  EXPECT_TRUE(draws(ElementId("diff-files-title"), "1000+ files (truncated)"));
  // A filter counts against the files received.
  set_field(&kelmo::views::root::Fields::diff_filter_input, "GEN/F00");
  EXPECT_TRUE(draws(ElementId("diff-files-title"), "100/1000 files"));
}

TEST_F(CompareTab, CaptionsAndStepsInChinese) {
  Language zh(kelmo::Lang::Zh);
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.sync_placeholders(w, c); });
  show_diff_tab(2);
  const auto& t = kelmo::i18n::messages().diff;
  EXPECT_TRUE(draws(ElementId("diff-header"), std::string(t.from)));
  EXPECT_TRUE(draws(ElementId("diff-header"), std::string(t.to)));
  EXPECT_TRUE(draws(ElementId("diff-files-title"), t.files_changed(1)));
  click(ElementId("diff-left"));
  EXPECT_TRUE(draws(ElementId("diff-picker-title"), t.set_side(t.from)));
  EXPECT_TRUE(draws(ElementId("diff-picker-step"), std::string(t.step_1_of_2_choose)));
  EXPECT_TRUE(draws(ElementId("pick-wt", 1), std::string(t.choose)));
  click(ElementId("pick-wt", 2));
  EXPECT_TRUE(draws(ElementId("diff-picker-step"), std::string(t.step_2_of_2_choose)));
  EXPECT_TRUE(draws(ElementId("picker-back"), std::string(t.back)));
  EXPECT_TRUE(draws(ElementId("picker-worktree"), t.worktree_current_branch("repo-b", "FEAT-b")));
  EXPECT_TRUE(draws(ElementId("diff-branch-caption"), std::string(t.choose_branch)));
  for (size_t i = 0; i < 3; ++i)
    if (draws(ElementId("diff-branch", i), "FEAT-b")) {
      EXPECT_TRUE(draws(ElementId("diff-branch", i), std::string(t.current)));
    }
}

} // namespace compare_tab_test

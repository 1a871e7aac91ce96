// The working-tree changes panel as a user meets it on a real repository: the two sections and
// their counts, each file's code, the row buttons that stage, unstage and discard, a row click
// opening the diff, the bulk buttons, the commit box; and the model that decides what it lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "kelmo/views/changes.h"
#include "kelmo/views/root.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "plume_component/theme.h"
#include "root_window.h"
#include "uifw/text_input.h"

namespace changes_test {

namespace fs = std::filesystem;
using kelmo::views::changes::ChangeItem;
using kelmo::views::changes::FileItem;
using kelmo::views::changes::ListBox;
using kelmo::views::changes::SectionHeader;
using kelmo::views::changes::StatusEntry;
using kelmo_core::GitOp;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
namespace changes = kelmo::views::changes;

} // namespace changes_test

namespace kelmo::views::changes {
void PrintTo(const FileItem& f, std::ostream* out) {
  *out << '{' << f.entry << ' ' << (f.staged ? "staged" : "unstaged") << '}';
}
} // namespace kelmo::views::changes

namespace changes_test {

TEST(ChangeModel, CodesColoursAndSections) {
  struct Case {
    StatusEntry entry;
    std::string code;
    uint32_t colour;
    bool staged, unstaged;
  };
  const std::vector<Case> cases = {
      {{"a", 'M', '.', false, false}, "M ", 0xbf8700, true, false},
      {{"a", '.', 'M', false, false}, " M", 0xbf8700, false, true},
      {{"a", 'M', 'M', false, false}, "MM", 0xbf8700, true, true},
      {{"a", 'A', '.', false, false}, "A ", 0x16a34a, true, false},
      {{"a", 'A', 'M', false, false}, "AM", 0xbf8700, true, true},
      {{"a", '.', '.', true, false}, "A", 0x16a34a, false, true},
      {{"a", 'U', 'U', false, true}, "UU", 0xdc2626, false, true},
      {{"a", 'A', 'A', false, true}, "UU", 0xdc2626, false, true},
      {{"a", 'D', '.', false, false}, "D ", 0xbf8700, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(changes::status_code(c.entry), c.code);
    EXPECT_EQ(changes::code_colour(changes::status_code(c.entry)), c.colour);
    EXPECT_EQ(changes::is_staged(c.entry), c.staged);
    EXPECT_EQ(changes::is_unstaged(c.entry), c.unstaged);
  }

  // Git's order within each section; a file staged and changed again is listed in both.
  const changes::ChangeList list = changes::change_list({{"b.txt", '.', 'M', false, false},
                                                         {"src/a.txt", 'M', 'M', false, false},
                                                         {"new/", '.', '.', true, false},
                                                         {"c.txt", 'A', '.', false, false}});
  EXPECT_EQ(list.total, 4u);
  EXPECT_EQ(list.staged, 2u);
  EXPECT_EQ(list.unstaged, 3u);
  const std::vector<ChangeItem> expected = {
      SectionHeader{2, true}, FileItem{1, true},  FileItem{3, true}, SectionHeader{3, false},
      FileItem{0, false},     FileItem{1, false}, FileItem{2, false}};
  EXPECT_EQ(list.items, expected);
  EXPECT_TRUE(changes::change_list({}).items.empty());
  // Untracked files only: no staged section.
  EXPECT_EQ(changes::change_list({{"n", '.', '.', true, false}}).items.front(),
            ChangeItem(SectionHeader{1, false}));

  for (auto [n, box] : std::vector<std::pair<size_t, ListBox>>{
           {0, {34, 34}}, {1, {34, 34}}, {2, {60, 60}}, {3, {86, 86}}, {5, {138, 86}}})
    EXPECT_EQ(changes::list_box(n), box) << n;
}

class ChangesPanel : public kelmo_test::RootWindow {
protected:
  using Cx = Context<RootView>;

  // Opens the window on `dir` with the right-hand panel on the changes list.
  void open_on(const fs::path& dir) {
    start(dir);
    ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
    update([](RootView& v, uifw::Window&, Cx& c) {
      v.set_tab(kelmo::views::root::tab::kAi, c);
      v.show_right_tab(true, c);
    });
    settle();
  }
  const WorkspaceState& ws() { return view().projects.ws->read(app()); }
  // Until the status reload of the last action is in and drawn.
  void settle() {
    ASSERT_TRUE(until([&] { return !ws().status_refreshing && !ws().loading; }));
    frames();
  }
  void frames() {
    for (int i = 0; i < 3; ++i) {
      t_.advance_clock(uifw::kFrameInterval);
      window_->run_until_parked();
    }
  }
  bool drawn(const uifw::ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); })
        .has_value();
  }
  bool shows(const uifw::ElementId& id, const std::string& text) {
    return shows_text(*window_, id, text);
  }
  void click(const uifw::ElementId& id) {
    ASSERT_TRUE(drawn(id)) << id.to_string();
    window_->simulate_click(window_->center_of(id));
    window_->run_until_parked();
  }
  void type_message(const std::string& text) {
    click("st-commit");
    window_->update([&](uifw::Window& w, App& cx) {
      view().fields.commit_input->read(cx).focus_handle.focus(w);
    });
    ASSERT_TRUE(window_->simulate_input_method(
        uifw::InputMethodEvent{.commit = std::u16string(text.begin(), text.end()),
                               .preedit = {},
                               .preedit_selection = {}}));
    window_->run_until_parked();
  }
  std::string message() { return view().fields.commit_input->read(app()).value(); }
  // The list row of the file at `path` (its bytes on disk) in the staged or the unstaged
  // section.
  size_t row_of(const std::string& path, bool staged) {
    const std::vector<StatusEntry>& entries = ws().status_entries;
    const std::vector<ChangeItem> items = changes::change_list(entries).items;
    for (size_t i = 0; i < items.size(); ++i)
      if (const auto* f = std::get_if<FileItem>(&items[i]);
          f && f->staged == staged && entries[f->entry].disk_path() == path)
        return i;
    ADD_FAILURE() << path << " is not listed";
    return 0;
  }
  // The files listed, as "path code" and " staged" in the staged section.
  std::vector<std::string> listed() {
    const std::vector<StatusEntry>& entries = ws().status_entries;
    std::vector<std::string> out;
    for (const ChangeItem& i : changes::change_list(entries).items)
      if (const auto* f = std::get_if<FileItem>(&i))
        out.push_back(entries[f->entry].path + " " + changes::status_code(entries[f->entry]) +
                      (f->staged ? " staged" : ""));
    return out;
  }
  std::string staged_names(const fs::path& dir) {
    return git(dir, {"diff", "--cached", "--name-only"});
  }

  // main: README.md (committed), src/a.txt (committed, staged and changed again: MM),
  // c.txt (new, staged), notes.txt (untracked) and clash.txt (conflicted by a merge).
  fs::path busy_repo() {
    const fs::path dir = repo("busy");
    write_file(dir / "src" / "a.txt", "one\n");
    write_file(dir / "clash.txt", "base\n");
    commit_all(dir, "base");
    git(dir, {"checkout", "-q", "-b", "other"});
    write_file(dir / "clash.txt", "theirs\n");
    commit_all(dir, "theirs");
    git(dir, {"checkout", "-q", "main"});
    write_file(dir / "clash.txt", "ours\n");
    commit_all(dir, "ours");
    EXPECT_FALSE(kelmo_test::try_git(dir, {"merge", "-q", "other"}));
    write_file(dir / "src" / "a.txt", "two\n");
    write_file(dir / "c.txt", "new\n");
    git(dir, {"add", "src/a.txt", "c.txt"});
    write_file(dir / "src" / "a.txt", "three\n");
    write_file(dir / "notes.txt", "n\n");
    return dir;
  }
};

TEST_F(ChangesPanel, SectionsCodesAndTheRowButtons) {
  const fs::path dir = busy_repo();
  open_on(dir);
  // Staged: c.txt and src/a.txt; changes: src/a.txt again, clash.txt and notes.txt, in git's
  // order (changed, then conflicted, then untracked).
  EXPECT_TRUE(shows("st-total", "4")) << "the header counts entries, not rows";
  EXPECT_TRUE(shows(uifw::ElementId("st-sec", 0), "Staged (2)"));
  EXPECT_TRUE(shows(uifw::ElementId("st-sec", 3), "Changes (3)"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"c.txt A  staged", "src/a.txt MM staged",
                                                "src/a.txt MM", "clash.txt UU", "notes.txt A"}));
  // A staged row has only the unstage button; an unstaged one stage and discard.
  EXPECT_TRUE(drawn(uifw::ElementId("st-unstage", 1)));
  EXPECT_FALSE(drawn(uifw::ElementId("st-stage", 1)));
  EXPECT_TRUE(drawn(uifw::ElementId("st-stage", 6)));
  EXPECT_TRUE(drawn(uifw::ElementId("st-discard", 6)));

  // + stages notes.txt at once; the row moves to the staged section after the reload.
  click(uifw::ElementId("st-stage", row_of("notes.txt", false)));
  settle();
  EXPECT_NE(staged_names(dir).find("notes.txt"), std::string::npos);
  EXPECT_TRUE(shows(uifw::ElementId("st-sec", 0), "Staged (3)"));
  // − unstages c.txt.
  click(uifw::ElementId("st-unstage", row_of("c.txt", true)));
  settle();
  EXPECT_EQ(staged_names(dir).find("c.txt"), std::string::npos);

  // The eraser parks the discard of its path in this worktree; the row's diff does not open.
  click(uifw::ElementId("st-discard", row_of("c.txt", false)));
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::DiscardFile);
  EXPECT_EQ(view().overlays.git_confirm->text, "c.txt");
  EXPECT_EQ(view().overlays.git_confirm->worktree, ws().current);
  EXPECT_FALSE(view().tabs.changes_wt) << "a button's click is not the row's";
  // Confirming removes the untracked file.
  window_->simulate_keystrokes("enter");
  ASSERT_TRUE(until([&] { return !fs::exists(dir / "c.txt"); }));
  settle();

  // A click on the row itself opens the working-tree diff on the agent tab.
  update([](RootView& v, uifw::Window&, Cx& c) { v.set_tab(kelmo::views::root::tab::kGraph, c); });
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.set_tab(kelmo::views::root::tab::kAi, c);
    v.show_right_tab(true, c);
  });
  frames();
  click(uifw::ElementId("st-file", 1));
  EXPECT_TRUE(view().tabs.changes_wt);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kAi);
}

// Names git would take for options or quote in its output, and one that is not UTF-8: each
// row shows its name (the bad byte as a replacement mark) and its buttons act on the file's
// own bytes, and on that file alone.
TEST_F(ChangesPanel, OddNamesAreStagedUnstagedAndDiscardedByTheirBytes) {
  const fs::path dir = repo("odd");
  const std::vector<std::string> names = {"two words.txt", "say \"hi\" 'there'.txt", "-A",
                                          "--force", "caf\xe9.txt"};
  write_file(dir / "plain.txt", "one\n");
  for (const std::string& name : names)
    write_file(dir / name, "one\n");
  commit_all(dir, "odd names");
  for (const std::string& name : names)
    write_file(dir / name, "two\n");
  write_file(dir / "plain.txt", "two\n");
  open_on(dir);
  const auto staged_exactly = [&] {
    return git(dir, {"-c", "core.quotePath=false", "diff", "--cached", "--name-only", "-z"});
  };
  ASSERT_EQ(staged_exactly(), "");
  EXPECT_TRUE(shows(uifw::ElementId("st-file", row_of("caf\xe9.txt", false)),
                    " Mcaf\xef\xbf\xbd.txt"));

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    click(uifw::ElementId("st-stage", row_of(name, false)));
    settle();
    EXPECT_EQ(ws().error_message.value_or(""), "");
    EXPECT_EQ(staged_exactly(), name + '\0') << "an option would have staged more, or nothing";
    click(uifw::ElementId("st-unstage", row_of(name, true)));
    settle();
    EXPECT_EQ(staged_exactly(), "");

    click(uifw::ElementId("st-discard", row_of(name, false)));
    ASSERT_TRUE(view().overlays.git_confirm);
    EXPECT_EQ(view().overlays.git_confirm->text, name);
    window_->simulate_keystrokes("enter");
    ASSERT_TRUE(until([&] { return kelmo_test::read_file(dir / name) == "one\n"; }));
    settle();
    EXPECT_EQ(kelmo_test::read_file(dir / "plain.txt"), "two\n");
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"plain.txt  M"}));
}

// A click on the row of a file whose name is not UTF-8 opens the working-tree diff at that
// file, with its change.
TEST_F(ChangesPanel, ARowClickOnANameThatIsNotUtf8OpensItsDiff) {
  const fs::path dir = repo("latin");
  write_file(dir / "a.txt", "one\n");
  write_file(dir / "caf\xe9.txt", "one\n");
  commit_all(dir, "two files");
  write_file(dir / "a.txt", "two\n");
  write_file(dir / "caf\xe9.txt", "two\n");
  open_on(dir);
  click(uifw::ElementId("st-file", row_of("caf\xe9.txt", false)));
  ASSERT_TRUE(until([&] { return ws().diff_selected_file.has_value(); }));
  const kelmo_core::diff::FileDiff& file = ws().diff_files.at(*ws().diff_selected_file);
  EXPECT_EQ(file.path, "caf\xef\xbf\xbd.txt");
  EXPECT_EQ(file.added, 1u);
  EXPECT_EQ(file.removed, 1u);
}

// A file gone between the frame that drew its row and the click: git's refusal is told and
// the list shows what is there now.
TEST_F(ChangesPanel, AFileDeletedBeforeTheClickTellsGitsErrorAndReloads) {
  const fs::path dir = repo("gone");
  write_file(dir / "gone.txt", "g\n");
  write_file(dir / "kept.txt", "k\n");
  open_on(dir);
  ASSERT_EQ(listed(), (std::vector<std::string>{"gone.txt A", "kept.txt A"}));
  const uifw::ElementId stage("st-stage", row_of("gone.txt", false));
  fs::remove(dir / "gone.txt");
  click(stage);
  settle();
  const std::string error = ws().error_message.value_or("");
  EXPECT_EQ(error.rfind("Stage failed: ", 0), 0u) << error;
  EXPECT_NE(error.find("gone.txt"), std::string::npos) << error;
  EXPECT_EQ(listed(), (std::vector<std::string>{"kept.txt A"}));
  EXPECT_EQ(staged_names(dir), "");
}

TEST_F(ChangesPanel, CommitTakesOnlyTheStagedFilesWithATypedMessage) {
  const fs::path dir = repo("commit");
  write_file(dir / "staged.txt", "s\n");
  git(dir, {"add", "staged.txt"});
  write_file(dir / "loose.txt", "l\n");
  open_on(dir);
  const std::string head = git(dir, {"rev-parse", "HEAD"});
  EXPECT_TRUE(shows("st-commit", "Commit staged (1)"));
  const auto& colours = plume_component::theme::Theme::global(app()).colors;
  const auto look = [&] { return kelmo_test::fill_at(*window_, window_->center_of("st-commit")); };
  EXPECT_EQ(look(), colours.secondary_background) << "no message: the button looks disabled";

  // Without a message, or with blanks alone, the click does nothing.
  click("st-commit");
  type_message("  \n ");
  click("st-commit");
  EXPECT_EQ(git(dir, {"rev-parse", "HEAD"}), head);

  EXPECT_EQ(look(), colours.secondary_background) << "blanks are no message";
  type_message("Add staged");
  EXPECT_EQ(look(), colours.primary_background);
  click("st-commit");
  ASSERT_TRUE(until([&] { return git(dir, {"rev-parse", "HEAD"}) != head; }));
  settle();
  const std::string shown = git(dir, {"show", "--stat", "--format=%s", "HEAD"});
  EXPECT_NE(shown.find("Add staged"), std::string::npos);
  EXPECT_NE(shown.find("staged.txt"), std::string::npos);
  EXPECT_EQ(shown.find("loose.txt"), std::string::npos);
  EXPECT_EQ(message(), "") << "a commit empties the box";
  EXPECT_TRUE(shows("st-commit", "Commit staged (0)"));

  // A commit git refuses keeps the message for another try.
  write_file(dir / ".git" / "hooks" / "pre-commit", "#!/bin/sh\nexit 1\n");
  fs::permissions(dir / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
  click(uifw::ElementId("st-stage", row_of("loose.txt", false)));
  settle();
  type_message("Refused");
  click("st-commit");
  ASSERT_TRUE(until([&] { return !notifications().empty(); }));
  settle();
  EXPECT_EQ(message(), "Refused");
  EXPECT_EQ(git(dir, {"log", "-1", "--format=%s"}), "Add staged\n");
}

TEST_F(ChangesPanel, CleanCompactRowAndBulkButtons) {
  const fs::path dir = repo("clean");
  open_on(dir);
  EXPECT_TRUE(shows("st-state", "Clean"));
  EXPECT_FALSE(drawn("st-stage-all"));
  const auto with_state = [&](auto change) {
    update([&](RootView& v, uifw::Window&, Cx& c) {
      v.projects.ws->update(c, [&](WorkspaceState& s, Context<WorkspaceState>& wc) {
        change(s);
        wc.notify();
      });
    });
    frames();
  };
  with_state([](WorkspaceState& s) { s.status_refreshing = true; });
  EXPECT_TRUE(shows("st-state", "Refreshing…"));
  with_state([](WorkspaceState& s) { s.status_refreshing = false; });
  // The first load of a project, before any worktree is known: the full panel with placeholder
  // rows instead of the list.
  std::vector<kelmo::state::workspace::WorktreeInfo> worktrees = ws().worktrees;
  with_state([](WorkspaceState& s) {
    s.loading = true;
    s.worktrees.clear();
  });
  EXPECT_TRUE(drawn("st-list-box"));
  EXPECT_FALSE(drawn("status-files"));
  EXPECT_FALSE(drawn("st-state"));
  with_state([&](WorkspaceState& s) {
    s.loading = false;
    s.worktrees = worktrees;
  });
  EXPECT_TRUE(shows("st-state", "Clean"));

  write_file(dir / "one.txt", "1\n");
  write_file(dir / "two.txt", "2\n");
  update([](RootView& v, uifw::Window&, Cx& c) {
    v.projects.ws->update(
        c, [](WorkspaceState& s, Context<WorkspaceState>& wc) { s.reload_status(wc); });
  });
  settle();
  click("st-stage-all");
  settle();
  EXPECT_EQ(staged_names(dir), "one.txt\ntwo.txt\n");
  click("st-unstage-all");
  settle();
  EXPECT_EQ(staged_names(dir), "");

  // A locked index: the failure is told and the list shows what git reports.
  write_file(dir / ".git" / "index.lock", "");
  click("st-stage-all");
  settle();
  EXPECT_EQ(ws().error_message.value_or("").rfind("Stage all failed: ", 0), 0u)
      << ws().error_message.value_or("<none>");
  EXPECT_EQ(staged_names(dir), "");

  // "Discard all" behind More parks its confirmation for this worktree.
  click("st-more");
  frames();
  const std::optional<uifw::Bounds<uifw::Pixels>> menu =
      window_->update([](uifw::Window& w, App&) { return w.element_bounds_by_id("popup-menu"); });
  ASSERT_TRUE(menu);
  window_->simulate_click({menu->origin.x + uifw::px(30), menu->origin.y + uifw::px(16)});
  window_->run_until_parked();
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::DiscardAll);
  EXPECT_EQ(view().overlays.git_confirm->text, "");
}

} // namespace changes_test

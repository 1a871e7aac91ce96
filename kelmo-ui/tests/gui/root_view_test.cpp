// The main window's root view on the test platform: its construction from the preferences, the
// open projects over real repositories, what is remembered of them, and its text fields.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app_home.h"
#include "keel/json.h"
#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/open_projects.h"
#include "kelmo/prefs.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/root.h"
#include "kelmo_core/paths.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "plume_base/root.h"
#include "plume_component/dialog/dialog.h"
#include "plume_component/notification.h"
#include "plume_component/plume_component.h"
#include "plume_component/root.h"
#include "plume_component/window_ext.h"
#include "root_window.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"
#include "window_probe.h"

namespace root_view_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::Lang;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::GitConfirm;
using kelmo::views::root::GitPrompt;
using kelmo::views::root::RootView;
using kelmo_core::GitOp;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::Entity;

// The fixture adds nothing to RootWindow. It gives these tests a suite name of their own, and
// start(), open(), update(), until(), project() and the window and platform doubles all come from
// the base class.
class Root : public kelmo_test::RootWindow {};

// The stored open projects as (root, worktree) texts and the active index.
std::pair<std::vector<std::pair<std::string, std::string>>, size_t> saved() {
  // Goes to the stored list rather than to the view, so a test that compares with saved() proves
  // the list was written out and not merely changed in memory.
  kelmo::open_projects::OpenProjects stored = kelmo::open_projects::load();
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : stored.projects)
    out.emplace_back(e.root.string(), e.worktree.string());
  // The index travels with the list because it is a position in it: closing an earlier project has
  // to shift both together.
  return {out, stored.active};
}

// Checks the state before any folder is opened. The view still holds a workspace entity, one with
// an empty root, so projects.ws can be read here although the project list has no entries.
TEST_F(Root, WithoutAProjectTheWindowStartsOnTheAgentTabWithAStateOfNoRepository) {
  start();
  const RootView& v = view();
  EXPECT_TRUE(v.projects.projects.empty());
  EXPECT_EQ(v.projects.active_project, 0u);
  ASSERT_TRUE(v.projects.ws);
  EXPECT_TRUE(v.projects.ws->read(app()).root.empty());
  EXPECT_EQ(v.tabs.tab, kelmo::views::root::tab::kAi);
  EXPECT_EQ(v.tabs.last_repo_tab, kelmo::views::root::tab::kNone);
  EXPECT_TRUE(v.panels.sidebar.open);
  // A sliding panel has a flag for where it is heading and a position from 0 (shut) to 1 (open).
  // Both start at their end values, so the first frame shows the sidebar fully open.
  EXPECT_EQ(v.panels.sidebar.position, 1.0f);
  EXPECT_FALSE(v.overlays.git_prompt || v.overlays.git_confirm || v.overlays.history_open);
  EXPECT_FALSE(v.tabs.nav_current);
  EXPECT_EQ(v.panels.zoom, 1.0f);
  EXPECT_TRUE(v.repo.diff_tree);
  EXPECT_EQ(v.repo.diff_picker_step, 2);
  // Focus must sit on the view from the start, because commands are dispatched from the focused
  // element and would otherwise not reach its handlers.
  EXPECT_TRUE(window_->update([&](uifw::Window& w, App&) { return v.focus.is_focused(w); }));
}

TEST_F(Root, AProjectGivenAtStartIsActiveAndFetchedAtOnce) {
  const fs::path origin = repo("origin");
  // The temporary folder may be reached through a symbolic link, and git reports resolved paths.
  // Resolving it first keeps later comparisons from failing on two spellings of one folder.
  const fs::path clone = fs::canonical(tmp.path()) / "clone";
  // The clone's remote is a plain folder on disk, so the fetch at start can succeed without a
  // network.
  git(tmp.path(), {"clone", "-q", origin.string(), clone.string()});
  start(clone);
  ASSERT_EQ(view().projects.projects.size(), 1u);
  EXPECT_TRUE(project(0).active);
  // Compared with paths::equal and not as text, since the view may keep another spelling of the
  // same folder than the one passed to start().
  EXPECT_TRUE(kelmo_core::paths::equal(view().projects.ws->read(app()).root, clone));
  // The fetch from its remote ran: a successful one records its time.
  EXPECT_TRUE(until([&] { return project(0).last_update.has_value(); }));
}

TEST_F(Root, ThePanelsStartAsThePreferencesLeftThem) {
  // One settings file and the panel state read from it. The rows pin down how odd values fall
  // back: a wrong type counts as not set.
  struct Case {
    const char* settings;
    bool files_open, turns_collapsed, right_changes, hint;
  };
  // The file panel is shut only by the number 0, while the turns are collapsed only by exactly 1,
  // so 2 leaves them expanded. The hint is pending when last_tab is stored and layout_d_hint is
  // absent; a stored 0 already counts as present, as the row with both keys shows.
  const Case cases[] = {
      {R"({})", true, false, false, false},
      {R"({"files_panel_open": 1})", true, false, false, false},
      {R"({"files_panel_open": "x"})", true, false, false, false},
      {R"({"files_panel_open": 0})", false, false, false, false},
      {R"({"turns_collapsed": 1})", true, true, false, false},
      {R"({"turns_collapsed": 2})", true, false, false, false},
      {R"({"turns_collapsed": "1"})", true, false, false, false},
      {R"({"right_tab": "changes"})", true, false, true, false},
      {R"({"right_tab": "files"})", true, false, false, false},
      {R"({"right_tab": 1})", true, false, false, false},
      {R"({"last_tab": 2})", true, false, false, true},
      {R"({"last_tab": 2, "layout_d_hint": 0})", true, false, false, false},
      {R"({"layout_d_hint": 1})", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // Each row overwrites the same file and calls from_preferences() again, so the rows pass only
    // if a changed file is noticed between two reads.
    write_file(home.data() / "settings.json", c.settings);
    const auto p = kelmo::views::root::Panels::from_preferences();
    EXPECT_EQ(p.files_panel.open, c.files_open);
    // The position must already be at its end, 1 for open and 0 for shut, or the window would
    // begin with a panel in mid-slide.
    EXPECT_EQ(p.files_panel.position, c.files_open ? 1.0f : 0.0f);
    EXPECT_EQ(p.turns_collapsed, c.turns_collapsed);
    EXPECT_EQ(p.turn_list.open, !c.turns_collapsed);
    // The turn list runs the other way round from its flag: collapsed true means position 0.
    EXPECT_EQ(p.turn_list.position, c.turns_collapsed ? 0.0f : 1.0f);
    EXPECT_EQ(p.right_tab_changes, c.right_changes);
    EXPECT_EQ(p.layout_hint_pending, c.hint);
  }
  // The view takes them; a stored last tab does not change the first tab.
  write_file(home.data() / "settings.json",
             R"({"files_panel_open": 0, "right_tab": "changes", "last_tab": 1})");
  start();
  EXPECT_FALSE(view().panels.files_panel.open);
  EXPECT_TRUE(view().panels.right_tab_changes);
  EXPECT_TRUE(view().panels.layout_hint_pending);
  EXPECT_EQ(view().tabs.tab, kelmo::views::root::tab::kAi);
}

// The notice about the new layout shows at the first frame with a project, and never again:
// the switch it leaves behind reads back as set.
TEST_F(Root, TheLayoutNoticeShowsOnceAndIsRememberedAsShown) {
  // A stored last_tab without layout_d_hint is the one combination that makes the notice pending,
  // as the table in the test above shows.
  write_file(home.data() / "settings.json", R"({"last_tab": 2})");
  start(repo("main"));
  // The notice comes with a drawn frame and not from the constructor, so the test has to wait for
  // it.
  EXPECT_TRUE(until([&] { return !notifications().empty(); }));
  // A notice without a title: the message alone.
  const std::string notice(kelmo::i18n::messages().common.workbench_moved_notice);
  // The helper joins title and message with a colon, so an empty title leaves the leading ": ".
  // Comparing the whole list also proves that no second notice was pushed.
  EXPECT_EQ(notifications(), std::vector<std::string>{": " + notice});
  EXPECT_FALSE(view().panels.layout_hint_pending);
  EXPECT_EQ(kelmo::prefs::get_i64("layout_d_hint"), 1);
  // Reading the preferences anew stands for the next launch: last_tab is still stored, but the
  // switch now keeps the notice from becoming pending again.
  EXPECT_FALSE(kelmo::views::root::Panels::from_preferences().layout_hint_pending);
}

TEST_F(Root, OpeningAFolderFindsItsRepositoryAndFocusesOneOpenAlready) {
  const fs::path main = repo("main");
  const fs::path linked = fs::canonical(tmp.path()) / "main-feature";
  git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});
  // Writing the file also creates the src folder, which has to exist before it can be opened
  // below.
  write_file(linked / "src" / "a.txt", "a\n");
  const fs::path other = repo("other");
  start();

  // A subfolder of a linked worktree opens the main repository.
  open(linked / "src");
  // A fatal check, because the next lines index the list and would read past its end if nothing
  // had been opened.
  ASSERT_EQ(roots().size(), 1u);
  EXPECT_TRUE(kelmo_core::paths::equal(roots()[0], main));
  EXPECT_TRUE(project(0).active);

  open(other);
  ASSERT_EQ(roots().size(), 2u);
  // A newly opened project goes to the end of the list and becomes the active one, so exactly one
  // project carries the active flag.
  EXPECT_EQ(view().projects.active_project, 1u);
  EXPECT_FALSE(project(0).active);
  EXPECT_TRUE(project(1).active);

  // The same repository under another text of its path.
  open(main.string() + "/");
  // The trailing slash must not make a second entry: the count stays at 2 and the existing project
  // 0 becomes active again, in the view and in the stored list.
  EXPECT_EQ(roots().size(), 2u);
  EXPECT_EQ(view().projects.active_project, 0u);
  EXPECT_TRUE(view().projects.ws->read(app()).root == project(0).root);
  EXPECT_EQ(saved().second, 0u);
  ASSERT_EQ(saved().first.size(), 2u);

  // A folder in no repository, and one that is gone: a warning, nothing added.
  const fs::path plain = fs::canonical(tmp.path()) / "plain";
  fs::create_directories(plain);
  open(plain);
  open(plain / "gone");
  EXPECT_EQ(roots().size(), 2u);
  EXPECT_EQ(view().projects.active_project, 0u);
  // The full list in order shows that each failed open gave one warning of its own and that the
  // successful opens before gave none.
  EXPECT_EQ(notifications(),
            (std::vector<std::string>{"Not a Git repository: " + plain.string(),
                                      "Not a Git repository: " + (plain / "gone").string()}));
}

// Closing a project shifts the indices behind it, so the active index has to be adjusted to keep
// naming the same project, or to pick a neighbour when the active one itself goes.
TEST_F(Root, ClosingProjectsKeepsTheActiveOneAndTheStoredList) {
  const std::vector<fs::path> repos = {repo("a"), repo("b"), repo("c"), repo("d")};
  start();
  for (const fs::path& r : repos)
    open(r);
  // After four opens the last one, index 3, is active. Moving to index 2 puts c in the middle,
  // with projects on both sides of it.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.switch_ws(2, c); });

  struct Step {
    const char* what;
    // Index to switch to before closing; without a value the active project stays as the previous
    // step left it.
    std::optional<size_t> switch_to;
    size_t close;
    std::vector<std::string> left;
    size_t active;
  };
  // The steps build on each other and must stay in this order. With c active at 2, closing 0
  // leaves b, c, d and c at 1. Then d is made active and closed, and the index falls back to 1,
  // again c. Then b is made active and closing c leaves it at 0. At last the list is empty and the
  // index is 0.
  const Step steps[] = {
      {"before the active one", std::nullopt, 0, {"b", "c", "d"}, 1},
      {"the active last one", 2, 2, {"b", "c"}, 1},
      {"after the active one", 0, 1, {"b"}, 0},
      {"the only one", std::nullopt, 0, {}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
      if (s.switch_to)
        v.switch_ws(*s.switch_to, c);
      v.close_ws(s.close, c);
    });
    std::vector<std::string> left;
    for (const fs::path& r : roots())
      left.push_back(r.filename().string());
    EXPECT_EQ(left, s.left);
    EXPECT_EQ(view().projects.active_project, s.active);
    // The flag inside each workspace is kept apart from the view's index, so both are compared.
    // For the empty list the loop does not run.
    for (size_t i = 0; i < roots().size(); ++i)
      EXPECT_EQ(project(i).active, i == s.active) << i;
    const auto [stored, stored_active] = saved();
    // Fatal, since the loop below reads the stored entries by the indices of the view's list.
    ASSERT_EQ(stored.size(), left.size());
    for (size_t i = 0; i < left.size(); ++i)
      EXPECT_EQ(fs::path(stored[i].first).filename().string(), left[i]);
    EXPECT_EQ(stored_active, s.active);
  }
  // The last one closed stays the window's state, no longer active.
  EXPECT_EQ(view().projects.ws->read(app()).root.filename(), "b");
  EXPECT_FALSE(view().projects.ws->read(app()).active);
  // With the list empty, index 0 is out of range; the call has to be ignored and not touch the
  // workspace that is still held.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.close_ws(0, c); });
  EXPECT_TRUE(roots().empty());
}

TEST_F(Root, SwitchingProjectsDropsThePromptOnlyForAnotherProject) {
  start();
  open(repo("a"));
  open(repo("b"));
  // Puts the view in the state that a switch should clear: both git overlays set, the picker at
  // its first step and the commit drawer fully out.
  const auto arm = [](RootView& v) {
    v.overlays.git_prompt = GitPrompt{0, GitOp::CommitStaged, std::nullopt};
    v.overlays.git_confirm = GitConfirm{"", 0, GitOp::CommitStaged, std::nullopt};
    v.repo.diff_picker_step = 0;
    v.panels.commit_drawer = {1.0f, 1.0f, false};
  };
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    arm(v);
    v.switch_ws(1, c); // the active one
  });
  // Switching to the project that is active already must not throw away what the user is in the
  // middle of; everything armed is still there.
  EXPECT_TRUE(view().overlays.git_prompt);
  EXPECT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().repo.diff_picker_step, 0);

  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.switch_ws(0, c); });
  EXPECT_FALSE(view().overlays.git_prompt);
  EXPECT_FALSE(view().overlays.git_confirm);
  EXPECT_EQ(view().repo.diff_picker_step, 2);
  // Both the drawer's progress and its target go to 0. With the target left at 1 it would slide
  // out again over the other project.
  EXPECT_EQ(view().panels.commit_drawer.progress, 0.0f);
  EXPECT_EQ(view().panels.commit_drawer.target, 0.0f);
  EXPECT_TRUE(project(0).active);
  EXPECT_FALSE(project(1).active);
}

TEST_F(Root, TheStoredProjectsNameTheirCurrentWorktrees) {
  const fs::path a = repo("a");
  const fs::path linked = fs::canonical(tmp.path()) / "a-feature";
  git(a, {"worktree", "add", "-q", "-b", "feature", linked.string()});
  const fs::path b = repo("b");
  start();
  open(a);
  // The worktree list is loaded in the background, and switching to index 1 makes sense only once
  // the second entry is there.
  ASSERT_TRUE(until([&] { return project(0).worktrees.size() == 2; }));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.projects[0].update(
        c, [](WorkspaceState& s, Context<WorkspaceState>& sc) { s.switch_worktree(1, sc); });
  });
  // The second project is saved before its worktrees are listed: with the folder it remembers.
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    // Opening and taking the snapshot happen within one update, so the background listing gets no
    // chance to finish in between. The check on the next line makes sure of this starting point.
    v.open_workspace(b, w, c);
    EXPECT_TRUE(v.projects.projects[1].read(c).worktrees.empty());
    const auto entries = v.open_project_snapshot(c);
    ASSERT_EQ(entries.size(), 2u);
    // With no worktree list to look the current one up in, the snapshot falls back to the folder
    // itself; an empty path would lose the place at the next start.
    EXPECT_EQ(entries[1].worktree, b);
  });
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.save_open_projects(c); });
  const auto [stored, active] = saved();
  using P = std::pair<std::string, std::string>;
  // Project a is stored with its main folder as root and the linked worktree as the current one,
  // while b has the same folder in both places.
  EXPECT_EQ(stored, (std::vector<P>{{a.string(), linked.string()}, {b.string(), b.string()}}));
  EXPECT_EQ(active, 1u);
}

TEST_F(Root, OnTheDiffTabAChangeOfTheProjectPicksTheDefaultComparison) {
  const fs::path a = repo("a");
  // The extra branch with a commit of its own gives the comparison two different sides to choose
  // from.
  git(a, {"checkout", "-q", "-b", "topic"});
  write_file(a / "t.txt", "t\n");
  commit_all(a, "topic");
  start();
  // The tab is set directly in the field, before any project exists, so that opening the project
  // is the only event that can trigger the choice of a comparison.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.tabs.tab = kelmo::views::root::tab::kDiff;
    (void)c;
  });
  open(a);
  // The refs are chosen only after the repository has been read in the background, hence the wait.
  // The left side is waited for, and the right one must have been set along with it.
  ASSERT_TRUE(until([&] { return !project(0).diff_left_ref.empty(); }));
  EXPECT_FALSE(project(0).diff_right_ref.empty());
}

TEST_F(Root, TypingInTheHistorySearchDropsTheSelectionAndSearches) {
  start();
  // The selection is set first and the text changed after it, so the field's change event finds
  // something to drop.
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.overlays.history_sel = "s1";
    v.fields.history_search_input->update(
        c, [&](auto& s, auto& fc) { s.replace_text("deploy", w, fc); });
  });
  EXPECT_FALSE(view().overlays.history_sel);
  EXPECT_EQ(view().projects.history->read(app()).query, "deploy");

  // Both numbers are positions in a result list. A new query gives a new list, in which the old
  // positions 3 and 5 may not exist, so they go back to 0.
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.overlays.quick_open_sel = 3;
    v.repo.graph_match = 5;
    v.fields.quick_open_input->update(c, [&](auto& s, auto& fc) { s.replace_text("m", w, fc); });
    v.fields.graph_search_input->update(c, [&](auto& s, auto& fc) { s.replace_text("x", w, fc); });
  });
  EXPECT_EQ(view().overlays.quick_open_sel, 0u);
  EXPECT_EQ(view().repo.graph_match, 0u);
}

TEST_F(Root, TheNextRenderAfterALanguageChangeSetsThePlaceholdersAgain) {
  start();
  // Collects the texts in a fixed order that must match the list in the next helper. Each
  // placeholder is dereferenced unchecked, so a field that has none, such as the git prompt, must
  // not be added here.
  const auto placeholders = [&] {
    const auto& f = view().fields;
    std::vector<std::string> out;
    const auto add = [&](const auto& field) { out.push_back(*field->read(app()).placeholder); };
    add(f.composer_input);
    add(f.quick_open_input);
    add(f.find_input);
    add(f.find_files_input);
    add(f.branch_search_input);
    add(f.file_filter_input);
    add(f.history_search_input);
    add(f.graph_search_input);
    add(f.author_input);
    add(f.commit_input);
    return out;
  };
  const auto expected = [](const kelmo::i18n::Messages& t) {
    std::vector<std::string> out;
    for (std::string_view text :
         {t.root.question_to_ask_or_task, t.root.type_part_of_file_name, t.root.find_in_all_files,
          t.find.files_rs_tests, t.root.search_branches, t.root.filter_files,
          t.root.search_conversations, t.root.search_commits_authors_branches, t.root.author,
          t.root.commit_message})
      out.emplace_back(text);
    return out;
  };
  EXPECT_EQ(placeholders(), expected(kelmo::i18n::EN));
  // Pins one text literally. Comparing only with the message table would not notice an empty or
  // wrong entry in the table itself.
  EXPECT_EQ(placeholders()[6], "Search conversations…");
  EXPECT_FALSE(view().fields.git_prompt_input->read(app()).placeholder);

  // Only the global language changes here; nothing tells the view, so the fields keep their old
  // texts until something causes a render.
  kelmo::i18n::set_language(Lang::Ja);
  EXPECT_EQ(placeholders(), expected(kelmo::i18n::EN)); // until the next render
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  EXPECT_EQ(placeholders(), expected(kelmo::i18n::JA));
  // The view remembers the language its placeholders were written in, which lets a render tell
  // whether they have to be set again.
  EXPECT_EQ(view().fields.placeholder_lang, Lang::Ja);
}

TEST_F(Root, ASessionResumesInTheInnermostWorktreeHoldingItsFolder) {
  const fs::path main = repo("main");
  // This worktree lies inside the main one, so a folder in it is below both roots and the deeper
  // root has to win.
  const fs::path inner = main / "nested" / "inner";
  git(main, {"worktree", "add", "-q", "-b", "inner", inner.string()});
  start();
  open(main);
  // Both worktrees must be listed before the lookup, or folders in the inner one would be given to
  // the main one.
  ASSERT_TRUE(until([&] { return project(0).worktrees.size() == 2; }));
  struct Case {
    fs::path folder;
    std::optional<size_t> target;
  };
  // Index 0 is the main worktree and 1 the inner one. "nested" is only on the way to the inner
  // root and so still belongs to 0. The last two rows use folders this test never creates: the
  // match goes by path, and a folder outside both roots gives no index.
  const Case cases[] = {
      {main, 0},
      {main / "src", 0},
      {main / "nested", 0},
      {inner, 1},
      {inner / "deep" / "er", 1},
      {fs::canonical(tmp.path()) / "elsewhere", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(view().worktree_holding(c.folder, app()), c.target) << c.folder;
}

TEST_F(Root, TheLiveSessionsLeaveOutThoseOfThisWindowsTabs) {
  const fs::path main = repo("main");
  // The states carry a time in whole seconds since the epoch; the current time makes both sessions
  // recent.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  using kelmo_core::agent::AgentPhase;
  kelmo_test::save_state(kelmo_test::agent_state(main, "s1", AgentPhase::Working, now));
  kelmo_test::save_state(kelmo_test::agent_state(main, "s2", AgentPhase::Idle, now));
  start();
  // The saved states are on disk already, but without an open project there is no repository to
  // look for them in.
  EXPECT_TRUE(view().live_sessions({}, app()).empty()); // no project open
  open(main);
  using Set = std::set<std::string>;
  // Left is the set of sessions open in this window's tabs, right what remains. The id "other"
  // matches no stored session and must neither fail nor appear in the result.
  const std::pair<Set, Set> cases[] = {
      {{}, {"s1", "s2"}},
      {{"s1"}, {"s2"}},
      {{"s1", "s2", "other"}, {}},
  };
  for (const auto& [open_here, live] : cases)
    EXPECT_EQ(view().live_sessions(open_here, app()), live);
}

// What the prompt field tells its owner when Enter is pressed in it.
void press_enter(App& cx, const kelmo::views::root::LineField& field) {
  using State = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
  // Emits the field's event directly and not a key press, so the owner's handler runs whatever has
  // the focus.
  field.update(cx, [](State&, Context<State>& c) {
    c.emit(
        plume_base::input::state::InputEvent(plume_base::input::state::input_event::PressEnter{}));
  });
}

void type_into(uifw::TestWindow& window, const kelmo::views::root::LineField& field,
               const std::string& text) {
  using State = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
  // set_value replaces the whole content, so calls in a row do not add up. It needs the window as
  // well as the app, which is why it runs inside a window update.
  window.update([&](uifw::Window& w, App& cx) {
    field.update(cx, [&](State& s, Context<State>& c) { s.set_value(text, w, c); });
  });
}

TEST_F(Root, EnterInThePromptFieldClonesOnlyWhileTheClonePromptIsOpen) {
  start();
  // A handle of its own to the field, usable across the updates below. The git prompt and the
  // clone prompt share this one field, so Enter has to be told apart by which prompt is open.
  const kelmo::views::root::LineField prompt = *view().fields.git_prompt_input;
  // The git prompt's Enter: nothing is cloned, no folder asked for.
  type_into(*window_, prompt, "https://example.invalid/a.git");
  press_enter(app(), prompt);
  // Lets all queued work finish before checking that nothing happened; otherwise a picker asked
  // for a moment later would go unnoticed.
  window_->run_until_parked();
  EXPECT_TRUE(platform_->path_prompts.empty());

  update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.open_clone_prompt(w, c); });
  EXPECT_TRUE(view().overlays.clone_prompt_open);
  // Opening the clone prompt must empty the shared field, here of the address typed above.
  EXPECT_EQ(prompt.read(app()).value(), "");
  // Blanks alone leave the prompt open and start nothing.
  type_into(*window_, prompt, "   ");
  press_enter(app(), prompt);
  window_->run_until_parked();
  EXPECT_TRUE(view().overlays.clone_prompt_open);
  EXPECT_TRUE(platform_->path_prompts.empty());

  type_into(*window_, prompt, " https://example.invalid/a.git ");
  // No answer was queued on the platform, so its folder picker reports a cancel. The prompt closes
  // all the same, as Enter with an address has accepted it.
  press_enter(app(), prompt); // the picker is cancelled: nothing else happens
  window_->run_until_parked();
  EXPECT_FALSE(view().overlays.clone_prompt_open);
  ASSERT_EQ(platform_->path_prompts.size(), 1u);
  EXPECT_EQ(platform_->path_prompts[0].prompt,
            kelmo::i18n::messages().root.choose_parent_folder_to_clone);
  // The busy state must not be left set after a cancelled picker, since no clone will run to clear
  // it.
  EXPECT_FALSE(view().overlays.busy);
}

TEST_F(Root, ACloneOpensTheNewRepositoryAndAFailedOneShowsGitsLastLine) {
  const fs::path origin = repo("origin");
  const fs::path parent = fs::canonical(tmp.path()) / "clones";
  fs::create_directories(parent);
  start();
  const kelmo::views::root::LineField prompt = *view().fields.git_prompt_input;
  // The order matters: opening the prompt empties the field, so the address is typed after it, and
  // the picker's answer has to be queued before submit_clone asks for the folder.
  auto clone = [&] {
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.open_clone_prompt(w, c); });
    type_into(*window_, prompt, origin.string());
    platform_->path_answers.push_back(std::vector<fs::path>{parent});
    update([](RootView& v, uifw::Window& w, Context<RootView>& c) { v.submit_clone(w, c); });
  };
  clone();
  // Not being busy is true before the clone begins as well, so the wait also asks for a notice,
  // which comes only at its end.
  ASSERT_TRUE(until([&] { return !view().overlays.busy && !notifications().empty(); }));
  const auto& t = kelmo::i18n::messages().root;
  EXPECT_EQ(notifications().back(),
            std::string(t.clone_complete) + ": " + (parent / "origin").string());
  // The new folder takes the last part of the address as its name: cloning .../origin into
  // "clones" opens clones/origin.
  EXPECT_EQ(roots(), std::vector<fs::path>{parent / "origin"});

  // The same again: the target exists, and the notice shows git's last line only.
  clone();
  // Notices stay in the list, so the second clone is over when there are two; waiting for a
  // non-empty list would end at once.
  ASSERT_TRUE(until([&] { return !view().overlays.busy && notifications().size() == 2; }));
  const std::string failed = notifications().back();
  // Git's own words vary with version and language, so only the text around them is compared: the
  // translated start with the address, and the hint about copying at the end.
  EXPECT_TRUE(failed.starts_with(t.clone_failed(origin.string()) + ": ")) << failed;
  EXPECT_TRUE(failed.ends_with(std::string("\n\n") + std::string(t.click_to_copy_full_error)))
      << failed;
  EXPECT_EQ(roots().size(), 1u);
}

// ---- Sliding panels, the right-hand panel and back and forward

TEST_F(Root, ASlideEasesOutInOneTaskAndAReversalGoesOnFromWhereItIs) {
  start();
  using kelmo::views::slide::Slide;
  // Picks one panel's slide out of the view, so the same slide_to can drive any panel without
  // keeping a pointer into the view between frames.
  const RootView::SlideCell side = [](RootView& v) -> Slide& { return v.panels.file_side_panel; };
  // One step of the animation takes 16 ms on the test clock. The slide is returned as a copy, so
  // later steps do not change a result already taken.
  const auto step = [&] {
    t_.advance_clock(16ms);
    window_->run_until_parked();
    return view().panels.file_side_panel;
  };
  // Two calls in one frame: still one task, so each step covers 22 % of what is left.
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) {
    // A second task would move the panel twice per tick: the first step would reach 1 - 0.78 *
    // 0.78 = 0.39 and not 0.22, and the loop below would fail at once.
    v.slide_to(side, true, c);
    v.slide_to(side, true, c);
  });
  // Starting a slide moves nothing yet; the first change comes with the first tick.
  EXPECT_EQ(view().panels.file_side_panel.position, 0.0f);
  EXPECT_TRUE(view().panels.file_side_panel.running);
  float expected = 0.0f;
  // What is left after n steps is 0.78 to the power n: 0.0042 after 22 and 0.0033 after 23, so
  // step 23 is the first to come within 0.004.
  for (int i = 1; i <= 23; ++i) {
    expected += (1.0f - expected) * 0.22f;
    ASSERT_NEAR(step().position, expected, 1e-5) << "step " << i;
  }
  // Within 0.004 after 23 steps (0.37 s): the next step lands on the target and stops.
  EXPECT_GT(view().panels.file_side_panel.position, 0.996f);
  EXPECT_TRUE(view().panels.file_side_panel.running);
  const Slide settled = step();
  EXPECT_EQ(settled.position, 1.0f);
  EXPECT_FALSE(settled.running);
  // A further tick after the end changes nothing, neither past the target nor back.
  EXPECT_EQ(step().position, 1.0f);

  // Closing half-way back opens again from where it is, without a jump.
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.slide_to(side, false, c); });
  // Three steps back from 1 leave the position at 0.78 cubed, about 0.47.
  for (int i = 0; i < 3; ++i)
    step();
  const float halfway = view().panels.file_side_panel.position;
  update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.slide_to(side, true, c); });
  EXPECT_EQ(view().panels.file_side_panel.position, halfway);
  EXPECT_TRUE(view().panels.file_side_panel.open);
  // The next step goes from 0.47 towards 1 again, to about 0.59. A step below 0.47 would mean that
  // the closing slide still had a hand in it.
  EXPECT_NEAR(step().position, halfway + (1.0f - halfway) * 0.22f, 1e-5);
}

TEST_F(Root, TheFileListOpensAClosedRightPanelAndBothAreRemembered) {
  // Stored before start(), because the view takes its panel state from the preferences while it is
  // built.
  ASSERT_TRUE(kelmo::prefs::set("files_panel_open", keel::json::Json(0)));
  start();
  ASSERT_FALSE(view().panels.files_panel.open);
  // The argument tells whether the changes are wanted: false asks for the file list. Asking for a
  // list in a shut panel has to open the panel too, or the command would show nothing.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.show_right_tab(false, c); });
  EXPECT_TRUE(view().panels.files_panel.open);
  EXPECT_FALSE(view().panels.right_tab_changes);
  EXPECT_EQ(kelmo::prefs::get_str("right_tab"), "files");
  EXPECT_EQ(kelmo::prefs::get_i64("files_panel_open"), 1);
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_files_panel(false, c); });
  EXPECT_FALSE(view().panels.files_panel.open);
  EXPECT_EQ(kelmo::prefs::get_i64("files_panel_open"), 0);
}

// A place is a project root, a worktree index and a tab. Going back moves the current place onto
// the forward stack and going forward does the reverse, as in a browser.
TEST_F(Root, BackAndForwardGoThroughTabsWorktreesAndProjectsAndPassOverClosedOnes) {
  using kelmo::views::root::NavPoint;
  namespace tab = kelmo::views::root::tab;
  const fs::path a = repo("a");
  const fs::path linked = fs::canonical(tmp.path()) / "a-feature";
  git(a, {"worktree", "add", "-q", "-b", "feature", linked.string()});
  const fs::path b = repo("b");
  start(a);
  ASSERT_TRUE(until([&] { return project(0).worktrees.size() == 2; }));
  // Reads the place from the active workspace and the tab bar, not from the history, so the test
  // sees where the window really is.
  const auto where = [&] {
    const WorkspaceState& s = view().projects.ws->read(app());
    return std::tuple(s.root, s.current, view().tabs.tab);
  };
  const auto go = [&](bool back) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.nav_go(back, c); });
    return where();
  };
  using W = std::tuple<fs::path, size_t, kelmo::views::root::ActiveTab>;
  // Each change is recorded by the frame that shows it.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kGraph, c); });
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.projects.ws->update(
        c, [](WorkspaceState& s, Context<WorkspaceState>& sc) { s.switch_worktree(1, sc); });
  });
  open(b);
  // The route so far is a/0/ai, a/0/graph, a/1/graph, b/0/graph; opening b kept the tab. The three
  // steps back below go through it in reverse.
  ASSERT_EQ(where(), (W{b, 0, tab::kGraph}));
  EXPECT_EQ(go(true), (W{a, 1, tab::kGraph}));
  EXPECT_EQ(go(true), (W{a, 0, tab::kGraph}));
  EXPECT_EQ(go(true), (W{a, 0, tab::kAi}));
  EXPECT_EQ(go(true), (W{a, 0, tab::kAi})); // nothing older
  EXPECT_EQ(go(false), (W{a, 0, tab::kGraph}));
  // Three steps back put three places on the forward stack and the one step forward took a/0/graph
  // off it, leaving a/1/graph and b/0/graph.
  EXPECT_EQ(view().tabs.nav_forward.size(), 2u);

  // A new move empties the forward stack.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kDiff, c); });
  EXPECT_TRUE(view().tabs.nav_forward.empty());
  EXPECT_EQ(go(true), (W{a, 0, tab::kGraph}));

  // Going forward to the closed project passes over it to the place before it.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.close_ws(1, c); });
  ASSERT_EQ(roots(), std::vector<fs::path>{a});
  // A worktree that is gone leaves the worktree as it is; the tab still switches.
  update([&](RootView& v, uifw::Window&, Context<RootView>&) {
    // The last element is the next one to be taken. So b/0/graph comes first and is dropped, as b
    // is closed; then a/7/file is used, whose index 7 does not exist, so worktree 0 stays and only
    // the tab changes.
    v.tabs.nav_forward = {NavPoint{a, 7, tab::kFile}, NavPoint{b, 0, tab::kGraph}};
  });
  EXPECT_EQ(go(false), (W{a, 0, tab::kFile}));
  EXPECT_TRUE(view().tabs.nav_forward.empty());
}

TEST_F(Root, ViewCommandsActOnlyWhereTheyApplyAndOtherwiseDrawNothing) {
  namespace ch = kelmo::views::chrome;
  namespace tab = kelmo::views::root::tab;
  // Sends a command from the view's focus and returns whether a frame was drawn. The counter is
  // read first and again once all work is done, so a redraw that was merely scheduled counts too.
  const auto dispatch = [&](uifw::AnyAction action) {
    const uint64_t before = window_->update([](uifw::Window& w, App&) { return w.frames_drawn(); });
    window_->update(
        [&](uifw::Window& w, App& cx) { w.dispatch_action_from(view().focus, action, cx); });
    window_->run_until_parked();
    return window_->update([](uifw::Window& w, App&) { return w.frames_drawn(); }) != before;
  };
  const auto on_tab = [&](kelmo::views::root::ActiveTab t) {
    update([&](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(t, c); });
  };

  // Without a project the tab commands change nothing and draw no frame.
  start();
  for (uifw::AnyAction a : {uifw::AnyAction(ch::ShowNetwork{}), uifw::AnyAction(ch::ShowOverview{}),
                            uifw::AnyAction(ch::ShowChanges{}), uifw::AnyAction(ch::ShowGraph{}),
                            uifw::AnyAction(ch::ShowDiff{}), uifw::AnyAction(ch::ShowSnapshot{}),
                            uifw::AnyAction(ch::ShowFile{}), uifw::AnyAction(ch::ShowAi{})}) {
    SCOPED_TRACE(a.name());
    EXPECT_FALSE(dispatch(a));
    EXPECT_EQ(view().tabs.tab, tab::kAi);
  }
  open(repo("a"));

  // The tab to start on, the command, and the tab it must lead to. Each start differs from its
  // end, so a frame has to be drawn.
  struct Case {
    kelmo::views::root::ActiveTab on;
    uifw::AnyAction action;
    kelmo::views::root::ActiveTab then; // the tab after it
  };
  const Case tabs[] = {
      {tab::kAi, ch::ShowNetwork{}, tab::kNetwork}, {tab::kNetwork, ch::ShowOverview{}, tab::kAi},
      {tab::kAi, ch::ShowGraph{}, tab::kGraph},     {tab::kAi, ch::ShowDiff{}, tab::kDiff},
      {tab::kAi, ch::ShowFile{}, tab::kFile},       {tab::kGraph, ch::ShowAi{}, tab::kAi},
  };
  for (const Case& c : tabs) {
    SCOPED_TRACE(c.action.name());
    on_tab(c.on);
    EXPECT_TRUE(dispatch(c.action));
    EXPECT_EQ(view().tabs.tab, c.then);
  }
  // ShowChanges goes back to the graph or the diff, whichever was last; after the snapshot tab
  // to the graph. ShowSnapshot is the agent tab with the changes on the right.
  on_tab(tab::kSnapshot);
  // The snapshot tab is left for the agent tab before the command, so ShowChanges can only go by
  // what the view remembers of the tab visited before.
  on_tab(tab::kAi);
  EXPECT_TRUE(dispatch(ch::ShowChanges{}));
  EXPECT_EQ(view().tabs.tab, tab::kGraph);
  on_tab(tab::kDiff);
  on_tab(tab::kAi);
  EXPECT_TRUE(dispatch(ch::ShowChanges{}));
  EXPECT_EQ(view().tabs.tab, tab::kDiff);
  EXPECT_TRUE(dispatch(ch::ShowSnapshot{}));
  EXPECT_EQ(view().tabs.tab, tab::kAi);
  EXPECT_TRUE(view().panels.right_tab_changes);

  // The right panel's commands only on the agent and file tabs.
  for (kelmo::views::root::ActiveTab t : {tab::kGraph, tab::kDiff, tab::kSnapshot, tab::kNetwork}) {
    on_tab(t);
    SCOPED_TRACE(int(t));
    // Taken before the two commands, so the check holds whichever way the panel stands.
    const bool open = view().panels.files_panel.open;
    EXPECT_FALSE(dispatch(ch::ToggleFiles{}));
    EXPECT_FALSE(dispatch(ch::ShowFilesTab{}));
    EXPECT_EQ(view().panels.files_panel.open, open);
    // Still true from ShowSnapshot above; ShowFilesTab would have set it to false had it acted
    // here.
    EXPECT_TRUE(view().panels.right_tab_changes);
  }
  on_tab(tab::kFile);
  EXPECT_TRUE(dispatch(ch::ShowFilesTab{}));
  EXPECT_FALSE(view().panels.right_tab_changes);
  const bool open = view().panels.files_panel.open;
  EXPECT_TRUE(dispatch(ch::ToggleFiles{}));
  EXPECT_NE(view().panels.files_panel.open, open);
  const bool sidebar = view().panels.sidebar.open;
  EXPECT_TRUE(dispatch(ch::ToggleSidebar{}));
  EXPECT_NE(view().panels.sidebar.open, sidebar);

  // The board's zoom: from the zoom in effect, kept within 0.4 … 1.6, on the network tab only.
  EXPECT_FALSE(dispatch(ch::NetZoomIn{}));
  EXPECT_FALSE(view().panels.zoom_request);
  on_tab(tab::kNetwork);
  // Near the upper limit, so one step from 1.5 would go beyond it and the request is cut to 1.6.
  // The field is set without a notify, so this line draws no frame itself.
  update([](RootView& v, uifw::Window&, Context<RootView>&) { v.panels.zoom = 1.5f; });
  EXPECT_TRUE(dispatch(ch::NetZoomIn{}));
  EXPECT_FLOAT_EQ(view().panels.zoom_request.value_or(0), 1.6f);
  // The step down starts from 0.45, the zoom in effect, and not from the 1.6 requested before; it
  // is cut to the lower limit of 0.4.
  update([](RootView& v, uifw::Window&, Context<RootView>&) { v.panels.zoom = 0.45f; });
  EXPECT_TRUE(dispatch(ch::NetZoomOut{}));
  EXPECT_FLOAT_EQ(view().panels.zoom_request.value_or(0), 0.4f);
  EXPECT_TRUE(dispatch(ch::NetZoomFit{}));
  // Fitting clears the request instead of naming a number, so an empty request after a zoom
  // command means fit.
  EXPECT_FALSE(view().panels.zoom_request);

  // Back, by command and by the mouse's back button; then forward.
  EXPECT_TRUE(dispatch(ch::NavBack{}));
  EXPECT_EQ(view().tabs.tab, tab::kFile);
  // The history now ends with network, file, network: the first from the end of the loop over
  // tabs, the last from the zoom checks. The command went back to the file tab, the mouse button
  // goes on to the earlier network visit, and forward returns to the file tab.
  window_->simulate_mouse_down(window_->center_of(uifw::ElementId("root")),
                               uifw::MouseButton::Back);
  EXPECT_EQ(view().tabs.tab, tab::kNetwork);
  EXPECT_TRUE(dispatch(ch::NavForward{}));
  EXPECT_EQ(view().tabs.tab, tab::kFile);
}

// One command closes one thing at a time, in a fixed order from the top: dialog, git prompt, quick
// open, side panel, and last the window. Each call below must take away exactly one of them.
TEST_F(Root, CloseActiveClosesTheTopmostThingAndTheWindowLast) {
  namespace tab = kelmo::views::root::tab;
  start();
  open(repo("a"));
  int close_requests = 0;
  window_->update([&](uifw::Window& w, App&) {
    // Returning false refuses the request, so the window lives on and the counter can show when it
    // was asked.
    w.on_close_request([&](uifw::Window&, App&) {
      ++close_requests;
      return false;
    });
  });
  const auto close = [&] {
    window_->update([&](uifw::Window& w, App& cx) {
      w.dispatch_action_from(view().focus, uifw::AnyAction(kelmo::views::chrome::CloseActive{}),
                             cx);
    });
    window_->run_until_parked();
  };
  // A dialog goes first, alone.
  update([](RootView& v, uifw::Window& w, Context<RootView>& c) {
    // Prompt, quick open and dialog are all up at once, so the order in which they go is decided
    // by the command and not by the setup.
    v.overlays.git_prompt = GitPrompt{0, GitOp::CommitStaged, std::nullopt};
    v.overlays.quick_open_open = true;
    plume_component::window_ext::WindowExt::open_dialog(
        w, c, [](plume_component::dialog::dialog::Dialog d, uifw::Window&, App&) { return d; });
  });
  // Dialogs belong to the window's own state and not to the view's overlays, so they are counted
  // there.
  const auto dialogs = [&] {
    return window_->update([](uifw::Window& w, App& cx) {
      return plume_component::root::WindowState::read(w, cx).active_dialogs().size();
    });
  };
  ASSERT_EQ(dialogs(), 1u);
  close();
  EXPECT_EQ(dialogs(), 0u);
  EXPECT_TRUE(view().overlays.git_prompt);
  EXPECT_TRUE(view().overlays.quick_open_open);
  // Then the git prompt before quick open.
  close();
  EXPECT_FALSE(view().overlays.git_prompt);
  EXPECT_TRUE(view().overlays.quick_open_open);
  close();
  EXPECT_FALSE(view().overlays.quick_open_open);
  // On the file tab its open side panel slides shut; then the window is asked to close.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(tab::kFile, c);
    // Open at its end position with no slide running, so the next close has a panel to shut and no
    // animation to wait for.
    v.panels.file_side_panel = {1.0f, 1.0f, true, false};
  });
  close();
  EXPECT_FALSE(view().panels.file_side_panel.open);
  // The close that shut the panel must not reach the window as well.
  EXPECT_EQ(close_requests, 0);
  close();
  EXPECT_EQ(close_requests, 1);
}

} // namespace root_view_test

namespace root_view_test {

TEST(RootTabs, ViewKeysNameTheirTabsExactly) {
  namespace tab = kelmo::views::root::tab;
  // Keys are compared as they are, with case and blanks: "Graph" and "graph " name no tab. Several
  // keys share one tab: "inbox" leads to the network tab, and "overview", "snapshot" and
  // "timeline" to the agent tab, although a snapshot tab exists.
  const std::pair<const char*, std::optional<kelmo::views::root::ActiveTab>> cases[] = {
      {"graph", tab::kGraph},     {"diff", tab::kDiff},     {"file", tab::kFile},
      {"network", tab::kNetwork}, {"inbox", tab::kNetwork}, {"ai", tab::kAi},
      {"overview", tab::kAi},     {"snapshot", tab::kAi},   {"timeline", tab::kAi},
      {"Graph", std::nullopt},    {"", std::nullopt},       {"graph ", std::nullopt},
  };
  for (const auto& [key, want] : cases)
    EXPECT_EQ(tab::from_key(key), want) << key;
}

TEST_F(Root, TabZeroIsTheAgentTabAndIsStoredAsAi) {
  namespace tab = kelmo::views::root::tab;
  start();
  open(repo("a"));
  // Starts from another tab, so that setting 0 has to change both the tab and the stored value.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(tab::kGraph, c); });
  EXPECT_EQ(kelmo::prefs::get_str("last_tab"), std::optional<std::string>("graph"));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(0, c); });
  EXPECT_EQ(view().tabs.tab, tab::kAi);
  // The tab is stored by its key and not by its number; "graph" and "ai" are both keys that
  // from_key turns back into these tabs.
  EXPECT_EQ(kelmo::prefs::get_str("last_tab"), std::optional<std::string>("ai"));
}

} // namespace root_view_test

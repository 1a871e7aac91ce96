// Git operations from the main window's menus to their results, on real repositories: what
// each code asks for first, the prompt, the branch list and the confirmation driven by clicks
// and keys, the runs in the right worktree, their notifications and the reloads, and the merge
// request pushed to a bare origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo/views/root_actions.h"
#include "kelmo_test/repos.h"
#include "plume_component/notification.h"
#include "plume_component/root.h"
#include "root_window.h"
#include "uifw/action.h"
#include "uifw/platform.h"
#include "uifw/text_input.h"

namespace git_flow_test {

namespace fs = std::filesystem;
namespace ra = kelmo::views::root::actions;
using kelmo::Lang;
using kelmo::views::root::GitConfirm;
using kelmo::views::root::GitPrompt;
using kelmo_core::GitOp;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;

class GitFlow : public kelmo_test::RootWindow {
protected:
  using Cx = Context<RootView>;

  void dispatch(uifw::AnyAction action) {
    window_->update([&](uifw::Window& w, App& cx) { w.dispatch_action(std::move(action), cx); });
    window_->run_until_parked();
  }
  void click(const uifw::ElementId& id) { window_->simulate_click(window_->center_of(id)); }
  // A click into the middle of the box drawn as `id`, whatever takes it there.
  void click_into(const std::string& id) {
    std::optional<uifw::Bounds<uifw::Pixels>> at = window_->update(
        [&](uifw::Window& w, App&) { return w.element_bounds_by_id(uifw::ElementId(id)); });
    ASSERT_TRUE(at) << id;
    window_->simulate_click(at->center());
  }
  void keys(std::string_view k) { window_->simulate_keystrokes(k); }
  // `text` (ASCII) committed into the focused field, as an input method types it.
  void type(std::string_view text) {
    ASSERT_TRUE(window_->simulate_input_method(
        uifw::InputMethodEvent{.commit = std::u16string(text.begin(), text.end()),
                               .preedit = {},
                               .preedit_selection = {}}));
  }
  std::optional<GitPrompt> prompt() { return view().overlays.git_prompt; }
  std::optional<GitConfirm> confirm() { return view().overlays.git_confirm; }
  bool focused(const uifw::FocusHandle& h) {
    return window_->update([&](uifw::Window& w, App&) { return h.is_focused(w); });
  }
  bool prompt_focused() {
    return focused(view().fields.git_prompt_input->read(app()).focus_handle);
  }
  std::string clipboard() {
    auto item = platform_->clipboard;
    return item ? item->text : std::string("<none>");
  }
  // Waits for the window's `n`th notification and gives it as "title: message".
  std::string note(size_t n) {
    EXPECT_TRUE(until([&] { return notifications().size() > n; })) << n;
    std::vector<std::string> all = notifications();
    return all.size() > n ? all[n] : std::string();
  }
  // Clicks the newest notification's body once the stack has moved it to its place.
  void click_newest_note() {
    t_.advance_clock(std::chrono::milliseconds(500));
    window_->run_until_parked();
    const std::string element = window_->update([](uifw::Window& w, App& cx) {
      const auto& list = plume_component::root::WindowState::read(w, cx).notification_list();
      return list.read(cx).toasts().toasts().back().value.read(cx).id().debug_text();
    });
    std::optional<uifw::Bounds<uifw::Pixels>> at = window_->update(
        [&](uifw::Window& w, App&) { return w.element_bounds_by_id(uifw::ElementId(element)); });
    ASSERT_TRUE(at);
    window_->simulate_click(at->center());
  }
  // The project's worktrees once its first reload has them all.
  void loaded(size_t worktrees) {
    ASSERT_TRUE(until([&] { return project(0).worktrees.size() == worktrees; }));
  }
  std::string log1(const fs::path& dir) { return git(dir, {"log", "-1", "--format=%s"}); }
};

// What each code asks for through each menu, written out as the menus' contract.
TEST_F(GitFlow, EveryCodeAsksForWhatItLacksThroughEachMenu) {
  start(repo("app"));
  loaded(1);
  const std::set<int> prompts = {11, 13, 16, 17, 18, 19, 22, 29, 30};
  const std::set<int> branch_list = {8, 20, 21};
  const std::set<int> confirms = {1, 9, 10, 14, 15, 23, 27, 28, 31, 32, 33, 34, 35, 36, 38, 40};
  std::set<int> wide = confirms;
  wide.insert({8, 16, 17, 18, 21});
  // Worktree 7 does not exist: what would run is dropped without a word.
  for (int code = 0; code < kelmo_core::kGitOpCount; ++code) {
    const auto op = static_cast<GitOp>(code);
    update([](RootView& v, uifw::Window& w, Cx&) {
      v.overlays.git_prompt.reset();
      v.overlays.git_confirm.reset();
      w.focus(v.focus);
    });
    dispatch(ra::GitMenu{7, op});
    if (prompts.contains(code) || branch_list.contains(code)) {
      ASSERT_TRUE(prompt()) << code;
      EXPECT_EQ(prompt()->op, op);
      EXPECT_EQ(prompt()->worktree, 7u);
      EXPECT_EQ(prompt_focused(), prompts.contains(code)) << code;
      EXPECT_FALSE(confirm()) << code;
    } else if (confirms.contains(code)) {
      ASSERT_TRUE(confirm()) << code;
      EXPECT_EQ(confirm()->op, op);
      EXPECT_EQ(confirm()->text, "");
      EXPECT_TRUE(focused(view().confirm_focus)) << code;
      EXPECT_FALSE(prompt()) << code;
    } else {
      EXPECT_FALSE(prompt() || confirm()) << code;
    }
    update([](RootView& v, uifw::Window&, Cx&) { v.overlays.git_prompt.reset(); });
    dispatch(ra::RefMenu{"topic", 7, op});
    EXPECT_EQ(confirm().has_value(), wide.contains(code)) << code;
    if (wide.contains(code)) {
      EXPECT_EQ(confirm()->text, "topic");
      EXPECT_EQ(confirm()->op, op);
    }
    EXPECT_FALSE(prompt()) << code;
  }
  EXPECT_EQ(notifications(), std::vector<std::string>{});

  // The commit row's menu, items 0 to 9.
  const std::string sha = git(tmp / "app", {"rev-parse", "HEAD"}).substr(0, 40);
  dispatch(ra::CommitMenu{sha, 0, 0});
  EXPECT_EQ(clipboard(), sha);
  EXPECT_EQ(notifications(), std::vector<std::string>{"Commit hash copied: " + sha.substr(0, 9)});
  dispatch(ra::CommitMenu{"abc", 0, 0});
  EXPECT_EQ(notifications().back(), "Commit hash copied: abc");
  for (uint8_t item : {1, 2}) {
    dispatch(ra::CommitMenu{sha, 0, item});
    ASSERT_TRUE(prompt());
    EXPECT_EQ(prompt()->op, item == 1 ? GitOp::BranchCreateAt : GitOp::TagCreate);
    EXPECT_EQ(prompt()->target, sha);
    EXPECT_TRUE(prompt_focused());
  }
  const GitOp parked[] = {GitOp::CherryPick, GitOp::Revert,    GitOp::ResetSoft,
                          GitOp::ResetMixed, GitOp::ResetHard, GitOp::Rebase};
  for (uint8_t item = 3; item <= 8; ++item) {
    dispatch(ra::CommitMenu{sha, 0, item});
    ASSERT_TRUE(confirm()) << int(item);
    EXPECT_EQ(confirm()->op, parked[item - 3]) << int(item);
    EXPECT_EQ(confirm()->text, sha);
    EXPECT_FALSE(confirm()->second);
  }
  // A code no menu offers does nothing: not a rebase, and the waiting confirmation stays.
  for (uint8_t item : {9, 10, 255}) {
    dispatch(ra::CommitMenu{"0123456", 0, item});
    ASSERT_TRUE(confirm()) << int(item);
    EXPECT_EQ(confirm()->text, sha) << int(item);
    EXPECT_EQ(confirm()->op, GitOp::Rebase) << int(item);
  }

  // None of the nine comes from a key map.
  for (std::string_view name : {"kelmo::GitMenu", "kelmo::RefMenu", "kelmo::CommitMenu",
                                "kelmo::QuickOpen", "kelmo::FindPrev"}) {
    std::string error;
    EXPECT_FALSE(uifw::build_action(name, nlohmann::json::object(), error));
    EXPECT_EQ(error, std::string(name) + " cannot be built from JSON");
  }
  EXPECT_EQ(ra::GitMenu({1, GitOp::Push}), ra::GitMenu({1, GitOp::Push}));
  EXPECT_NE(uifw::AnyAction(ra::GitMenu{1, GitOp::Push}),
            uifw::AnyAction(ra::RefMenu{"", 1, GitOp::Push}));
}

TEST_F(GitFlow, TheTextPromptCommitsAmendsAsksBeforeAResetAndBranchesAtOnce) {
  const fs::path app = repo("app");
  const fs::path wt = tmp / "wt";
  git(app, {"worktree", "add", "-q", "-b", "side", wt.string()});
  start(app);
  loaded(2);
  write_file(wt / "new.txt", "x\n");
  ASSERT_TRUE(until([&] { return project(0).worktrees[1].change_count == 1; }));

  // A blank text keeps the prompt open and runs nothing.
  dispatch(ra::GitMenu{1, GitOp::CommitAll});
  EXPECT_TRUE(prompt_focused());
  type("  ");
  keys("enter");
  EXPECT_TRUE(prompt());
  EXPECT_EQ(prompt()->op, GitOp::CommitAll);

  type("fix it");
  click("git-prompt-ok");
  EXPECT_FALSE(prompt());
  const std::string done = note(0);
  EXPECT_TRUE(done.starts_with("[wt] Commit: ")) << done;
  EXPECT_NE(done.find("fix it"), std::string::npos) << done;
  EXPECT_EQ(log1(wt), "fix it\n");
  EXPECT_NE(log1(app), "fix it\n");
  // The project reloaded: the worktree is clean again.
  EXPECT_TRUE(until([&] { return project(0).worktrees[1].change_count == 0; }));

  // An amend with a blank text keeps the message and takes the new change.
  write_file(wt / "more.txt", "y\n");
  dispatch(ra::GitMenu{1, GitOp::CommitAmend});
  keys("enter");
  EXPECT_FALSE(prompt());
  note(1);
  EXPECT_EQ(log1(wt), "fix it\n");
  EXPECT_EQ(git(wt, {"show", "--name-only", "--format=", "HEAD"}), "more.txt\nnew.txt\n");

  // A reset asks for the revision, then for confirmation, drawn over the prompt.
  dispatch(ra::GitMenu{1, GitOp::ResetHard});
  type("HEAD~1");
  keys("enter");
  ASSERT_TRUE(confirm());
  EXPECT_EQ(confirm()->text, "HEAD~1");
  EXPECT_EQ(confirm()->op, GitOp::ResetHard);
  EXPECT_TRUE(focused(view().confirm_focus));
  EXPECT_EQ(log1(wt), "fix it\n");
  keys("enter");
  EXPECT_FALSE(confirm());
  EXPECT_EQ(note(2), "[wt] Reset --hard: HEAD is now at " + kelmo_test::short_head(wt) + " " +
                         log1(app).substr(0, log1(app).size() - 1));
  // Enter with nothing waiting runs nothing more.
  keys("enter");
  EXPECT_EQ(notifications().size(), 3u);

  // A new branch runs at once, in the chosen worktree.
  dispatch(ra::GitMenu{1, GitOp::BranchCreate});
  type("feat/x");
  keys("enter");
  EXPECT_FALSE(confirm());
  EXPECT_EQ(note(3).substr(0, 17), "[wt] New branch: ");
  EXPECT_EQ(git(wt, {"branch", "--show-current"}), "feat/x\n");
  EXPECT_EQ(git(app, {"branch", "--show-current"}), "main\n");
}

// The list is kept between frames; whatever was built before, each step lists what a fresh
// filter of the branches gives: typing on, erasing, the switch, and a branch list that changed
// in place (a rename, a flag, an addition) or was reloaded unchanged.
TEST_F(GitFlow, TheKeptBranchListFollowsItsFilterItsSwitchAndTheBranches) {
  start();
  using kelmo_core::branch::BranchInfo;
  using Names = std::vector<std::string>;
  update([](RootView& v, uifw::Window& w, Cx& c) {
    v.projects.projects.push_back(*v.projects.ws);
    v.projects.ws->update(c, [](WorkspaceState& s, Context<WorkspaceState>&) {
      s.worktrees = {{.name = "big", .path = "/nowhere/big", .branch = "main"}};
      s.current = 0;
    });
    v.open_git_op(0, GitOp::BranchSwitch, std::nullopt, w, c);
  });
  const auto list = [](std::vector<std::pair<std::string, bool>> named) {
    std::vector<BranchInfo> out;
    for (auto& [name, remote] : named)
      out.push_back({.name = std::move(name), .time = 0, .is_remote = remote});
    return out;
  };
  const std::vector<BranchInfo> base = list({{"main", false},
                                             {"feature/Main-x", false},
                                             {"maple", false},
                                             {"fix/a", false},
                                             {"origin/main", true}});
  std::vector<BranchInfo> renamed = base;
  renamed[3].name = "fix/main";
  std::vector<BranchInfo> flagged = renamed;
  flagged[0].is_remote = true;
  std::vector<BranchInfo> grown = flagged;
  grown.push_back({.name = "MAINT", .time = 0, .is_remote = false});

  struct Step {
    const char* why;
    std::string filter;
    bool remote;
    const std::vector<BranchInfo>* branches;
    Names want;
  };
  const Step steps[] = {
      {"no filter: every local branch",
       "",
       false,
       &base,
       {"main", "feature/Main-x", "maple", "fix/a"}},
      {"a filter in any case", "Ma", false, &base, {"main", "feature/Main-x", "maple"}},
      {"typed on", "MAI", false, &base, {"main", "feature/Main-x"}},
      {"erased back: what the longer filter dropped returns",
       "ma",
       false,
       &base,
       {"main", "feature/Main-x", "maple"}},
      {"the same list reloaded", "mai", false, &base, {"main", "feature/Main-x"}},
      {"remote branches asked for", "mai", true, &base, {"main", "feature/Main-x", "origin/main"}},
      {"a branch renamed in place",
       "mai",
       true,
       &renamed,
       {"main", "feature/Main-x", "fix/main", "origin/main"}},
      {"a branch became remote", "mai", false, &flagged, {"feature/Main-x", "fix/main"}},
      {"typed on after the change", "main", false, &flagged, {"feature/Main-x", "fix/main"}},
      {"a branch added", "main", false, &grown, {"feature/Main-x", "fix/main", "MAINT"}},
      {"a filter that holds nothing of the last", "ple", false, &grown, {"maple"}},
      {"nothing matches", "zzz", true, &grown, {}},
  };
  for (const Step& step : steps) {
    update([&](RootView& v, uifw::Window& w, Cx& c) {
      v.overlays.branch_list_remote = step.remote;
      v.projects.ws->update(c, [&](WorkspaceState& s, Context<WorkspaceState>&) {
        s.branches = *step.branches;
        ++s.branches_version;
      });
      v.fields.git_prompt_input->update(
          c, [&](auto& f, auto& fc) { f.set_value(step.filter, w, fc); });
      c.notify();
    });
    Names listed;
    window_->update([&](uifw::Window&, App& cx) {
      const std::vector<BranchInfo>& branches = view().projects.ws->read(cx).branches;
      for (size_t i : *view().git_prompt_branches(cx))
        listed.push_back(branches[i].name);
    });
    EXPECT_EQ(listed, step.want) << step.why;
    // The frame drew the list's rows.
    EXPECT_EQ(window_->update([&](uifw::Window& w, App&) {
      return w.element_bounds_by_id(uifw::ElementId("gp-br", 0)).has_value();
    }),
              !step.want.empty())
        << step.why;
  }

  // Another project whose branch list happens to have the same version lists its own branches.
  update([&](RootView& v, uifw::Window& w, Cx& c) {
    const uint64_t version = v.projects.ws->read(c).branches_version;
    Entity<WorkspaceState> other = c.new_entity<WorkspaceState>(
        [](Context<WorkspaceState>& wc) { return WorkspaceState(fs::path{}, wc); });
    other.update(c, [&](WorkspaceState& s, Context<WorkspaceState>&) {
      s.worktrees = {{.name = "small", .path = "/nowhere/small", .branch = "trunk"}};
      s.current = 0;
      s.branches = list({{"trunk", false}, {"zzz-top", false}});
      s.branches_version = version;
    });
    v.projects.projects.push_back(other);
    v.switch_ws(v.projects.projects.size() - 1, c);
    v.open_git_op(0, GitOp::BranchSwitch, std::nullopt, w, c);
    v.fields.git_prompt_input->update(c, [&](auto& f, auto& fc) { f.set_value("", w, fc); });
  });
  Names listed;
  window_->update([&](uifw::Window&, App& cx) {
    const std::vector<BranchInfo>& branches = view().projects.ws->read(cx).branches;
    for (size_t i : *view().git_prompt_branches(cx))
      listed.push_back(branches[i].name);
  });
  EXPECT_EQ(listed, (Names{"trunk", "zzz-top"}));
}

TEST_F(GitFlow, TheBranchListFiltersInAnyCaseAndAPickedBranchIsSwitchedToOrConfirmed) {
  const fs::path origin = tmp / "origin.git", app = tmp / "app";
  kelmo_test::origin_and_clone(origin, app);
  for (const char* b : {"feature/Maintenance", "other", "doomed"})
    git(app, {"branch", b});
  start(app);
  ASSERT_TRUE(until([&] { return project(0).branches.size() == 5; })); // and origin/main
  auto listed = [&] {
    std::vector<std::string> out;
    window_->update([&](uifw::Window&, App& cx) {
      const auto& branches = view().projects.ws->read(cx).branches;
      for (size_t i : *view().git_prompt_branches(cx))
        out.push_back(branches[i].name);
    });
    return out;
  };
  using Names = std::vector<std::string>;

  dispatch(ra::GitMenu{0, GitOp::BranchSwitch});
  EXPECT_EQ(listed(), (Names{"doomed", "feature/Maintenance", "main", "other"}));
  click_into("git-prompt-field");
  type("MAIN");
  EXPECT_EQ(listed(), (Names{"feature/Maintenance", "main"}));
  // Both rows are drawn, and a filter that matches nothing leaves the list empty.
  window_->center_of(uifw::ElementId("gp-br", 1));
  click("git-prompt-remote");
  EXPECT_EQ(listed(), (Names{"feature/Maintenance", "main", "origin/main"}));
  click("git-prompt-remote");
  EXPECT_EQ(listed(), (Names{"feature/Maintenance", "main"}));

  // Picking in a rebase asks first; Escape drops the question.
  update([](RootView& v, uifw::Window& w, Cx& c) { v.open_git_op(0, GitOp::Rebase, {}, w, c); });
  EXPECT_EQ(listed(), (Names{"feature/Maintenance", "main"})); // the filter stays
  click(uifw::ElementId("gp-br", 0));
  EXPECT_FALSE(prompt());
  ASSERT_TRUE(confirm());
  EXPECT_EQ(confirm()->op, GitOp::Rebase);
  EXPECT_EQ(confirm()->text, "feature/Maintenance");
  keys("escape");
  EXPECT_FALSE(confirm());
  EXPECT_EQ(notifications(), std::vector<std::string>{});

  // Picking in a switch checks out at once.
  dispatch(ra::GitMenu{0, GitOp::BranchSwitch});
  click(uifw::ElementId("gp-br", 0));
  EXPECT_FALSE(prompt() || confirm());
  EXPECT_TRUE(note(0).starts_with("[app] Switch branch: ")) << note(0);
  EXPECT_EQ(git(app, {"branch", "--show-current"}), "feature/Maintenance\n");

  // A deletion picked from the list asks with "Confirm" and runs once on Enter.
  update([](RootView& v, uifw::Window& w, Cx& c) {
    v.open_git_op(0, GitOp::BranchDelete, {}, w, c);
    v.fields.git_prompt_input->update(
        c, [&](auto& s, auto& sc) { s.set_value(std::string(), w, sc); });
  });
  click_into("git-prompt-field");
  type("doom");
  click(uifw::ElementId("gp-br", 0));
  ASSERT_TRUE(confirm());
  EXPECT_EQ(confirm()->text, "doomed");
  keys("enter");
  EXPECT_FALSE(confirm());
  EXPECT_TRUE(note(1).starts_with("[app] Delete branch: Deleted branch doomed")) << note(1);
  EXPECT_FALSE(kelmo_test::try_git(app, {"rev-parse", "--verify", "--quiet", "doomed"}));
  keys("enter");
  EXPECT_EQ(notifications().size(), 2u);
}

TEST_F(GitFlow, AWorktreeIsRemovedFromTheFirstOneAndStashOperationsReloadTheStashes) {
  const fs::path app = repo("app");
  const fs::path one = tmp / "one", two = tmp / "two";
  git(app, {"worktree", "add", "-q", "-b", "one", one.string()});
  git(app, {"worktree", "add", "-q", "-b", "two", two.string()});
  start(app);
  loaded(3);
  ASSERT_EQ(project(0).worktrees[2].path, two);

  dispatch(ra::GitMenu{2, GitOp::WorktreeRemove});
  ASSERT_TRUE(confirm());
  window_->draw();
  click("git-confirm-ok");
  EXPECT_FALSE(confirm());
  EXPECT_EQ(note(0), "[two] Remove worktree: Done");
  EXPECT_FALSE(fs::exists(two));
  EXPECT_TRUE(until([&] { return project(0).worktrees.size() == 2; }));

  // The stash list is the current worktree's, the main one here.
  write_file(app / "README.md", "changed\n");
  ASSERT_TRUE(project(0).stashes.empty());
  update([](RootView& v, uifw::Window& w, Cx& c) {
    v.run_git_op(0, GitOp::StashPush, "", std::nullopt, w, c);
  });
  EXPECT_TRUE(note(1).starts_with("[app] Stash changes: Saved working directory")) << note(1);
  EXPECT_TRUE(until([&] { return project(0).stashes.size() == 1; }));
  update([](RootView& v, uifw::Window& w, Cx& c) {
    v.request_git_op(0, GitOp::StashDrop, "stash@{0}", std::nullopt, w, c);
  });
  ASSERT_TRUE(confirm());
  keys("enter");
  note(2);
  EXPECT_TRUE(until([&] { return project(0).stashes.empty(); }));
}

TEST_F(GitFlow, AFailureWithoutOutputSaysFailedAndTwoRunsBothReport) {
  const fs::path origin = tmp / "origin.git", app = tmp / "app";
  kelmo_test::origin_and_clone(origin, app);
  // A push that fails without a word.
  kelmo_test::GitLog stand_in(tmp / "stand-in", "case \"$*\" in *push*) exit 1;; esac");
  start(app);
  loaded(1);
  dispatch(ra::GitMenu{0, GitOp::Fetch});
  dispatch(ra::GitMenu{0, GitOp::Push});
  const auto& t = kelmo::i18n::messages().root;
  // The test platform ends work in the order it began.
  EXPECT_EQ(note(0), "[app] Fetch: Done");
  EXPECT_EQ(note(1),
            std::string("[app] Push: Failed\n\n") + std::string(t.click_to_copy_full_error));
  platform_->clipboard = uifw::ClipboardItem{"before", {}};
  click_newest_note();
  EXPECT_EQ(clipboard(), "");

  // A huge output shows its first 4,000 characters; the click copies all of it.
  const std::string message(5000, 'm');
  update([&](RootView& v, uifw::Window& w, Cx& c) {
    v.run_git_op(0, GitOp::CherryPick, message, std::nullopt, w, c);
  });
  const std::string huge = note(2);
  EXPECT_TRUE(huge.ends_with("…\n\n" + std::string(t.click_to_copy_full_error))) << huge.size();
  EXPECT_EQ(huge.find("fatal: bad revision '" + std::string(3950, 'm')), 19u) << huge.substr(0, 80);
  EXPECT_EQ(keel::text::char_count(huge.substr(19, huge.find("…") - 19)), 4000u);
}

// A worktree the project does not have runs nothing; a branch name or revision that git would
// read as an option is refused by the core, and the refusal is the run's error notification.
TEST_F(GitFlow, AMissingWorktreeRunsNothingAndAnOptionAsAnArgumentIsRefused) {
  const fs::path app = repo("app");
  start(app);
  loaded(1);
  const std::string head = git(app, {"rev-parse", "HEAD"});
  dispatch(ra::GitMenu{7, GitOp::Fetch});
  dispatch(ra::GitMenu{7, GitOp::CommitAll});
  type("into nowhere");
  keys("enter");
  EXPECT_FALSE(prompt());
  t_.advance_clock(std::chrono::seconds(1));
  window_->run_until_parked();
  EXPECT_EQ(notifications().size(), 0u);

  const auto& t = kelmo::i18n::messages().root;
  const auto refused = [&](std::string_view title, std::string_view value) {
    return fmt::format("[app] {}: 参数不能以 \"-\" 开头: {}\n\n{}", title, value,
                       t.click_to_copy_full_error);
  };
  dispatch(ra::GitMenu{0, GitOp::BranchCreate});
  type("-D");
  keys("enter");
  EXPECT_EQ(note(0), refused("New branch", "-D"));
  dispatch(ra::GitMenu{0, GitOp::ResetHard});
  type("--merge");
  keys("enter");
  ASSERT_TRUE(confirm());
  keys("enter");
  EXPECT_EQ(note(1), refused("Reset --hard", "--merge"));
  EXPECT_EQ(git(app, {"branch", "--list"}), "* main\n");
  EXPECT_EQ(git(app, {"rev-parse", "HEAD"}), head);
}

TEST_F(GitFlow, AMergeRequestPushesTheBranchOpensItsPageAndRefusesTheDefaultBranch) {
  const fs::path origin = tmp / "origin.git", app = tmp / "app";
  kelmo_test::origin_and_clone(origin, app);
  git(app, {"remote", "set-url", "origin", "git@code.example:team/app.git"});
  git(app, {"remote", "set-url", "--push", "origin", origin.string()});
  start(app);
  loaded(1);

  // On the default branch: refused, in the current language.
  dispatch(ra::GitMenu{0, GitOp::CreateMr});
  EXPECT_EQ(note(0), "[app] Couldn't create MR: \"main\" is the main branch — create the MR from a "
                     "feature branch");
  kelmo::i18n::set_language(Lang::Ja);
  dispatch(ra::GitMenu{0, GitOp::CreateMr});
  const std::string ja = note(1);
  kelmo::i18n::set_language(Lang::En);
  EXPECT_NE(ja, note(0));
  EXPECT_EQ(platform_->opened, std::vector<std::string>{});

  git(app, {"checkout", "-q", "-b", "feat"});
  write_file(app / "f.txt", "f\n");
  commit_all(app, "feat work");
  const std::string link =
      "https://code.example/team/app/-/merge_requests/new?merge_request%5Bsource_branch%5D="
      "feat&merge_request%5Btarget_branch%5D=main";
  dispatch(ra::GitMenu{0, GitOp::CreateMr});
  const std::string done = note(2);
  EXPECT_TRUE(done.starts_with("[app] Create MR: feat → main: Opened in your browser (click to "
                               "copy the link)\n" +
                               link + "\n\n"))
      << done;
  EXPECT_EQ(platform_->opened, std::vector<std::string>{link});
  EXPECT_EQ(git(origin, {"rev-parse", "feat"}), git(app, {"rev-parse", "HEAD"}));
  click_newest_note();
  EXPECT_EQ(clipboard(), link);
}

} // namespace git_flow_test

// The main window's title bar and status bar on the test platform, opened as `kelmo` opens it,
// driven by real presses, moves and clicks: the toolbar's padding and titles per tab, the window
// controls, the drag regions (window move, maximise, the application menu), the fetch button
// against a real origin with a `git` on the search path that counts fetches, and the status
// bar's items with the chips and menu of agents written as real state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_home.h"
#include "kelmo/app/assets.h"
#include "kelmo/app/main_window.h"
#include "kelmo/app/menu.h"
#include "kelmo/app/startup.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "kit_scene.h"
#include "state/workspace_watch.h"
#include "stand_ins.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/scene.h"
#include "uifw/test_window.h"
#include "window_probe.h"

namespace titlebar_test {

namespace fs = std::filesystem;
using kelmo::app::KelmoRoot;
using kelmo::views::root::RootView;
using kelmo::views::root::tab::kAi;
using kelmo::views::root::tab::kDiff;
using kelmo::views::root::tab::kFile;
using kelmo::views::root::tab::kGraph;
using kelmo::views::root::tab::kNetwork;
using kelmo_core::GitOp;
using uifw::App;
using uifw::Context;
using uifw::ElementId;
using uifw::MouseButton;
using uifw::Pixels;
using uifw::Point;
using uifw::px;

class TitleBar : public ::testing::Test {
protected:
  TitleBar() {
    kelmo_test::isolate_git();
    kelmo::i18n::set_language(kelmo::Lang::En);
    uifw::install_platform(app(), platform_);
    uifw::set_asset_source(app(), std::make_shared<kelmo::app::KelmoAssets>());
  }
  ~TitleBar() override { fs::current_path(cwd_); }

  App& app() { return t_.app(); }
  uifw::TestWindow& window() { return *window_; }

  // Opens the main window on a fresh repository "main" as `kelmo --repo` does.
  void open_repo() {
    main_ = fs::canonical(tmp.path()) / "main";
    kelmo_test::init_repo(main_);
    kelmo::app::start_up(app(), {"kelmo", "--repo", main_.string()});
    t_.run_until_parked();
    ASSERT_EQ(app().windows().size(), 1u);
    window_.emplace(t_, app().windows().front());
    ASSERT_TRUE(until([&] { return !ws().worktrees.empty() && !ws().loading; }));
  }

  const RootView& view() { return app().try_global<KelmoRoot>()->view.read(app()); }
  const kelmo::state::workspace::WorkspaceState& ws() { return view().projects.ws->read(app()); }
  template <class F> void update(F f) {
    window_->update([&](uifw::Window& w, App& cx) {
      app().try_global<KelmoRoot>()->view.update(
          cx, [&](RootView& v, Context<RootView>& c) { f(v, w, c); });
    });
    window_->run_until_parked();
  }
  // Lets the frames asked for run (a popup shows from the frame after its anchor is measured).
  void frames() {
    for (int i = 0; i < 3; ++i) {
      t_.advance_clock(uifw::kFrameInterval);
      window_->run_until_parked();
    }
  }
  bool until(const std::function<bool()>& done) { return kelmo_test::run_until(*window_, done); }
  // As `until`, with a tick of the project's git watch (on the test platform's clock) between
  // rounds, so that it sees what git did in the repository.
  bool until_ticked(const std::function<bool()>& done) {
    return until([&] {
      if (done())
        return true;
      t_.advance_clock(kelmo::state::workspace_watch::kGitTick);
      return false;
    });
  }
  std::optional<uifw::Bounds<Pixels>> bounds(const ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  bool drawn(const ElementId& id) { return bounds(id).has_value(); }
  size_t moves() {
    return window_->update([](uifw::Window& w, App&) { return w.window_moves_started(); });
  }
  bool maximized() {
    return window_->update([](uifw::Window& w, App&) { return w.is_maximized(); });
  }
  bool menu_open() {
    return window_->update([](uifw::Window& w, App& cx) {
      return kelmo::app::menu::shown_app_menu(w, cx).has_value();
    });
  }
  // The alpha of the icon drawn inside element `id`.
  float icon_alpha(const ElementId& id) {
    const uifw::Bounds<Pixels> box = *bounds(id);
    return window_->update([&](uifw::Window& w, App&) {
      for (const uifw::Scene::Entry& e : w.scene().entries())
        if (const auto* s = std::get_if<uifw::MonochromeSprite>(&e.primitive))
          if (box.contains(s->bounds.center()))
            return s->color.a * e.opacity;
      return -1.0f;
    });
  }
  // Whether the glyphs painted inside element `id` are exactly those of `text`.
  bool shows(const ElementId& id, const std::string& text) {
    return shows_text(*window_, id, text);
  }
  // A point of the toolbar that holds no control: right of the title, left of the buttons.
  Point<Pixels> empty_toolbar_spot() {
    const uifw::Bounds<Pixels> bar = *bounds("toolbar-drag");
    return {bar.origin.x + bar.size.width * 0.6f, bar.origin.y + px(20)};
  }

  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  kelmo_test::ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
  kelmo_test::ScopedEnv no_update{"KELMO_NO_UPDATE", "1"};
  // The window is driven here, not the first-run tour a new home would lay over it.
  kelmo_test::ScopedEnv no_tour{"KELMO_NO_ONBOARDING", "1"};
  fs::path cwd_ = fs::current_path();
  fs::path main_;
  uifw::TestApp t_;
  std::shared_ptr<uifw::RecordingPlatform> platform_ = std::make_shared<uifw::RecordingPlatform>();
  std::optional<uifw::TestWindow> window_;
};

TEST(ToolbarPadding, ClearsTheWindowControlsOnlyWhileTheSidebarIsShut) {
  const std::pair<float, float> cases[] = {
      {0.0f, 162.0f}, {0.5f, 42.0f}, {1.0f, 8.0f}, {-1.0f, 162.0f}, {2.0f, 8.0f}};
  for (const auto& [progress, padding] : cases)
    EXPECT_EQ(RootView::toolbar_left_padding(progress), padding) << progress;
}

TEST_F(TitleBar, TheToolbarTitleAndButtonsFollowTheTab) {
  open_repo();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  // The sidebar shut: the title starts 162 px in from the toolbar's edge.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.panels.sidebar = {0.0f, 0.0f, false, false};
    c.notify();
  });
  EXPECT_EQ((bounds("toolbar-title")->origin.x - bounds("toolbar-drag")->origin.x).value, 162.0f);
  EXPECT_TRUE(shows("toolbar-title", "main" + ws().current_worktree()->branch));
  EXPECT_TRUE(drawn("changes-seg-graph"));
  EXPECT_TRUE(drawn("global-fetch"));
  EXPECT_FALSE(drawn("file-back"));

  // A click on "Compare" shows the diff tab.
  window().simulate_click(window().center_of(ElementId("changes-seg-diff")));
  window().run_until_parked();
  EXPECT_EQ(view().tabs.tab, kDiff);

  // The file tab leads back to where it came from.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kFile, c); });
  EXPECT_TRUE(shows("file-back", "← Back to History"));
  EXPECT_FALSE(drawn("changes-seg-graph"));
  window().simulate_click(window().center_of(ElementId("file-back")));
  window().run_until_parked();
  EXPECT_EQ(view().tabs.tab, kDiff);

  // No fetch on the agent and network tabs; the inbox counts on the network tab.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kAi, c); });
  EXPECT_FALSE(drawn("global-fetch"));
  EXPECT_FALSE(drawn("toolbar-title"));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kNetwork, c); });
  EXPECT_FALSE(drawn("global-fetch"));
  ASSERT_TRUE(until([&] { return !view().projects.network->read(app()).loading; }));
  const auto& net = view().projects.network->read(app());
  EXPECT_TRUE(
      shows("toolbar-title", "Inbox" + fmt::format("{} projects · {} worktrees", net.nodes.size(),
                                                   net.worktree_count())));
}

TEST_F(TitleBar, NavigationButtonsAreDimmedUntilThereIsHistoryAndActOnAClick) {
  open_repo();
  const float dim = icon_alpha("nav-back");
  EXPECT_GT(dim, 0.0f);
  EXPECT_NEAR(icon_alpha("nav-fwd"), dim, 1e-4);
  EXPECT_NEAR(icon_alpha("toggle-sidebar"), dim / 0.4f, 1e-3);

  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  EXPECT_NEAR(icon_alpha("nav-back"), dim / 0.4f, 1e-3);
  EXPECT_NEAR(icon_alpha("nav-fwd"), dim, 1e-4);

  window().simulate_click(window().center_of(ElementId("nav-back")));
  window().run_until_parked();
  EXPECT_EQ(view().tabs.tab, kAi);
  EXPECT_NEAR(icon_alpha("nav-fwd"), dim / 0.4f, 1e-3);
  window().simulate_click(window().center_of(ElementId("nav-fwd")));
  window().run_until_parked();
  EXPECT_EQ(view().tabs.tab, kGraph);

  // The sidebar toggle slides the sidebar shut.
  window().simulate_click(window().center_of(ElementId("toggle-sidebar")));
  window().run_until_parked();
  EXPECT_FALSE(view().panels.sidebar.open);
}

TEST_F(TitleBar, DragRegionsMoveMaximiseAndOpenTheApplicationMenu) {
  open_repo();
  const Point<Pixels> spot = empty_toolbar_spot();
  uifw::TestWindow& w = window();

  // A press and release without moving moves nothing.
  w.simulate_mouse_down(spot);
  w.simulate_mouse_up(spot);
  EXPECT_EQ(moves(), 0u);
  // A move without a press neither.
  w.simulate_mouse_move(spot + Point<Pixels>{px(5), px(0)});
  EXPECT_EQ(moves(), 0u);

  // A press and a move with the button held starts one move, however far the pointer goes.
  w.simulate_mouse_down(spot);
  w.simulate_mouse_move(spot + Point<Pixels>{px(3), px(1)}, MouseButton::Left);
  w.simulate_mouse_move(spot + Point<Pixels>{px(9), px(2)}, MouseButton::Left);
  w.simulate_mouse_up(spot + Point<Pixels>{px(9), px(2)});
  EXPECT_EQ(moves(), 1u);

  // A press in the window controls' corner and a move over the toolbar also move: one cell.
  const Point<Pixels> corner{px(20), px(20)};
  w.simulate_mouse_down(corner);
  w.simulate_mouse_move(spot, MouseButton::Left);
  w.simulate_mouse_up(spot);
  EXPECT_EQ(moves(), 2u);

  // A double click maximises, the next restores; its second press starts no move.
  EXPECT_FALSE(maximized());
  w.simulate_mouse_down(spot);
  w.simulate_mouse_up(spot);
  w.simulate_mouse_down(spot, MouseButton::Left, {}, 2);
  w.simulate_mouse_move(spot + Point<Pixels>{px(4), px(0)}, MouseButton::Left);
  w.simulate_mouse_up(spot);
  EXPECT_TRUE(maximized());
  EXPECT_EQ(moves(), 2u);
  w.simulate_mouse_down(spot);
  w.simulate_mouse_up(spot);
  w.simulate_mouse_down(spot, MouseButton::Left, {}, 2);
  w.simulate_mouse_up(spot);
  EXPECT_FALSE(maximized());

  // A press on a control that jitters before the release clicks it and moves nothing.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  const Point<Pixels> back = w.center_of(ElementId("nav-back"));
  w.simulate_mouse_down(back);
  w.simulate_mouse_move(back + Point<Pixels>{px(1), px(0)}, MouseButton::Left);
  w.simulate_mouse_up(back + Point<Pixels>{px(1), px(0)});
  w.run_until_parked();
  EXPECT_EQ(moves(), 2u);
  EXPECT_EQ(view().tabs.tab, kAi);
  // A double click on a control does not maximise.
  w.simulate_mouse_down(back);
  w.simulate_mouse_up(back);
  w.simulate_mouse_down(back, MouseButton::Left, {}, 2);
  w.simulate_mouse_up(back);
  EXPECT_FALSE(maximized());

  // A right press opens the application menu, on the toolbar as on the window controls.
  EXPECT_FALSE(menu_open());
  w.simulate_mouse_down(spot, MouseButton::Right);
  w.simulate_mouse_up(spot, MouseButton::Right);
  w.run_until_parked();
  EXPECT_TRUE(menu_open());
  w.simulate_keystrokes("escape");
  w.run_until_parked();
  EXPECT_FALSE(menu_open());
  w.simulate_mouse_down(corner, MouseButton::Right);
  w.simulate_mouse_up(corner, MouseButton::Right);
  w.run_until_parked();
  EXPECT_TRUE(menu_open());
}

TEST_F(TitleBar, TheWelcomePageDragsTheWindowToo) {
  fs::current_path(tmp.path()); // in no repository: the welcome page
  kelmo::app::start_up(app(), {"kelmo"});
  t_.run_until_parked();
  ASSERT_EQ(app().windows().size(), 1u);
  window_.emplace(t_, app().windows().front());
  window_->run_until_parked();
  ASSERT_TRUE(drawn("welcome-drag"));
  const Point<Pixels> spot = window().center_of(ElementId("welcome-drag"));
  window().simulate_mouse_down(spot);
  window().simulate_mouse_move(spot + Point<Pixels>{px(6), px(0)}, MouseButton::Left);
  window().simulate_mouse_up(spot);
  EXPECT_EQ(moves(), 1u);
}

// A `git` first on the search path that writes a line for each fetch from every remote (the
// team's own fetches of its refs are not counted) and holds it while the file "hold" exists
// beside it.
fs::path counting_git(const fs::path& dir) {
  fs::create_directories(dir);
  const char* real = "/usr/bin/git";
  const fs::path script = dir / "git";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "case \" $* \" in *' fetch --all '*)\n"
                        << "  echo fetch >> '" << (dir / "fetches").string() << "'\n"
                        << "  while [ -e '" << (dir / "hold").string()
                        << "' ]; do sleep 0.02; done\n"
                        << ";; esac\n"
                        << "exec " << real << " \"$@\"\n";
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

size_t count_lines(const fs::path& file) {
  std::ifstream in(file);
  size_t n = 0;
  for (std::string line; std::getline(in, line);)
    ++n;
  return n;
}

// The test platform runs background work inline, so the fetch held here is the project's own
// (it runs on a thread of its own): a click while it runs starts nothing; once it is over a click
// runs the fetch as a git operation, reported like every other.
TEST_F(TitleBar, FetchShowsFetchingAndAClickMeanwhileStartsNothing) {
  const fs::path bin = fs::canonical(tmp.path()) / "bin";
  counting_git(bin);
  kelmo_test::ScopedEnv path{"PATH", bin.string() + ":" + std::getenv("PATH")};
  const fs::path origin = fs::canonical(tmp.path()) / "origin.git";
  kelmo_test::git(tmp.path(), {"init", "-q", "--bare", origin.string()});
  main_ = fs::canonical(tmp.path()) / "main";
  kelmo_test::init_repo(main_);
  kelmo_test::git(main_, {"remote", "add", "origin", origin.string()});
  kelmo_test::git(main_, {"push", "-q", "origin", "HEAD"});

  // The fetch of the project's opening is held.
  std::ofstream(bin / "hold") << "";
  kelmo::app::start_up(app(), {"kelmo", "--repo", main_.string()});
  t_.run_until_parked();
  ASSERT_EQ(app().windows().size(), 1u);
  window_.emplace(t_, app().windows().front());
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  ASSERT_TRUE(until([&] { return count_lines(bin / "fetches") == 1 && !ws().loading; }));
  EXPECT_TRUE(ws().fetching);
  EXPECT_TRUE(shows("global-fetch", "Fetching…"));
  EXPECT_TRUE(shows("sb-fetch", "Fetching…"));
  window().simulate_click(window().center_of(ElementId("global-fetch")));
  window().run_until_parked();

  fs::remove(bin / "hold");
  ASSERT_TRUE(until([&] { return !ws().fetching; }));
  EXPECT_EQ(count_lines(bin / "fetches"), 1u);
  EXPECT_TRUE(shows("global-fetch", "Fetch"));
  EXPECT_TRUE(shows("sb-fetch", "Updated just now"));
  EXPECT_EQ(kelmo_test::window_notifications(window()), std::vector<std::string>{});

  // Now a click fetches in the current worktree and says how it went.
  window().simulate_click(window().center_of(ElementId("global-fetch")));
  ASSERT_TRUE(until([&] { return !kelmo_test::window_notifications(window()).empty(); }));
  EXPECT_EQ(count_lines(bin / "fetches"), 2u);
  EXPECT_EQ(kelmo_test::window_notifications(window()),
            std::vector<std::string>{"[main] Fetch: Done"});
  EXPECT_FALSE(ws().fetching);
  EXPECT_TRUE(shows("global-fetch", "Fetch"));
  EXPECT_TRUE(shows("sb-fetch", "Updated just now"));
}

TEST_F(TitleBar, AgentsElsewhereGetAChipPerProgramWithAMenuAboveIt) {
  main_ = fs::canonical(tmp.path()) / "main";
  kelmo_test::init_repo(main_);
  const int64_t now = std::time(nullptr);
  using kelmo_core::agent::AgentPhase;
  kelmo_core::agent::AgentState wez =
      kelmo_test::agent_state(main_, "s-wez", AgentPhase::Idle, now - 10, {}, "Fix the\nbuild");
  wez.host = "WezTerm";
  kelmo_test::save_state(wez);
  kelmo_test::save_state(kelmo_test::agent_state(main_, "s-term", AgentPhase::Idle, now - 20));
  kelmo::app::start_up(app(), {"kelmo", "--repo", main_.string()});
  t_.run_until_parked();
  ASSERT_EQ(app().windows().size(), 1u);
  window_.emplace(t_, app().windows().front());
  ASSERT_TRUE(until([&] { return ws().agents.size() == 2 && !ws().loading; }));

  EXPECT_TRUE(shows("sb-branch", ws().current_worktree()->branch));
  EXPECT_TRUE(shows("sb-changes", "No changes"));
  const auto chip = [](size_t i) { return ElementId("sb-ai-elsewhere", i); };
  // Groups in the order of their first agent (the state files are read newest first).
  const bool wez_first = shows(ElementId("sb-ai-elsewhere", 0), "1 AI open in WezTerm");
  EXPECT_TRUE(shows(chip(wez_first ? 1 : 0), "1 AI open in another terminal"));
  const size_t wez_chip = wez_first ? 0 : 1, other_chip = 1 - wez_chip;

  // A click opens the chip's menu above it, its bottom-right corner 6 px over the chip's origin.
  window().simulate_click(window().center_of(chip(wez_chip)));
  frames();
  EXPECT_EQ(view().overlays.elsewhere_menu, wez_chip);
  const uifw::Bounds<Pixels> menu = *bounds(ElementId("ai-elsewhere-menu"));
  const uifw::Bounds<Pixels> at = *bounds(chip(wez_chip));
  EXPECT_EQ(menu.size.width.value, 340.0f);
  EXPECT_NEAR((menu.origin.y + menu.size.height).value, (at.origin.y - px(6)).value, 0.5);
  EXPECT_NEAR((menu.origin.x + menu.size.width).value, at.origin.x.value, 0.5);
  EXPECT_TRUE(shows(ElementId("ai-elsewhere-row", 0), "Fix the build" + std::string("just now")));
  // Another chip moves the menu; the same chip again closes it.
  window().simulate_click(window().center_of(chip(other_chip)));
  frames();
  EXPECT_EQ(view().overlays.elsewhere_menu, other_chip);
  // The menu keeps 8 px inside the window on the left.
  EXPECT_GE(bounds(ElementId("ai-elsewhere-menu"))->origin.x.value, 8.0f - 0.5f);
  window().simulate_click(window().center_of(chip(other_chip)));
  frames();
  EXPECT_FALSE(view().overlays.elsewhere_menu);
  EXPECT_FALSE(bounds(ElementId("ai-elsewhere-menu")));
  // The backdrop closes it too.
  window().simulate_click(window().center_of(chip(wez_chip)));
  frames();
  window().simulate_click({px(640), px(400)});
  frames();
  EXPECT_FALSE(view().overlays.elsewhere_menu);
}

// `main` and `other` change the same lines of a.txt and b.txt from one base: merging,
// rebasing or cherry-picking one onto the other stops on two conflicted files.
void diverge(const fs::path& repo) {
  for (const char* name : {"a.txt", "b.txt"})
    kelmo_test::write_file(repo / name, "base\n");
  kelmo_test::commit_all(repo, "base");
  kelmo_test::git(repo, {"checkout", "-q", "-b", "other"});
  for (const char* name : {"a.txt", "b.txt"})
    kelmo_test::write_file(repo / name, "other\n");
  kelmo_test::commit_all(repo, "other side");
  kelmo_test::git(repo, {"checkout", "-q", "main"});
  for (const char* name : {"a.txt", "b.txt"})
    kelmo_test::write_file(repo / name, "main\n");
  kelmo_test::commit_all(repo, "main side");
}

TEST_F(TitleBar, AMergeInProgressGetsItsChipWithTheButtonsThatEndIt) {
  StandIns editor;
  editor.recorder("code");
  kelmo_test::ScopedEnv shell("SHELL", (editor.dir / "no-such-shell").string());
  open_repo();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  EXPECT_FALSE(drawn("sb-pending"));
  diverge(main_);
  ASSERT_FALSE(kelmo_test::try_git(main_, {"merge", "other"}));
  const auto pending = [&]() -> const kelmo_core::git_ops::PendingState* {
    const auto& ops = ws().pending_ops;
    return ws().current < ops.size() && ops[ws().current] ? &*ops[ws().current] : nullptr;
  };
  ASSERT_TRUE(until_ticked([&] { return pending() && pending()->conflicted_files.size() == 2; }));
  window().run_until_parked();
  EXPECT_TRUE(shows("sb-pending", "merge conflict: 2 files — resolve them in your editor"
                                  "AbortResolved, continueResolve in editor"));

  // Abort asks first; the question goes unanswered.
  window().simulate_click(window().center_of(ElementId("sb-pending-abort")));
  window().run_until_parked();
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::MergeAbort);
  EXPECT_TRUE(drawn("git-confirm"));
  window().simulate_keystrokes("escape");
  window().run_until_parked();
  EXPECT_FALSE(view().overlays.git_confirm);

  // With conflicts left the filled button hands the worktree to the editor.
  window().simulate_click(window().center_of(ElementId("sb-pending-cont")));
  EXPECT_EQ(editor.recorded(), std::vector<std::string>{main_.string()});
  EXPECT_TRUE(pending());

  // Both files resolved: the chip says so, and Continue ends the merge at once.
  kelmo_test::git(main_, {"add", "a.txt", "b.txt"});
  ASSERT_TRUE(until_ticked([&] { return pending() && pending()->conflicted_files.empty(); }));
  window().run_until_parked();
  EXPECT_TRUE(
      shows("sb-pending", "merge in progress: conflicts resolved, ready to continueAbortContinue"));
  EXPECT_FALSE(drawn("sb-pending-cont2"));
  window().simulate_click(window().center_of(ElementId("sb-pending-cont")));
  window().run_until_parked();
  EXPECT_FALSE(view().overlays.git_confirm);
  ASSERT_TRUE(until([&] { return !pending(); }));
  window().run_until_parked();
  EXPECT_FALSE(drawn("sb-pending"));
  EXPECT_EQ(kelmo_test::git(main_, {"rev-list", "--count", "--merges", "HEAD"}), "1\n");
  const std::vector<std::string> notes = kelmo_test::window_notifications(window());
  EXPECT_NE(
      std::find_if(notes.begin(), notes.end(),
                   [](const std::string& n) { return n.rfind("[main] Continue merge", 0) == 0; }),
      notes.end());
}

TEST_F(TitleBar, ARebaseAsksBeforeItsAbortAndACherryPickContinuesAtOnce) {
  open_repo();
  // The sidebar shut: the status bar is wide enough for the whole chip.
  update([](RootView& v, uifw::Window&, Context<RootView>& c) {
    v.set_tab(kGraph, c);
    v.panels.sidebar = {0.0f, 0.0f, false, false};
  });
  diverge(main_);
  const auto kind = [&]() -> std::optional<kelmo_core::git_ops::PendingKind> {
    const auto& ops = ws().pending_ops;
    if (ws().current < ops.size() && ops[ws().current])
      return ops[ws().current]->kind;
    return std::nullopt;
  };
  using kelmo_core::git_ops::PendingKind;

  // A rebase stopped on its conflicts: Abort parks "Abort rebase"; Enter runs it.
  ASSERT_FALSE(kelmo_test::try_git(main_, {"rebase", "other"}));
  ASSERT_TRUE(until_ticked([&] { return kind() == PendingKind::Rebase; }));
  window().run_until_parked();
  EXPECT_TRUE(shows("sb-pending", "rebase conflict: 2 files — resolve them in your editor"
                                  "AbortResolved, continueResolve in editor"));
  window().simulate_click(window().center_of(ElementId("sb-pending-abort")));
  window().run_until_parked();
  ASSERT_TRUE(view().overlays.git_confirm);
  EXPECT_EQ(view().overlays.git_confirm->op, GitOp::RebaseAbort);
  window().simulate_keystrokes("enter");
  ASSERT_TRUE(until([&] { return !kind(); }));

  // A cherry-pick resolved in the worktree: Continue commits it without a question.
  ASSERT_FALSE(kelmo_test::try_git(main_, {"cherry-pick", "other"}));
  ASSERT_TRUE(until_ticked([&] { return kind() == PendingKind::CherryPick; }));
  for (const char* name : {"a.txt", "b.txt"})
    kelmo_test::write_file(main_ / name, "both\n");
  kelmo_test::git(main_, {"add", "a.txt", "b.txt"});
  ASSERT_TRUE(until_ticked([&] {
    return kind() == PendingKind::CherryPick &&
           ws().pending_ops[ws().current]->conflicted_files.empty();
  }));
  window().run_until_parked();
  EXPECT_TRUE(shows("sb-pending",
                    "cherry-pick in progress: conflicts resolved, ready to continueAbortContinue"));
  window().simulate_click(window().center_of(ElementId("sb-pending-cont")));
  window().run_until_parked();
  EXPECT_FALSE(view().overlays.git_confirm);
  ASSERT_TRUE(until([&] { return !kind(); }));
  EXPECT_EQ(kelmo_test::git(main_, {"log", "-1", "--format=%s"}), "other side\n");
  EXPECT_EQ(kelmo_test::read_file(main_ / "a.txt"), "both\n");
}

TEST_F(TitleBar, TheStatusBarShowsTheLastErrorAndNoneOnTheNetworkTab) {
  open_repo();
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kGraph, c); });
  EXPECT_TRUE(drawn("status-bar"));
  EXPECT_FALSE(drawn("sb-error"));
  // A stage of a file that is not there fails and leaves its error.
  view().projects.ws->update(app(), [](kelmo::state::workspace::WorkspaceState& s,
                                       Context<kelmo::state::workspace::WorkspaceState>& c) {
    s.toggle_stage("no-such-file.txt", true, c);
  });
  ASSERT_TRUE(until([&] { return ws().error_message.has_value(); }));
  window().run_until_parked();
  EXPECT_TRUE(shows("sb-error", *ws().error_message));
  update([](RootView& v, uifw::Window&, Context<RootView>& c) { v.set_tab(kNetwork, c); });
  EXPECT_FALSE(drawn("status-bar"));
}

} // namespace titlebar_test

// The GUI's start and its main window on the test platform: the start-up body's order, the keys
// it binds, the options and the projects applied at the first opening, the navigation notice,
// the welcome page and the open menu, snapshots of the window, and quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_home.h"
#include "kelmo/app/assets.h"
#include "kelmo/app/main_window.h"
#include "kelmo/app/menu.h"
#include "kelmo/app/startup.h"
#include "kelmo/app/window_snapshot.h"
#include "kelmo/i18n.h"
#include "kelmo/open_projects.h"
#include "kelmo/prefs.h"
#include "kelmo/recent.h"
#include "kelmo/views/root.h"
#include "kelmo/views/root_actions.h"
#include "kelmo_core/paths.h"
#include "kelmo_test/repos.h"
#include "plume_component/root.h"
#include "uifw/assets.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/quit.h"
#include "uifw/test_window.h"
#include "window_probe.h"

namespace main_window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelmo::app::KelmoRoot;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_test::git;
using kelmo_test::write_file;
using uifw::App;
using uifw::Context;
using uifw::Entity;

// Runs the application's start-up body and its root view against a recording desktop and checks
// the resulting windows, elements, state and saved files. Settings, recent folders and open
// projects reach the application through files in a temporary home, so a test writes them before
// it calls start(). That call runs the body and keeps the first window. After it, update() changes
// the root view inside that window and lets the work settle, and view(), roots() and drawn() read
// the result. Tests that need several starts build their own TestApp for each, because the helpers
// here see only the fixture's application.
class MainWindow : public ::testing::Test {
protected:
  // The members are constructed before this body runs, so the temporary home and the environment
  // variables are already in place when git is isolated and the language is set. English is set
  // because the notice test compares message texts.
  MainWindow() {
    kelmo_test::isolate_git();
    kelmo::i18n::set_language(kelmo::Lang::En);
    uifw::install_platform(app(), platform_);
    uifw::set_asset_source(app(), std::make_shared<kelmo::app::KelmoAssets>());
  }

  // The working directory belongs to the whole process, so a test that moved it would pass it on
  // to the next one. This body runs before the members are destroyed, so the process has also left
  // `tmp` by the time that folder goes.
  ~MainWindow() override { fs::current_path(cwd_); }

  App& app() { return t_.app(); }

  // Runs the start-up body with `args` (the program first) and lets the first-window task run.
  void start(std::vector<std::string> args) {
    // Callers pass only the arguments; the program name goes in front because the start-up body
    // expects it as the first element.
    args.insert(args.begin(), "kelmo");
    kelmo::app::start_up(app(), std::move(args));
    // start_up() returns with no window open. The window comes from a task it leaves behind, so
    // the queue has to run before windows() is read.
    t_.run_until_parked();
    ASSERT_EQ(app().windows().size(), 1u);
    window_.emplace(t_, app().windows().front());
    window_->run_until_parked();
  }

  // Dereferences the global root without a check, so start() must have opened the window first.
  // The same holds for update() and roots().
  const RootView& view() { return app().try_global<KelmoRoot>()->view.read(app()); }
  // Enters the window first and the root view inside it, so `f` gets the view, its window and a
  // context that can notify. The run afterwards lets the effects and the next frame happen before
  // the caller reads anything back.
  template <class F> void update(F f) {
    window_->update([&](uifw::Window& w, App& cx) {
      app().try_global<KelmoRoot>()->view.update(
          cx, [&](RootView& v, Context<RootView>& c) { f(v, w, c); });
    });
    window_->run_until_parked();
  }
  std::vector<fs::path> roots() {
    std::vector<fs::path> out;
    for (const Entity<WorkspaceState>& p : view().projects.projects)
      out.push_back(p.read(app()).root);
    return out;
  }
  // For results that arrive some time after the action, such as a search or the list of worktrees,
  // where a single run_until_parked() may be too early.
  bool until(const std::function<bool()>& done) { return kelmo_test::run_until(*window_, done); }
  std::vector<std::string> notifications() { return kelmo_test::window_notifications(*window_); }
  // Tests presence only: an element counts as drawn when the window has bounds for its id,
  // whatever its size or content.
  bool drawn(const std::string& id) {
    return window_->update([&](uifw::Window& w, App&) {
      return w.element_bounds_by_id(uifw::ElementId(id)).has_value();
    });
  }
  fs::path repo(const std::string& name) {
    // The tests compare paths exactly with those the application reports. Where the temporary
    // folder is reached through a symbolic link the two spellings would differ, so the canonical
    // one is used from the start.
    const fs::path dir = fs::canonical(tmp.path()) / name;
    kelmo_test::init_repo(dir);
    return dir;
  }

  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  // Built from `tmp`, so it has to be declared after it.
  kelmo_test::ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};
  kelmo_test::ScopedEnv no_update{"KELMO_NO_UPDATE", "1"};
  // Taken at construction, before a test body can change the directory, for the destructor to
  // return to.
  fs::path cwd_ = fs::current_path();
  // Members are destroyed in reverse order: the window goes before the application it was made
  // from, and both go before the home and the folders they use.
  uifw::TestApp t_;
  std::shared_ptr<uifw::RecordingPlatform> platform_ = std::make_shared<uifw::RecordingPlatform>();
  std::optional<uifw::TestWindow> window_;
};

TEST_F(MainWindow, StartUpRunsItsStepsInOrderAndOpensTheWindowOnlyAfterTheBody) {
  const fs::path main = repo("main");
  const fs::path linked = fs::canonical(tmp.path()) / "main-feature";
  git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});

  std::vector<std::string> ran;
  std::vector<kelmo::app::StartupStep> steps = kelmo::app::startup_steps();
  // Wraps each step so that it notes its name and then does its real work. The captures are
  // evaluated before the assignment, so `inner` holds the step's own function and not the wrapper.
  for (kelmo::app::StartupStep& step : steps)
    step.run = [&ran, name = step.name, inner = step.run](App& cx, kelmo::app::Startup& s) {
      ran.emplace_back(name);
      inner(cx, s);
    };
  // Appending an empty component gives the path a trailing separator. The worktree must still be
  // recognised, and is reported further down without the separator.
  kelmo::app::start_up(app(), {"kelmo", "--repo", (linked / "").string()}, steps);
  // The whole list is compared, so a step that is added, renamed or moved has to be changed here
  // too. CtrlPInsideATerminalReachesItAndQuickOpensElsewhere also relies on "kit" being first.
  EXPECT_EQ(ran, (std::vector<std::string>{"kit", "theme", "activate", "tour", "icon", "keys",
                                           "repository", "first-window", "menus", "updates",
                                           "integration"}));
  // The body has run: activated, the icon set, the menus built; the window is still to come.
  EXPECT_EQ(platform_->application_activations, 1);
  EXPECT_TRUE(platform_->app_icon);
  EXPECT_NE(kelmo::app::menu::menu_bar(app()), nullptr);
  // "first-window" has already run by now, ahead of "menus", yet no window exists: the step only
  // leaves a task that opens it once the body is done.
  EXPECT_TRUE(app().windows().empty());

  t_.run_until_parked();
  ASSERT_EQ(app().windows().size(), 1u);
  window_.emplace(t_, app().windows().front());
  const uifw::Size<uifw::Pixels> size =
      window_->update([](uifw::Window& w, App&) { return w.viewport_size(); });
  EXPECT_EQ(size.width.value, 1280.0f);
  EXPECT_EQ(size.height.value, 800.0f);
  // A linked worktree opens its main repository, with that worktree current.
  EXPECT_EQ(roots(), std::vector<fs::path>{main});
  const auto& root = app().global<kelmo::app::KelmoRoot>().view;
  const auto current = [&]() -> std::optional<fs::path> {
    const auto& ws = root.read(app()).projects.ws->read(app());
    if (const auto* wt = ws.current_worktree())
      return wt->path;
    return std::nullopt;
  };
  // The project is there as soon as the window is, but its current worktree may not be known yet,
  // so the test waits for one before comparing it.
  ASSERT_TRUE(kelmo_test::run_until(*window_, [&] { return current().has_value(); }));
  EXPECT_EQ(current(), linked);
}

TEST_F(MainWindow, TheRepositoryComesFromTheFirstRepoOrTheWorkingDirectory) {
  const fs::path a = repo("a");
  const fs::path b = repo("b");
  using kelmo::app::repository_to_open;
  using Args = std::vector<std::string>;
  EXPECT_EQ(repository_to_open(Args{"kelmo", "--repo", a.string(), "--repo", b.string()}), a);
  // A named folder that does not exist gives nothing; the working directory is not tried in its
  // place.
  EXPECT_EQ(repository_to_open(Args{"kelmo", "--repo", (tmp / "missing").string()}), std::nullopt);
  // The form with an equals sign is not recognised and acts as if no argument were given. The two
  // calls are compared with each other because the result depends on the directory the tests were
  // started from.
  EXPECT_EQ(repository_to_open(Args{"kelmo", "--repo=" + a.string()}),
            repository_to_open(Args{"kelmo"}));
  // "--repo" last: the working directory's repository.
  fs::current_path(b);
  EXPECT_EQ(repository_to_open(Args{"kelmo", "--repo"}), b);
  fs::current_path("/");
  EXPECT_EQ(repository_to_open(Args{"kelmo"}), std::nullopt);

  // The linked worktree named, from any folder inside it; none for the main worktree.
  const fs::path linked = fs::canonical(tmp.path()) / "a-linked";
  git(a, {"worktree", "add", "-q", "-b", "side", linked.string()});
  fs::create_directories(linked / "deep" / "er");
  using kelmo::app::worktree_to_open;
  // The answer is the top folder of the worktree, even when the argument or the working directory
  // is a folder deep inside it. repository_to_open() gives the main repository for the same place.
  EXPECT_EQ(worktree_to_open(Args{"kelmo", "--repo", linked.string()}), linked);
  EXPECT_EQ(worktree_to_open(Args{"kelmo", "--repo", (linked / "deep/er").string()}), linked);
  EXPECT_EQ(repository_to_open(Args{"kelmo", "--repo", (linked / "deep").string()}), a);
  EXPECT_EQ(worktree_to_open(Args{"kelmo", "--repo", a.string()}), std::nullopt);
  EXPECT_EQ(worktree_to_open(Args{"kelmo", "--repo", (tmp / "missing").string()}), std::nullopt);
  fs::current_path(linked / "deep");
  EXPECT_EQ(worktree_to_open(Args{"kelmo"}), linked);
  fs::current_path("/");
}

// A page with an element in the key context "Terminal" that takes keys, as a terminal does.
struct TerminalLike {
  // `page` belongs to the outer element and `focus` to the one carrying the "Terminal" context.
  // Which of them has the focus decides whether a keystroke passes through that context.
  uifw::FocusHandle page = uifw::FocusHandle().tab_stop(true);
  uifw::FocusHandle focus = uifw::FocusHandle().tab_stop(true);
  std::vector<std::string> keys;
  uifw::AnyElement render(uifw::Window&, Context<TerminalLike>& cx) {
    return uifw::AnyElement(uifw::div().id("page").size_full().track_focus(page).child(
        uifw::div()
            .id("term")
            .size_full()
            .track_focus(focus)
            .key_context("Terminal")
            .on_key_down(
                [weak = cx.weak_entity()](const uifw::KeyDownEvent& e, uifw::Window&, App& app) {
                  // The handler holds a weak handle, so it does not itself keep the entity alive.
                  weak.update(app, [&](TerminalLike& t, auto&) {
                    t.keys.push_back(e.keystroke.to_string());
                  });
                })));
  }
};

TEST_F(MainWindow, CtrlPInsideATerminalReachesItAndQuickOpensElsewhere) {
  // Runs the first step alone, which is "kit", and then binds the global keys by hand, so the test
  // has the bindings without the rest of the start.
  kelmo::app::startup_steps()[0].run(app(), *std::make_unique<kelmo::app::Startup>());
  (void)uifw::bind_keys(app(), kelmo::app::global_key_bindings());
  int quick_opens = 0;
  uifw::Subscription handler = uifw::on_app_action<kelmo::views::root::actions::QuickOpen>(
      app(), [&](const auto&, uifw::Window&, App&) { ++quick_opens; });
  std::optional<Entity<TerminalLike>> term;
  uifw::WindowHandle handle = app().open_window(uifw::WindowOptions{}, [&](uifw::Window&, App& cx) {
    term = cx.new_entity<TerminalLike>(TerminalLike{});
    return uifw::AnyView(*term);
  });
  uifw::TestWindow w(t_, handle);
  w.update([&](uifw::Window& win, App& cx) { win.focus(term->read(cx).page); });
  w.run_until_parked();
  w.simulate_keystrokes("ctrl-p");
  EXPECT_EQ(quick_opens, 1); // outside the terminal: the global key
  EXPECT_TRUE(term->read(app()).keys.empty());
  w.update([&](uifw::Window& win, App& cx) { win.focus(term->read(cx).focus); });
  w.run_until_parked();
  // The counter must stay at 1 while the three keys arrive in order. Tab is among them because
  // both handles are tab stops, and it must reach the terminal instead of moving the focus.
  w.simulate_keystrokes("ctrl-p ctrl-f tab");
  EXPECT_EQ(quick_opens, 1);
  EXPECT_EQ(term->read(app()).keys, (std::vector<std::string>{"ctrl-p", "ctrl-f", "tab"}));
}

TEST_F(MainWindow, TheTabComesFromTabElseFromTheLastTab) {
  const fs::path r = repo("r");
  struct Case {
    std::vector<std::string> args;
    const char* settings;
    kelmo::views::root::ActiveTab tab;
  };
  const Case cases[] = {
      {{"--tab", "diff"}, R"({"last_tab": "graph"})", kelmo::views::root::tab::kDiff},
      {{}, R"({"last_tab": "graph"})", kelmo::views::root::tab::kGraph},
      // An unknown key leaves the tab as the view started it, not "last_tab".
      {{"--tab", "Graph"}, R"({"last_tab": "graph"})", kelmo::views::root::tab::kAi},
      {{"--tab", "inbox"}, R"({})", kelmo::views::root::tab::kNetwork},
      {{"--tab", "timeline"}, R"({})", kelmo::views::root::tab::kAi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Replaces the whole file before the start, so nothing an earlier case may have stored there
    // decides the tab of this one.
    write_file(home.data() / "settings.json", c.settings);
    // Each case needs a fresh application, since the start-up body decides the tab once, as it
    // runs.
    uifw::TestApp t;
    auto platform = std::make_shared<uifw::RecordingPlatform>();
    uifw::install_platform(t.app(), platform);
    uifw::set_asset_source(t.app(), std::make_shared<kelmo::app::KelmoAssets>());
    std::vector<std::string> args{"kelmo", "--repo", r.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    kelmo::app::start_up(t.app(), args);
    t.run_until_parked();
    // Read from the local application; view() would look in the fixture's, which was never started
    // in this test.
    EXPECT_EQ(t.app().try_global<KelmoRoot>()->view.read(t.app()).tabs.tab, c.tab);
  }
}

TEST_F(MainWindow, TheFindArgumentOpensFindInFilesSearchingItsText) {
  const fs::path r = repo("r");
  // Two of the three lines contain the text, the first and the last, which gives the total of 2
  // expected below.
  write_file(r / "notes.txt", "one TODO\nnone\nTODO two\n");
  start({"--repo", r.string(), "--find", "TODO"});
  EXPECT_TRUE(view().overlays.find_open);
  EXPECT_EQ(view().fields.find_input->read(app()).value(), "TODO");
  // Both conditions are needed: a search that has not begun is not searching either, so an idle
  // flag alone would not show that results are in.
  ASSERT_TRUE(until([&] { return !view().find.searching && !view().find.result.hits.empty(); }));
  EXPECT_EQ(view().find.result.total, 2u);
  EXPECT_TRUE(drawn("global-find-list"));
}

TEST_F(MainWindow, WithoutARepositoryTheSavedProjectsReopenWithTheSecondInFrontAtItsWorktree) {
  const fs::path a = repo("a");
  const fs::path b = repo("b");
  const fs::path b_feature = fs::canonical(tmp.path()) / "b-feature";
  git(b, {"worktree", "add", "-q", "-b", "feature", b_feature.string()});
  // Each entry pairs a repository with the worktree to show, and the last argument is the
  // zero-based index of the project in front, here `b`.
  kelmo::open_projects::save({{a, a}, {b, b_feature}}, 1);

  // The root folder is in no repository, so the start finds none to open and turns to the saved
  // projects.
  fs::current_path("/");
  start({"--snapshot"}); // last: no snapshot, a normal start
  EXPECT_EQ(roots(), (std::vector<fs::path>{a, b}));
  EXPECT_EQ(view().projects.active_project, 1u);
  ASSERT_TRUE(until([&] {
    const WorkspaceState& s = view().projects.projects[1].read(app());
    return s.current_worktree() && kelmo_core::paths::equal(s.current_worktree()->path, b_feature);
  }));
}

TEST_F(MainWindow, TheNavigationNoticeComesOnceAfterTheTourAndOnlyForItsUsers) {
  write_file(home.data() / "settings.json", R"({"onboarding": 3})");
  start({});
  EXPECT_TRUE(notifications().empty());
  // The two advances add up to 1200 ms. Stopping one millisecond short shows that the notice waits
  // the full time, not merely that it appears.
  t_.advance_clock(1199ms);
  window_->run_until_parked();
  EXPECT_TRUE(notifications().empty());
  t_.advance_clock(1ms);
  window_->run_until_parked();
  const auto& t = kelmo::i18n::messages().common;
  EXPECT_EQ(notifications(), (std::vector<std::string>{std::string(t.simpler_navigation) + ": " +
                                                       std::string(t.navigation_notice)}));
  EXPECT_EQ(kelmo::prefs::get_i64("nav_v2"), 1);

  // The next start (and a new user, whom the tour is still due) gets none. A home with recent
  // projects but no preference is a user from before the tour: past it, the notice is theirs.
  for (const char* settings : {R"({"onboarding": 3, "nav_v2": 1})", R"({})"}) {
    write_file(home.data() / "settings.json", settings);
    // The comparison goes through string_view to compare contents; two plain char pointers would
    // be compared by address.
    if (settings == std::string_view("{}"))
      for (const char* mark : {"recent.json", "telemetry-notice-shown"})
        fs::remove(home.data() / mark);
    uifw::TestApp t2;
    uifw::install_platform(t2.app(), std::make_shared<uifw::RecordingPlatform>());
    uifw::set_asset_source(t2.app(), std::make_shared<kelmo::app::KelmoAssets>());
    kelmo::app::start_up(t2.app(), {"kelmo"});
    // Well past the 1200 ms at which the notice appeared above, so an empty list means that none
    // was due.
    t2.advance_clock(5s);
    uifw::TestWindow w2(t2, t2.app().windows().front());
    const size_t shown = w2.update([](uifw::Window& w, App& cx) {
      return plume_component::root::WindowState::read(w, cx)
          .notification_list()
          .read(cx)
          .toasts()
          .toasts()
          .size();
    });
    EXPECT_EQ(shown, 0u);
    // The second settings text has no such preference, so the value 1 there means the start
    // settled the matter for a new user without showing anything.
    EXPECT_EQ(kelmo::prefs::get_i64("nav_v2"), 1);
  }
}

TEST_F(MainWindow, TheProjectFrameShowsThePanelsOfEachTabAndRecordsFiftyPlacesBack) {
  namespace tab = kelmo::views::root::tab;
  start({"--repo", repo("r").string()});
  const auto height = [&](const char* id) {
    return window_->update([&](uifw::Window& w, App&) {
      std::optional<uifw::Bounds<uifw::Pixels>> b = w.element_bounds_by_id(uifw::ElementId(id));
      // An element that is not drawn gives -1, which no expected height equals.
      return b ? b->size.height : uifw::px(-1);
    });
  };
  struct Case {
    kelmo::views::root::ActiveTab tab;
    bool files_open, status_bar, right_panel;
  };
  // The right panel needs both an open files panel and a tab that has one: kAi shows it in the
  // fourth row and loses it in the fifth, while kGraph and kNetwork go without it even with the
  // files panel open.
  const Case cases[] = {
      {tab::kGraph, true, true, false},    {tab::kDiff, true, true, false},
      {tab::kSnapshot, true, true, false}, {tab::kAi, true, true, true},
      {tab::kAi, false, true, false},      {tab::kNetwork, true, false, false},
      {tab::kFile, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tab " << int(c.tab) << ", files panel " << c.files_open);
    update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
      // Both numbers are set to the end value along with the flag, so the panel stands fully open
      // or shut at once and no slide has to be waited for.
      v.panels.files_panel = {c.files_open ? 1.0f : 0.0f, c.files_open ? 1.0f : 0.0f, c.files_open,
                              false};
      v.set_tab(c.tab, cx);
    });
    EXPECT_TRUE(drawn("toolbar-drag"));
    EXPECT_EQ(height("toolbar-drag"), uifw::px(40));
    EXPECT_EQ(drawn("status-bar"), c.status_bar);
    if (c.status_bar) {
      EXPECT_EQ(height("status-bar"), uifw::px(28));
    }
    EXPECT_EQ(drawn("right-panel"), c.right_panel);
  }
  // The sidebar is not built once it has slid shut.
  EXPECT_TRUE(drawn("sidebar"));
  update([](RootView& v, uifw::Window&, Context<RootView>& cx) {
    v.panels.sidebar = {0.0f, 0.0f, false, false};
    // The field is written directly, so the view has to be told to render again before drawn()
    // looks at the next frame.
    cx.notify();
  });
  EXPECT_FALSE(drawn("sidebar"));

  // Each frame records one change; the back stack keeps the 50 newest, a tab shown again
  // records nothing.
  for (int i = 0; i < 60; ++i)
    update([&](RootView& v, uifw::Window&, Context<RootView>& cx) {
      // The loop starts from kFile, and even numbers show kDiff while odd ones show kGraph, so
      // each of the 60 calls is a real change. Each goes through its own update(), which gives it
      // a frame of its own. The last, i = 59, leaves kGraph.
      v.set_tab(i % 2 ? tab::kGraph : tab::kDiff, cx);
    });
  EXPECT_EQ(view().tabs.nav_back.size(), 50u);
  update([](RootView& v, uifw::Window&, Context<RootView>& cx) { v.set_tab(tab::kGraph, cx); });
  EXPECT_EQ(view().tabs.nav_back.size(), 50u);
  // The size cannot show whether the repeat was recorded, as the stack is already full at 50. The
  // newest entry can: recording the repeat would have put kGraph here.
  EXPECT_EQ(view().tabs.nav_back.back().tab, tab::kDiff);
}

TEST_F(MainWindow, TheWelcomePageListsTheEightNewestRepositoriesAndOpensAFolder) {
  fs::current_path("/");
  start({});
  EXPECT_TRUE(drawn("welcome-open"));
  EXPECT_TRUE(drawn("welcome-clone"));
  EXPECT_FALSE(drawn("welcome-recent"));

  std::vector<fs::path> dirs;
  for (int i = 0; i < 12; ++i) {
    dirs.push_back(fs::canonical(tmp.path()) / ("r" + std::to_string(i)));
    fs::create_directories(dirs.back());
    // Added in rising order, so r11 is the newest and the eight newest are r4 to r11, hence the `i
    // >= 4` below.
    ASSERT_TRUE(kelmo::recent::add(dirs.back()));
  }
  // The recent list changed behind the view's back, so a render has to be asked for.
  update([](RootView&, uifw::Window&, Context<RootView>& c) { c.notify(); });
  EXPECT_TRUE(drawn("welcome-recent"));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(drawn("welcome-" + dirs[i].string()), i >= 4) << i;

  const fs::path r = repo("picked");
  // The answer is queued before the click, ready for the folder prompt that the click opens.
  platform_->path_answers.push_back(std::vector<fs::path>{r});
  window_->simulate_click(window_->center_of(uifw::ElementId("welcome-open")));
  ASSERT_EQ(platform_->path_prompts.size(), 1u);
  EXPECT_TRUE(platform_->path_prompts[0].directories);
  EXPECT_FALSE(platform_->path_prompts[0].files);
  EXPECT_EQ(roots(), std::vector<fs::path>{r});
  EXPECT_FALSE(drawn("welcome-open"));
  EXPECT_TRUE(drawn("toolbar-drag"));
}

TEST_F(MainWindow, TheOpenMenuListsRecentFoldersThatAreNotOpen) {
  fs::current_path("/");
  start({});
  std::vector<fs::path> dirs;
  for (int i = 0; i < 12; ++i) {
    // Real repositories, since two of them are opened below; the welcome test lists plain folders.
    dirs.push_back(repo("r" + std::to_string(i)));
    ASSERT_TRUE(kelmo::recent::add(dirs.back()));
  }
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) {
    v.open_workspace(dirs[11], w, c);
    v.open_workspace(dirs[9], w, c);
  });
  std::vector<fs::path> listed;
  // Without r11 and r9 ten folders remain: r10, then r8 down to r0. The limit of eight ends the
  // list at r2, so r1 and r0 drop out.
  for (const kelmo::views::root::RecentEntry& e : view().open_menu_recent(app()))
    listed.push_back(e.path);
  // Newest first, the two open ones left out, eight at most.
  EXPECT_EQ(listed, (std::vector<fs::path>{dirs[10], dirs[8], dirs[7], dirs[6], dirs[5], dirs[4],
                                           dirs[3], dirs[2]}));
  EXPECT_EQ(kelmo::views::root::welcome_recent().size(), 8u);
  // The root folder has no last component to show, so its whole path is the name.
  EXPECT_EQ(kelmo::views::root::display_name("/"), "/");
  // The byte e9 alone is not valid UTF-8 and is shown as the replacement character U+FFFD, whose
  // UTF-8 bytes are ef bf bd.
  EXPECT_EQ(kelmo::views::root::display_name(fs::path("/x/caf\xe9")), "caf\xef\xbf\xbd");
}

TEST_F(MainWindow, QuittingWithoutSessionsQuitsAtOnceAndADesktopCloseDoesTheSame) {
  const fs::path a = repo("a");
  const fs::path b = repo("b");
  start({"--repo", a.string()});
  update([&](RootView& v, uifw::Window& w, Context<RootView>& c) { v.open_workspace(b, w, c); });
  // Empties the saved list after both projects are open, so the two entries loaded at the end must
  // have been written by quitting.
  kelmo::open_projects::save({}, 0);

  // The close button: the window stays while the application quits, saving the projects.
  window_->update([](uifw::Window& w, App& cx) { w.request_close(cx); });
  window_->run_until_parked();
  EXPECT_TRUE(uifw::is_quitting(app()));
  EXPECT_EQ(platform_->quits, 1);
  EXPECT_EQ(app().windows().size(), 1u);
  const kelmo::open_projects::OpenProjects saved = kelmo::open_projects::load();
  ASSERT_EQ(saved.projects.size(), 2u);
  EXPECT_EQ(saved.projects[1].root, b);
  // `b` was opened last and is in front, at index 1.
  EXPECT_EQ(saved.active, 1u);
}

TEST_F(MainWindow, SnapshotsAreOfTheVisibleWindowAndSayWhyWhenTheyFail) {
  fs::current_path("/");
  start({});
  const fs::path png = tmp / "shot.png";
  ASSERT_TRUE(kelmo::capture::own_window_png(app(), png));
  EXPECT_TRUE(fs::exists(png));
  // The folder is missing, so writing fails. The message is compared as it stands and is Chinese
  // although the language is set to English.
  EXPECT_EQ(kelmo::capture::own_window_png(app(), tmp / "missing" / "a.png").error().message(),
            "写 PNG 失败");

  // A width of 0 is raised to one pixel instead of failing.
  auto rgba = kelmo::capture::own_window_rgba(app(), 0, 0);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->width, 1u);
  // A width beyond the window's is cut to its 1280 pixels; the image is not enlarged.
  rgba = kelmo::capture::own_window_rgba(app(), 5000, 0);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->width, 1280u);
  EXPECT_EQ(rgba->height, 800u);
  // Half the width gives half the height, 800 * 640 / 1280 = 400, so the proportions are kept.
  rgba = kelmo::capture::own_window_rgba(app(), 640, 0);
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->height, 400u);
  // The fourth byte is the alpha of the first pixel: fully opaque.
  EXPECT_EQ(rgba->bytes[3], 255);

  // A minimised window does not count as visible, so the capture reports an error although the
  // window still exists.
  window_->update([](uifw::Window& w, App&) { w.minimize(); });
  EXPECT_EQ(kelmo::capture::own_window_image(app()).error().message(), "没有可见窗口");
}

TEST(SnapshotDelay, IsAnUnsignedNumberOrSix) {
  using kelmo::app::snapshot_delay;
  EXPECT_EQ(snapshot_delay(std::nullopt), 6u);
  EXPECT_EQ(snapshot_delay("0"), 0u);
  // A leading plus is accepted, while the minus in the list below is not.
  EXPECT_EQ(snapshot_delay("+3"), 3u);
  // The last entry is 2^64, one more than 64 bits can hold. It falls back to 6 like the malformed
  // texts, neither wrapping to 0 nor stopping at the maximum.
  for (const char* bad : {"-1", "x", "", "3s", "18446744073709551616"})
    EXPECT_EQ(snapshot_delay(bad), 6u) << bad;
  // 2^64 - 1 is the largest value that fits and is taken as given.
  EXPECT_EQ(snapshot_delay("18446744073709551615"), 18446744073709551615u);
}

} // namespace main_window_test

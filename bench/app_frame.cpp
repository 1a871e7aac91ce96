// The main window at 1280 x 800 on the test platform, opened as `kelmo` opens it (the start-up
// body, then the first-window task), beside two references in the same run: a view of 2,000
// plain quads and the framework's example window. Each window is settled, then redrawn 200
// times: a warm frame made dirty and drawn (render, layout, prepaint, paint into the scene).
// Cases: the welcome page with eight recent folders, the project frame of a repository with
// 20 linked worktrees once its worktrees have loaded, and the graph tab's frame of a repository
// stopped in a merge with two conflicts and agents of three other programs (the toolbar, the
// status bar's pending chip and three elsewhere chips), and the agent tab of the 21-worktree
// repository with a terminal tab full of output and the right panel on its changes. And the
// right-hand panel's changes list alone, 300 px wide, over 20,000 changed files scrolled to the
// middle. And "sidebar-large": 20 open projects, the active one with 200 worktrees (50 of them
// merged, the merged group open), once as the sidebar's subtree alone in the window, once as
// the whole main window and once as the subtree with its list scrolled halfway down. And the
// agent tab's start page alone with its banner of shared files open, and the start page's
// comparison cache hit beside a bare map lookup. Prints each median, its phases and its ratio
// to the references, with the load average. Run: build/bench/app_frame [PREFIX...]; given
// prefixes, only the cases whose names begin with one of them run, beside the two references.
#include "kelmo/app/assets.h"
#include "kelmo/app/main_window.h"
#include "kelmo/app/startup.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/mr.h"
#include "kelmo_core/overlap.h"
#include "overlay_demo.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "uifw/assets.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include "frame_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 200;
constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};

struct Result {
  std::string name;
  double median_ms = 0;
  std::array<double, 4> phases{}; // render and request layout, layout, prepaint, paint
};

double ms(uifw::Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Lets the window settle: pending work run and animations advanced until no frame is asked for
// (2 s of the test clock at most).
void settle(uifw::TestApp& app, uifw::TestWindow& window) {
  window.run_until_parked();
  for (uifw::Duration waited{}; waited < std::chrono::seconds(2); waited += uifw::kFrameInterval) {
    if (!window.update([](uifw::Window& w, uifw::App&) { return w.needs_frame(); }))
      break;
    app.advance_clock(uifw::kFrameInterval);
    window.run_until_parked();
  }
}

// kFrames warm frames of `window`, each made dirty and drawn.
Result frames(const std::string& name, uifw::TestWindow& window) {
  std::vector<double> total;
  std::array<std::vector<double>, 4> phases;
  for (int i = 0; i < kFrames; ++i)
    window.update([&](uifw::Window& w, uifw::App& cx) {
      const auto start = Clock::now();
      w.refresh();
      w.draw(cx);
      total.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      const auto& t = w.last_frame_timings();
      phases[0].push_back(ms(t.request_layout));
      phases[1].push_back(ms(t.layout));
      phases[2].push_back(ms(t.prepaint));
      phases[3].push_back(ms(t.paint));
    });
  Result r{name, median_of(std::move(total)), {}};
  for (size_t i = 0; i < phases.size(); ++i)
    r.phases[i] = median_of(std::move(phases[i]));
  return r;
}

// Runs the window until `ready` holds, the test clock moving 100 ms a step; the process ends
// when it never does within `limit`.
void wait_loaded(const std::string& name, uifw::TestApp& app, uifw::TestWindow& window,
                 const std::function<bool()>& ready, std::chrono::seconds limit) {
  for (auto give_up = Clock::now() + limit; !ready();) {
    if (Clock::now() > give_up) {
      std::fprintf(stderr, "app_frame: %s never loaded\n", name.c_str());
      std::exit(1);
    }
    app.advance_clock(std::chrono::milliseconds(100));
    window.run_until_parked();
  }
}

// 2,000 quads in rows, each with its own colour: what a frame of plain boxes costs.
struct Quads {
  uifw::AnyElement render(uifw::Window&, uifw::Context<Quads>&) {
    using namespace uifw;
    Div grid = div().size_full().flex_row().flex_wrap().content_start().bg(white());
    for (int i = 0; i < 2000; ++i)
      grid.child(
          div().w(px(24)).h(px(14)).m(px(1)).bg(hsla(float(i % 360) / 360.f, 0.6f, 0.5f, 1)));
    return grid;
  }
};

Result quads_frame() {
  uifw::TestApp app;
  uifw::WindowHandle handle = app.app().open_window(
      uifw::WindowOptions{kSize, "quads"},
      [](uifw::Window&, uifw::App& cx) -> uifw::AnyView { return cx.new_entity<Quads>(Quads{}); });
  uifw::TestWindow window(app, handle);
  settle(app, window);
  return frames("2,000 quads", window);
}

Result example_frame() {
  uifw::TestApp app;
  uifw::TestWindow window(app, uifw_example::open_overlay_demo(app.app(), kSize));
  settle(app, window);
  return frames("uifw example window", window);
}

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "app_frame: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A repository with a few files and `linked` linked worktrees (wt-01 …), beside `main`.
fs::path make_repository(const fs::path& dir, int linked) {
  const fs::path main = dir / "main";
  sh(fmt::format("set -e; mkdir -p '{0}/src'; cd '{0}'; git init -q -b main; "
                 "for i in $(seq 1 40); do echo \"line $i\" > src/f$i.txt; done; "
                 "git add -A; git commit -q -m 'first'; "
                 "for i in $(seq -w 1 {1}); do git worktree add -q -b wt-$i '{2}/wt-'$i; done",
                 main.string(), linked, dir.string()));
  return main;
}

// A repository "merging" stopped in a merge of "feature" with two conflicted files, and idle
// agents of its worktree in three other programs.
fs::path make_merge_repository(const fs::path& dir) {
  const fs::path repo = dir / "merging";
  sh(fmt::format("set -e; mkdir -p '{0}'; cd '{0}'; git init -q -b main; "
                 "echo a > a.txt; echo b > b.txt; git add -A; git commit -q -m base; "
                 "git checkout -q -b feature; echo fa > a.txt; echo fb > b.txt; "
                 "git commit -q -am feature; git checkout -q main; echo ma > a.txt; "
                 "echo mb > b.txt; git commit -q -am main; git merge -q feature >/dev/null 2>&1 "
                 "|| true",
                 repo.string()));
  namespace agent = kelmo_core::agent;
  const fs::path states = agent::state_dir(repo / ".git");
  fs::create_directories(states);
  const int64_t now = std::time(nullptr);
  for (const char* host : {"WezTerm", "Alacritty", "kitty"}) {
    agent::AgentState state{.agent = "claude",
                            .session = fmt::format("session-{}", host),
                            .workdir = repo,
                            .phase = agent::AgentPhase::Idle,
                            .prompt = "Tidy the build",
                            .started_at = now - 60,
                            .updated_at = now - 30,
                            .host = host};
    if (!agent::save_at(states / agent::session_file_name(repo, state.session), state)) {
      std::fprintf(stderr, "app_frame: could not write an agent state\n");
      std::exit(1);
    }
  }
  return repo;
}

// The main window as `kelmo` opens it, after the start-up body with `args`.
// `prepare`, when given, then acts on the loaded window's root view.
using Prepare = std::function<void(kelmo::views::root::RootView&, uifw::Window&,
                                   uifw::Context<kelmo::views::root::RootView>&)>;
Result
main_window_frame(const std::string& name, std::vector<std::string> args,
                  const std::function<bool(const kelmo::state::workspace::WorkspaceState&)>& loaded,
                  const Prepare& prepare = {}) {
  uifw::TestApp app;
  uifw::App& cx = app.app();
  uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
  uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
  args.insert(args.begin(), "kelmo");
  kelmo::app::start_up(cx, std::move(args));
  app.run_until_parked();
  if (cx.windows().size() != 1) {
    std::fprintf(stderr, "app_frame: the main window did not open\n");
    std::exit(1);
  }
  uifw::TestWindow window(app, cx.windows().front());
  const auto ready = [&] {
    const kelmo::app::KelmoRoot* root = cx.try_global<kelmo::app::KelmoRoot>();
    if (!root)
      return false;
    const auto& projects = root->view.read(cx).projects.projects;
    return projects.empty() ? !loaded : loaded && loaded(projects.front().read(cx));
  };
  wait_loaded(name, app, window, ready, std::chrono::seconds(60));
  if (prepare) {
    window.update([&](uifw::Window& w, uifw::App& c) {
      c.global<kelmo::app::KelmoRoot>().view.update(
          c, [&](kelmo::views::root::RootView& v, uifw::Context<kelmo::views::root::RootView>& rc) {
            prepare(v, w, rc);
          });
    });
    // The agent tab's program prints its screen in real time.
    for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;)
      window.run_until_parked();
  }
  settle(app, window);
  return frames(name, window);
}

// The changes panel of a project whose current worktree has 20,000 changed files, half of them
// staged, drawn alone in a column of the panel's width.
struct ChangesColumn {
  uifw::Entity<kelmo::views::root::RootView> root;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<ChangesColumn>& cx) {
    using kelmo::views::root::RootView;
    return uifw::div().size_full().child(
        uifw::div()
            .w(uifw::px(300))
            .h_full()
            .child(root.update(cx, [&](RootView& v, uifw::Context<RootView>& rc) {
              return v.render_changes_body(window, rc);
            })));
  }
};

// The kit started on `app` with the application's assets and a recording desktop, and an empty
// project state for a case to fill.
uifw::Entity<kelmo::state::workspace::WorkspaceState> blank_project(uifw::TestApp& app) {
  using kelmo::state::workspace::WorkspaceState;
  uifw::App& cx = app.app();
  uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
  uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
  plume_component::init(cx);
  return cx.new_entity<WorkspaceState>(
      [](uifw::Context<WorkspaceState>& c) { return WorkspaceState(fs::path{}, c); });
}

Result changes_frame() {
  using kelmo::state::workspace::WorkspaceState;
  using kelmo::views::root::RootView;
  uifw::TestApp app;
  uifw::App& cx = app.app();
  uifw::Entity<WorkspaceState> ws = blank_project(app);
  ws.update(cx, [](WorkspaceState& s, uifw::Context<WorkspaceState>&) {
    s.worktrees = {{.name = "big", .path = "/tmp/big", .branch = "main"}};
    s.current = 0;
    for (int i = 0; i < 20'000; ++i)
      s.status_entries.push_back({.path = fmt::format("src/module-{}/file-{}.rs", i / 100, i),
                                  .index = i % 2 ? 'M' : '.',
                                  .worktree = i % 3 ? 'M' : '.'});
  });
  std::optional<uifw::Entity<RootView>> root;
  uifw::WindowHandle handle = cx.open_window(
      uifw::WindowOptions{kSize, "changes"}, [&](uifw::Window& window, uifw::App& c) {
        root = c.new_entity<RootView>(
            [&](uifw::Context<RootView>& rc) { return RootView(ws, window, rc); });
        return uifw::AnyView(c.new_entity<ChangesColumn>(ChangesColumn{*root}));
      });
  uifw::TestWindow window(app, handle);
  settle(app, window);
  root->update(cx, [](RootView& v, uifw::Context<RootView>& c) {
    v.scrolls.changes_files.scroll_to_item(11'000);
    c.notify();
  });
  settle(app, window);
  return frames("changes panel, 20k files", window);
}

// The agent tab's start page alone in the window: a feature worktree ahead of and behind its
// remote copy with uncommitted files, a closed merge request, behind the default branch and
// sharing 25 files with another worktree, the banner open (20 files shown). The project's state
// and the comparison are set here; no git runs. Also the comparison's cache hit beside the bare
// map lookup it makes.
struct StartPageOnly {
  uifw::Entity<kelmo::views::root::RootView> root;
  std::filesystem::path path;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<StartPageOnly>& cx) {
    using kelmo::views::root::RootView;
    return root.update(cx, [&](RootView& v, uifw::Context<RootView>& rc) {
      return v.render_start_page(path, window, rc);
    });
  }
};

// The cache hit and the bare lookup, in microseconds per call.
struct LookupCost {
  double hit_us = 0, lookup_us = 0;
};

Result start_page_frame(LookupCost& cost) {
  using kelmo::state::workspace::WorkspaceState;
  using kelmo::views::root::RootView;
  namespace sp = kelmo::views::start_page;
  const fs::path path = "/tmp/start/feature";
  uifw::TestApp app;
  uifw::App& cx = app.app();
  uifw::Entity<WorkspaceState> ws = blank_project(app);
  ws.update(cx, [&](WorkspaceState& s, uifw::Context<WorkspaceState>&) {
    kelmo_core::worktree::WorktreeInfo main{
        .name = "start", .path = "/tmp/start", .branch = "main"};
    main.is_main = true;
    kelmo_core::worktree::WorktreeInfo feature{
        .name = "feature", .path = path, .branch = "feature"};
    feature.change_count = 2;
    feature.uncommitted.added = 14;
    feature.uncommitted.removed = 3;
    feature.ahead = 3;
    feature.behind = 1;
    s.worktrees = {main, feature, {.name = "other", .path = "/tmp/start/other", .branch = "other"}};
    s.current = 1;
    s.merge_requests["feature"] = {.number = 12,
                                   .state = kelmo_core::mr::MrState::Closed,
                                   .url = "https://github.com/acme/start/pull/12",
                                   .title = "Feature",
                                   .github = true};
    for (int i = 0; i < 25; ++i)
      s.overlaps.push_back({.path = fmt::format("src/module-{}/shared-{}.rs", i % 4, i),
                            .parties = {{"feature", "feature", false}, {"other", "other", false}},
                            .kind = kelmo_core::overlap::OverlapKind::DirtyDirty});
  });
  std::optional<uifw::Entity<RootView>> root;
  uifw::WindowHandle handle = cx.open_window(
      uifw::WindowOptions{kSize, "start page"}, [&](uifw::Window& window, uifw::App& c) {
        root = c.new_entity<RootView>(
            [&](uifw::Context<RootView>& rc) { return RootView(ws, window, rc); });
        root->update(c, [&](RootView& v, uifw::Context<RootView>& rc) {
          v.repo.upstream_checks[path] =
              sp::VsEntry{rc.now(), sp::Comparison{{"main", 3, 2}, "origin/main"}};
          v.repo.rewritten[path] = false;
          v.repo.overlap_open = true;
          v.repo.overlap_reveal.shown = true;
          v.repo.overlap_reveal.value = v.repo.overlap_reveal.target = 1.0f;
          *v.repo.overlap_reveal.cell = 1.0f;
        });
        return uifw::AnyView(c.new_entity<StartPageOnly>(StartPageOnly{*root, path}));
      });
  uifw::TestWindow window(app, handle);
  settle(app, window);
  Result out = frames("start page, banner open", window);

  // The cache hit, per call, beside the map lookup alone.
  constexpr int kCalls = 1'000'000;
  const auto per_call = [](auto&& f) {
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
      const auto start = Clock::now();
      for (int i = 0; i < kCalls; ++i)
        f();
      runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                     kCalls);
    }
    return median_of(std::move(runs));
  };
  root->update(cx, [&](RootView& v, uifw::Context<RootView>& c) {
    size_t known = 0;
    const double hit = per_call([&] { known += v.line_vs(path, c).known; });
    const auto& map = v.repo.upstream_checks;
    const double lookup = per_call([&] { known += map.find(path) != map.end(); });
    if (known != 2u * 5 * kCalls)
      std::fprintf(stderr, "app_frame: the comparison was not cached\n");
    cost = LookupCost{hit, lookup};
  });
  return out;
}

// A repository "large" with 200 linked worktrees: 150 with a commit of their own, 50 at the
// main branch's tip (merged), beside `others` small repositories.
fs::path make_large_repository(const fs::path& dir, int others, std::vector<fs::path>& small) {
  const fs::path main = dir / "large";
  sh(fmt::format("set -e; mkdir -p '{0}'; cd '{0}'; git init -q -b main; echo a > a.txt; "
                 "git add -A; git commit -q -m first; "
                 "for i in $(seq -w 1 150); do w='{1}/large-'$i; git worktree add -q -b own-$i $w; "
                 "echo $i > $w/own.txt; git -C $w add own.txt; git -C $w commit -q -m own; "
                 "done; "
                 "for i in $(seq -w 1 50); do git worktree add -q -b done-$i '{1}/large-done-'$i; "
                 "done",
                 main.string(), dir.string()));
  for (int i = 0; i < others; ++i) {
    const fs::path repo = dir / fmt::format("small-{:02}", i);
    sh(fmt::format("set -e; mkdir -p '{0}'; cd '{0}'; git init -q -b main; echo a > a.txt; "
                   "git add -A; git commit -q -m first",
                   repo.string()));
    small.push_back(repo);
  }
  return main;
}

// The root view's sidebar alone in the window.
struct SidebarOnly {
  std::optional<uifw::Entity<kelmo::views::root::RootView>> root;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<SidebarOnly>& cx) {
    return root->update(
        cx, [&](kelmo::views::root::RootView& v, uifw::Context<kelmo::views::root::RootView>& c) {
          return v.render_sidebar(window, c);
        });
  }
};

// The sidebar over `large` (active, its merged group open) and the `small` projects: its
// subtree alone (`whole` false) or the whole main window; `scrolled`, its list halfway down.
Result sidebar_frame(const std::string& name, const fs::path& large,
                     const std::vector<fs::path>& small, bool whole, bool scrolled = false) {
  using kelmo::state::workspace::WorkspaceState;
  using kelmo::views::root::RootView;
  uifw::TestApp app;
  uifw::App& cx = app.app();
  uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
  plume_component::init(cx);
  uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
  std::optional<uifw::Entity<RootView>> root;
  uifw::WindowHandle handle = plume_base::root::open_window(
      cx, uifw::WindowOptions{kSize, "sidebar"},
      [&](uifw::Window& w, uifw::App& c) -> uifw::AnyView {
        uifw::Entity<WorkspaceState> ws = c.new_entity<WorkspaceState>(
            [&](uifw::Context<WorkspaceState>& wc) { return WorkspaceState(large, wc); });
        root = c.new_entity<RootView>(
            [&](uifw::Context<RootView>& rc) { return RootView(ws, w, rc); });
        root->update(c, [&](RootView& v, uifw::Context<RootView>& rc) {
          for (const fs::path& p : small)
            v.open_workspace(p, w, rc);
          v.switch_ws(0, rc);
          v.repo.merged_expanded = true;
          v.panels.list_reveals[1] = kelmo::views::root::ListReveal{
              .cell = std::make_shared<float>(1.0f), .value = 1.0f, .target = 1.0f, .shown = true};
        });
        if (whole)
          return *root;
        return c.new_entity<SidebarOnly>(SidebarOnly{root});
      });
  uifw::TestWindow window(app, handle);
  const auto ready = [&] {
    const WorkspaceState& s = root->read(cx).projects.ws->read(cx);
    return s.worktrees.size() == 201 && !s.loading && s.merged_branches.size() >= 50;
  };
  wait_loaded(name, app, window, ready, std::chrono::seconds(120));
  settle(app, window);
  if (scrolled) {
    uifw::ScrollHandle list = root->read(cx).scrolls.sidebar;
    list.set_offset({uifw::px(0), -list.max_offset().height / 2.0f});
    window.update([](uifw::Window& w, uifw::App&) { w.refresh(); });
    settle(app, window);
  }
  return frames(name, window);
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> only(argv + 1, argv + argc);
  const auto wanted = [&](std::string_view name) {
    return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& p) {
             return name.starts_with(p) || std::string_view(p).starts_with(name);
           });
  };
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("KELMO_NO_UPDATE", "1", 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  for (const char* var : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
    setenv(var, "bench", 1);
  for (const char* var : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
    setenv(var, "bench@example.com", 1);
  kelmo::i18n::set_language(kelmo::Lang::En);

  char pattern[] = "/tmp/kelmo-app-frame-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("app_frame: mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const fs::path home = dir / "home";
  fs::create_directories(home / ".kelmo");
  setenv("HOME", home.c_str(), 1);
  setenv("KELMO_DB", (dir / "kelmo.db").c_str(), 1);
  // The welcome page lists eight recent folders.
  std::string recent = "[";
  for (int i = 0; i < 8; ++i) {
    const fs::path folder = home / "code" / fmt::format("project-{}", i);
    fs::create_directories(folder);
    recent += (i ? ",\"" : "\"") + folder.string() + "\"";
  }
  std::ofstream(home / ".kelmo" / "recent.json") << recent << "]";
  const fs::path repository = wanted("project") || wanted("agent tab")
                                   ? make_repository(dir, 20)
                                   : fs::path();
  const fs::path merging = wanted("graph tab") ? make_merge_repository(dir) : fs::path();
  std::vector<fs::path> small;
  const fs::path large =
      wanted("sidebar-large") ? make_large_repository(dir, 19, small) : fs::path();
  fs::current_path(home); // no repository: the welcome page

  std::vector<Result> results;
  results.push_back(quads_frame());
  results.push_back(example_frame());
  if (wanted("welcome page"))
    results.push_back(main_window_frame("welcome page", {}, {}));
  if (wanted("project, 21 worktrees"))
    results.push_back(main_window_frame("project, 21 worktrees", {"--repo", repository.string()},
                                        [](const kelmo::state::workspace::WorkspaceState& s) {
                                          return s.worktrees.size() == 21 && !s.loading;
                                        }));
  if (wanted("graph tab, merge, 3 groups"))
    results.push_back(main_window_frame("graph tab, merge, 3 groups",
                                        {"--repo", merging.string(), "--tab", "graph"},
                                        [](const kelmo::state::workspace::WorkspaceState& s) {
                                          return !s.loading && s.agents.size() == 3 &&
                                                 !s.pending_ops.empty() &&
                                                 s.pending_ops.front().has_value();
                                        }));
  if (wanted("agent tab, changes panel"))
    results.push_back(main_window_frame(
        "agent tab, changes panel", {"--repo", repository.string(), "--tab", "ai"},
        [](const kelmo::state::workspace::WorkspaceState& s) {
          return s.worktrees.size() == 21 && !s.loading && s.file_tree_loaded;
        },
        [](kelmo::views::root::RootView& v, uifw::Window& w,
           uifw::Context<kelmo::views::root::RootView>& c) {
          // An agent tab whose program has filled its screen, the right panel on its changes.
          const fs::path dir = v.projects.ws->read(c).worktrees.front().path;
          v.push_terminal(dir, dir, "/bin/sh",
                          {"-c", "for i in $(seq 1 60); do echo \"line $i of the agent's work\"; "
                                 "done; sleep 600"},
                          true, "claude", w, c);
          v.show_right_tab(true, c);
        }));
  if (wanted("changes panel, 20k files"))
    results.push_back(changes_frame());
  LookupCost lookup;
  const bool start_page = wanted("start page, banner open");
  if (start_page)
    results.push_back(start_page_frame(lookup));

  if (wanted("sidebar-large, sidebar"))
    results.push_back(sidebar_frame("sidebar-large, sidebar", large, small, false));
  if (wanted("sidebar-large, window"))
    results.push_back(sidebar_frame("sidebar-large, window", large, small, true));
  if (wanted("sidebar-large, scrolled"))
    results.push_back(sidebar_frame("sidebar-large, scrolled", large, small, false, true));

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("median of %d warm frames at 1280x800 (load average %.2f %.2f %.2f)\n", kFrames,
              load[0], load[1], load[2]);
  const double quads = results[0].median_ms, example = results[1].median_ms;
  for (const Result& r : results)
    std::printf("  %-24s %7.3f ms  %5.2fx the quads  %5.2fx the example  (render+request %.3f, "
                "layout %.3f, prepaint %.3f, paint %.3f)\n",
                r.name.c_str(), r.median_ms, r.median_ms / quads, r.median_ms / example,
                r.phases[0], r.phases[1], r.phases[2], r.phases[3]);
  if (start_page)
    std::printf("  start page comparison cache hit %.4f us, the bare map lookup %.4f us (%.2fx)\n",
                lookup.hit_us, lookup.lookup_us, lookup.hit_us / lookup.lookup_us);
  fs::current_path("/");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

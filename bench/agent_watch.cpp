// The agent watch's scan over 50 projects of 10 worktrees with 3 agent state files each (1,500
// files, in a ledger of those 50 projects), as the background executor runs it every 2 s: once
// with the ledger's project list read again (every 30 s) and once with the kept list, both
// reading every repository as the first scan of a window does; then as the watch scans from
// then on, with what the scan before read: nothing changed, and one state file rewritten in
// each of 5 projects (those 5 read again); beside it
// in turns, a shell loop of `ls .git/kelmo` over the same repositories, the least a look at the
// same folders costs from outside. Then the scan's result applied on the UI thread of a main
// window of the test platform (the notification choice, the replaced map, the inbox count for
// the badge), the same result again and again as in a quiet steady state.
//
// Run: build/bench/agent_watch [rounds=30]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/app/assets.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo/views/root.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_net/ledger.h"
#include "paired.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

namespace {

namespace fs = std::filesystem;
namespace aw = kelmo::views::agent_watch;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;

constexpr int kProjects = 50, kWorktrees = 10, kStates = 3;

// Folders laid out as the watch finds repositories: "<root>/.git" with the agent state folder,
// and the worktree folders its states name (the main one and nine beside it). Gives the roots.
std::vector<fs::path> make_projects(const fs::path& data, const fs::path& ledger_file) {
  auto ledger = kelmo_net::ledger::Ledger::open(ledger_file);
  if (!ledger) {
    std::fprintf(stderr, "agent_watch: %s\n", ledger.error().to_string().c_str());
    std::exit(1);
  }
  const int64_t now = std::time(nullptr);
  const AgentPhase phases[] = {AgentPhase::Idle, AgentPhase::Working, AgentPhase::Waiting,
                               AgentPhase::Tool, AgentPhase::Error};
  std::vector<fs::path> roots;
  for (int p = 0; p < kProjects; ++p) {
    const fs::path root = data / fmt::format("project-{:02}", p);
    const fs::path states = kelmo_core::agent::state_dir(root / ".git");
    fs::create_directories(states);
    for (int w = 0; w < kWorktrees; ++w) {
      const fs::path wt = w == 0 ? root : data / fmt::format("project-{:02}-wt-{}", p, w);
      fs::create_directories(wt);
      for (int s = 0; s < kStates; ++s) {
        const std::string session = fmt::format("s-{}-{}-{}", p, w, s);
        kelmo_core::agent::AgentState state{.agent = "claude",
                                            .session = session,
                                            .workdir = wt,
                                            .phase = phases[(p + w + s) % 5],
                                            .detail = "编辑 src/main.rs",
                                            .prompt = "fix the build",
                                            .started_at = now - 100,
                                            .updated_at = now - 10 * s};
        if (!kelmo_core::agent::save_at(states / kelmo_core::agent::session_file_name(wt, session),
                                        state)) {
          std::fprintf(stderr, "agent_watch: cannot write the state files\n");
          std::exit(1);
        }
      }
    }
    if (!ledger->upsert_project(root)) {
      std::fprintf(stderr, "agent_watch: cannot register the projects\n");
      std::exit(1);
    }
    roots.push_back(root);
  }
  return roots;
}

paired::Sample timed_scan(std::vector<aw::Project> kept, bool reload, size_t expect,
                          aw::StateCache* states = nullptr) {
  aw::StateCache cache = states ? std::move(*states) : aw::StateCache{};
  const double cpu = paired::own_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  aw::ScanResult result = aw::scan(std::move(kept), reload, {}, std::move(cache));
  const paired::Sample s{paired::ms_since(start), paired::own_cpu_ms() - cpu};
  if (states)
    *states = std::move(result.states);
  if (result.watched.size() != expect) {
    std::fprintf(stderr, "agent_watch: the scan found %zu worktrees, not %zu\n",
                 result.watched.size(), expect);
    std::exit(1);
  }
  return s;
}

// The apply on the UI thread of a window of the test platform, `rounds` times.
paired::Times applies(const aw::WatchedMap& watched, int rounds) {
  uifw::TestApp app;
  uifw::install_platform(app.app(), std::make_shared<uifw::RecordingPlatform>());
  uifw::set_asset_source(app.app(), std::make_shared<kelmo::app::KelmoAssets>());
  plume_component::init(app.app());
  std::optional<uifw::Entity<RootView>> root;
  uifw::WindowHandle handle = plume_base::root::open_window(
      app.app(), uifw::WindowOptions{{uifw::px(1280), uifw::px(800)}, "kelmo"},
      [&](uifw::Window& w, uifw::App& cx) -> uifw::AnyView {
        root = cx.new_entity<RootView>(
            [&](uifw::Context<RootView>& c) { return RootView(std::nullopt, w, c); });
        return *root;
      });
  uifw::TestWindow window(app, handle);
  window.run_until_parked();
  paired::Times times;
  for (int i = 0; i <= rounds; ++i) {
    aw::WatchedMap copy = watched; // made before the clock starts
    window.update([&](uifw::Window& w, uifw::App& cx) {
      root->update(cx, [&](RootView& v, uifw::Context<RootView>& c) {
        const double cpu = paired::own_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        v.apply_watch(std::move(copy), w.is_window_active(), c);
        const paired::Sample s{paired::ms_since(start), paired::own_cpu_ms() - cpu};
        if (i > 0) // the first apply primes the watch
          times.add(s);
      });
    });
    window.run_until_parked();
  }
  return times;
}

} // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  char pattern[] = "/tmp/kelmo-agent-watch-XXXXXX";
  if (!mkdtemp(pattern))
    return 1;
  const fs::path data = fs::path(pattern);
  // A home and a ledger of the run's own.
  setenv("HOME", (data / "home").c_str(), 1);
  fs::create_directories(data / "home");
  const fs::path ledger_file = data / "ledger" / "kelmo.db";
  setenv("KELMO_DB", ledger_file.c_str(), 1);
  const std::vector<fs::path> roots = make_projects(data / "repos", ledger_file);

  std::string loop = "for d in";
  for (const fs::path& root : roots)
    loop += " '" + root.string() + "'";
  loop += "; do ls \"$d/.git/kelmo\" >/dev/null; done";

  std::vector<aw::Project> kept;
  for (const fs::path& root : roots)
    kept.push_back({root, root.filename().string()});
  const size_t expect = size_t(kProjects) * kWorktrees;

  std::printf("%d projects x %d worktrees x %d state files\n", kProjects, kWorktrees, kStates);
  std::printf("load average before: %s\n", paired::load_average().c_str());
  // One state file of every tenth project, rewritten (a later modification time) before a scan.
  std::vector<fs::path> touched;
  for (size_t p = 0; p < roots.size(); p += 10)
    for (const auto& entry : fs::directory_iterator(kelmo_core::agent::state_dir(roots[p] / ".git")))
      if (entry.path().filename().native().starts_with("agent-")) {
        touched.push_back(entry.path());
        break;
      }
  paired::Times reload, plain, quiet, five, shell;
  aw::StateCache states;
  timed_scan(kept, false, expect, &states);
  for (int i = 0; i < rounds; ++i) {
    reload.add(timed_scan({}, true, expect));
    plain.add(timed_scan(kept, false, expect));
    quiet.add(timed_scan(kept, false, expect, &states));
    for (const fs::path& file : touched)
      fs::last_write_time(file, fs::last_write_time(file) + std::chrono::milliseconds(5));
    five.add(timed_scan(kept, false, expect, &states));
    shell.add(paired::command({"/bin/sh", "-c", loop}));
  }
  paired::print_pair("first scan, ledger read", reload, "sh loop of ls .git/kelmo", shell);
  paired::print_pair("first scan, kept list", plain, "sh loop of ls .git/kelmo", shell);
  paired::print_pair("scan, nothing changed", quiet, "sh loop of ls .git/kelmo", shell);
  paired::print_pair("scan, 5 projects changed", five, "sh loop of ls .git/kelmo", shell);

  const aw::ScanResult result = aw::scan(kept, false, {});
  const paired::Times applied = applies(result.watched, 300);
  std::printf("apply on the UI thread: median %.3f ms wall, %.3f ms cpu (max %.3f ms wall)\n",
              applied.median(&paired::Sample::wall), applied.median(&paired::Sample::cpu),
              applied.max(&paired::Sample::wall));
  std::printf("load average after: %s\n", paired::load_average().c_str());
  std::error_code ec;
  fs::remove_all(data, ec);
  return 0;
}

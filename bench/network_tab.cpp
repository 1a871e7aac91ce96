// The network tab over 50 projects of 20 worktrees (agents in every phase), 5,000 links between
// them (a month of history: the last 40 in every status, the rest finished), 200 files two
// worktrees change at once and 30 teammates on the same files, each case beside a peer in the
// same run:
//   items   the inbox's items built from that state (RootView::net_inbox_items), median of 500
//           builds, beside copying the 5,000 links (what a draw reads of the network state).
//   frames  the main window at 1280 x 800 on the network tab, the inbox alone and then below the
//           open map panned 7 px a frame: per frame the thread's processor time of one draw,
//           median and worst, beside the framework's example window drawn as often.
// Prints the load average before and after.
// Usage: network_tab
#include "example_frame.h"
#include "kelmo/state/network.h"
#include "kelmo_core/clock.h"
#include "main_window.h"
#include "paired.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelmo::state::network::NetworkState;
using kelmo::state::network::ProjectNode;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using Cx = bench_window::MainWindow::Cx;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr size_t kProjects = 50, kWorktrees = 20, kLinks = 5000, kOverlaps = 200, kCollisions = 30;

void fail(const char* what) {
  bench_window::fail("network_tab", what);
}

// Where the projects' folders are made, so that resolving a worktree on disk costs what it
// costs in a real window.
std::string code_folder;

std::string root_of(size_t p) {
  return code_folder + "/project-" + std::to_string(p);
}
std::string worktree_of(size_t p, size_t w) {
  return w == 0 ? root_of(p) : root_of(p) + "-wt" + std::to_string(w);
}

void fill(NetworkState& n) {
  const int64_t now = kelmo_core::clock::now_secs();
  n.loading = false;
  n.nodes.clear();
  for (size_t p = 0; p < kProjects; ++p) {
    ProjectNode node;
    node.project.name = "project-" + std::to_string(p);
    node.project.root = root_of(p);
    for (size_t w = 0; w < kWorktrees; ++w) {
      kelmo::state::network::WorktreeEntry e;
      e.name = w == 0 ? node.project.name : node.project.name + "-wt" + std::to_string(w);
      e.path = worktree_of(p, w);
      e.branch = w == 0 ? "main" : "topic/" + std::to_string(w);
      e.change_count = static_cast<uint32_t>(w % 3);
      if (w % 4 == 1) {
        e.agent.emplace();
        e.agent->state.phase = static_cast<AgentPhase>(w % 5);
        e.agent->state.session = "s-" + std::to_string(p) + "-" + std::to_string(w);
        e.agent->state.updated_at = now - static_cast<int64_t>(w * 30);
        e.agent->state.prompt = "Make the header sticky on small screens";
      }
      node.worktrees.push_back(std::move(e));
    }
    n.nodes.push_back(std::move(node));
  }
  n.edges.clear();
  for (size_t k = 0; k < 100; ++k)
    n.edges.push_back({.from = root_of(k % 45),
                       .to = root_of(std::min<size_t>(kProjects - 1, k % 45 + 1 + k % 4)),
                       .manual = false,
                       .via = {}});
  n.links.clear();
  n.link_places.clear();
  for (size_t k = 0; k < kLinks; ++k) {
    kelmo_net::ledger::Link l;
    l.id = static_cast<int64_t>(k + 1);
    // A month of history, newest first: the last 40 in every status, the rest finished.
    l.ts = now - (k < 40 ? static_cast<int64_t>(k * 45)
                         : static_cast<int64_t>(1800 + (k * 7919) % (30 * 86400)));
    l.action = k % 3 == 0 ? LinkAction::Tell : LinkAction::Ask;
    l.status = k < 40 ? static_cast<LinkStatus::Value>(k % 4) : LinkStatus::Done;
    if (k % 5 != 0)
      l.from_workdir = worktree_of(k % kProjects, k % kWorktrees);
    l.to_workdir = worktree_of((k * 7 + 3) % kProjects, (k * 3) % kWorktrees);
    l.question = "Which version of the schema does the importer read?";
    l.answer = k % 2 ? "The second one, since March." : "";
    n.link_places[l.id] = {n.place(l.from_workdir), n.place(l.to_workdir)};
    n.links.push_back(std::move(l));
  }
}

// The agent watch's view of the board's agents, keyed by their worktrees.
kelmo::views::agent_watch::WatchedMap watched_of(const NetworkState& n) {
  kelmo::views::agent_watch::WatchedMap out;
  for (const ProjectNode& node : n.nodes)
    for (const kelmo::state::network::WorktreeEntry& e : node.worktrees)
      if (e.agent)
        out[e.path] = {.root = node.project.root,
                       .label = e.name,
                       .detail = e.agent->state.detail,
                       .session = e.agent->state.session,
                       .updated_at = e.agent->state.updated_at,
                       .phase = static_cast<uint8_t>(e.agent->state.phase)};
  return out;
}

void fill_project(WorkspaceState& ws) {
  ws.overlaps.clear();
  for (size_t i = 0; i < kOverlaps; ++i)
    ws.overlaps.push_back(kelmo_core::overlap::OverlapEntry{
        .path = "src/module" + std::to_string(i % 13) + "/file" + std::to_string(i) + ".rs",
        .parties = {{.name = "app", .branch = "main", .committed = false},
                    {.name = "app-wt" + std::to_string(i % 9), .branch = "b", .committed = false}},
        .kind = kelmo_core::overlap::OverlapKind::DirtyDirty});
  ws.team.loaded = true;
  ws.team.collisions.clear();
  for (size_t i = 0; i < kCollisions; ++i) {
    kelmo_net::team::Collision c;
    c.teammate.who = "mate" + std::to_string(i);
    c.teammate.name = "Mate " + std::to_string(i);
    c.teammate.branch = "feat/" + std::to_string(i);
    c.teammate.updated_at = kelmo_core::clock::now_secs() - static_cast<int64_t>(i * 60);
    c.file = "src/shared" + std::to_string(i % 7) + ".rs";
    c.ranges = {{3, 9}, {20, 20}, {41, 60}, {80, 81}};
    c.same_lines = i % 3 == 0;
    ws.team.collisions.push_back(std::move(c));
  }
}

double worst(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

void print_frames(const char* what, const std::vector<double>& frames) {
  const std::vector<double> example = example_frames(kSize, frames.size());
  std::printf("%s: %zu frames, cpu median %.3f ms, worst %.3f ms | uifw example window median "
              "%.3f ms, worst %.3f ms | %.2fx\n",
              what, frames.size(), median_of(frames), worst(frames), median_of(example),
              worst(example), median_of(frames) / std::max(median_of(example), 1e-6));
}

} // namespace

int main() {
  const fs::path folder = bench_window::private_home("network-tab");
  const fs::path repo = folder / "app";
  fs::create_directories(repo);
  if (std::system(("git -C '" + repo.string() + "' init -q").c_str()) != 0)
    fail("git init");
  code_folder = (folder / "code").string();
  for (size_t p = 0; p < kProjects; ++p)
    for (size_t w = 0; w < kWorktrees; ++w)
      fs::create_directories(worktree_of(p, w));
  std::printf("load average before: %s\n", paired::load_average().c_str());

  bench_window::MainWindow win("network_tab", repo, kSize);
  win.on_root([](RootView& v, uifw::Window&, Cx& c) {
    // The tab shown without starting the network model's refreshes, which would read the
    // benchmark's empty ledger over the state filled here; the agent watch holds what its scan
    // of these agents would, so that the worktrees without an agent are looked up in it as in
    // a running window.
    v.tabs.tab = kelmo::views::root::tab::kNetwork;
    v.projects.network->update(c, [](NetworkState& n, uifw::Context<NetworkState>&) { fill(n); });
    v.agents.watched = watched_of(v.projects.network->read(c));
    v.agents.watch_primed = true;
    v.projects.ws->update(
        c, [](WorkspaceState& ws, uifw::Context<WorkspaceState>&) { fill_project(ws); });
  });
  win.draw();

  // ---- items
  const RootView& view = win.root->read(win.cx());
  std::vector<double> items, copying;
  size_t rows = 0;
  for (int i = 0; i < 500; ++i) {
    const double start = thread_cpu_ms();
    rows = view.net_inbox_items(win.cx()).size();
    items.push_back(thread_cpu_ms() - start);
    const double copy_start = thread_cpu_ms();
    std::vector<kelmo_net::ledger::Link> copy = view.projects.network->read(win.cx()).links;
    copying.push_back(thread_cpu_ms() - copy_start);
    if (copy.size() != kLinks)
      fail("the copy lost links");
  }
  if (view.projects.network->read(win.cx()).links.size() != kLinks)
    fail("the links were replaced");
  std::printf("inbox items (%zu rows from %zu links): median %.3f ms, worst %.3f ms | copying the "
              "links: median %.3f ms | %.2fx\n",
              rows, kLinks, median_of(items), worst(items), median_of(copying),
              median_of(items) / std::max(median_of(copying), 1e-6));

  // ---- the watch's lookups: what every frame asks of every worktree
  {
    const RootView& v = win.root->read(win.cx());
    const NetworkState& n = v.projects.network->read(win.cx());
    size_t found = 0;
    const auto lookups = [&](auto&& find) {
      std::vector<double> out;
      for (int i = 0; i < 20; ++i) {
        const double start = thread_cpu_ms();
        found = 0;
        for (const ProjectNode& node : n.nodes)
          for (const kelmo::state::network::WorktreeEntry& e : node.worktrees)
            found += find(e.path) != nullptr;
        out.push_back(thread_cpu_ms() - start);
      }
      return out;
    };
    const std::vector<double> each = lookups(
        [&](const fs::path& p) { return kelmo::views::agent_watch::find(v.agents.watched, p); });
    const std::vector<double> kept = lookups(
        [&](const fs::path& p) { return v.agents.watch_finder.find(v.agents.watched, p); });
    std::printf("the watch's entries of %zu worktrees (%zu found): the window's finder median "
                "%.3f ms | resolving them each time %.3f ms | %.3fx\n",
                kProjects * kWorktrees, found, median_of(kept), median_of(each),
                median_of(kept) / std::max(median_of(each), 1e-6));
  }

  // ---- frames
  if (!win.window->update(
          [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("net-inbox-list"); }))
    fail("the inbox was not drawn");
  std::vector<double> inbox;
  for (int i = 0; i < 300; ++i)
    inbox.push_back(win.draw());
  print_frames("inbox alone at 1280 x 800", inbox);

  win.on_root([](RootView& v, uifw::Window&, Cx& c) {
    v.agents.map_open = true;
    v.panels.zoom_request = 1.0f;
    c.notify();
  });
  win.draw();
  if (!win.window->update(
          [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("net-board"); }))
    fail("the map was not drawn");
  uifw::ScrollHandle board = win.root->read(win.cx()).scrolls.board;
  std::vector<double> both;
  float step = -7.0f;
  for (int i = 0; i < 300; ++i) {
    const uifw::Point<uifw::Pixels> o = board.offset();
    if (-o.x.value + 7.0f > board.max_offset().width.value || o.x.value + 7.0f > 0.0f)
      step = -step;
    board.set_offset({o.x + uifw::px(step), o.y});
    both.push_back(win.draw());
  }
  print_frames("map and inbox at 1280 x 800 while panning", both);
  std::printf("load average after: %s\n", paired::load_average().c_str());
  fs::remove_all(folder);
  return 0;
}

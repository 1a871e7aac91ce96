// The network tab's project map over 50 projects of 20 worktrees each, 200 dependency edges
// and 500 exchanges going on between agents, each case beside a peer in the same run:
//   layout  views::network::layout of the 50 cards (their rows chosen first), median of 2,000
//           runs, beside copying the 50 project nodes (what the tab takes of the network state
//           each frame); and the map's whole per-frame arithmetic (two layouts, the anchors, both
//           kinds of wire).
//   frames  the network tab's map alone filling the main window at 1280 x 800 (the inbox the
//           tab shows under it left out) at zoom 1, panned by 7 px a frame across the board: per frame the thread's processor time of one draw
//           (render, layout, prepaint, paint), median and worst, beside the framework's example
//           window drawn as often.
// Prints the load average before and after.
// Usage: network_map
#include "example_frame.h"
#include "kelmo/state/network.h"
#include "kelmo/views/network/board.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/clock.h"
#include "main_window.h"
#include "paired.h"
#include "plume_base/styled.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace net = kelmo::views::network;
using kelmo::state::network::NetworkState;
using kelmo::state::network::ProjectNode;
using kelmo::views::root::RootView;
using kelmo_core::agent::AgentPhase;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr size_t kProjects = 50, kWorktrees = 20, kEdges = 200, kLinks = 500;

void fail(const char* what) {
  bench_window::fail("network_map", what);
}

std::string root_of(size_t p) {
  return "/home/dev/code/project-" + std::to_string(p);
}

// The board: projects with agents in every phase, edges from each project to a few later ones
// (so that they stand in layers), asks between worktrees all over the board.
void fill(NetworkState& n) {
  n.loading = false;
  n.nodes.clear();
  for (size_t p = 0; p < kProjects; ++p) {
    ProjectNode node;
    node.project.name = "project-" + std::to_string(p);
    node.project.root = root_of(p);
    for (size_t w = 0; w < kWorktrees; ++w) {
      kelmo::state::network::WorktreeEntry e;
      e.name = w == 0 ? node.project.name : node.project.name + "-wt" + std::to_string(w);
      e.path = w == 0 ? root_of(p) : root_of(p) + "-wt" + std::to_string(w);
      e.branch = w == 0 ? "main" : "topic/" + std::to_string(w);
      e.change_count = static_cast<uint32_t>(w % 3);
      if (w % 4 == 1) {
        e.agent.emplace();
        e.agent->state.phase = static_cast<AgentPhase>(w % 5);
      }
      node.worktrees.push_back(std::move(e));
    }
    n.nodes.push_back(std::move(node));
  }
  n.edges.clear();
  for (size_t k = 0; k < kEdges; ++k) {
    const size_t from = k % 45;
    const size_t to = std::min<size_t>(kProjects - 1, from + 1 + (k * 13) % 5);
    n.edges.push_back({.from = root_of(from), .to = root_of(to), .manual = k % 7 == 0, .via = {}});
  }
  n.links.clear();
  const int64_t now = kelmo_core::clock::now_secs();
  for (size_t k = 0; k < kLinks; ++k) {
    kelmo_net::ledger::Link l;
    l.id = static_cast<int64_t>(k);
    l.ts = now;
    l.action = kelmo_net::ledger::LinkAction::Ask;
    l.status = kelmo_net::ledger::LinkStatus::Running;
    l.from_workdir = n.nodes[k % kProjects].worktrees[k % kWorktrees].path;
    l.to_workdir = n.nodes[(k * 7 + 3) % kProjects].worktrees[(k * 3) % kWorktrees].path;
    n.links.push_back(std::move(l));
  }
}

// Processor times of `runs` calls of `f`, in milliseconds.
template <class F> std::vector<double> times(size_t runs, F f) {
  std::vector<double> out;
  out.reserve(runs);
  for (size_t i = 0; i < runs; ++i) {
    const double start = thread_cpu_ms();
    f();
    out.push_back(thread_cpu_ms() - start);
  }
  return out;
}

double worst(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The map at zoom 1 panned 7 px right and 3.5 px down a frame, back at the board's edges; the
// processor time of each of `count` draws.
std::vector<double> map_frames(const fs::path& repo, size_t count) {
  // The map alone fills the window: the tab would put the inbox of these agents under it.
  bench_window::MainWindow win(
      "network_map", repo, kSize,
      [](RootView& v, uifw::Window& w, bench_window::MainWindow::Cx& rc) {
        return uifw::AnyElement(plume_base::styled::h_flex().size_full().items_stretch().child(
            v.render_net_map(kSize.width.value, w, rc)));
      });
  win.on_root([](RootView& v, uifw::Window&, bench_window::MainWindow::Cx& rc) {
    v.tabs.tab = kelmo::views::root::tab::kNetwork;
    v.panels.zoom_request = 1.0f;
    v.agents.map_open = true;
    v.projects.network->update(rc, [](NetworkState& n, uifw::Context<NetworkState>&) { fill(n); });
    rc.notify();
  });
  win.draw();
  if (!win.window->update(
          [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("net-board"); }))
    fail("the map was not drawn");
  uifw::ScrollHandle board = win.root->read(win.cx()).scrolls.board;
  std::vector<double> frames;
  float step = -7.0f;
  for (size_t i = 0; i < count; ++i) {
    const uifw::Point<uifw::Pixels> o = board.offset();
    if (-o.x.value + 7.0f > board.max_offset().width.value || o.x.value + 7.0f > 0.0f)
      step = -step;
    board.set_offset({o.x + uifw::px(step), o.y + uifw::px(step * 0.5f)});
    frames.push_back(win.draw());
  }
  return frames;
}

} // namespace

int main() {
  const fs::path folder = bench_window::private_home("network-map");
  const fs::path repo = folder / "app";
  fs::create_directories(repo);
  if (std::system(("git -C '" + repo.string() + "' init -q").c_str()) != 0)
    fail("git init");
  std::printf("load average before: %s\n", paired::load_average().c_str());

  // ---- layout
  {
    uifw::TestApp app;
    std::optional<uifw::Entity<NetworkState>> state;
    state = app.app().new_entity<NetworkState>(
        [](uifw::Context<NetworkState>& c) { return NetworkState(c); });
    state->update(app.app(), [](NetworkState& n, uifw::Context<NetworkState>&) { fill(n); });
    const NetworkState& n = state->read(app.app());
    std::vector<net::ShownRows> shown;
    std::vector<size_t> rows;
    for (const ProjectNode& node : n.nodes) {
      shown.push_back(net::visible_rows(node, false));
      rows.push_back(net::card_rows(node, shown.back()));
    }
    net::MapLayout laid;
    const std::vector<double> layout =
        times(2000, [&] { laid = net::layout(n.nodes, rows, n.edges, 1040.0f); });
    std::vector<ProjectNode> copy;
    const std::vector<double> copying = times(2000, [&] { copy = n.nodes; });
    size_t wires = 0;
    const std::vector<double> whole = times(500, [&] {
      std::vector<net::ShownRows> s;
      std::vector<size_t> r;
      for (const ProjectNode& node : n.nodes) {
        s.push_back(net::visible_rows(node, false));
        r.push_back(net::card_rows(node, s.back()));
      }
      const net::MapLayout first = net::layout(n.nodes, r, n.edges, 1040.0f);
      const float zoom = net::fit_zoom(1040.0f, first, 700.0f);
      const net::MapLayout second = net::layout(n.nodes, r, n.edges, 1040.0f / zoom);
      const std::vector<net::Anchor> anchors = net::anchors(n.nodes, s, second, zoom);
      std::vector<net::Wire> w = net::dependency_wires(n.nodes, n.edges, second, zoom);
      const std::vector<net::Wire> a = net::agent_wires(
          n.links, anchors, kelmo_core::clock::now_secs(), kelmo::views::tokens::ai());
      wires = w.size() + a.size();
    });
    std::printf("layout of %zu cards (%zu edges): median %.3f ms | copying the nodes: median "
                "%.3f ms | %.2fx\n",
                laid.cards.size(), n.edges.size(), median_of(layout), median_of(copying),
                median_of(layout) / std::max(median_of(copying), 1e-6));
    std::printf("a frame's arithmetic (rows, two layouts, anchors, %zu wires): median %.3f ms\n",
                wires, median_of(whole));
  }

  // ---- frames
  const std::vector<double> map = map_frames(repo, 300);
  const std::vector<double> example = example_frames(kSize, map.size());
  std::printf("map alone at 1280 x 800 while panning: %zu frames, cpu median %.3f ms, worst %.3f ms | "
              "uifw example window median %.3f ms, worst %.3f ms | %.2fx\n",
              map.size(), median_of(map), worst(map), median_of(example), worst(example),
              median_of(map) / std::max(median_of(example), 1e-6));
  std::printf("load average after: %s\n", paired::load_average().c_str());
  fs::remove_all(folder);
  return 0;
}

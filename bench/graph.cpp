// The commit graph beside `git log --graph --all` on one repository, in turns:
//   - the whole history as the graph view takes it: the commit list (parents and times
//     only), its lane layout, and the rows and texts of one screen;
//   - the whole history with every text read, through load_graph_filtered and layout;
//   - a page of 2,000 as the view reloads it (load_graph_filtered waiting for HEAD, layout),
//     and the same page taking texts for one screen only;
// each against git drawing the same commits with the fields the graph shows. Also the
// memory the two layouts keep for the whole history. Each case runs in a process of its own,
// forked from this one after libgit2 has started, so that it starts cold as git does.
//
// Usage: graph <repo> [runs=5]
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelmo_core/graph.h"
#include "keel/process.h"
#include "paired.h"

namespace {

namespace graph = kelmo_core::graph;

constexpr std::size_t kAll = static_cast<std::size_t>(-1) - 2000;
constexpr std::size_t kPage = 2000;
constexpr std::size_t kScreen = 60;

template <typename T> T must(keel::Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

std::string g_repo;
std::string g_head;

// The list, its layout and one screen of rows and texts.
std::size_t shown(std::size_t limit) {
  auto list = must(graph::load_commit_list(g_repo, limit, {}, g_head, true, 0), "list");
  const graph::GraphLayout rows = graph::layout(list);
  const auto screen = rows.rows(0, kScreen);
  const auto nodes = must(list.nodes(0, kScreen), "nodes");
  return screen.size() + nodes.size() + list.size();
}

// Every node with its texts and every row.
std::size_t every_text(std::size_t limit) {
  const auto nodes = must(graph::load_graph_filtered(g_repo, limit, {}, g_head, true, 0), "load");
  const auto rows = graph::layout(nodes);
  return rows.size();
}

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What the whole history keeps: the layout rows of every commit against the compact
// layout of the list.
void memory() {
  auto list = must(graph::load_commit_list(g_repo, kAll, {}, g_head, true, 0), "list");
  auto nodes = must(list.nodes(0, list.size()), "nodes");
  std::size_t before = heap_in_use();
  const auto rows = graph::layout(nodes);
  const std::size_t full = heap_in_use() - before;
  before = heap_in_use();
  const graph::GraphLayout compact = graph::layout(list);
  const std::size_t small = heap_in_use() - before;
  std::size_t edges = 0;
  std::uint32_t widest = 0;
  for (const auto& r : rows) {
    edges += r.edges.size();
    widest = std::max(widest, r.width);
  }
  std::printf("%zu commits, %zu edge pieces, widest row %u lanes; layout memory: every row "
              "%.1f MB, compact %.2f MB\n",
              list.size(), edges, widest, double(full) / 1e6, double(small) / 1e6);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: graph <repo> [runs=5]\n");
    return 2;
  }
  g_repo = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  auto head =
      keel::process::run({.program = "git", .args = {"-C", g_repo, "rev-parse", "HEAD"}});
  if (!head || !head->success())
    return 1;
  g_head = head->out.substr(0, 40);

  const std::vector<std::string> git_log{
      "git", "-C", g_repo, "log", "--graph", "--all", "--format=%H %P %an %ct %s%d"};
  std::vector<std::string> git_page = git_log;
  git_page.push_back("-n");
  git_page.push_back(std::to_string(kPage));

  // libgit2 starts once per process (it reads the system's certificates then): the
  // application has done so before its first graph, so the children inherit it.
  must(graph::load_commit_list(g_repo, 0, {}, std::nullopt, false, 0), "start");
  std::printf("load average before: %s\n", paired::load_average().c_str());
  paired::Times lazy_all, texts_all, git_all, page, lazy_page, git_2000;
  for (int i = 0; i < runs; ++i) {
    lazy_all.add(paired::in_child([] { shown(kAll); }));
    git_all.add(paired::command(git_log));
    texts_all.add(paired::in_child([] { every_text(kAll); }));
    page.add(paired::in_child([] { every_text(kPage); }));
    git_2000.add(paired::command(git_page));
    lazy_page.add(paired::in_child([] { shown(kPage); }));
  }
  paired::print_pair("whole history, one screen of texts", lazy_all, "git log --graph --all",
                     git_all);
  paired::print_pair("whole history, every text", texts_all, "git log --graph --all", git_all);
  paired::print_pair("page of 2,000, every text", page, "git log --graph --all -n 2000", git_2000);
  paired::print_pair("page of 2,000, one screen of texts", lazy_page,
                     "git log --graph --all -n 2000", git_2000);
  // In a child of its own too: a parent that had grown to hold every row would make each
  // child above pay for copying its pages.
  paired::in_child(memory);
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}

/*
 * Runs the `deps` command against the ledger. It records the recent repositories as projects,
 * loads the project list without those whose root is gone, then either edits one manual dependency
 * or refreshes the edges and prints them as JSON or text. Arguments of add and rm are resolved
 * against that filtered list, so it is built first. The exit code is 1 for a reported ledger error
 * and 2 for bad usage.
 */
#include "kelmo/deps.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo/recent.h"
#include "keel/json.h"
#include "keel/text.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/deps.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/mcp/project_deps.h"

namespace kelmo {

namespace {

namespace fs = std::filesystem;
using kelmo_net::ledger::DepEdge;
using kelmo_net::ledger::Ledger;
using kelmo_net::ledger::Project;

// An existing folder resolves to its main worktree's folder, anything else to the root of the
// first project of that name (ASCII letters in any case).
std::optional<fs::path> resolve(const std::string& arg, const std::vector<Project>& projects) {
  std::error_code ec;
  // A folder wins over a project of the same name, and one without a workspace root gives nothing
  // instead of falling back to the names.
  if (fs::is_directory(arg, ec)) {
    auto root = kelmo_core::worktree::discover_workspace_root(arg);
    return root ? std::optional<fs::path>(*root) : std::nullopt;
  }
  const std::string wanted = keel::text::ascii_lower(arg);
  for (const Project& p : projects)
    if (keel::text::ascii_lower(p.name) == wanted)
      return p.root;
  return std::nullopt;
}

int change_manual(Ledger& ledger, const std::vector<std::string>& args,
                  const std::vector<Project>& projects) {
  std::optional<fs::path> from, to;
  if (args.size() >= 3) {
    from = resolve(args[1], projects);
    to = resolve(args[2], projects);
  }
  // Too few arguments and an argument that resolves to nothing both end here, for rm as well as
  // add.
  if (!from || !to) {
    std::fputs("用法: kelmo deps add <依赖方项目> <被依赖项目> [说明]   (项目名或路径)\n", stderr);
    return 2;
  }
  auto failed = [](const keel::Error& e) {
    fmt::print(stderr, "kelmo: {}\n", e.to_string());
    return 1;
  };
  if (args[0] == "rm") {
    if (auto r = ledger.remove_manual_dep(*from, *to); !r)
      return failed(r.error());
    return 0;
  }
  // A folder argument may name a project the ledger doesn't hold yet, so both ends are recorded
  // before the edge between them.
  for (const fs::path& root : {*from, *to})
    if (auto r = ledger.upsert_project(root); !r)
      return failed(r.error());
  if (auto r = ledger.add_manual_dep(*from, *to, args.size() > 3 ? args[3] : "手动声明"); !r)
    return failed(r.error());
  return 0;
}

} // namespace

int run_deps(Args args_in) {
  const std::vector<std::string> args(args_in.begin(), args_in.end());
  auto opened = Ledger::open_default();
  if (!opened) {
    fmt::print(stderr, "kelmo: 打不开账本: {}\n", opened.error().to_string());
    return 1;
  }
  Ledger& ledger = *opened;
  // Best effort: a repository that can't be recorded doesn't stop the command.
  for (const fs::path& repo : recent::load())
    (void)ledger.upsert_project(repo);
  std::vector<Project> projects = ledger.projects().value_or(std::vector<Project>{});
  // With an error code, exists returns false instead of throwing, so a root that can't be examined
  // is dropped too.
  std::erase_if(projects, [](const Project& p) {
    std::error_code ec;
    return !fs::exists(p.root, ec);
  });

  if (!args.empty() && (args[0] == "add" || args[0] == "rm"))
    return change_manual(ledger, args, projects);

  // Comes before the edges are read, so the output reflects what the refresh changed in the
  // ledger.
  kelmo_net::refresh_deps(ledger, projects);
  const std::vector<DepEdge> edges = ledger.deps().value_or(std::vector<DepEdge>{});
  if (std::find(args.begin(), args.end(), "--json") != args.end()) {
    auto doc = keel::json::Json::array();
    for (const DepEdge& e : edges)
      doc.push_back({{"from", e.from.string()},
                     {"to", e.to.string()},
                     {"kind", e.manual ? "manual" : "auto"},
                     {"via", e.via}});
    std::fputs((keel::json::pretty(doc) + "\n").c_str(), stdout);
    return 0;
  }
  // If the working directory can't be read, `here` is empty and no exception is thrown.
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  const std::string text = kelmo_net::mcp::project_deps(projects, edges, here, "all");
  std::fputs((text + "\n").c_str(), stdout);
  return 0;
}

} // namespace kelmo

/*
 * Answers in text which projects depend on which, from edges the caller has already loaded. The
 * request takes one of two routes: the word "all" lists every edge, otherwise one project is
 * chosen, by name if one is given and by the folder if not, and its own edges are described. Both
 * routes answer with a sentence rather than an empty string when there is nothing to list.
 */
#include "kelmo_net/mcp/project_deps.h"

#include <algorithm>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"

namespace kelmo_net::mcp {

namespace {

// An edge end that matches no known project is shown as its path, so the edge still prints.
std::string name_of(const std::vector<ledger::Project>& projects,
                    const std::filesystem::path& root) {
  for (const ledger::Project& p : projects)
    if (look::same_path(p.root, root))
      return p.name;
  return root.string();
}

std::string all_edges(const std::vector<ledger::Project>& projects,
                      const std::vector<ledger::DepEdge>& edges) {
  if (edges.empty())
    return std::string(
        tr("项目之间没有识别到依赖。", "No dependencies detected between projects."));
  std::string out;
  for (const ledger::DepEdge& e : edges) {
    const std::string_view manual = e.manual ? tr(",手动声明", ", declared manually") : "";
    if (!out.empty())
      out += '\n';
    out += (is_english() ? fmt::format("- {} → {} ({}{})", name_of(projects, e.from),
                                       name_of(projects, e.to), look::via_text(e.via), manual)
                         : fmt::format("- {} → {}({}{})", name_of(projects, e.from),
                                       name_of(projects, e.to), look::via_text(e.via), manual));
  }
  return out;
}

} // namespace

std::string project_deps(const std::vector<ledger::Project>& projects,
                         const std::vector<ledger::DepEdge>& edges,
                         const std::filesystem::path& folder,
                         std::optional<std::string_view> project) {
  // Tested before the names and in any letter case, so a project that is itself called "all"
  // cannot be picked by name.
  if (project && keel::text::ascii_lower(*project) == "all")
    return all_edges(projects, edges);
  const ledger::Project* found = nullptr;
  if (project) {
    auto it = std::find_if(projects.begin(), projects.end(), [&](const ledger::Project& p) {
      return keel::text::ascii_lower(p.name) == keel::text::ascii_lower(*project);
    });
    // Points into projects, so that list must stay unchanged until the return. Of several projects
    // with the same name the first wins.
    found = it == projects.end() ? nullptr : &*it;
  } else {
    found = look::project_of(projects, folder);
  }
  if (!found)
    return std::string(tr("找不到这个项目。", "Can't find that project."));
  const std::vector<std::string> lines = look::describe_deps(edges, projects, found->root);
  if (lines.empty())
    return is_english()
               ? fmt::format("No dependencies detected between project {} and other projects.",
                             found->name)
               : fmt::format("项目 {} 和其他项目之间没有识别到依赖。", found->name);
  std::string body;
  for (const std::string& line : lines)
    body += fmt::format("{}- {}", body.empty() ? "" : "\n", line);
  return is_english() ? fmt::format("Project {}:\n{}", found->name, body)
                      : fmt::format("项目 {}:\n{}", found->name, body);
}

} // namespace kelmo_net::mcp

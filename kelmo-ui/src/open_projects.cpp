/*
 * Remembers the open projects and the active one between runs as a single preference value, an
 * object with "active" and a "projects" array of root and worktree paths. Loading drops entries
 * whose root is no longer a directory and renumbers the active index to fit what is left. Saving
 * replaces the whole value, unless the process-wide snapshot flag is set, in which case nothing is
 * written.
 */
#include "kelmo/open_projects.h"

#include <atomic>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "kelmo/prefs.h"

namespace kelmo::open_projects {
namespace {
namespace fs = std::filesystem;
using keel::json::Json;

constexpr const char* kKey = "open_projects";

std::atomic<bool> g_snapshot_run{false};

// The stored object, also when it was stored as a JSON text holding it.
std::optional<Json> stored() {
  auto value = prefs::get(kKey);
  if (value && value->is_string()) {
    auto parsed = keel::json::parse(value->get_ref<const std::string&>());
    value = parsed ? std::optional<Json>(std::move(*parsed)) : std::nullopt;
  }
  if (!value || !value->is_object())
    return std::nullopt;
  return value;
}

std::optional<std::string> string_member(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

} // namespace

OpenProjects load() {
  OpenProjects out;
  const auto doc = stored();
  if (!doc)
    return out;
  // The stored index counts stored entries; one that fits none selects the first kept.
  const auto active_it = doc->find("active");
  // A missing, negative or non-integer index becomes the largest uint64_t, which no loop index
  // below reaches, so out.active keeps its initial value.
  const uint64_t active =
      active_it != doc->end() && active_it->is_number_integer() && *active_it >= 0
          ? active_it->get<uint64_t>()
          : std::numeric_limits<uint64_t>::max();
  const auto projects = doc->find("projects");
  if (projects == doc->end() || !projects->is_array())
    return out;
  for (size_t i = 0; i < projects->size(); ++i) {
    const Json& item = (*projects)[i];
    if (!item.is_object())
      continue;
    const auto root = string_member(item, "root");
    std::error_code ec;
    if (!root || !fs::is_directory(*root, ec))
      continue;
    // Before the push, the size is the position this entry will get: with a stored index of 2 and
    // entry 0 skipped, out.active becomes 1.
    if (active == i)
      out.active = out.projects.size();
    out.projects.push_back({*root, string_member(item, "worktree").value_or(*root)});
  }
  return out;
}

void save(const std::vector<Entry>& projects, size_t active) {
  if (g_snapshot_run.load())
    return;
  Json list = Json::array();
  for (const auto& p : projects)
    list.push_back({{"root", p.root.string()}, {"worktree", p.worktree.string()}});
  (void)prefs::set(kKey, Json{{"active", active}, {"projects", std::move(list)}});
}

void set_snapshot_run(bool snapshot) {
  g_snapshot_run.store(snapshot);
}

} // namespace kelmo::open_projects

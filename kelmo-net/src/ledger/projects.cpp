// Projects and the dependency edges between them.
#include "kelmo_net/ledger.h"

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_core/worktree.h"

#include "kelmo_core/paths.h"
#include "ledger/common.h"

namespace kelmo_net::ledger {
namespace {

using detail::discard;
using detail::has_parent;
using keel::Error;
using kelmo_core::paths::to_text;
namespace paths = kelmo_core::paths;

// The path made canonical, or as given when that fails (it does not exist, say).
fs::path canonical_or_given(const fs::path& path) {
  auto canonical = paths::canonical(path);
  return canonical ? std::move(canonical).value() : path;
}

// Every project is known by its main worktree's folder.
fs::path resolve_root(const fs::path& path) {
  fs::path root = canonical_or_given(path);
  // A linked worktree is swapped for its main one, so that all worktrees of a repository share one
  // project row.
  if (auto main = main_root_of_linked(root))
    return std::move(*main);
  return root;
}

// The last normal component ("/r/app/" and "/r/app/." give "app"), or none ("/", "/r/..").
std::optional<fs::path> last_component(const fs::path& path) {
  std::optional<fs::path> last;
  for (const auto& part : path) {
    // A trailing slash yields an empty last part when a path is iterated, so "/r/app/" gives "/",
    // "r", "app" and "".
    if (part.empty() || part == ".")
      continue;
    last = part;
  }
  // The root directory is itself a part of the iteration, so for "/" it ends up as last and has to
  // be ruled out here.
  if (!last || *last == ".." || *last == path.root_path())
    return std::nullopt;
  return last;
}

// Falls back to the whole path as text when it has no usable last component.
std::string default_name(const fs::path& root) {
  const auto last = last_component(root);
  return to_text(last ? *last : root);
}

// The reads follow the column order of the SELECT in projects().
Result<Project> map_project(const sqlite::Statement& row) {
  Project project;
  detail::RowReader read(row);
  read.integer(project.id).path(project.root).text(project.name).integer(project.added_at);
  return read.finish(std::move(project));
}

Result<DepEdge> map_dep(const sqlite::Statement& row) {
  DepEdge edge;
  std::string kind;
  detail::RowReader read(row);
  read.path(edge.from).path(edge.to).text(kind).text(edge.via);
  if (read.error())
    return *read.error();
  // Any kind other than "manual" counts as automatic.
  edge.manual = kind == "manual";
  return edge;
}

} // namespace

std::optional<fs::path> main_root_of_linked(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / ".git", ec))
    return std::nullopt;
  auto discovered = kelmo_core::worktree::discover_workspace_root(folder);
  if (!discovered)
    return std::nullopt;
  const fs::path main = canonical_or_given(*discovered);
  // Both sides are made canonical first, so a symlink to the same folder does not pass for a
  // different worktree.
  if (paths::equal(main, canonical_or_given(folder)))
    return std::nullopt;
  if (!fs::is_directory(main / ".git", ec))
    return std::nullopt;
  return main;
}

// The folders are compared through paths::equal, the other two fields directly.
bool DepEdge::operator==(const DepEdge& other) const {
  return paths::equal(from, other.from) && paths::equal(to, other.to) && manual == other.manual &&
         via == other.via;
}

// Returns the id of the project that the path belongs to, adding the row when it is new. The
// checks run on the resolved root, so a relative path passes if it can be made canonical.
Result<int64_t> Ledger::upsert_project(const fs::path& path) {
  const fs::path root = resolve_root(path);
  if (!root.is_absolute())
    return Error(fmt::format("项目路径不是绝对路径:{}", to_text(path)));
  if (!has_parent(root))
    return Error(fmt::format("不能把根目录当项目:{}", to_text(root)));
  const std::string root_text = to_text(root);
  // Hooks register their project on every event: a project already known is only read, so
  // that they take no write lock for it.
  constexpr std::string_view kSelect = "SELECT id FROM projects WHERE root = ?1";
  // A failed lookup is not reported here; it falls through to the insert like an unknown project.
  if (auto known = db_.query_map(
          kSelect, [](const sqlite::Statement& row) { return row.column_int64(0); }, root_text);
      known && !known->empty())
    return known->front();
  // Another process may add the same root between the lookup and this insert; the conflict clause
  // then keeps its row and its name.
  if (auto r = db_.execute("INSERT INTO projects (root, name, added_at) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT(root) DO NOTHING",
                           root_text, default_name(root), now_secs());
      !r)
    return std::move(r).error();
  // The id is selected again, because last_insert_rowid would be stale when the conflict clause
  // skipped the insert.
  return db_.query_int64(kSelect, root_text);
}

// Registers the project first, so that the UPDATE has a row to change. A blank name restores the
// default: "  " for /r/app gives "app".
Result<void> Ledger::rename_project(const fs::path& path, std::string_view name) {
  if (auto id = upsert_project(path); !id)
    return std::move(id).error();
  const fs::path root = resolve_root(path);
  const std::string given = keel::text::utf8_lossy(name);
  // This is a view into given, which therefore has to outlive it.
  const std::string_view trimmed = keel::text::trim(given);
  const std::string chosen = trimmed.empty() ? default_name(root) : std::string(trimmed);
  return discard(
      db_.execute("UPDATE projects SET name = ?1 WHERE root = ?2", chosen, to_text(root)));
}

// A failed query and an unknown project both give nothing.
std::optional<std::string> Ledger::project_name(const fs::path& path) {
  auto names = db_.query_map(
      "SELECT name FROM projects WHERE root = ?1",
      [](const sqlite::Statement& row) { return row.column_text(0); }, to_text(resolve_root(path)));
  if (!names || names->empty())
    return std::nullopt;
  return std::move(names->front());
}

Result<std::vector<Project>> Ledger::projects() {
  auto projects =
      db_.query_map("SELECT id, root, name, added_at FROM projects ORDER BY id", map_project);
  if (!projects)
    return projects;
  // Rows for a bare root or for a linked worktree are only hidden from the result, not deleted.
  // The worktree test looks at the disk on each call.
  std::erase_if(*projects, [](const Project& p) {
    return !has_parent(p.root) || main_root_of_linked(p.root).has_value();
  });
  return projects;
}

Result<std::vector<DepEdge>> Ledger::deps() {
  auto edges = db_.query_map(
      "SELECT from_root, to_root, kind, via FROM deps ORDER BY from_root, to_root, kind", map_dep);
  if (!edges)
    return edges;
  std::erase_if(*edges, [](const DepEdge& e) { return !has_parent(e.from) || !has_parent(e.to); });
  return edges;
}

// The primary key covers both roots, kind and via, so repeating an edge is ignored while another
// via adds a second row. The paths are stored as given, without resolving them to a main worktree.
Result<void> Ledger::add_manual_dep(const fs::path& from, const fs::path& to,
                                    std::string_view via) {
  return discard(db_.execute(
      "INSERT OR IGNORE INTO deps (from_root, to_root, kind, via) VALUES (?1, ?2, 'manual', ?3)",
      to_text(from), to_text(to), via));
}

// Removes the edge under every via it was added with; an automatic edge between the same folders
// stays.
Result<void> Ledger::remove_manual_dep(const fs::path& from, const fs::path& to) {
  return discard(
      db_.execute("DELETE FROM deps WHERE from_root = ?1 AND to_root = ?2 AND kind = 'manual'",
                  to_text(from), to_text(to)));
}

// Swaps the whole set of automatic edges in one transaction, so that other connections see either
// the old set or the new one. Manual edges are left alone.
Result<void> Ledger::replace_auto_deps(const std::vector<DepEdge>& edges) {
  if (auto r = db_.execute_batch("BEGIN DEFERRED"); !r)
    return r;
  const auto replace = [&]() -> Result<void> {
    if (auto r = db_.execute("DELETE FROM deps WHERE kind = 'auto'"); !r)
      return std::move(r).error();
    auto insert = db_.prepare(
        "INSERT OR IGNORE INTO deps (from_root, to_root, kind, via) VALUES (?1, ?2, 'auto', ?3)");
    if (!insert)
      return std::move(insert).error();
    for (const auto& edge : edges) {
      // The statement writes kind 'auto', so a manual edge passed in would be stored a second time
      // as an automatic one.
      if (edge.manual)
        continue;
      if (auto b = insert->bind_all(to_text(edge.from), to_text(edge.to), edge.via); !b)
        return b;
      if (auto step = insert->step(); !step)
        return std::move(step).error();
      // SQLite refuses new bindings on a stepped statement until it is reset.
      insert->reset();
    }
    // The commit sits inside the lambda so that its failure also reaches the rollback below.
    return db_.execute_batch("COMMIT");
  };
  auto done = replace();
  // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then fail, hence
  // the check.
  if (!done && db_.in_transaction())
    (void)db_.execute_batch("ROLLBACK");
  return done;
}

} // namespace kelmo_net::ledger

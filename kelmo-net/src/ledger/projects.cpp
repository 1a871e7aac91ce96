// Projects and the dependency edges between them.
#include "kelmo_net/ledger.h"

#include "ledger/common.h"

namespace kelmo_net::ledger {
namespace {

using detail::discard;
using detail::has_parent;
using detail::path_text;

Result<DepEdge> map_dep(const sqlite::Statement& row) {
  DepEdge edge;
  std::string kind;
  detail::RowReader read(row);
  read.path(edge.from).path(edge.to).text(kind).text(edge.via);
  if (read.error())
    return *read.error();
  edge.manual = kind == "manual";
  return edge;
}

} // namespace

Result<std::vector<DepEdge>> Ledger::deps() {
  auto edges = db_.query_map(
      "SELECT from_root, to_root, kind, via FROM deps ORDER BY from_root, to_root, kind", map_dep);
  if (!edges)
    return edges;
  std::erase_if(*edges, [](const DepEdge& e) { return !has_parent(e.from) || !has_parent(e.to); });
  return edges;
}

Result<void> Ledger::add_manual_dep(const fs::path& from, const fs::path& to,
                                    std::string_view via) {
  return discard(db_.execute(
      "INSERT OR IGNORE INTO deps (from_root, to_root, kind, via) VALUES (?1, ?2, 'manual', ?3)",
      path_text(from), path_text(to), via));
}

Result<void> Ledger::remove_manual_dep(const fs::path& from, const fs::path& to) {
  return discard(
      db_.execute("DELETE FROM deps WHERE from_root = ?1 AND to_root = ?2 AND kind = 'manual'",
                  path_text(from), path_text(to)));
}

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
      if (edge.manual)
        continue;
      if (auto b = insert->bind_all(path_text(edge.from), path_text(edge.to), edge.via); !b)
        return b;
      if (auto step = insert->step(); !step)
        return std::move(step).error();
      insert->reset();
    }
    return db_.execute_batch("COMMIT");
  };
  auto done = replace();
  if (!done && db_.in_transaction())
    (void)db_.execute_batch("ROLLBACK");
  return done;
}

} // namespace kelmo_net::ledger

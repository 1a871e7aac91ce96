/*
 * Runs the claude-sessions subcommand, which writes one JSON document to standard output while
 * timings and its own error messages go to standard error. The arguments choose a repository and
 * an optional search text, and the repository's worktrees then limit what is taken from a freshly
 * refreshed session index. With a query the document holds the search hits; without one it holds
 * the worktrees, the projects folder and the sessions under the worktrees. The exit code is 2 for
 * an unknown argument, 1 when the repository or the projects folder can't be had, and 0 otherwise.
 */
#include "kelmo/claude_sessions.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo/worktrees.h"
#include "kelmo_core/claude_sessions/index.h"
#include "keel/json.h"
#include "kelmo_core/paths.h"

namespace kelmo {
namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;
using keel::json::Json;
using kelmo_core::paths::to_text;

namespace {

// An absent value becomes JSON null, so its key stays in the document. Paths go through to_text;
// other types use Json's own conversion.
template <class T> Json or_null(const std::optional<T>& v) {
  if (!v)
    return nullptr;
  if constexpr (std::is_same_v<T, fs::path>)
    return to_text(*v);
  else
    return *v;
}

Json session_json(const cs::SessionSummary& s) {
  Json cwds = Json::array();
  for (const fs::path& cwd : s.cwds)
    cwds.push_back(to_text(cwd));
  Json o = Json::object();
  o["session_id"] = s.session_id;
  o["file"] = to_text(s.file);
  o["title"] = or_null(s.title);
  o["first_prompt"] = or_null(s.first_prompt);
  o["started"] = s.started;
  o["ended"] = s.ended;
  o["branches"] = s.branches;
  o["cwds"] = std::move(cwds);
  o["last_cwd"] = or_null(s.last_cwd);
  o["prompts"] = s.prompts;
  o["total_prompts"] = s.total_prompts;
  return o;
}

Json hit_json(const cs::SessionHit& h) {
  Json o = Json::object();
  o["session_id"] = h.session_id;
  o["file"] = to_text(h.file);
  o["title"] = or_null(h.title);
  o["role"] = h.role == cs::Role::User ? "user" : "assistant";
  o["ts"] = h.ts;
  o["line"] = h.line;
  o["snippet"] = h.snippet;
  return o;
}

// The clock is steady, so a change of the system time while fn runs can't distort the result. Only
// the time is returned; fn hands over its own outcome through captured references.
template <class F> std::chrono::nanoseconds timed(F&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::steady_clock::now() - start;
}

} // namespace

// Picks the largest unit that gives at least 1, with microseconds as the floor: 1,500,000 ns gives
// 1.50ms and 900 ns gives 0.90µs.
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const double ns = static_cast<double>(elapsed.count());
  if (ns >= 1e9)
    return fmt::format("{:.2f}s", ns / 1e9);
  if (ns >= 1e6)
    return fmt::format("{:.2f}ms", ns / 1e6);
  return fmt::format("{:.2f}µs", ns / 1e3);
}

int run_claude_sessions(Args args) {
  std::optional<fs::path> folder;
  std::optional<std::string> query;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool repo = args[i] == "--repo";
    if (!repo && args[i] != "--search") {
      fmt::print(stderr,
                 "kelmo: 未知参数 {};用法: kelmo claude-sessions [--repo <path>] [--search "
                 "<关键词>]\n",
                 args[i]);
      return 2;
    }
    // The value is taken as it stands; an option without one drops an earlier value.
    const bool has_value = i + 1 < args.size();
    // With `--repo --search x` the folder is "--search", and x then ends the run as an unknown
    // argument.
    if (repo)
      folder = has_value ? std::optional<fs::path>(args[++i]) : std::nullopt;
    else
      query = has_value ? std::optional<std::string>(args[++i]) : std::nullopt;
  }
  const auto repo = open_repo_worktrees(folder);
  if (!repo)
    return 1;
  std::vector<fs::path> worktrees;
  for (const auto& info : repo->worktrees)
    worktrees.push_back(info.path);
  const auto projects = cs::SessionIndex::default_projects_dir();
  if (!projects) {
    fmt::print(stderr, "kelmo: 找不到 HOME,无法定位 ~/.claude/projects\n");
    return 1;
  }

  cs::SessionIndex index(*projects);
  cs::RefreshReport report;
  const auto scan = timed([&] { report = index.refresh(); });
  fmt::print(stderr, "kelmo: 扫描 {} 个文件 / {:.1f} MB,用时 {}\n", report.files_read,
             static_cast<double>(report.bytes_read) / 1e6, format_elapsed(scan));

  Json doc = Json::object();
  doc["repo"] = to_text(repo->root);
  // Presence decides, not content: an empty --search value still takes this branch.
  if (query) {
    std::vector<cs::SessionHit> hits;
    const auto took = timed([&] { hits = index.search(worktrees, *query, 200); });
    fmt::print(stderr, "kelmo: 搜索「{}」命中 {} 条,用时 {}\n", *query, hits.size(),
               format_elapsed(took));
    doc["query"] = *query;
    doc["hits"] = Json::array();
    for (const auto& h : hits)
      doc["hits"].push_back(hit_json(h));
  } else {
    doc["worktrees"] = Json::array();
    for (const fs::path& w : worktrees)
      doc["worktrees"].push_back(to_text(w));
    doc["projects_dir"] = to_text(*projects);
    doc["sessions"] = Json::array();
    for (const auto& s : index.sessions_under(worktrees))
      doc["sessions"].push_back(session_json(s));
  }
  const std::string text = keel::json::pretty(doc) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

} // namespace kelmo

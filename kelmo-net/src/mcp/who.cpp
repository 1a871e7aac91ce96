/*
 * Tells an agent who is at work where, by joining the worktrees and agents from look, the
 * teammates' cache, the dependency edges and the edits recorded in the ledger. One answer surveys
 * whole projects; the other two start from a path, made absolute against the caller's workdir and
 * then cut down to a path relative to its worktree, which is the form the changed files are
 * compared in. The texts are built line by line in the user's language, and a section with nothing
 * to say is left out or replaced by a sentence.
 */
#include "kelmo_net/mcp/who.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelmo_core/paths.h"
#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/mcp.h"
#include "kelmo_net/team/teammates.h"
#include "kelmo_net/team/text_clean.h"

namespace kelmo_net::mcp {

namespace fs = std::filesystem;
namespace paths = kelmo_core::paths;
namespace text = keel::text;
using kelmo_core::agent::AgentPhase;
using ledger::Project;

namespace {

// Applies to each worktree and each teammate separately, not to the whole answer.
constexpr size_t kShownMatches = 6;
// In seconds: 7200 is the "last 2 hours" written out in the text of edits_by_session, so the two
// must change together.
constexpr int64_t kEditWindow = 7200;

std::string rtrim(std::string s) {
  s.resize(text::trim_end(s).size());
  return s;
}

// Whether a changed entry `e` of a worktree relates to the asked relative path `r`: the same
// path, inside the asked folder, or a changed folder holding the asked path (plain prefix).
bool related(std::string_view e, std::string_view r) {
  // An empty r is the root of the worktree, to which every change relates.
  if (r.empty() || e == r)
    return true;
  // The slash test keeps whole folder names apart: asked for "src", "src/a.cpp" counts but
  // "src2/a.cpp" does not pass here.
  if (e.size() > r.size() && e.starts_with(r) && e[r.size()] == '/')
    return true;
  std::string_view folder = e;
  while (folder.ends_with('/'))
    folder.remove_suffix(1);
  return folder.size() <= r.size() && r.starts_with(folder);
}

bool busy(const look::AgentEntry& a) {
  return a.state.phase == AgentPhase::Working || a.state.phase == AgentPhase::Tool;
}

// Only counts above zero are named: 3 changes, 0 ahead and 1 behind give "3 uncommitted · 1 to
// pull". "clean" therefore also means nothing to push or pull.
std::string worktree_parts(const look::WorktreeEntry& w) {
  std::vector<std::string> parts;
  if (w.change_count > 0)
    parts.push_back(fmt::format(fmt::runtime(tr("{} 处未提交", "{} uncommitted")), w.change_count));
  if (w.ahead > 0)
    parts.push_back(fmt::format(fmt::runtime(tr("{} 个未推送", "{} unpushed")), w.ahead));
  if (w.behind > 0)
    parts.push_back(fmt::format(fmt::runtime(tr("{} 个待拉取", "{} to pull")), w.behind));
  if (parts.empty())
    parts.emplace_back(tr("干净", "clean"));
  return fmt::format("{}", fmt::join(parts, " · "));
}

// The teammates' lines of the answer. Their names, branches and paths are theirs: cleaned
// when cached, and defanged here before an agent reads them.
std::string teammate_lines(const fs::path& worktree, std::string_view r, int64_t now) {
  std::string out;
  for (const team::Teammate& t : team::read_cache(worktree)) {
    std::vector<std::string> parts;
    for (const team::FileRanges& f : t.ranges) {
      // Stops at six matches without a mark that more exist, unlike the worktree lines in
      // who_touches.
      if (parts.size() == kShownMatches)
        break;
      // The comparison uses the path as cached, since r is not defanged either; only the printed
      // copy is.
      if (related(f.path, r))
        parts.push_back(fmt::format(fmt::runtime(tr("{}({})", "{} ({})")), team::defang(f.path),
                                    team::describe_lines(f.lines)));
    }
    // A teammate with no related file gets no line, so an empty result lets the caller drop its
    // heading too.
    if (parts.empty())
      continue;
    const std::string joined = fmt::format("{}", fmt::join(parts, tr("、", ", ")));
    out += fmt::format(fmt::runtime(tr("- 队友 {} [{}],{}更新,还没推送:{}\n",
                                       "- teammate {} [{}], updated {}, not pushed yet: {}\n")),
                       team::defang(t.name), team::defang(t.branch), look::ago(now, t.updated_at),
                       joined);
  }
  return out;
}

} // namespace

// Without a name every project is chosen. With one, letter case is ignored and all projects
// sharing that name are listed.
std::string who_is_working(const std::vector<Project>& projects,
                           std::optional<std::string_view> project, int64_t now) {
  std::vector<Project> chosen;
  for (const Project& p : projects)
    if (!project || text::ascii_lower(p.name) == text::ascii_lower(*project))
      chosen.push_back(p);
  if (chosen.empty()) {
    // An empty choice has two causes: the given name matched nothing, or no name was given and
    // there are no projects at all.
    if (project)
      return is_english() ? fmt::format("No project named \"{}\".", *project)
                          : fmt::format("没有叫「{}」的项目。", *project);
    return std::string(tr("kelmo 里还没有项目。", "kelmo has no projects yet."));
  }
  std::string out;
  for (const Project& p : chosen) {
    out += fmt::format(fmt::runtime(tr("## {}({})\n", "## {} ({})\n")), p.name,
                       paths::to_text(p.root));
    // Asked for one project at a time, so that its worktrees fall under its own heading and a
    // failed read is reported there.
    const auto worktrees = look::worktrees({p}, now, false);
    if (worktrees.empty())
      out += tr("(读不到 worktree)\n", "(couldn't read worktrees)\n");
    for (const look::WorktreeEntry& w : worktrees) {
      out += fmt::format("- {} [{}] {}\n", w.name, w.branch, worktree_parts(w));
      if (w.agent)
        out +=
            fmt::format(fmt::runtime(tr("    agent:{}({}更新)\n", "    agent: {} (updated {})\n")),
                        look::describe(*w.agent), look::ago(now, w.agent->state.updated_at));
    }
    out += '\n';
  }
  return rtrim(std::move(out));
}

std::string who_touches(const std::vector<Project>& projects,
                        const std::vector<ledger::DepEdge>& edges, const fs::path& workdir,
                        std::string_view path, int64_t now) {
  const fs::path file = abs(workdir, path);
  const Project* project = look::project_of(projects, file);
  if (!project)
    return fmt::format(fmt::runtime(tr("{} 不在 kelmo 已知的项目里。",
                                       "{} isn't in any project kelmo knows about.")),
                       paths::to_text(file));
  const auto worktrees = look::worktrees({*project}, now, true);
  // Worktrees can nest, so the longest path that contains the file wins: for /r/wt/x.cpp, a
  // worktree at /r/wt beats one at /r. The pointer refers into worktrees, which must not change
  // while home is in use.
  const look::WorktreeEntry* home = nullptr;
  for (const look::WorktreeEntry& w : worktrees)
    if (paths::starts_with(file, paths::canonical_or_self(w.path)) &&
        (!home || w.path.native().size() >= home->path.native().size()))
      home = &w;
  if (!home)
    return fmt::format(
        fmt::runtime(tr("找不到 {} 所在的 worktree。", "Can't find the worktree containing {}.")),
        paths::to_text(file));
  // Stripped with the same canonical form that the containment test used. It is empty when the
  // path is the worktree's own root; the answer then prints "." and every change is related.
  const std::string r =
      paths::to_text(paths::strip_prefix(file, paths::canonical_or_self(home->path)).value_or(""));
  const std::string name = paths::to_text(file.filename());

  std::string out =
      is_english() ? fmt::format("\"{}\" is in worktree {} of project {} (relative path {}).\n",
                                 path, home->name, project->name, r.empty() ? "." : r)
                   : fmt::format("「{}」在项目 {} 的 worktree {} 里(相对路径 {})。\n", path,
                                 project->name, home->name, r.empty() ? "." : r);
  bool listed = false;
  for (const look::WorktreeEntry& w : worktrees) {
    std::vector<std::string_view> matches;
    for (const std::string& e : w.files)
      if (related(e, r))
        matches.push_back(e);
    // Lists a worktree whose busy agent names the file in its detail, even if no changed file
    // matches yet. The empty name has to be ruled out because find() succeeds for it in any text.
    const bool mention = w.agent && busy(*w.agent) && !name.empty() &&
                         w.agent->state.detail.find(name) != std::string::npos;
    if (matches.empty() && !mention)
      continue;
    listed = true;
    const bool yours = look::same_path(w.path, home->path);
    out +=
        fmt::format("- {}{} [{}]", w.name, yours ? tr("(你所在的这个)", " (yours)") : "", w.branch);
    if (!matches.empty()) {
      // With 8 matches the first 6 are printed, followed by " …"; with exactly 6 there is no mark.
      const size_t shown = std::min(matches.size(), kShownMatches);
      out += fmt::format("{}{}{}", tr(" 未提交:", " uncommitted: "),
                         fmt::join(matches.begin(), matches.begin() + static_cast<ptrdiff_t>(shown),
                                   tr("、", ", ")),
                         matches.size() > kShownMatches ? " …" : "");
    }
    out += '\n';
    if (w.agent)
      out += fmt::format("    agent{}{}\n", tr(":", ": "), look::describe(*w.agent));
  }
  if (!listed)
    out += tr("同一仓库的其他 worktree 里没人改它。\n",
              "Nobody is changing it in other worktrees of the same repo.\n");

  if (const std::string mates = teammate_lines(home->path, r, now); !mates.empty()) {
    out += tr("别的电脑上的队友也在改:\n", "Teammates on other computers are changing it too:\n");
    out += mates;
  }

  // An edge runs from the dependent project to the one it depends on, so edges whose end is this
  // project lead back to its users.
  std::vector<const ledger::DepEdge*> downstream;
  for (const ledger::DepEdge& e : edges)
    if (look::same_path(e.to, project->root))
      downstream.push_back(&e);
  if (!downstream.empty()) {
    out += tr("依赖本项目的下游项目(改这里可能影响它们):\n",
              "Downstream projects that depend on this one (changes here may affect them):\n");
    // Fetched once for all the edges, and only when there is at least one downstream project.
    const auto agents = look::agents(projects, now);
    for (const ledger::DepEdge* e : downstream) {
      const auto from = std::find_if(projects.begin(), projects.end(), [&](const Project& p) {
        return look::same_path(p.root, e->from);
      });
      // A dependent that is not among the known projects is shown by its path.
      out += fmt::format(fmt::runtime(tr("- {}({})\n", "- {} ({})\n")),
                         from != projects.end() ? from->name : paths::to_text(e->from),
                         look::via_text(e->via));
      // Idle agents are left out, as a change here does not disturb work in progress there.
      for (const look::AgentEntry& a : agents)
        if (look::same_path(a.root, e->from) && a.state.phase != AgentPhase::Idle)
          out += fmt::format(fmt::runtime(tr("    {} 上的 agent:{}\n", "    agent on {}: {}\n")),
                             a.worktree, look::describe(a));
    }
  }
  return rtrim(std::move(out));
}

// Complements who_touches with edits from the ledger, which are tied to sessions rather than to
// uncommitted files. No worktree, a failed query or no matching row gives an empty string, so the
// caller can append the result unchecked.
std::string edits_by_session(ledger::Ledger& ledger, const std::vector<Project>& projects,
                             const fs::path& workdir, std::string_view session,
                             std::string_view path, int64_t now) {
  const fs::path file = abs(workdir, path);
  std::error_code ec;
  // The error code overload does not throw; a path that is not an existing regular file is passed
  // on whole as the folder.
  const fs::path folder =
      fs::is_regular_file(file, ec) && file.has_parent_path() ? file.parent_path() : file;
  const auto worktree = look::workdir_of(folder);
  if (!worktree)
    return "";
  const std::string r =
      paths::to_text(paths::strip_prefix(file, paths::canonical_or_self(*worktree)).value_or(""));
  const auto rows = ledger.recent_edits(*worktree, now - kEditWindow);
  if (!rows)
    return "";
  const auto live = look::sessions(projects, now);
  // Holds views into rows, which outlives it. Each session gets one line, from its first matching
  // row.
  std::vector<std::string_view> taken;
  std::vector<std::string> lines;
  for (const ledger::RecentEdit& row : *rows) {
    // Accepts the path itself or anything beneath it; an empty r accepts every row. Unlike
    // related(), a row for a folder above the asked path does not count.
    if (!r.empty() && row.path != r &&
        !(row.path.starts_with(r) && row.path.size() > r.size() && row.path[r.size()] == '/'))
      continue;
    if (std::find(taken.begin(), taken.end(), row.session) != taken.end())
      continue;
    taken.push_back(row.session);
    const std::string who = row.session == session
                                ? std::string(tr("你自己", "you"))
                                : fmt::format(fmt::runtime(tr("会话 {}", "session {}")),
                                              text::first_chars(row.session, 8));
    // A session that wrote edits but is not among those returned by look::sessions is described as
    // ended.
    const auto state = std::find_if(live.begin(), live.end(), [&](const look::AgentEntry& a) {
      return a.state.session == row.session;
    });
    const std::string described =
        state != live.end() ? look::describe(*state) : std::string(tr("已结束", "ended"));
    const std::string ago = look::ago(now, row.ts);
    lines.push_back(is_english()
                        ? fmt::format("- {} ({}) edited {} {}", who, described, row.path, ago)
                        : fmt::format("- {}({}){}改过 {}", who, described, ago, row.path));
  }
  if (lines.empty())
    return "";
  // The leading line feed separates this section from the who_touches text it is appended to.
  return is_english() ? fmt::format("\nBy session in this worktree (last 2 hours):\n{}\nBefore "
                                    "touching the same spot, use tell to agree with them first.",
                                    fmt::join(lines, "\n"))
                      : fmt::format("\n这个工作区里按会话(近 2 小时):\n{}\n要动同一处,先用 tell "
                                    "跟对方商量。",
                                    fmt::join(lines, "\n"));
}

} // namespace kelmo_net::mcp

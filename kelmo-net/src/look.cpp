/*
 * Turns the recorded states of agents in a set of projects into sorted lists and into Chinese or
 * English text that tells a session who else is at work. agents() and sessions() both go through
 * listing(), which finds each project's git common folder, loads the states kept for it and sorts
 * them by urgency and age. session_context() combines those lists with the dependency edges into
 * one note for the asking session, or returns nothing when there is nothing to say. worktrees()
 * attaches agents to git's worktree lists, and reusable_note() words the worktrees that can be
 * taken over. Nothing is remembered between calls: the time is passed in, and the language is
 * looked up where text is made.
 */
#include "kelmo_net/look.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/repo.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/lang.h"

namespace kelmo_net::look {
namespace {

namespace agent = kelmo_core::agent;
namespace paths = kelmo_core::paths;
namespace text = keel::text;
using kelmo_core::agent::AgentPhase;

constexpr int64_t kStaleWork = 600;     // "working" untouched longer than this reads as idle
constexpr int64_t kRecentIdle = 3600;   // idle sessions are worth mentioning for this long
constexpr size_t kMaxOtherAgents = 8;   // lines about agents elsewhere
constexpr size_t kMaxDepLines = 8;      // lines about dependencies
constexpr size_t kMaxReusableShown = 5; // reusable worktrees listed by path
constexpr size_t kPromptChars = 60;     // characters of a prompt quoted in a description

// now - then, without overflow for any two times.
__int128 age(int64_t now, int64_t then) {
  // Widening comes before the subtraction, as the difference of two int64_t values may not fit in
  // one. A `then` in the future gives a negative age, which the checks against kStaleWork and
  // kRecentIdle treat as recent.
  return static_cast<__int128>(now) - then;
}

// 0 for sessions that wait for someone, 1 for working ones, 2 for idle ones.
int rank(AgentPhase phase) {
  switch (phase) {
  case AgentPhase::Waiting:
  case AgentPhase::Error:
    return 0;
  case AgentPhase::Working:
  case AgentPhase::Tool:
    return 1;
  case AgentPhase::Idle:
    break;
  }
  return 2;
}

// A session that says it is working but hasn't been updated for more than 600 seconds is shown as
// idle: at 600 it still counts as working, at 601 it doesn't. The phase as recorded is kept in the
// entry's last field for callers that need it.
AgentEntry make_entry(const Project& project, std::string worktree, AgentState state, int64_t now) {
  const AgentPhase stored = state.phase;
  if ((state.phase == AgentPhase::Working || state.phase == AgentPhase::Tool) &&
      age(now, state.updated_at) > kStaleWork)
    state.phase = AgentPhase::Idle;
  return {project.name, project.root, std::move(worktree), std::move(state), stored};
}

// The entries `collect` (project, its git common folder, now, list) adds for each project
// whose repository is found, waiting and erring first, then working, then idle, each newest
// first.
template <typename Collect>
std::vector<AgentEntry> listing(const std::vector<Project>& projects, int64_t now,
                                Collect&& collect) {
  std::vector<AgentEntry> entries;
  for (const Project& project : projects)
    if (const auto common = common_dir(project.root))
      collect(project, *common, now, entries);
  // Sorting sees the phase after make_entry has adjusted it, so stale workers line up with the
  // idle ones. Being stable, it keeps entries with equal phase rank and time in project order.
  std::stable_sort(entries.begin(), entries.end(), [](const AgentEntry& a, const AgentEntry& b) {
    const int ra = rank(a.state.phase), rb = rank(b.state.phase);
    if (ra != rb)
      return ra < rb;
    return a.state.updated_at > b.state.updated_at;
  });
  return entries;
}

// A count as the agents' hooks write it: decimal, one leading "+" allowed; 0 when it is none.
uint64_t count_or_zero(std::string_view digits) {
  // std::from_chars rejects a leading "+", so it is removed first. Only one is: "++3" still gives
  // 0.
  if (digits.starts_with('+'))
    digits.remove_prefix(1);
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole text must have been read, so "12a" gives 0 rather than 12. A number too large for 64
  // bits sets ec and gives 0 as well.
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? n : 0;
}

// The English form of "编辑 <rest>": "<first> 等 <n> 个文件" names the first of n files.
std::string edit_text(std::string_view rest) {
  constexpr std::string_view kAnd = " 等 ";
  constexpr std::string_view kFiles = " 个文件";
  // The last separator is the one before the count, so searching from the end keeps a file name
  // that itself contains " 等 " in one piece.
  if (const size_t at = rest.rfind(kAnd); at != std::string_view::npos) {
    const std::string_view after = rest.substr(at + kAnd.size());
    // The size check protects the subtraction below. In "a 等 个文件" the one space belongs to both
    // separator and suffix: the text ends with the suffix, yet what follows the separator is
    // shorter than it.
    if (after.size() >= kFiles.size() && rest.ends_with(kFiles)) {
      const uint64_t n = count_or_zero(after.substr(0, after.size() - kFiles.size()));
      // The count includes the named file: "a.cpp 等 3 个文件" becomes "Edit a.cpp and 2 more files".
      // The test for 0 keeps the unsigned subtraction from wrapping around when the count can't be
      // read.
      return fmt::format("Edit {} and {} more files", rest.substr(0, at), n == 0 ? 0 : n - 1);
    }
  }
  return fmt::format("Edit {}", rest);
}

std::string_view phase_word(AgentPhase phase) {
  switch (phase) {
  case AgentPhase::Idle:
    return tr("空闲", "idle");
  case AgentPhase::Working:
    return tr("思考中", "thinking");
  case AgentPhase::Tool:
    return tr("执行中", "running a tool");
  case AgentPhase::Waiting:
    return tr("等待你", "waiting for the user");
  case AgentPhase::Error:
    return tr("出错", "error");
  }
  return {};
}

// The name of the project rooted at `root`, else the root as text.
std::string project_name(const std::vector<Project>& projects, const fs::path& root) {
  for (const Project& p : projects)
    if (same_path(p.root, root))
      return p.name;
  return paths::to_text(root);
}

// Whether an agent that is not at work is still worth mentioning.
bool worth_mentioning(const AgentEntry& entry, int64_t now) {
  // This works on the phase make_entry has adjusted. A session recorded as working but untouched
  // for 700 seconds is idle yet still mentioned; after 4000 seconds it is dropped. Waiting and
  // erring sessions are kept whatever their age.
  return entry.state.phase != AgentPhase::Idle || age(now, entry.state.updated_at) <= kRecentIdle;
}

// Lines about the agents in other worktrees, same project first, then projects linked to
// this one by a dependency, then the rest.
std::vector<std::string> other_agent_lines(const std::vector<Project>& projects,
                                           const std::vector<DepEdge>& edges, const fs::path& cwd,
                                           std::string_view session, int64_t now,
                                           const Project* mine) {
  std::vector<std::pair<int, std::string>> lines;
  for (const AgentEntry& entry : agents(projects, now)) {
    // Agents in the asking session's own folder are left to same_worktree_lines, so they don't
    // appear under both headings.
    if (entry.state.session == session || same_path(entry.state.workdir, cwd) ||
        !worth_mentioning(entry, now))
      continue;
    // The relation is the sort key: 0 for the same project, 1 for a project linked by a
    // dependency, 2 for the rest. Without a project of its own (`mine` is null), everything stays
    // at 2.
    int relation = 2;
    std::string label = fmt::format("{} / {}", entry.project, entry.worktree);
    if (mine && same_path(mine->root, entry.root)) {
      relation = 0;
      // tr() picks the format at run time, which is why fmt::runtime is needed: the compiler can't
      // check these strings. Both languages must take the same arguments in the same order, here
      // and wherever this pattern is used.
      label = fmt::format(fmt::runtime(tr("同项目的 worktree {}", "worktree {} (same project)")),
                          entry.worktree);
    } else if (mine && std::any_of(edges.begin(), edges.end(), [&](const DepEdge& e) {
                 // The direction of the edge doesn't matter: both projects this one uses and
                 // projects that use it count as linked.
                 return (same_path(e.from, mine->root) && same_path(e.to, entry.root)) ||
                        (same_path(e.to, mine->root) && same_path(e.from, entry.root));
               })) {
      relation = 1;
    }
    lines.emplace_back(relation, fmt::format("- {}{}{}", label, tr(":", ": "), describe(entry)));
  }
  // agents() already delivers the entries by urgency and age, and a stable sort keeps that order
  // within each relation.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  // The cap is applied after sorting, so unrelated projects are the first to fall off.
  for (size_t i = 0; i < lines.size() && i < kMaxOtherAgents; ++i)
    out.push_back(std::move(lines[i].second));
  return out;
}

// Lines about the other live sessions sharing the asking session's worktree.
std::vector<std::string> same_worktree_lines(const std::vector<Project>& projects,
                                             const fs::path& cwd, std::string_view session,
                                             int64_t now) {
  std::vector<std::string> lines;
  // The folder must be the same one as cwd; a session in a subfolder of it isn't listed. Phases
  // are adjusted here as for agents(), so idle sessions drop out after an hour.
  for (const AgentEntry& entry : sessions(projects, now)) {
    if (entry.state.session == session || !same_path(entry.state.workdir, cwd) ||
        !worth_mentioning(entry, now))
      continue;
    lines.push_back(fmt::format(fmt::runtime(tr("- 会话 {}:{}", "- session {}: {}")),
                                text::first_chars(entry.state.session, 8), describe(entry)));
  }
  return lines;
}

// Both texts name the same seven tools; a tool added, renamed or removed has to be changed in
// each, since tr() shows only one of them.
constexpr std::string_view kToolsZh =
    "需要时可以用 kelmo 的 MCP 工具:who_is_working(谁在干什么)、who_touches(谁在改某个文件)、"
    "project_deps(项目依赖)、history(某条线之前做过什么)、recall(搜以前所有会话里问过 / 做过的事)、"
    "ask(问另一个 agent,由它的分身回答,不打扰它)、tell(给另一个会话本人留话,商量谁先改)。"
    "改共享的代码(尤其是别的项目依赖的部分)之前,先看看有没有人也在改。";
constexpr std::string_view kToolsEn =
    "kelmo MCP tools you can use when needed: who_is_working (who's doing what), who_touches "
    "(who's editing a file), project_deps (project dependencies), history (what was done on a "
    "worktree before), recall (search what past sessions asked / did), ask (ask another agent "
    "\u2014 its fork answers, the agent itself isn't interrupted), tell (leave a message for "
    "another session itself, e.g. to agree on who edits first). Before changing shared code "
    "(especially parts other projects depend on), check whether someone else is changing it "
    "too.";

} // namespace

// A trailing slash is skipped, so "/a/b/" gives "b". A final ".." isn't resolved but clears the
// result: "/a/b/.." gives an empty string, not "a", while "/a/../b" gives "b". The root alone is
// empty too.
std::string last_component(const fs::path& path) {
  std::string last;
  for (const fs::path& part : path) {
    if (part.empty() || part == "." || part == path.root_path())
      continue;
    last = part == ".." ? std::string() : paths::to_text(part);
  }
  return last;
}

// Paths that are equal as written match without being resolved. Otherwise both must resolve, so a
// folder that no longer exists matches only its own spelling.
bool same_path(const fs::path& a, const fs::path& b) {
  if (paths::equal(a, b))
    return true;
  const auto ca = paths::canonical(a);
  if (!ca)
    return false;
  const auto cb = paths::canonical(b);
  return cb && paths::equal(*ca, *cb);
}

std::optional<fs::path> workdir_of(const fs::path& path) {
  return kelmo_core::repo::workdir_of(path);
}

std::optional<fs::path> common_dir(const fs::path& path) {
  return kelmo_core::repo::common_dir_of(path);
}

// Git's linked worktrees share one common folder with the main one, so equal common folders mean
// the same repository even when the folders lie far apart. If either path has no repository, the
// answer is false.
bool worktree_of_project(const fs::path& root, const fs::path& path) {
  const auto a = common_dir(root);
  if (!a)
    return false;
  const auto b = common_dir(path);
  return b && paths::equal(paths::canonical_or_self(*a), paths::canonical_or_self(*b));
}

// The longest matching root wins: with projects at /w and /w/app, the path /w/app/src belongs to
// /w/app. The result points into `projects`, so it is valid only while that vector is left alone,
// and it is null when no project matches.
const Project* project_of(const std::vector<Project>& projects, const fs::path& path) {
  const fs::path resolved = paths::canonical_or_self(path);
  const Project* best = nullptr;
  for (const Project& p : projects) {
    // A shorter root can't beat the current best, so it is passed over before any path or
    // repository lookup. Roots of equal length are still tried, and the later match wins.
    if (best && p.root.native().size() < best->root.native().size())
      continue;
    // The prefix test covers folders inside the root; the repository test adds worktrees checked
    // out elsewhere.
    if (paths::starts_with(resolved, paths::canonical_or_self(p.root)) ||
        worktree_of_project(p.root, path))
      best = &p;
  }
  return best;
}

std::vector<AgentEntry> agents(const std::vector<Project>& projects, int64_t now) {
  return listing(
      projects, now,
      [](const Project& project, const fs::path& common, int64_t at, std::vector<AgentEntry>& out) {
        for (auto& [worktree, state] : agent::load_all(common))
          out.push_back(make_entry(project, last_component(worktree), std::move(state), at));
      });
}

std::vector<AgentEntry> sessions(const std::vector<Project>& projects, int64_t now) {
  return listing(
      projects, now,
      [](const Project& project, const fs::path& common, int64_t at, std::vector<AgentEntry>& out) {
        for (AgentState& state : agent::load_sessions(common)) {
          // The name has to be taken before the call below. As an argument there it could be
          // evaluated after the state was moved from, because C++ leaves the order of function
          // arguments open.
          std::string worktree = last_component(state.workdir);
          out.push_back(make_entry(project, std::move(worktree), std::move(state), at));
        }
      });
}

std::vector<WorktreeEntry> worktrees(const std::vector<Project>& projects, int64_t now,
                                     bool with_files) {
  // Loaded once for all projects, then searched for each worktree in the loops below.
  const std::vector<AgentEntry> all = agents(projects, now);
  std::vector<WorktreeEntry> entries;
  for (const Project& project : projects) {
    // Line counts are switched off, and changed paths are asked for only when the caller wants
    // files. A project whose worktrees can't be listed is left out without failing the others.
    auto list = kelmo_core::worktree::list_worktrees(
        project.root, {.line_counts = false, .changed_paths = with_files});
    if (!list)
      continue;
    for (auto& info : *list) {
      WorktreeEntry entry{
          project.name,           project.root,      std::move(info.name), info.path,
          std::move(info.branch), info.change_count, info.ahead,           info.behind};
      // `all` is sorted by urgency, so if several agents match the folder, a waiting or erring one
      // is picked before a working or idle one. Without a match the entry's agent isn't set.
      const auto found = std::find_if(all.begin(), all.end(), [&](const AgentEntry& a) {
        return same_path(a.state.workdir, entry.path);
      });
      if (found != all.end())
        entry.agent = *found;
      entry.files = std::move(info.changed);
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

// Each unit is cut down, not rounded: 3599 seconds is "59 min ago", 3600 is "1 h ago" and 90000 is
// "1 days ago". A time in the future falls under the first test and reads "just now".
std::string ago(int64_t now, int64_t then) {
  const __int128 d = age(now, then);
  // The cast back to 64 bits can't overflow: the smallest unit used is 60, and the widest possible
  // difference divided by 60 fits easily.
  const auto n = [&](int64_t unit) { return static_cast<int64_t>(d / unit); };
  if (d < 60)
    return std::string(tr("刚刚", "just now"));
  if (d < 3600)
    return fmt::format(fmt::runtime(tr("{} 分钟前", "{} min ago")), n(60));
  if (d < 86400)
    return fmt::format(fmt::runtime(tr("{} 小时前", "{} h ago")), n(3600));
  return fmt::format(fmt::runtime(tr("{} 天前", "{} days ago")), n(86400));
}

// Folds a text into one line and cuts it to `max` characters. The ellipsis is added on top of
// `max`, and only when something was cut.
std::string truncate(std::string_view text, size_t max) {
  std::string one(text::trim(text));
  std::replace(one.begin(), one.end(), '\n', ' ');
  // `head` is a view into `one`, so `one` must stay unchanged while it is in use. Equal sizes mean
  // nothing was cut.
  const std::string_view head = text::first_chars(one, max);
  if (head.size() == one.size())
    return one;
  return fmt::format("{}…", head);
}

// Details are recorded in Chinese and translated only for display. Whole phrases are tried first,
// then edits, then prefixes whose remainder is kept: "读 a.cpp" becomes "Read a.cpp". Text that
// fits none is shown as recorded, so a new wording on the recording side needs an entry here to
// appear in English.
std::string detail_text(std::string_view detail) {
  if (!is_english())
    return std::string(detail);
  static constexpr std::pair<std::string_view, std::string_view> kWhole[] = {
      {"编辑文件", "Edit file"},
      {"读文件", "Read file"},
      {"执行命令", "Run command"},
      {"搜索", "Search"},
      {"子任务", "Subtask"},
      {"执行工具", "Run tool"},
      {"等待授权", "Waiting for permission"},
      {"在问你", "Asking the user a question"},
  };
  for (const auto& [zh, en] : kWhole)
    if (detail == zh)
      return std::string(en);
  // The trailing space is part of the test and keeps this branch to edits that name a file.
  if (detail.starts_with("编辑 "))
    return edit_text(detail.substr(std::string_view("编辑 ").size()));
  static constexpr std::pair<std::string_view, std::string_view> kPrefix[] = {
      {"读 ", "Read "},
      {"搜索 ", "Search "},
      {"子任务:", "Subtask: "},
  };
  for (const auto& [zh, en] : kPrefix)
    if (detail.starts_with(zh))
      return fmt::format("{}{}", en, detail.substr(zh.size()));
  return std::string(detail);
}

// In English a full line reads: running a tool · Read a.cpp (working on "fix the tests"). The
// prompt is shown for idle sessions too, as what they last worked on.
std::string describe(const AgentEntry& entry) {
  const AgentState& st = entry.state;
  std::string out(phase_word(st.phase));
  // Turning a stale session idle changes only its phase, so its state may still hold the detail of
  // an old step; that is left out here.
  if (st.phase != AgentPhase::Idle && !st.detail.empty())
    out += fmt::format(" · {}", detail_text(st.detail));
  if (!st.prompt.empty())
    out += fmt::format(fmt::runtime(tr("(在做「{}」)", " (working on \"{}\")")),
                       truncate(st.prompt, kPromptChars));
  return out;
}

// Works like the prefix table of detail_text. None of these prefixes begins another, so at most
// one matches and their order doesn't matter.
std::string via_text(std::string_view via) {
  if (!is_english())
    return std::string(via);
  static constexpr std::pair<std::string_view, std::string_view> kPrefix[] = {
      {"Cargo path 依赖 ", "Cargo path dependency "},
      {"Cargo git 依赖 ", "Cargo git dependency "},
      {"npm 本地依赖 ", "npm local dependency "},
      {"npm git 依赖 ", "npm git dependency "},
      {"npm 依赖 ", "npm dependency "},
      {"Go 依赖 ", "Go dependency "},
  };
  for (const auto& [zh, en] : kPrefix)
    if (via.starts_with(zh))
      return fmt::format("{}{}", en, via.substr(zh.size()));
  return std::string(via);
}

// Two passes put what the project depends on before what depends on it. `root` is compared without
// the fallback to resolved paths that same_path has, so it should be spelled as in the edges.
std::vector<std::string> describe_deps(const std::vector<DepEdge>& edges,
                                       const std::vector<Project>& projects, const fs::path& root) {
  std::vector<std::string> lines;
  for (const DepEdge& e : edges)
    if (paths::equal(e.from, root))
      lines.push_back(fmt::format(fmt::runtime(tr("依赖 {}({})", "depends on {} ({})")),
                                  project_name(projects, e.to), via_text(e.via)));
  for (const DepEdge& e : edges)
    if (paths::equal(e.to, root))
      lines.push_back(fmt::format(fmt::runtime(tr("被 {} 依赖({})", "depended on by {} ({})")),
                                  project_name(projects, e.from), via_text(e.via)));
  return lines;
}

// Lowercasing affects ASCII letters only, so "WorkTree" matches while the Chinese and Japanese
// words are compared as they are. The English entry must stay in lower case to be found.
bool mentions_worktree(std::string_view text) {
  const std::string lower = keel::text::ascii_lower(text);
  for (std::string_view word : {"worktree", "工作树", "ワークツリー"})
    if (lower.find(word) != std::string::npos)
      return true;
  return false;
}

std::optional<std::string> session_context(const std::vector<Project>& projects,
                                           const std::vector<DepEdge>& edges, std::string_view cwd,
                                           std::string_view session, int64_t now,
                                           const std::optional<std::string>& progress) {
  const fs::path here(cwd);
  // Null when the folder belongs to no known project. The note can still be built then, but
  // without the project name and the dependency lines.
  const Project* mine = project_of(projects, here);
  const auto others = other_agent_lines(projects, edges, here, session, now, mine);
  const auto shared = same_worktree_lines(projects, here, session, now);
  std::vector<std::string> deps;
  if (mine) {
    deps = describe_deps(edges, projects, mine->root);
    // Lines about projects this one depends on come first, so the cap cuts the "depended on by"
    // lines before them.
    if (deps.size() > kMaxDepLines)
      deps.resize(kMaxDepLines);
  }
  // A progress text is reason enough for a note, even an empty one, because only its presence is
  // tested. The project name and the tool hints alone are not.
  if (others.empty() && shared.empty() && deps.empty() && !progress)
    return std::nullopt;

  std::string out(
      tr("[kelmo] 你不是一个人在干活。", "[kelmo] You're not the only one working here."));
  if (mine)
    out +=
        fmt::format(fmt::runtime(tr("你在项目「{}」。", " You're in project \"{}\".")), mine->name);
  out += '\n';
  // Inserted as it is, so it has to bring its own line break at the end or the next heading will
  // continue on its last line.
  if (progress)
    out += *progress;
  if (!shared.empty()) {
    out += tr(
        "同一个工作区里还开着别的会话(你们共用这个目录、没有 git 隔离,改同一个文件会直接互相覆盖):",
        "Other sessions are open in this same worktree (you share the directory with no "
        "git isolation \u2014 editing the same file overwrites each other):");
    out += '\n';
    for (const std::string& line : shared)
      out += line + '\n';
    out += tr("要动同一块代码,先用 tell 跟对方商量谁先改。",
              "Before touching the same code, use tell to agree with them on who goes first.");
    out += '\n';
  }
  if (!others.empty()) {
    out += tr("其他 agent 现在:\n", "Other agents right now:\n");
    for (const std::string& line : others)
      out += line + '\n';
  }
  if (!deps.empty()) {
    out += tr("本项目的依赖关系:\n", "This project's dependencies:\n");
    // describe_deps returns bare lines, so the dash is added here; the lines about agents and
    // sessions already carry theirs.
    for (const std::string& line : deps)
      out += fmt::format("- {}\n", line);
  }
  out += tr(kToolsZh, kToolsEn);
  return out;
}

std::optional<std::string> reusable_note(const fs::path& path) {
  // A path outside any working folder stands in for itself.
  const fs::path folder = workdir_of(path).value_or(path);
  const auto list = kelmo_core::worktree::reusable(path, folder);
  if (list.empty())
    return std::nullopt;
  // The default branch is looked up once, through the first worktree, and used for the whole list,
  // since all of them belong to one repository.
  const std::string base = kelmo_core::git_ops::default_branch(list.front().path.string());
  std::string out = fmt::format(
      fmt::runtime(
          tr("[kelmo] 这个仓库里有 {} 个可以复用的 worktree(分支已合并进 {}、没有未提交改动、"
             "没有会话在用):\n",
             "[kelmo] This repo has {} reusable worktree(s) (branch already merged into "
             "{}, no uncommitted changes, no session using it):\n")),
      list.size(), base);
  // The heading gives the full count while at most five paths are listed: with 7 worktrees, five
  // lines are followed by "and 2 more".
  for (size_t i = 0; i < list.size() && i < kMaxReusableShown; ++i)
    out += fmt::format(fmt::runtime(tr("- {}(原分支 {})\n", "- {} (was branch {})\n")),
                       paths::to_text(list[i].path), list[i].branch);
  if (list.size() > kMaxReusableShown)
    out += fmt::format(fmt::runtime(tr("- …另外 {} 个\n", "- …and {} more\n")),
                       list.size() - kMaxReusableShown);
  // The format has two placeholders for the branch, one to fetch and one to start the new branch
  // from, so `base` is passed twice. A translation that changes their number must change the
  // arguments too.
  out += fmt::format(
      fmt::runtime(
          tr("需要新开 worktree 时优先复用其中一个,不要再 `git worktree add`:\n"
             "`cd <上面的路径> && git fetch origin {} && git switch -c <新分支> origin/{}`\n"
             "依赖(node_modules 等)已经装好,省一次安装。",
             "When you need a new worktree, reuse one of these instead of running `git "
             "worktree add`:\n"
             "`cd <path above> && git fetch origin {} && git switch -c <new-branch> "
             "origin/{}`\n"
             "Dependencies (node_modules etc.) are already installed there, which saves "
             "an install.")),
      base, base);
  return out;
}

} // namespace kelmo_net::look

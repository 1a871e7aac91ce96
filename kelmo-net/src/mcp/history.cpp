/*
 * Turns ledger rows into the plain text an agent reads about past work. history covers one
 * worktree: its turns grouped by session, or single events when no turn is recorded. recall_text
 * covers a search over past turns and labels each hit with its project. Both print a turn through
 * turn_lines, so a change there shows in both. A failed ledger read is treated as an empty result.
 */
#include "kelmo_net/mcp/history.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelmo_core/paths.h"
#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/memory.h"

namespace kelmo_net::mcp {

namespace {

namespace text = keel::text;
using ledger::EventRow;
using ledger::Turn;

// Cut-off for prompts in both turn_lines and event_text, so they read alike.
constexpr size_t kPromptChars = 120;
constexpr size_t kSummaryChars = 240;
constexpr size_t kFilesShown = 6;
constexpr size_t kCheckpointChars = 10;

// For display only; checkpoint_ref is given the full id.
std::string_view short_session(std::string_view session) {
  return text::first_chars(session, 8);
}

// Wording for the event kinds known here; another kind falls through to its raw name plus detail,
// so it still shows up.
std::string event_text(const EventRow& event) {
  if (event.kind == "PreToolUse")
    return look::detail_text(event.detail);
  if (event.kind == "Notification")
    return is_english() ? fmt::format("waiting for the user: {}", look::detail_text(event.detail))
                        : fmt::format("等用户:{}", event.detail);
  if (event.kind == "UserPromptSubmit") {
    const std::string prompt = look::truncate(event.prompt, kPromptChars);
    return is_english() ? fmt::format("user asked: \"{}\"", prompt)
                        : fmt::format("用户问:「{}」", prompt);
  }
  if (event.kind == "Stop")
    return std::string(tr("一轮结束", "turn ended"));
  if (event.kind == "SessionStart")
    return std::string(tr("会话开始", "session started"));
  if (event.kind == "SessionEnd")
    return std::string(tr("会话结束", "session ended"));
  return fmt::format("{} {}", event.kind, look::detail_text(event.detail));
}

// The input is newest first. Sessions keep that order by first appearance, while turns inside a
// session are reversed to read oldest to newest: turns B2, A2, B1, A1 print as B1, B2, then A1,
// A2.
void append_sessions(std::string& out, const std::vector<Turn>& turns, int64_t now) {
  // Views into turns, which must outlive this vector; the linear search drops repeats and keeps
  // the order.
  std::vector<std::string_view> sessions;
  for (const Turn& t : turns)
    if (std::find(sessions.begin(), sessions.end(), t.session) == sessions.end())
      sessions.push_back(t.session);
  for (const std::string_view session : sessions) {
    std::vector<const Turn*> own; // newest first, as listed
    for (const Turn& t : turns)
      if (t.session == session)
        own.push_back(&t);
    // own cannot be empty, since each session id came from turns. Its front is the newest turn, so
    // the heading shows the latest branch.
    const std::string_view branch = own.front()->branch;
    out += is_english() ? fmt::format("\n## Session {} (branch {}, {} turns)\n",
                                      short_session(session), branch, own.size())
                        : fmt::format("\n## 会话 {}(分支 {},{} 轮)\n", short_session(session),
                                      branch, own.size());
    for (auto it = own.rbegin(); it != own.rend(); ++it)
      out += turn_lines(**it, now);
    out += fmt::format("  {}`git diff HEAD {}`\n",
                       tr("这个会话最后的工作区:", "this session's final working tree: "),
                       memory::checkpoint_ref(session));
  }
}

} // namespace

// Only the line with the age is certain; prompt, conclusion, files and checkpoint are each left
// out when empty.
std::string turn_lines(const Turn& turn, int64_t now) {
  std::string out = fmt::format("- {}", look::ago(now, turn.ts));
  // A prompt of only white space counts as empty.
  if (!text::trim(turn.prompt).empty()) {
    const std::string prompt = look::truncate(turn.prompt, kPromptChars);
    out += is_english() ? fmt::format(" asked: \"{}\"", prompt) : fmt::format(" 问:「{}」", prompt);
  }
  out += '\n';
  if (!turn.summary.empty())
    out += fmt::format("    {}{}\n", tr("结论:", "conclusion: "),
                       look::truncate(turn.summary, kSummaryChars));
  if (!turn.files.empty()) {
    // The cap keeps the iterator below within the vector: 4 files show 4, while 8 show 6 and an
    // ellipsis.
    const size_t shown = std::min(turn.files.size(), kFilesShown);
    const std::vector<std::string_view> first(turn.files.begin(), turn.files.begin() + shown);
    out += fmt::format("    {}{}{}\n", tr("动了:", "touched: "), fmt::join(first, tr("、", ", ")),
                       turn.files.size() > kFilesShown ? " …" : "");
  }
  if (!turn.checkpoint.empty())
    out += fmt::format("    {}{}\n", tr("检查点:", "checkpoint: "),
                       text::first_chars(turn.checkpoint, kCheckpointChars));
  return out;
}

std::string history(ledger::Ledger& db, const std::filesystem::path& worktree, int64_t limit) {
  const int64_t now = ledger::now_secs();
  const std::string shown = kelmo_core::paths::to_text(worktree);
  std::string out = is_english() ? fmt::format("Recent activity on {}:\n", shown)
                                 : fmt::format("{} 的近况:\n", shown);
  // One limit covers the whole fetch, so the turn count in a session heading is of fetched turns,
  // not of everything the session did.
  const std::vector<Turn> turns =
      db.turns_for_workdir(worktree, limit).value_or(std::vector<Turn>{});
  if (!turns.empty()) {
    append_sessions(out, turns, now);
    return std::string(text::trim_end(out));
  }
  // Only reached without turns; events are the fallback and are printed in the order the ledger
  // returns them.
  const std::vector<EventRow> events =
      db.recent_events(worktree, limit).value_or(std::vector<EventRow>{});
  if (events.empty())
    out += tr("(账本里还没有这条线的记录 —— 装了 kelmo 的 hook 之后,每一轮都会记)\n",
              "(No records for this worktree in the ledger yet — once kelmo's hooks are "
              "installed, every turn is recorded)\n");
  for (const EventRow& event : events)
    out += fmt::format("- {} {}\n", look::ago(now, event.ts), event_text(event));
  return std::string(text::trim_end(out));
}

std::string recall_text(ledger::Ledger& db, const std::vector<ledger::Project>& projects,
                        std::string_view query, int64_t limit, int64_t now) {
  const std::vector<Turn> turns = memory::recall(db, query, limit).value_or(std::vector<Turn>{});
  if (turns.empty())
    return is_english() ? fmt::format("Nothing found for \"{}\" in past sessions.", query)
                        : fmt::format("以前的会话里没有找到「{}」。", query);
  std::string out = is_english() ? fmt::format("Found {} turns (newest first):\n", turns.size())
                                 : fmt::format("找到 {} 轮(新的在前):\n", turns.size());
  for (const Turn& turn : turns) {
    std::string label;
    if (const ledger::Project* project = look::project_of(projects, turn.workdir)) {
      const std::string folder = look::last_component(turn.workdir);
      // The folder is dropped when it equals the project name: "api" alone, but "api / fix-login"
      // for another worktree.
      label =
          project->name == folder ? project->name : fmt::format("{} / {}", project->name, folder);
    } else {
      label = kelmo_core::paths::to_text(turn.workdir);
    }
    out += is_english() ? fmt::format("\n{} (session {})\n", label, short_session(turn.session))
                        : fmt::format("\n{}(会话 {})\n", label, short_session(turn.session));
    out += turn_lines(turn, now);
  }
  return std::string(text::trim_end(out));
}

} // namespace kelmo_net::mcp

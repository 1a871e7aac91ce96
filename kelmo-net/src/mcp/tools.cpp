// The tool dispatch of the running server: one ledger connection per call, the table of tool
// bodies, and the "look" record each information tool leaves in the ledger.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kelmo_net/deps.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/mcp.h"
#include "kelmo_net/mcp/ask_tool.h"
#include "kelmo_net/mcp/dispatch.h"
#include "kelmo_net/mcp/history.h"
#include "kelmo_net/mcp/messaging.h"
#include "kelmo_net/mcp/project_deps.h"
#include "kelmo_net/mcp/who.h"

namespace kelmo_net::mcp {
namespace {

constexpr int64_t kHistoryTurns = 30;
constexpr int64_t kRecallTurns = 10;
// Bounds only the copy of the answer kept in the ledger; call_tool returns the text whole.
constexpr size_t kLoggedAnswerChars = 2000;

keel::Error no_such_tool(std::string_view name) {
  return keel::Error(
      fmt::format(fmt::runtime(tr("没有这个工具:{}", "No such tool: {}")), name));
}

Result<ToolAnswer> who_is_working_tool(ToolContext& c) {
  return ToolAnswer{who_is_working(c.projects, text_arg(c.args, "project"), c.now), {}};
}

Result<ToolAnswer> who_touches_tool(ToolContext& c) {
  const auto path = text_arg(c.args, "path");
  if (!path)
    return missing("path");
  // Must come before deps(): edges read earlier would not show what the refresh changes.
  refresh_deps(c.ledger, c.projects);
  auto edges = c.ledger.deps();
  if (!edges)
    return std::move(edges).error();
  std::string text = who_touches(c.projects, *edges, c.caller.workdir, *path, c.now);
  // who_touches ends without a line feed and a non-empty edits_by_session begins with one, so the
  // two texts join on a fresh line. An empty second text adds nothing.
  text += edits_by_session(c.ledger, c.projects, c.caller.workdir, c.caller.session, *path, c.now);
  return ToolAnswer{std::move(text), {}};
}

Result<ToolAnswer> project_deps_tool(ToolContext& c) {
  refresh_deps(c.ledger, c.projects);
  auto edges = c.ledger.deps();
  if (!edges)
    return std::move(edges).error();
  return ToolAnswer{project_deps(c.projects, *edges, c.caller.workdir, text_arg(c.args, "project")),
                    {}};
}

Result<ToolAnswer> history_tool(ToolContext& c) {
  fs::path folder = c.caller.workdir;
  if (const auto given = text_arg(c.args, "worktree")) {
    auto resolved = resolve_worktree(c.projects, c.caller.workdir, *given, c.now);
    if (!resolved)
      return std::move(resolved).error();
    folder = std::move(*resolved);
  }
  // Uses the worktree that holds the folder, or the folder itself when none is found, so a call
  // from a subfolder gets the history of its worktree.
  fs::path worktree = look::workdir_of(folder).value_or(folder);
  std::string text =
      history(c.ledger, worktree, count_arg(c.args, "limit").value_or(kHistoryTurns));
  // The text is built first because history() reads worktree, which is moved from here. The second
  // field becomes to_workdir of the "look" record; the other information tools leave it empty.
  return ToolAnswer{std::move(text), std::move(worktree)};
}

Result<ToolAnswer> recall_tool(ToolContext& c) {
  const auto query = text_arg(c.args, "query");
  if (!query)
    return missing("query");
  return ToolAnswer{recall_text(c.ledger, c.projects, *query,
                                count_arg(c.args, "limit").value_or(kRecallTurns), c.now),
                    {}};
}

// One row of the dispatch table. The name is what the client sends, and run is a plain function
// pointer, which lets kTools be constexpr.
struct ToolBody {
  std::string_view name;
  Result<ToolAnswer> (*run)(ToolContext&);
  bool logged; // an information tool: each answered call leaves a "look" record
};

// The tools whose bodies this build has; every other name is unknown.
constexpr std::array kTools = {
    ToolBody{"who_is_working", who_is_working_tool, true},
    ToolBody{"who_touches", who_touches_tool, true},
    ToolBody{"project_deps", project_deps_tool, true},
    ToolBody{"history", history_tool, true},
    ToolBody{"recall", recall_tool, true},
    ToolBody{"ask", ask_tool, false},
    ToolBody{"tell", tell_tool, false},
    ToolBody{"read_message", read_message_tool, false},
};

// A failed record costs the agent nothing: the answer is returned all the same.
void log_look(ledger::Ledger& db, const Caller& caller, std::string_view name, const Json& args,
              const ToolAnswer& answer) {
  // The record takes two steps: start_link stores the question and yields the id, then finish_link
  // adds the shortened answer under that id. Without an id there is nothing to finish.
  auto id = db.start_link({.from_session = caller.session,
                           .from_workdir = caller.workdir,
                           .action = ledger::LinkAction::Look,
                           .to_session = "",
                           .to_workdir = answer.to_workdir,
                           .question = look_question(name, args),
                           .status = ledger::LinkStatus::Done});
  if (!id)
    return;
  (void)db.finish_link(*id, ledger::LinkStatus::Done,
                       look::truncate(answer.text, kLoggedAnswerChars), 0, 0.0, "");
}

} // namespace

// Opens the ledger before looking up the name, so a ledger that cannot be opened is reported even
// for an unknown tool. Names match exactly, letter case included.
Result<std::string> call_tool(const Caller& caller, std::string_view name, const Json& args) {
  auto opened = open_ledger(caller);
  if (!opened)
    return std::move(opened).error();
  const auto tool =
      std::find_if(kTools.begin(), kTools.end(),
                   [&](const ToolBody& t) { return t.name == name; });
  if (tool == kTools.end())
    return no_such_tool(name);
  // The clock is read once per call, so the ages in one answer are measured from the same moment.
  ToolContext context{opened->ledger, opened->projects, ledger::now_secs(), caller, args};
  auto answer = tool->run(context);
  if (!answer)
    return std::move(answer).error();
  // A tool that returned an error has already left above and gets no record. Logging has to come
  // before the return, which moves the text out of the answer.
  if (tool->logged)
    log_look(opened->ledger, caller, name, args, *answer);
  return std::move(answer->text);
}

} // namespace kelmo_net::mcp

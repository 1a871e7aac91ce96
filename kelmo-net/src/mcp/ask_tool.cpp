/*
 * Puts one agent's question to a fork of the session on another worktree and hands back the fork's
 * answer. ask_tool settles who asks, which folder is meant and which session belongs to it; only
 * then does it open a link in the ledger, run the fork and close that link as Done or Failed.
 * answered_text then adds a line with the folder, the time and the cost.
 */
#include "kelmo_net/mcp/ask_tool.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/text.h"
#include "kelmo_net/ask.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"

namespace kelmo_net::mcp {
namespace {

namespace text = keel::text;
using keel::Error;

constexpr auto kForkTimeout = std::chrono::seconds(300);

// A string member as it stands, untrimmed (even empty); none for anything else.
std::optional<std::string> raw_string(const Json& args, const char* name) {
  if (!args.is_object())
    return std::nullopt;
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

// Who asks, as the fork is told: the caller's worktree folder and project, else its folder.
std::string asker_label(const ToolContext& c) {
  const ledger::Project* project = look::project_of(c.projects, c.caller.workdir);
  if (!project)
    return c.caller.workdir.string();
  const std::string folder = look::last_component(c.caller.workdir);
  // With folder /w/api-fix in project api this gives "api-fix in project api"; outside a known
  // project the full path is used instead.
  return is_english() ? fmt::format("{} in project {}", folder, project->name)
                      : fmt::format("项目 {} 的 {}", project->name, folder);
}

std::optional<std::string> fork_model(const Json& args) {
  // A model given as a string beats the environment, even an empty one, because raw_string does
  // not filter it.
  if (auto given = raw_string(args, "model"))
    return given;
  return ask::model_from_env();
}

} // namespace

Result<ToolAnswer> ask_tool(ToolContext& c) {
  if (caller_is_fork(c))
    return Error(std::string(
        tr("你是别人提问时分叉出来的临时分身,不能再去问别人(防止互相问个没完)"
           "。请直接根据已知内容回答。",
           "You're a temporary fork created to answer someone's question, so you can't ask others "
           "(to avoid endless chains of questions). Answer from what you already know.")));
  // Missing, non-string and empty all become the empty string here, so the one test below catches
  // them.
  const std::string worktree = raw_string(c.args, "worktree").value_or("");
  const auto question = text_arg(c.args, "question");
  if (worktree.empty() || !question)
    return Error(
        std::string(tr("ask 需要 worktree 和 question", "ask needs worktree and question")));
  auto folder = resolve_worktree(c.projects, c.caller.workdir, worktree, c.now);
  if (!folder)
    return std::move(folder).error();
  const auto target = ask::target_of(*folder);
  if (!target)
    return ask::no_session_error(*folder);
  // The emptiness test comes first so that a caller without a session id is not taken for the
  // target.
  if (!c.caller.session.empty() && c.caller.session == target->session_id)
    return Error(std::string(tr("那是你自己的会话。", "That's your own session.")));

  const std::string asker = asker_label(c);
  // Opened before the fork starts, since both outcomes need the link's id to finish it.
  auto link = c.ledger.start_link({.from_session = c.caller.session,
                                   .from_workdir = c.caller.workdir,
                                   .action = ledger::LinkAction::Ask,
                                   .to_session = target->session_id,
                                   .to_workdir = *folder,
                                   .question = *question,
                                   .status = ledger::LinkStatus::Running});
  if (!link)
    return std::move(link).error();
  auto answer =
      ask::ask_fork(*target, ask::fork_prompt(asker, *question), fork_model(c.args), kForkTimeout);
  if (!answer) {
    (void)c.ledger.finish_link(*link, ledger::LinkStatus::Failed, answer.error().to_string(), 0,
                               0.0, "");
    // The error is moved out last because finish_link above still needed its text.
    return std::move(answer).error();
  }
  (void)c.ledger.finish_link(*link, ledger::LinkStatus::Done, answer->text,
                             static_cast<int64_t>(answer->duration_ms), answer->cost_usd,
                             answer->fork_session);
  return ToolAnswer{answered_text(*answer, *folder), {}};
}

std::string answered_text(const ask::Answer& answer, const fs::path& folder) {
  // 12345 ms and a cost of 0.0421 read as "12.3s, $0.042". Both translations must use the four
  // arguments in the same order.
  return fmt::format(
      fmt::runtime(
          tr("{}\n\n—— 由 {} 上那个会话的分身回答(用时 {:.1f}s,${:.3f});它本人没有被打扰。",
             "{}\n\n— answered by a fork of the session on {} ({:.1f}s, ${:.3f}); the "
             "session itself wasn't interrupted.")),
      text::trim(answer.text), look::last_component(folder),
      static_cast<double>(answer.duration_ms) / 1000.0, answer.cost_usd);
}

} // namespace kelmo_net::mcp

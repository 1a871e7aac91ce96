// The guard's steps that bring in the team network.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_net/guard.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/collisions.h"
#include "kelmo_net/team/read_ticket.h"
#include "kelmo_net/team/texts.h"

namespace kelmo_net::guard {

void teammate_step(ledger::Ledger& db, const EditedFile& file, const keel::json::Json& input,
                   std::string_view session, int64_t now, std::vector<std::string>& notes,
                   std::optional<std::string>& ask_reason) {
  auto notice = team::agent_notice(file.root, file.path, input, session, now);
  if (!notice)
    return;
  if (!notice->same_lines) {
    notes.push_back(std::move(notice->agent_text));
    return;
  }
  // The agent hears of it only after the user has decided, at its next event.
  (void)db.start_link({.from_session = "team:kelmo",
                       .from_workdir = file.root,
                       .action = ledger::LinkAction::Tell,
                       .to_session = std::string(session),
                       .to_workdir = file.root,
                       .question = std::move(notice->agent_text),
                       .status = ledger::LinkStatus::Pending});
  ask_reason = std::move(notice->human_text);
}

std::string read_confirmation(const keel::json::Json& input, const fs::path& cwd,
                              int64_t now) {
  std::string id;
  if (input.is_object())
    if (const auto it = input.find("id"); it != input.end() && it->is_string())
      id = it->get<std::string>();
  const fs::path folder = look::workdir_of(cwd).value_or(cwd);
  const std::string preview =
      team::message_preview(folder, id)
          .value_or(fmt::format(
              fmt::runtime(tr("没有编号为 {} 的待看留言", "No unread message with id {}")), id));
  // Issued whatever the preview found: the tool only runs once the user allows the call, and
  // then finds out itself that there is nothing to read.
  team::issue_read_ticket(id, now);
  return ask_output("kelmo · " + preview);
}

} // namespace kelmo_net::guard

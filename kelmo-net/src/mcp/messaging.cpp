/*
 * Lets an agent leave a message for another session or a teammate, read a message left for it, and
 * wait for a reply. tell_tool tries the addressee as a session id, then as a teammate, then as a
 * worktree; local messages become Pending links in the ledger, while those to teammates go out
 * through team::send_message. read_message_tool gives out text only against a read ticket.
 * wait_reply_tool keeps a marker file on disk while it waits and turns the outcome into advice for
 * the agent.
 */
#include "kelmo_net/mcp/messaging.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "kelmo_net/guard.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/read_ticket.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/texts.h"
#include "kelmo_net/team/wait.h"

namespace kelmo_net::mcp {
namespace {

constexpr size_t kPrefixBytes = 4; // shorter text is never taken for a session id
constexpr double kDefaultMinutes = 3;
constexpr double kMinMinutes = 0.1;
constexpr double kMaxMinutes = 10;
constexpr auto kPoll = std::chrono::seconds(5);
// Seconds added to the marker's end time, so that it lies a little past the end of the wait.
constexpr int64_t kMarkerGrace = 5;
constexpr size_t kNameChars = 40;

// For fixed texts: nothing is formatted, so braces in them would be kept as they are. A call with
// only two texts picks this overload over the template.
keel::Error error(std::string_view zh, std::string_view en) {
  return keel::Error(std::string(tr(zh, en)));
}

// Both translations are format strings for the same arguments, so their placeholders must agree in
// number and order. The check happens at run time, as tr chooses the text then.
template <typename... Args>
keel::Error error(std::string_view zh, std::string_view en, Args&&... args) {
  return keel::Error(fmt::format(fmt::runtime(tr(zh, en)), std::forward<Args>(args)...));
}

// The caller as a sender that can be answered: a real session id. Ids of the team network's own
// messages would make the message arrive as an unframed paragraph of its own.
bool answerable(std::string_view session) {
  return !session.empty() && !session.starts_with("team:") && !session.starts_with("team-notice:");
}

// The addressee of a `tell` among this computer's sessions; an error to give the agent.
using Addressee = Result<look::AgentEntry>;

// The one session of `candidates` working in `folder`.
Addressee only_session_on(const std::vector<look::AgentEntry>& candidates, const fs::path& folder) {
  // Wants exactly one session on the folder; with several it refuses and lists their short ids,
  // which the agent can pass back as `to`.
  std::vector<const look::AgentEntry*> there;
  for (const look::AgentEntry& e : candidates)
    if (look::same_path(e.state.workdir, folder))
      there.push_back(&e);
  if (there.size() == 1)
    return *there.front();
  if (there.empty())
    return error("{} 上现在没有别的会话。", "There's no other session on {} right now.",
                 folder.string());
  std::vector<std::string> lines;
  for (const look::AgentEntry* e : there)
    lines.push_back(fmt::format(fmt::runtime(tr("- {}:{}", "- {}: {}")),
                                guard::short_id(e->state.session), look::describe(*e)));
  return error("那里有 {} 个会话,用会话 id 指定:\n{}",
               "There are {} sessions there; specify one by session id:\n{}", there.size(),
               fmt::join(lines, "\n"));
}

Result<ToolAnswer> tell_teammate(ToolContext& c, const std::string& to,
                                 const std::string& message) {
  auto sent = team::send_message(c.caller.workdir, to, message, c.caller.session,
                                 text_arg(c.args, "reply_to").value_or(""), c.now);
  if (!sent)
    return std::move(sent).error();
  return ToolAnswer{
      fmt::format(
          fmt::runtime(
              tr("已给队友 {} 留话(在别的电脑上)。一般半分钟内送到对方电脑,要等对方本人在 kelmo "
                 "里确认后才转给对方的 AI ——  可能要等一会儿,别干等:先做不冲突的部分。"
                 "对方的回话会以同样方式送到你这里(你的用户确认后)。",
                 "Message left for teammate {} (on another computer). It usually reaches their "
                 "computer within half a minute, but only gets to their AI after they confirm it "
                 "themselves in kelmo — that may take a while, so don't sit waiting: do the "
                 "non-conflicting parts first. Their reply will reach you the same way (after your "
                 "user confirms it).")),
          to),
      {}};
}

// The Pending link is the message: nothing is sent from here and nothing here finishes it, in
// contrast to ask_tool, which closes its own link.
Result<ToolAnswer> tell_session(ToolContext& c, const look::AgentEntry& to,
                                const std::string& message) {
  auto id = c.ledger.start_link({.from_session = c.caller.session,
                                 .from_workdir = c.caller.workdir,
                                 .action = ledger::LinkAction::Tell,
                                 .to_session = to.state.session,
                                 .to_workdir = to.state.workdir,
                                 .question = message,
                                 .status = ledger::LinkStatus::Pending});
  if (!id)
    return std::move(id).error();
  const std::string_view note =
      to.state.phase == kelmo_core::agent::AgentPhase::Idle
          ? tr("它现在空闲,要等用户下次跟它说话时才看得到 —— "
               "它空闲时也不会再改文件,你可以先按自己的判断做,做的时候避开它没提交的改动。",
               "It's idle now and will only see it when the user next talks to it — while idle "
               "it won't edit files either, so go ahead with your own judgment and stay clear "
               "of its uncommitted changes.")
          : tr("它正在干活,下次跑工具(改文件 / 跑命令)时就会看到;回话会以同样方式送到你这里。",
               "It's working and will see it the next time it runs a tool (edits a file / runs "
               "a command); its reply will reach you the same way.");
  return ToolAnswer{fmt::format(fmt::runtime(tr("已给会话 {}(在 {},{})留话。{}",
                                                "Message left for session {} (on {}, {}). {}")),
                                guard::short_id(to.state.session), to.worktree, look::describe(to),
                                note),
                    {}};
}

// The `minutes` argument: any JSON number, 3 otherwise, kept within 0.1 and 10.
double wait_minutes(const Json& args) {
  double minutes = kDefaultMinutes;
  if (args.is_object())
    if (const auto it = args.find("minutes"); it != args.end() && it->is_number())
      minutes = it->get<double>();
  // So 45 becomes 10, and 0 or a negative number becomes 0.1, which is six seconds.
  return std::clamp(minutes, kMinMinutes, kMaxMinutes);
}

// Writes the wait marker in place; a marker that cannot be written only goes unseen.
void write_marker(const fs::path& path, const std::string& to, double seconds) {
  nlohmann::ordered_json marker;
  marker["pid"] = static_cast<uint64_t>(::getpid());
  // With seconds at 90.6 this is now + 90 + 5. The max turns a negative clock value into 0.
  marker["until"] = std::max<int64_t>(ledger::now_secs(), 0) +
                    static_cast<int64_t>(std::floor(seconds)) + kMarkerGrace;
  marker["to"] = to;
  std::error_code ec;
  // The folder may not exist yet. A failure here is ignored, and the stream below then fails to
  // open without throwing.
  fs::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << marker.dump();
}

std::string wait_text(const team::Wait& wait, double minutes, const std::string& to) {
  // The last branch takes whatever the others do not, so a new outcome type would be reported as a
  // cancelled wait unless it gets its own branch.
  return std::visit(
      [&](const auto& outcome) -> std::string {
        using T = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<T, team::Wait::Reply>) {
          return team::reply_for_agent(outcome.message);
        } else if constexpr (std::is_same_v<T, team::Wait::Other>) {
          // {0} is numbered because the name is used twice while only one argument is passed. The
          // name comes from the other side, so it goes through clean and defang before it enters
          // text the agent reads.
          return fmt::format(
              fmt::runtime(tr("{0} 另外给你发了话(可能 TA 也在等你回复):要用户确认后才能看。"
                              "先停下等待,告诉用户「{0} 给你留了话」,别两边干等。",
                              "{0} sent you a separate message (they may be waiting for your "
                              "reply too); it can only be read after the user confirms. Stop "
                              "waiting and tell the user \"{0} left you a message\" — don't "
                              "have both sides waiting on each other.")),
              team::defang(team::clean(outcome.name, kNameChars, false)));
        } else if constexpr (std::is_same_v<T, team::Wait::TimedOut>) {
          // minutes is the clamped value: a request for 45 is reported as 10.
          return fmt::format(
              fmt::runtime(tr("等了 {} 分钟,{} 还没回。先做不依赖对方回答的部分;回复到了,"
                              "kelmo 会在你下一步时送到。",
                              "Waited {} min and {} hasn't replied. Work on what doesn't depend "
                              "on their answer first; when the reply arrives, kelmo delivers it "
                              "on your next step.")),
              minutes, to);
        } else {
          return std::string(tr("等待已取消。回复到了 kelmo 会在你下一步时送到。",
                                "Wait cancelled. When the reply arrives, kelmo delivers it on "
                                "your next step."));
        }
      },
      wait.outcome);
}

} // namespace

// Forks and callers without an answerable id are turned away before the arguments are read. After
// that the order of lookups decides who gets the message: a teammate who shares a name with a
// worktree wins, and a unique session prefix wins over both.
Result<ToolAnswer> tell_tool(ToolContext& c) {
  if (caller_is_fork(c))
    return error("你是别人提问时分叉出来的临时分身,不能给别人留话。",
                 "You're a temporary fork created to answer someone's question, so you can't "
                 "leave messages for others.");
  if (!answerable(c.caller.session))
    return error("拿不到你自己的会话 id,对方没法回你的话。",
                 "Can't get your own session id, so they couldn't reply to you.");
  const auto to = text_arg(c.args, "to");
  const auto message = text_arg(c.args, "message");
  if (!to || !message)
    return error("tell 需要 to 和 message", "tell needs to and message");

  // The caller is removed up front, so it can't match its own prefix and doesn't count among the
  // sessions on a worktree.
  std::vector<look::AgentEntry> candidates = look::sessions(c.projects, c.now);
  std::erase_if(candidates,
                [&](const look::AgentEntry& e) { return e.state.session == c.caller.session; });

  // size() counts bytes: "ab12" is tried as an id, "bob" is not. No match is no error, as the text
  // may still be a teammate or a worktree.
  if (to->size() >= kPrefixBytes) {
    std::vector<const look::AgentEntry*> matches;
    for (const look::AgentEntry& e : candidates)
      if (e.state.session.starts_with(*to))
        matches.push_back(&e);
    if (matches.size() == 1)
      return tell_session(c, *matches.front(), *message);
    if (matches.size() > 1)
      return error("「{}」对上了多个会话,多写几位。",
                   "\"{}\" matches several sessions; give more characters.", *to);
  }
  // An ambiguous name goes on to the sending, which lists the candidates.
  if (!std::holds_alternative<team::Resolve::NotFound>(
          team::resolve_teammate(c.caller.workdir, *to).outcome))
    return tell_teammate(c, *to, *message);

  // Last try. The reason resolve_worktree gives is replaced, as `to` might have been meant as a
  // session id too.
  auto folder = resolve_worktree(c.projects, c.caller.workdir, *to, c.now);
  if (!folder)
    return error("找不到会话或 worktree「{}」(会话可能已经结束)。用 who_is_working 看看现在有谁。",
                 "Can't find session or worktree \"{}\" (the session may have ended). Use "
                 "who_is_working to see who's around.",
                 *to);
  auto addressee = only_session_on(candidates, *folder);
  if (!addressee)
    return std::move(addressee).error();
  return tell_session(c, *addressee, *message);
}

Result<ToolAnswer> read_message_tool(ToolContext& c) {
  const auto id = text_arg(c.args, "id");
  if (!id)
    return missing("id");
  const int64_t now = ledger::now_secs();
  // The ticket is asked for before the inbox is read, so without one no message text is even
  // loaded.
  if (!team::take_read_ticket(*id, now))
    return error("这条留言要用户先在确认框里看过才能取原文,但这次没弹出确认框(kelmo 的 Claude "
                 "Code 集成可能没装好或需要更新)。请用户在 kelmo 的「待处理」里处理这条留言。",
                 "The user must see this message in a confirmation dialog before its text can "
                 "be read, but no dialog was shown this time (kelmo's Claude Code integration "
                 "may be missing or need an update). Ask the user to handle this message under "
                 "\"Pending\" in kelmo.");
  // message below is an iterator into this vector, which must stay alive until the text is built.
  const std::vector<team::TeamMessage> messages = team::inbox(c.caller.workdir);
  const auto message = std::find_if(messages.begin(), messages.end(),
                                    [&](const team::TeamMessage& m) { return m.id == *id; });
  if (message == messages.end())
    return error("没有编号为 {} 的待看留言(可能已经在 kelmo 里处理过了)",
                 "No unread message with id {} (it may already have been handled in kelmo)", *id);
  (void)team::finish_message(c.caller.workdir, message->id, "delivered", now);
  // The text is returned even if marking the message as delivered failed, since that result is
  // dropped above.
  return ToolAnswer{team::message_for_agent(*message), {}};
}

// Takes the caller and arguments directly, so it runs without an open ledger. It holds its thread
// until team::wait_reply returns; cancel is handed through for ending that early.
Result<WaitAnswer> wait_reply_tool(const Caller& caller, const Json& args,
                                   const std::atomic<bool>& cancel) {
  const auto to = text_arg(args, "to");
  if (!to)
    return missing("to");
  const double minutes = wait_minutes(args);
  const std::chrono::duration<double> wait(minutes * 60);
  // May be empty; then the wait goes on without a marker.
  const auto marker = team::waiting_marker(caller.workdir, caller.session);
  if (marker)
    write_marker(*marker, *to, wait.count());
  auto outcome = team::wait_reply(caller.workdir, caller.session, *to, wait, kPoll, cancel);
  // Removed before the outcome is looked at, so an error return does not skip the removal. A
  // failed removal is ignored.
  if (marker) {
    std::error_code ec;
    fs::remove(*marker, ec);
  }
  if (!outcome)
    return std::move(outcome).error();
  // The flag is true only for an actual reply; a separate message, a timeout and a cancelled wait
  // give false.
  return WaitAnswer{wait_text(*outcome, minutes, *to),
                    std::holds_alternative<team::Wait::Reply>(outcome->outcome)};
}

} // namespace kelmo_net::mcp

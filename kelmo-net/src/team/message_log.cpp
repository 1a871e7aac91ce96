/*
 * Keeps a local record of messages as JSON lines: stages by message id, sent messages, and a
 * history of replies, which is the one file that gets trimmed. Stages are appended, not updated,
 * so a message's state is the set of stages logged for its id, and readers look for the ones that
 * matter to them. reply_to_mine joins the stage log with the sent log to find the session a reply
 * belongs to; mark_answered then closes that exchange and adds the reply to the history.
 */
#include "kelmo_net/team/message_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/file_lock.h"
#include "kelmo_core/fsutil.h"
#include "keel/json.h"
#include "kelmo_core/json_strict.h"
#include "keel/number.h"
#include "keel/text.h"
#include "keel/unique_fd.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_net/team/text_clean.h"
#include "kelmo_net/team/transport.h"

namespace kelmo_net::team {

namespace {

namespace js = kelmo_core::json_strict;
using keel::json::Json;
using keel::number::saturating_sub;

constexpr std::string_view kLog = "msg-log.jsonl";
constexpr std::string_view kSent = "msg-sent.jsonl";
constexpr std::string_view kHistory = "msg-history.jsonl";
constexpr size_t kHistoryLines = 200;
// One day in seconds; it limits both which replies are listed as recent and how late a reply still
// counts.
constexpr int64_t kReplyWindow = 86400;

std::optional<fs::path> log_path(const fs::path& folder, std::string_view name) {
  auto common = look::common_dir(folder);
  if (!common)
    return std::nullopt;
  return *common / "kelmo" / name;
}

// One line in one write, so that lines of processes appending at the same time never mix.
void append_line(const fs::path& path, const Json& record) {
  const std::string line = keel::json::compact(record) + "\n";
  const keel::UniqueFd f(
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  // Logging is best effort: a failed open or write is dropped and the caller is not told.
  if (!f)
    return;
  [[maybe_unused]] const ssize_t n = ::write(f.get(), line.data(), line.size());
}

// The JSON objects of a log file, in file order; lines that do not parse are skipped.
std::vector<Json> read_records(const std::optional<fs::path>& path) {
  std::vector<Json> out;
  if (!path)
    return out;
  auto content = kelmo_core::fsutil::read_file(*path);
  if (!content)
    return out;
  for (std::string_view line : keel::text::lines(*content)) {
    auto j = js::parse(line);
    if (j && j->is_object())
      out.push_back(std::move(*j));
  }
  return out;
}

} // namespace

void log_stage(const fs::path& folder, std::string_view id, std::string_view stage, int64_t ts) {
  auto path = log_path(folder, kLog);
  if (!path)
    return;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  Json j = Json::object();
  j["id"] = id;
  j["stage"] = stage;
  j["ts"] = ts;
  append_line(*path, j);
}

// One id can have several entries, returned in the order they were logged. A record with a missing
// or wrongly typed field is skipped.
std::vector<LogEntry> read_log(const fs::path& folder) {
  std::vector<LogEntry> out;
  for (const Json& j : read_records(log_path(folder, kLog))) {
    const std::string* id = js::get_string(j, "id");
    const std::string* stage = js::get_string(j, "stage");
    const auto ts = js::get_i64(j, "ts");
    if (id && stage && ts)
      out.push_back({*id, *stage, *ts});
  }
  return out;
}

void log_sent(const fs::path& folder, std::string_view id, std::string_view to,
              std::string_view session, int64_t ts) {
  auto path = log_path(folder, kSent);
  if (!path)
    return;
  Json j = Json::object();
  j["id"] = id;
  j["to"] = to;
  j["session"] = session;
  j["ts"] = ts;
  append_line(*path, j);
}

std::vector<SentEntry> read_sent(const fs::path& folder) {
  std::vector<SentEntry> out;
  for (const Json& j : read_records(log_path(folder, kSent))) {
    const std::string* id = js::get_string(j, "id");
    const std::string* to = js::get_string(j, "to");
    const std::string* session = js::get_string(j, "session");
    if (id && to)
      out.push_back({*id, *to, session ? *session : std::string()});
  }
  return out;
}

std::vector<Reply> recent_replies(const fs::path& folder, size_t n) {
  const int64_t now = ledger::now_secs();
  std::vector<Reply> out;
  for (const Json& j : read_records(log_path(folder, kHistory))) {
    const std::string* from = js::get_string(j, "from");
    const std::string* text = js::get_string(j, "text");
    const auto ts = js::get_i64(j, "ts");
    // An entry 86399 seconds old is kept, one of 86400 is not.
    if (from && text && ts && saturating_sub(now, *ts) < kReplyWindow)
      out.push_back({clean(*from, 40, false), *text, *ts});
  }
  // The file is in append order, so reversing puts the latest entries first and the cut to n then
  // drops the oldest.
  std::reverse(out.begin(), out.end());
  if (out.size() > n)
    out.resize(n);
  return out;
}

// Logs the stage, then removes the remote ref and the local one. The local ref is removed even
// when the push fails, and that error is returned. If a later fetch brings the message back, a
// logged "delivered" or "dismissed" still tells inbox that it is finished.
Result<void> finish_message(const fs::path& folder, std::string_view id, std::string_view stage,
                            int64_t ts) {
  const auto handle = me(folder);
  if (!handle)
    return keel::Error(std::string(tr("没设置 git 邮箱", "git user.email isn't set")));
  log_stage(folder, id, stage, ts);

  std::vector<int64_t> links;
  for (const LogEntry& e : read_log(folder)) {
    constexpr std::string_view kNoticed = "noticed:";
    if (e.id != id || !e.stage.starts_with(kNoticed))
      continue;
    // "noticed:42" yields link 42; a suffix that does not parse as a number is skipped.
    if (const auto link =
            keel::number::parse_i64(std::string_view(e.stage).substr(kNoticed.size())))
      links.push_back(*link);
  }
  // The ledger is opened only when there are links to close, and failing to open or update it does
  // not fail the call.
  if (!links.empty())
    if (auto ledger = ledger::Ledger::open_default())
      for (const int64_t link : links)
        (void)ledger->set_link_status(link, ledger::LinkStatus::Done);

  Result<void> result;
  if (const auto remote = remote_for(folder, current_branch(folder))) {
    auto deleted = git(folder, {"push", "--no-verify", "--quiet", *remote, "--delete",
                                fmt::format("{}{}/{}", kMsgNs, *handle, id)});
    if (!deleted)
      result = std::move(deleted).error();
  }
  (void)git(folder, {"update-ref", "-d", fmt::format("{}{}", kInboxNs, id)});
  return result;
}

// Gives the session that sent the original message, provided the reply is in time, the original is
// not yet answered, and the reply comes from the person it was sent to.
std::optional<std::string> reply_to_mine(const fs::path& folder, const TeamMessage& message) {
  if (message.reply_to.empty())
    return std::nullopt;
  const auto mine_at = id_time(message.reply_to);
  if (!mine_at)
    return std::nullopt;
  // The gap may be 0 to 86400 seconds, both included, counted from the time in the original's id.
  // A negative gap means the reply claims to predate the message it answers.
  const int64_t after = saturating_sub(message.sent_at, *mine_at);
  if (after < 0 || after > kReplyWindow)
    return std::nullopt;
  for (const LogEntry& e : read_log(folder))
    if (e.id == message.reply_to && e.stage == "answered")
      return std::nullopt;
  // The recipient is compared as well, so a reply from someone else that names this id is not
  // matched.
  for (const SentEntry& s : read_sent(folder))
    if (s.id == message.reply_to && s.to == message.from)
      return s.session;
  return std::nullopt;
}

void mark_answered(const fs::path& folder, const TeamMessage& message, std::string_view how,
                   int64_t ts) {
  // Logged first, so reply_to_mine stops matching further replies to this message even if the
  // history cannot be written.
  log_stage(folder, message.reply_to, "answered", ts);
  auto path = log_path(folder, kHistory);
  if (!path)
    return;
  // The cut below rewrites the whole file; without the lock a line that another process
  // appends between our read and our rename would be lost.
  const auto lock = kelmo_core::file_lock::acquire(*path);
  if (!lock)
    return;
  Json j = Json::object();
  j["id"] = message.id;
  j["from"] = message.name;
  j["email"] = message.email;
  j["text"] = message.text;
  j["ts"] = ts;
  j["how"] = how;
  append_line(*path, j);

  auto content = kelmo_core::fsutil::read_file(*path);
  if (!content)
    return;
  std::vector<std::string_view> lines;
  std::string_view rest = *content;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  if (lines.size() <= kHistoryLines)
    return;
  std::string kept;
  // With 201 lines the loop starts at index 1, which drops the oldest line and keeps 200.
  for (size_t i = lines.size() - kHistoryLines; i < lines.size(); ++i) {
    kept += lines[i];
    kept += '\n';
  }
  // A failed rewrite is ignored, since the new entry is already appended and the next call cuts
  // again.
  [[maybe_unused]] auto written =
      kelmo_core::fsutil::write_atomic(*path, kept, {.create_parents = false, .sync = false});
}

} // namespace kelmo_net::team

// The bookkeeping of team messages, in three JSON-lines files of the folder `kelmo` in the
// repository's git common directory:
//   msg-log.jsonl      every stage a message reached: {"id","stage","ts"}
//   msg-sent.jsonl     every message I sent: {"id","to","session","ts"}
//   msg-history.jsonl  the newest 200 replies to my messages:
//   {"id","from","email","text","ts","how"}
// Stages: "sent", "answered" (my messages); "rejected", "delivered", "dismissed" and
// "noticed:{ledger link id}" (received ones). A received id with "rejected", "delivered" or
// "dismissed" is finished.
//
// Several processes append to these files at once, so each line goes out in one write on a
// descriptor opened for appending. They hold teammates' words in clear and are therefore
// created readable by their owner only. Writers and readers never report failures: a line
// that cannot be written is lost, a line that cannot be read is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keel/result.h"
#include "kelmo_net/team/message.h"

namespace kelmo_net::team {

namespace fs = std::filesystem;
using keel::Result;

struct LogEntry {
  std::string id{};
  std::string stage{};
  int64_t ts = 0;
  bool operator==(const LogEntry&) const = default;
};

struct SentEntry {
  std::string id{};
  std::string to{};      // recipient's handle
  std::string session{}; // the agent session that sent it; empty when none
  bool operator==(const SentEntry&) const = default;
};

struct Reply {
  std::string name{}; // the replier's name, cleaned for display
  std::string text{};
  int64_t ts = 0;
};

// Appends a msg-log.jsonl line for the repository at `folder`, creating the folder `kelmo`.
void log_stage(const fs::path& folder, std::string_view id, std::string_view stage, int64_t ts);
// Every readable msg-log.jsonl line, in file order.
std::vector<LogEntry> read_log(const fs::path& folder);
// Appends a msg-sent.jsonl line (after the message's "sent" stage, which made the folder).
void log_sent(const fs::path& folder, std::string_view id, std::string_view to,
              std::string_view session, int64_t ts);
// Every readable msg-sent.jsonl line, in file order.
std::vector<SentEntry> read_sent(const fs::path& folder);

// The replies of the last day (86400 s before now), newest first, at most `n`.
std::vector<Reply> recent_replies(const fs::path& folder, size_t n);

// Closes a received message: records `stage` ("delivered", "dismissed"), sets the ledger links
// of its "noticed:{id}" stages done, deletes it on the remote and from my inbox mirror. Errors:
// no handle ("没设置 git 邮箱", in the agent language) before anything is done, or the failed
// remote deletion (the message is finished here all the same and deleted again when it comes
// back).
Result<void> finish_message(const fs::path& folder, std::string_view id, std::string_view stage,
                            int64_t ts);

// The sender session of my message that `message` answers: its reply_to names a message I sent
// to its sender at most 86400 s before it, which no earlier reply answered. None otherwise.
std::optional<std::string> reply_to_mine(const fs::path& folder, const TeamMessage& message);
// Records that `message` answered one of mine ("answered" for its reply_to) and keeps it in
// msg-history.jsonl; `how` names the path that noticed it ("wait_reply", "auto").
void mark_answered(const fs::path& folder, const TeamMessage& message, std::string_view how,
                   int64_t ts);

} // namespace kelmo_net::team

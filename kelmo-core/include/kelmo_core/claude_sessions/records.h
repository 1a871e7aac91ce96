// Records of the session logs that Claude Code and Codex write, as far as this system reads
// them, and the rules for what a line means: a prompt the user typed, text the assistant
// wrote, a timestamp in seconds.
//
// The logs belong to other programs and are read while those run, so nothing here fails:
// a line that does not parse, a key of another type or a value nobody expects gives none,
// and the caller skips the line or the value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo_core::claude_sessions {

// One line of a Claude Code log: the keys read, every other key ignored. Texts are decoded
// JSON strings; `message` and `attachment` are kept as their raw JSON text. A JSON null
// reads as an absent key. Views point into the reader that gave the record.
struct Record {
  std::optional<std::string_view> type{};
  std::optional<std::string_view> cwd{};
  std::optional<std::string_view> git_branch{}; // "gitBranch"
  std::optional<std::string_view> timestamp{};
  std::optional<std::string_view> ai_title{}; // "aiTitle"
  std::optional<std::string_view> summary{};
  bool is_meta = false;            // "isMeta"
  bool is_sidechain = false;       // "isSidechain"
  bool is_compact_summary = false; // "isCompactSummary"
  std::optional<std::string_view> message{};
  std::optional<std::string_view> attachment{};
};

// Reads Claude Code log lines one after another. A line is unreadable (none) when it is not
// one JSON object, when one of the keys above appears twice, or when one holds a value of
// another type. The views of a record stay valid until the next `read`.
class RecordReader {
public:
  RecordReader();
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // `line` without its line feed.
  std::optional<Record> read(std::string_view line);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The prompt the user typed on this line: a queued command of an "attachment" line or the
// message of a "user" line; none for meta, side-chain and compaction lines.
std::optional<std::string> human_text(const Record& record);

// The prompt held by the raw JSON of a message (its `content`, by `prompt_text`).
std::optional<std::string> user_prompt(std::string_view message);

// The prompt of the raw JSON of a `content` or a queued `prompt`: a string, or the text of
// the first "text" block of a list without "tool_result" blocks; trimmed, and none when
// empty or when it begins with "<" or "[Request interrupted".
std::optional<std::string> prompt_text(std::string_view content);

// The prompt of a queued command typed by a person (raw JSON of an `attachment`).
std::optional<std::string> queued_prompt(std::string_view attachment);

// The non-blank "text" blocks of a message's content list, joined by "\n".
std::optional<std::string> assistant_text(std::string_view message);

// Seconds since the Unix epoch of a log timestamp ("2025-03-04T05:06:07.123Z"); a fraction
// is ignored, an offset instead of the final "Z" is refused.
std::optional<int64_t> unix_secs(std::string_view timestamp);

} // namespace kelmo_core::claude_sessions

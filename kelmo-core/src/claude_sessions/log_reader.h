// The line parser behind the session index: reads log lines in place, without copying them,
// and computes a line's prompt or assistant text in the same pass where the key order
// allows it. Every line handed in must be followed by kPadding readable bytes (the rest of
// the read buffer, or its slack).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelmo_core/claude_sessions/records.h"

namespace kelmo_core::claude_sessions {

// What a Claude Code line says for the index, by the rules of `human_text` and
// `assistant_text`. Views point into the reader and stay valid until its next line.
struct LineTexts {
  std::optional<std::string_view> human{};
  // Only for lines without a prompt, not on a side chain, of type "assistant".
  std::optional<std::string_view> assistant{};
};

// One Codex log line, as far as the index reads it. Views point into the reader.
struct CodexLine {
  enum class Kind { Other, UserMessage, AgentMessage, SessionMeta, TurnContext };
  Kind kind = Kind::Other;
  std::string_view timestamp{}; // empty when absent or not a text
  std::string_view message{};   // event messages: `payload.message`, empty when not a text
  // "session_meta": `payload.id`, `payload.cwd`, `payload.git.branch` (each none when not
  // a text) and whether `payload.thread_source` is a text other than "user".
  // "turn_context": `payload.cwd`.
  std::optional<std::string_view> id{};
  std::optional<std::string_view> cwd{};
  std::optional<std::string_view> branch{};
  bool spawned = false;
};

class LogReader {
public:
  static constexpr size_t kPadding = 64;

  LogReader();
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // A Claude Code line; fills `texts` when given. With `texts`, a message or attachment
  // read in the same pass is kept as an empty view: present, its raw text dropped.
  std::optional<Record> claude(std::string_view line, LineTexts* texts = nullptr);

  // A Codex line; none when it is not a JSON object.
  std::optional<CodexLine> codex(std::string_view line);

  // A line of Codex's `session_index.jsonl`: the id and the trimmed thread name when both
  // are texts and the name is not blank.
  std::optional<std::pair<std::string_view, std::string_view>> thread_name(std::string_view line);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace kelmo_core::claude_sessions

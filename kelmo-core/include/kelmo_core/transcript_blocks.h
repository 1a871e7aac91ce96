// What one line of an agent's session log contributes to a conversation, and folding it in.
//
// `parse_line` (or `message_block`, for a line whose keys are read already) gives the one
// content block of a log line that matters; `apply` folds it into the entries of
// transcript.h (the loader in claude_sessions/transcript.h feeds them). A tool call keeps its
// input as parsed JSON, so this header carries nlohmann/json; the entries and their rendering
// do not, and most of their readers (the GUI's views) never parse a log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_core/transcript.h"

namespace kelmo_core::transcript {
namespace json = keel::json;

// What one log line contributes.
struct TextBlock {
  std::string text{}; // untrimmed
};
struct ToolUseBlock {
  std::string id{};
  std::string name{};
  json::Json input{}; // null when absent
};
struct ToolResultBlock {
  std::string tool_use_id{};
  std::string content{};
  bool error = false;
};
using Block = std::variant<TextBlock, ToolUseBlock, ToolResultBlock>;

// The one content block that matters in a Claude Code log line: the first tool result of a
// "user" line, or the first non-blank text or tool use of an "assistant" line; none for
// anything else, including lines that are not JSON.
std::optional<Block> parse_line(std::string_view line);

// parse_line for a line whose keys are read already: its `type` and the raw JSON text of its
// `message`. The usual shapes of a message are read in one pass without building a tree.
std::optional<Block> message_block(std::string_view type, std::string_view message);

// Folds `block` into `entries`: a text joins the last assistant entry or starts one, a tool
// use appends a pending call (with its input summary, edit hunks and file relative to
// `folder`), a tool result completes the latest call with its id. Gives whether anything
// changed (false only for a result whose id matches no call).
bool apply(std::vector<ChatEntry>& entries, const Block& block,
           const std::filesystem::path& folder);

} // namespace kelmo_core::transcript

// Agent conversations as entries and as terminal text.
//
// A conversation is a list of `ChatEntry` (transcript_blocks.h folds a session log's lines
// into one); `to_ansi` renders a whole list as coloured terminal text that a display-only
// terminal replays. Logged texts never reach the terminal unfiltered: `clean` drops every
// control character and escape sequence but tab and line feed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelmo_core/diff.h"

namespace kelmo_core::transcript {

// The outcome of a tool call, in this order. `Pending` only while a log is being read;
// `Missing` when the log ends without the call's output.
enum class ToolStatus : uint8_t { Pending = 0, Ok = 1, Failed = 2, Missing = 3 };

struct UserEntry {
  std::string text{};
  bool operator==(const UserEntry&) const = default;
};
// Consecutive assistant texts are merged into one entry, joined by a line feed.
struct AssistantEntry {
  std::string text{};
  bool operator==(const AssistantEntry&) const = default;
};
// A remark of the system, shown dimmed.
struct NoteEntry {
  std::string text{};
  bool operator==(const NoteEntry&) const = default;
};
struct ToolEntry {
  std::string id{};                    // links the call with its output
  std::string name{};                  // "Bash" for Codex shell commands
  std::string input{};                 // one-line summary of the call's input
  std::string output{};                // cut to 600 characters; empty until the output is seen
  std::vector<diff::DiffHunk> hunks{}; // the edit a file-editing call makes
  std::optional<std::string> file{};   // relative to the working folder when inside it
  ToolStatus result = ToolStatus::Pending;
  bool operator==(const ToolEntry&) const = default;
};
using ChatEntry = std::variant<UserEntry, AssistantEntry, ToolEntry, NoteEntry>;

// The most characters (Unicode scalar values) of a tool's output that an entry keeps.
inline constexpr size_t kMaxOutputChars = 600;

// The text without control characters: tab and line feed stay; other characters below 32
// and 127..159 go; an escape sequence goes whole ("ESC [ ... final" or ESC and one character).
std::string clean(std::string_view text);

// Appends the cleaned lines of `text` to `out`: `prefix` before the first, two spaces before
// every later one, each wrapped in `style` and the reset, each ended by "\r\n".
void block(std::string& out, std::string_view prefix, std::string_view style,
           std::string_view text);

// How a tool call's input summary is shown; none shows it as stored.
using DetailText = std::function<std::string(std::string_view)>;

// The whole transcript as terminal text, one empty line after every entry; long diffs (40
// lines) and outputs (6 lines) are cut with a dimmed count of the lines left out. Each tool
// call's summary goes through `detail` first, when given.
// Entries rendered one part after another give, joined, the text of them all.
std::string to_ansi(std::span<const ChatEntry> entries, const DetailText& detail = {});
std::string to_ansi(const std::vector<ChatEntry>& entries, const DetailText& detail = {});

} // namespace kelmo_core::transcript

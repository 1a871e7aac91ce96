// The turn timeline's rules without a window: the display texts of a recorded agent turn (its
// prompt cleaned of notifications, tag blocks and image markers, a one-line title, its reply
// without the common markdown markers), the rows of the turn list, and the height of the
// detail's reply box. All pure; `display_prompt` reads the current language only to word a
// background-task notice.
//
// Texts may be anything the ledger holds: invalid UTF-8 is read with every bad sequence
// replaced, and every step is linear in the text's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_net/ledger.h"

namespace kelmo::views::snapshot {

// The prompt as the user wrote it: trimmed; a background-task notification becomes
// "Background task finished[: {summary}]"; a prompt starting with "<" loses every tag; image
// markers ("[Image #…]") are removed. Possibly empty.
std::string display_prompt(std::string_view prompt);
// The first line that is not blank, trimmed; empty when there is none.
std::string first_line(std::string_view text);
// Each line without its leading "#"s, its leading white space and every "**", "__" and "`".
std::string strip_markdown(std::string_view text);

// One row of the turn list.
struct TurnRow {
  std::string session{};
  std::string title{}; // the prompt's first line, or "(no prompt text)"
  std::string age{};   // relative time
  size_t file_count = 0;
  std::string first_file{}; // the first file's name after its last "/"
  bool selected = false;
  // Under a separator line: of another session than the row above (never the first row).
  bool starts_session = false;
  size_t index = 0; // into the workspace's turns
};

// The turns the list shows, as indices into `turns` (newest first, as the workspace holds
// them): every turn with a checkpoint, and the others too when `show_unchanged`.
std::vector<size_t> shown_turns(std::span<const kelmo_net::ledger::Turn> turns,
                                bool show_unchanged);
// Row `i` of the list showing `shown` of `turns`. A list builds only the rows in view.
TurnRow turn_row(std::span<const kelmo_net::ledger::Turn> turns, std::span<const size_t> shown,
                 size_t i, std::optional<size_t> selected);
// The number of turns with a checkpoint.
size_t changed_turns(std::span<const kelmo_net::ledger::Turn> turns);
// The row's second line: "· no files changed", "1 file · {}" or "{} files · {} and more".
std::string files_line(const TurnRow& row);

// A reply the detail folds: 5 lines or more, or more than 240 characters.
bool is_long_reply(std::string_view reply);

// How the reply box is drawn for the slide's progress and the text's measured height.
struct ReplyBox {
  std::optional<float> height{}; // none: the text's own height
  bool scrolls = false;          // scrolls vertically
  bool clips = false;            // clips both axes
};
ReplyBox reply_box(bool long_reply, float progress, float measured);

} // namespace kelmo::views::snapshot

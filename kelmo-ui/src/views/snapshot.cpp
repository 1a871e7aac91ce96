/*
 * Prepares the text and figures that a list of recorded turns displays. Prompts are made valid
 * UTF-8 and freed of tags and image markers, and their first line becomes the title of a row. The
 * choice of turns yields indexes into the full list, and a row is built from such an index, so
 * selection keeps referring to the full list even while unchanged turns are hidden. Replies have
 * their markdown marks removed, and the height of their box is worked out from the progress of its
 * unfolding.
 */
#include "kelmo/views/snapshot.h"

#include <algorithm>

#include "keel/text.h"
#include "kelmo/i18n.h"

namespace kelmo::views::snapshot {

namespace {

// The text as valid UTF-8, so that trimming and the byte positions below stay on characters.
std::string valid(std::string_view text) {
  return keel::text::is_valid_utf8(text) ? std::string(text) : keel::text::utf8_lossy(text);
}

constexpr std::string_view kTaskNotification = "<task-notification>";
constexpr std::string_view kSummaryOpen = "<summary>";
constexpr std::string_view kSummaryClose = "</summary>";
constexpr std::string_view kImageMarker = "[Image #";

// A finished background task says only that it finished, with its summary when it has one.
std::string task_notice(std::string_view text) {
  // Stays empty when either tag is missing; the notice is given all the same.
  std::string_view summary;
  if (const size_t open = text.find(kSummaryOpen); open != std::string_view::npos) {
    const size_t from = open + kSummaryOpen.size();
    if (const size_t close = text.find(kSummaryClose, from); close != std::string_view::npos)
      summary = keel::text::trim(text.substr(from, close - from));
  }
  return i18n::messages().timeline.background_task_finished(summary);
}

// Everything outside angle brackets; a ">" with no "<" open is ordinary text. Both are ASCII,
// so a byte never splits a character.
std::string without_tags(std::string_view text) {
  // Brackets nest by count, so "<a<b>c>d" leaves "d", and a "<" that is never closed takes the
  // rest with it. In "a > b <x>c" the first ">" stays: "a > b c".
  std::string out;
  out.reserve(text.size());
  size_t depth = 0;
  for (const char c : text) {
    if (c == '<')
      ++depth;
    else if (c == '>' && depth > 0)
      --depth;
    else if (depth == 0)
      out.push_back(c);
  }
  return out;
}

// The text without "[Image #…]" markers; one left open takes the rest of the text with it.
std::string without_images(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t marker = text.find(kImageMarker, at);
    if (marker == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, marker - at));
    // Only the marker itself goes, not the blanks around it: "see [Image #1] here" keeps both
    // spaces.
    const size_t close = text.find(']', marker + kImageMarker.size());
    if (close == std::string_view::npos)
      break;
    at = close + 1;
  }
  return out;
}

// Removes every non-overlapping `mark` from `line`, left to right.
std::string without(std::string_view line, std::string_view mark) {
  std::string out;
  out.reserve(line.size());
  size_t at = 0;
  for (size_t hit; (hit = line.find(mark, at)) != std::string_view::npos; at = hit + mark.size())
    out.append(line.substr(at, hit - at));
  out.append(line.substr(at));
  return out;
}

} // namespace

// The trimmed view points into `text`, which therefore has to live through the whole call. A blank
// prompt gives an empty string, which turn_row replaces with a text of its own.
std::string display_prompt(std::string_view prompt) {
  const std::string text = valid(prompt);
  const std::string_view trimmed = keel::text::trim(text);
  if (trimmed.empty())
    return {};
  // The notification's tag alone (19 bytes) already is one.
  if (trimmed.starts_with(kTaskNotification))
    return task_notice(trimmed);
  // Tags are removed only when the prompt begins with one, so a comparison such as "a < b" further
  // on in ordinary text is not cut. The second trim clears the blanks that removed parts leave at
  // the ends.
  const std::string shown =
      without_images(trimmed.front() == '<' ? without_tags(trimmed) : std::string(trimmed));
  return std::string(keel::text::trim(shown));
}

std::string first_line(std::string_view text) {
  const std::string checked = valid(text);
  for (const std::string_view line : keel::text::lines(checked))
    if (const std::string_view trimmed = keel::text::trim(line); !trimmed.empty())
      return std::string(trimmed);
  return {};
}

std::string strip_markdown(std::string_view text) {
  const std::string checked = valid(text);
  std::string out;
  out.reserve(checked.size());
  bool first = true;
  for (std::string_view line : keel::text::lines(checked)) {
    if (!first)
      out.push_back('\n');
    first = false;
    // Leading "#" go whether or not a blank follows, so "#tag" becomes "tag". A line of nothing
    // else finds no other character, and the minimum then limits the cut to its length.
    line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
    line = keel::text::trim_start(line);
    // Pairs are removed wherever they stand, matched or not, while a single "*" or "_" stays:
    // "**Fix** `a_b`" becomes "Fix a_b".
    out.append(without(without(without(line, "**"), "__"), "`"));
  }
  return out;
}

// An empty checkpoint marks a turn as unchanged. The result keeps the order of `turns` and holds
// positions in it.
std::vector<size_t> shown_turns(std::span<const kelmo_net::ledger::Turn> turns,
                                bool show_unchanged) {
  std::vector<size_t> shown;
  shown.reserve(turns.size());
  for (size_t i = 0; i < turns.size(); ++i)
    if (show_unchanged || !turns[i].checkpoint.empty())
      shown.push_back(i);
  return shown;
}

// `i` is a position in `shown`, while `selected` is one in `turns`; both `i` and the index found
// there have to be in range. A session starts where the row shown before belongs to another one,
// so hidden turns do not count and the first row never starts one.
TurnRow turn_row(std::span<const kelmo_net::ledger::Turn> turns, std::span<const size_t> shown,
                 size_t i, std::optional<size_t> selected) {
  const auto& texts = i18n::messages();
  const size_t index = shown[i];
  const kelmo_net::ledger::Turn& turn = turns[index];
  TurnRow row{.session = turn.session,
              .title = first_line(display_prompt(turn.prompt)),
              .age = texts.common.relative_time(turn.ts),
              .file_count = turn.files.size(),
              .selected = selected == index,
              .starts_session = i > 0 && turns[shown[i - 1]].session != turn.session,
              .index = index};
  if (row.title.empty())
    row.title = std::string(texts.timeline.no_prompt_text);
  if (!turn.files.empty()) {
    const std::string& path = turn.files.front();
    // Searching by byte is enough, as "/" is ASCII: "src/a/b.cpp" gives "b.cpp". The name is made
    // valid only after the cut.
    const size_t slash = path.rfind('/');
    row.first_file = valid(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return row;
}

// Uses the same test as shown_turns, so the count equals the length of its list when unchanged
// turns are hidden.
size_t changed_turns(std::span<const kelmo_net::ledger::Turn> turns) {
  return static_cast<size_t>(std::count_if(
      turns.begin(), turns.end(), [](const auto& turn) { return !turn.checkpoint.empty(); }));
}

std::string files_line(const TurnRow& row) {
  const auto& t = i18n::messages().timeline;
  return row.file_count == 0 ? std::string(t.no_files_changed)
                             : t.turn_files(row.file_count, row.first_file);
}

bool is_long_reply(std::string_view reply) {
  return keel::text::lines(reply).size() >= 5 || keel::text::char_count(reply) > 240;
}

// A long reply grows from 80 px to its own height, at most 320: measured at 500 and half open it
// gets (320 - 80) * 0.5 + 80 = 200. A short reply is given no height here.
ReplyBox reply_box(bool long_reply, float progress, float measured) {
  constexpr float kFolded = 80.0f, kOpenMost = 320.0f;
  const float t = std::clamp(progress, 0.0f, 1.0f);
  // Keeps the height from dropping below the folded one while the content has not been measured or
  // is smaller.
  const float h = std::max(measured, kFolded);
  ReplyBox box;
  // Scrolling waits until the box is fully open and applies only to content above 320 px; until
  // then a long reply is clipped.
  box.scrolls = t >= 1.0f && h > kOpenMost;
  if (long_reply) {
    box.height = (std::min(h, kOpenMost) - kFolded) * t + kFolded;
    box.clips = !box.scrolls;
  }
  return box;
}

} // namespace kelmo::views::snapshot

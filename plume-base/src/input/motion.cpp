// Where a caret may rest and where the motions take every caret.
#include <algorithm>
#include <cmath>
#include <limits>

#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using cursor::PreferredColumn;
using rope::Direction;
using scroll::ScrollDirection;

namespace {

// Word searches segment a window of this many bytes first and widen it fourfold while no word
// is found in it, so a motion costs the distance to the word, not to the start of the text.
constexpr size_t kWordWindow = 256;
// A word ending this close to a window's cut may end later in the whole text (word rules look
// a few characters ahead), so the window widens first.
constexpr size_t kWordMargin = 64;
// Backward searches look for a start this far back first: most words are shorter.
constexpr size_t kWordStartWindow = 32;

// The step is at least one byte, so the loop ends even if a byte reports a sequence length of
// zero.
bool has_non_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += std::max<size_t>(utf8::sequence_len(s[i]), 1))
    if (!unicode::is_white_space(utf8::decode(s, i)))
      return true;
  return false;
}

bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The start of the last word of `range`, which starts at a word boundary; none when it holds
// only white space. A run of ASCII letters, digits and underscores that only white space
// follows is one word without asking the segmenter.
std::optional<size_t> word_start_in(const rope::Rope& text, ByteRange range) {
  std::string s = text.text_in(range);
  size_t run = 0;
  while (run < s.size() && is_ascii_word(s[run]))
    ++run;
  if (run > 0 && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(run), s.end(),
                             [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }))
    return range.start;
  // Searched from the back: in "foo, bar  " the trailing blanks are skipped and "bar" at 5 is
  // found. A segment of punctuation counts as a word too.
  std::vector<ByteRange> segments = unicode::word_segments(s);
  for (auto it = segments.rbegin(); it != segments.rend(); ++it)
    if (has_non_white_space(std::string_view(s).substr(it->start, it->len())))
      return range.start + it->start;
  return std::nullopt;
}

bool is_line_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The start of the last word of `before`, the text from offset `base` up to a character that is
// not white space, where plain ASCII decides it: a symbol is a word of its own, and a run of
// letters, digits and underscores starts after a blank, a line feed or a symbol, unless that
// symbol is one that joins word characters on both sides (".", ":", ",", ";", "'"). None where
// only the segmenter can tell (characters past ASCII, a joining symbol, the run reaching the
// start of `before` inside the text).
std::optional<size_t> ascii_word_start(std::string_view before, size_t base) {
  // Bytes past ASCII fail this test whether char is signed (negative) or unsigned (above 0x7F).
  auto printable = [](char c) { return c > ' ' && c < 0x7F; };
  auto parts = [&](size_t i) { // the character before index i keeps words apart
    return i == 0 ? base == 0
                  : before[i - 1] == ' ' || before[i - 1] == '\t' || before[i - 1] == '\n' ||
                        (printable(before[i - 1]) && !is_ascii_word(before[i - 1]));
  };
  if (before.empty() || !printable(before.back()))
    return std::nullopt;
  // For "foo(" with base 10 the result is 13, the symbol's own offset.
  if (!is_ascii_word(before.back()))
    return base + before.size() - 1;
  size_t q = before.size() - 1;
  while (q > 0 && is_ascii_word(before[q - 1]))
    --q;
  // The run fills all of `before`. Unless the text starts here, the word may go on further left.
  if (q == 0)
    return base == 0 ? std::optional<size_t>(0) : std::nullopt;
  char p = before[q - 1];
  if (p == ' ' || p == '\t' || p == '\n')
    return base + q;
  if (!printable(p))
    return std::nullopt;
  // In "a.b" the dot has a word character before it and may join both sides, so the segmenter
  // decides; in " .b" a blank precedes it, and the word starts at "b".
  if (std::string_view(".:,;'").find(p) != std::string_view::npos && !parts(q - 1))
    return std::nullopt;
  return base + q;
}

// The token holding the offset strictly inside it, if any.
const inline_tokens::InlineTokenSpan* token_around(const inline_tokens::InlineTokenStore* store,
                                                   size_t offset) {
  if (!store)
    return nullptr;
  const auto& spans = store->spans();
  // The binary search needs spans sorted by their ends. It finds the first span ending after the
  // offset; the start test then rules out its left edge. For a token at 4 to 9, offsets 5 to 8 are
  // inside, while 4 and 9 are valid caret places.
  auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                             [](size_t o, const auto& s) { return o < s.range.end; });
  if (it == spans.end() || it->range.start >= offset)
    return nullptr;
  return &*it;
}

// Adds a signed step without wrapping: a step below zero stops at 0, a step up stops at `max`.
// With a = 8 and max = 10, +5 gives 10 and -9 gives 0.
size_t saturating_add(size_t a, int64_t delta, size_t max) {
  if (delta < 0) {
    // Adding one before the negation keeps the smallest int64_t from overflowing; -3 becomes 2,
    // then 3.
    auto d = static_cast<size_t>(-(delta + 1)) + 1;
    return d >= a ? 0 : a - d;
  }
  auto d = static_cast<size_t>(delta);
  // Compares with the room left instead of adding first, so a + d cannot wrap.
  return d >= max - std::min(a, max) ? max : a + d;
}

} // namespace

template <class M> void InputBaseState<M>::pause_blink_cursor(Cx& cx) {
  blink_cursor.update(
      cx, [](blink_cursor::BlinkCursor& b, blink_cursor::BlinkCursor::Cx& bcx) { b.pause(bcx); });
}

// A marked range takes precedence over the active selection, and its end is the caret.
template <class M> size_t InputBaseState<M>::primary_caret() const {
  return marked_range ? marked_range->end : selections.active().caret();
}

// Hit tests and position lookups must use the same width, alignment and line height as the last
// layout, or they would answer for different rows. Before the first layout the defaults stand.
template <class M> line_layout::LayoutParams InputBaseState<M>::layout_params() const {
  line_layout::LayoutParams p;
  if (last_layout) {
    p.line_height = last_layout->line_height;
    p.align = last_layout->align;
    p.available_width = last_layout->width;
  }
  return p;
}

template <class M>
std::optional<display_map::FoldRange> InputBaseState<M>::fold_hiding(size_t line) const {
  // A line that still has a display row is not hidden. With nothing folded, the lookup is skipped.
  if (display_map.fold_map().folded().empty() || display_map.buffer_line_to_display_row_range(line))
    return std::nullopt;
  for (const display_map::FoldRange& f : display_map.fold_map().folded())
    if (f.start_line < line && line <= f.end_line)
      return f;
  return std::nullopt;
}

// Wrap rows include those inside folds, display rows do not. A row that is hidden or past the fold
// map's limit is mapped to the nearest visible one, so vertical motion has a row to count from.
template <class M> size_t InputBaseState<M>::display_row_of_wrap_row(size_t wrap_row) const {
  const display_map::FoldMap& folds = display_map.fold_map();
  if (wrap_row < folds.row_limit() && !folds.is_hidden(wrap_row))
    return folds.display_row_of(wrap_row);
  return folds.nearest_visible_display_row(wrap_row);
}

template <class M> size_t InputBaseState<M>::wrap_row_of_display_row(size_t display_row) const {
  // A row past the end has no entry in the fold map and is returned as it is.
  if (display_row >= display_map.display_row_count())
    return display_row;
  return display_map.fold_map().wrap_row_of(display_row);
}

// Makes an offset a valid caret place in three steps: clip it, leave an inline token, leave a CRLF
// pair. `direction` chooses the side at each step, so a forward motion cannot be thrown back to
// where it began.
template <class M>
size_t InputBaseState<M>::cursor_boundary(size_t offset, Direction direction) const {
  size_t o = text.clip(offset, direction);
  if (const auto* token = token_around(inline_tokens ? &*inline_tokens : nullptr, o))
    o = direction == Direction::Forward ? token->range.end : token->range.start;
  return outside_crlf(o, direction);
}

template <class M>
size_t InputBaseState<M>::outside_crlf(size_t offset, Direction direction) const {
  // In "a\r\nb" offset 2 splits the line break: forward gives 3, backward 1. Testing the offset
  // first keeps offset - 1 from wrapping.
  if (offset > 0 && text.char_at(offset - 1) == U'\r' && text.char_at(offset) == U'\n')
    return direction == Direction::Forward ? offset + 1 : offset - 1;
  return offset;
}

template <class M> size_t InputBaseState<M>::next_boundary(size_t offset) const {
  // One byte further may lie inside a character, and the forward clip completes the step: over a
  // two-byte character at 0, offset 1 becomes 2. The largest offset is passed on as it is, because
  // adding one would wrap to 0.
  size_t b = cursor_boundary(offset == std::numeric_limits<size_t>::max() ? offset : offset + 1,
                             Direction::Forward);
  // A caret must not land on a hidden line, so it jumps over to the fold's last line, or to the
  // text's end if there is no such line.
  if (auto fold = fold_hiding(text.offset_to_point(b).row))
    return fold->end_line < text.line_count() ? text.line_start(fold->end_line) : text.len();
  return b;
}

// Mirror of next_boundary: one byte back, then clipped backward. From a hidden line the caret goes
// to the end of the line the fold starts on.
template <class M> size_t InputBaseState<M>::previous_boundary(size_t offset) const {
  size_t c = cursor_boundary(offset == 0 ? 0 : offset - 1, Direction::Backward);
  if (auto fold = fold_hiding(text.offset_to_point(c).row))
    return rope_ext::line_end_offset(text, fold->start_line);
  return c;
}

template <class M> size_t InputBaseState<M>::next_end_of_word_at(size_t offset) const {
  size_t len = text.len();
  // Masked text counts as a single word, so its content is not segmented.
  if (masked)
    return len;
  size_t from = text.clip(std::min(offset, len), Direction::Backward);
  size_t result = len;
  // The window grows from 256 bytes to 1024, 4096 and so on. The loop ends because `to` is capped
  // at the text's length.
  for (size_t width = kWordWindow;; width *= 4) {
    size_t to =
        text.clip(saturating_add(from, static_cast<int64_t>(width), len), Direction::Forward);
    std::optional<size_t> word_end;
    // White space is a segment of its own and is skipped, so from a blank the motion reaches the
    // end of the following word.
    for (const ByteRange& s : unicode::word_segments(text, {from, to}))
      if (has_non_white_space(text.text_in(s))) {
        word_end = s.end;
        break;
      }
    // At the text's end nothing was cut off, so the answer is final; with no word left, the motion
    // goes to the end.
    if (to == len) {
      result = word_end.value_or(len);
      break;
    }
    // In a 256-byte window a word ending at byte 192 is accepted, one ending at 200 makes the
    // window grow.
    if (word_end && *word_end + kWordMargin <= to) {
      result = *word_end;
      break;
    }
  }
  // Segmentation knows nothing of tokens, so a result inside one is moved to its far edge.
  if (const auto* token = token_around(inline_tokens ? &*inline_tokens : nullptr, result))
    result = token->range.end;
  return result;
}

// Tries the plain ASCII shortcut on the last 64 bytes first, and only where that cannot decide
// does it segment, line by line backward. With nothing but white space before the caret the result
// is 0.
template <class M> size_t InputBaseState<M>::previous_start_of_word_at(size_t offset) const {
  if (masked)
    return 0;
  const size_t caret = text.clip(std::min(offset, text.len()), Direction::Backward);
  // Segmenting from a later start gives the same segments as from the text's start only where
  // that start is a word boundary whatever precedes it: a line's start, or an ASCII character
  // other than a blank right after an ASCII blank. The nearest such start before `end` within
  // `width` bytes, if any.
  auto window_start = [&](size_t end, size_t width) -> std::optional<size_t> {
    size_t line_start = text.line_start(text.offset_to_point(end).row);
    // The forward clip keeps a window that begins in mid-line from cutting a character.
    size_t lo = end - line_start <= width ? line_start : text.clip(end - width, Direction::Forward);
    std::string s = text.text_in({lo, end});
    // Runs from the last index down to 1, so s[i - 1] exists, and the first hit is the start
    // nearest to `end`.
    for (size_t i = s.size(); i-- > 1;)
      if (static_cast<unsigned char>(s[i]) < 0x80 && !is_ascii_blank(s[i]) && s[i] != '\n' &&
          is_ascii_blank(s[i - 1]))
        return lo + i;
    // The line's start is a usable boundary in itself. If the window did not reach it, the caller
    // has to widen.
    if (lo == line_start)
      return line_start;
    return std::nullopt;
  };
  size_t result = 0;
  // The bytes just before the caret decide most starts.
  const size_t near_start = caret > kWordStartWindow * 2 ? caret - kWordStartWindow * 2 : 0;
  const std::string near = text.text_in({near_start, caret});
  size_t near_end = near.size();
  // The shortcut needs a last character that is not white space, so trailing blanks and line
  // breaks are dropped.
  while (near_end > 0 && is_line_blank(near[near_end - 1]))
    --near_end;
  std::optional<size_t> quick;
  // Only blanks back to the text's start: there is no word to find. If blanks fill the 64 bytes
  // further on in the text, the shortcut gives no answer and the slower search runs.
  if (near_end == 0 && near_start == 0)
    quick = 0;
  else if (near_end > 0)
    quick = ascii_word_start(std::string_view(near).substr(0, near_end), near_start);
  if (quick) {
    result = *quick;
    if (const auto* token = token_around(inline_tokens ? &*inline_tokens : nullptr, result))
      result = token->range.start;
    return result;
  }
  // Blanks and line breaks right before the caret hold no word and join no word before them:
  // the search starts after the last other character.
  size_t end = caret;
  for (char32_t c : text.chars(caret, Direction::Backward)) {
    if (c != ' ' && (c < '\t' || c > '\r'))
      break;
    // Each character skipped here is ASCII, so one character is one byte.
    --end;
  }
  for (size_t width = kWordStartWindow;; width *= 4) {
    std::optional<size_t> from = window_start(end, width);
    // No usable start within this width: 32 becomes 128, then 512, until a blank or the line's
    // start comes into reach.
    if (!from)
      continue;
    // The loop's step multiplies by four before the next round, so this quarter makes the search
    // of the preceding line begin at 32 again.
    width = kWordStartWindow / 4;
    if (auto word = word_start_in(text, {*from, end})) {
      result = *word;
      break;
    }
    // Nothing but white space from a line's start: go on before its line break.
    if (*from == 0)
      break;
    end = *from - 1;
  }
  if (const auto* token = token_around(inline_tokens ? &*inline_tokens : nullptr, result))
    result = token->range.start;
  return result;
}

template <class M>
typename InputBaseState<M>::LineEnds InputBaseState<M>::line_ends_at(size_t offset,
                                                                     bool affinity) const {
  LineEnds out;
  out.offset = text.clip(std::min(offset, text.len()), Direction::Backward);
  // With a single line, both ends are the text's end and the starts keep their initial values.
  if constexpr (!kMultiLine) {
    out.line_end = out.end = text.len();
    return out;
  } else {
    const rope::Point point = text.offset_to_point(out.offset);
    // The column counts bytes from the line's start, so the subtraction gives that start without
    // another lookup.
    out.line_start = out.offset - point.column;
    if constexpr (M::kCodeEditor) {
      // Only a code editor with soft wrap on stops at wrapped rows. Otherwise, or when the wrapper
      // has no row for the position, the whole line is used below.
      if (soft_wrap)
        if (auto row = display_map.wrapper().row_in_line(point.row, point.column, affinity)) {
          // A caret already at its row's start (end) goes on to the line's.
          out.line_end = out.line_start + row->line_len;
          // For a line starting at 100 with a row at 40 to 80, a caret at 150 gets 140 and 180. At
          // 140 the start becomes 100, so pressing the key twice reaches the line's start.
          size_t row_start = out.line_start + row->row.start;
          size_t row_end = out.line_start + row->row.end;
          out.start = row_start != out.offset ? row_start : out.line_start;
          out.end = row_end != out.offset ? row_end : out.line_end;
          return out;
        }
    }
    out.line_end = rope_ext::line_end_offset(text, point.row);
    out.start = out.line_start;
    out.end = out.line_end;
    return out;
  }
}

template <class M> size_t InputBaseState<M>::start_of_line_at(size_t offset, bool affinity) const {
  return line_ends_at(offset, affinity).start;
}

template <class M> size_t InputBaseState<M>::end_of_line_at(size_t offset, bool affinity) const {
  return line_ends_at(offset, affinity).end;
}

// Records where vertical motion should aim: x for lines that are laid out, the byte column for
// those that are not. There is no goal before the first layout or when the caret's own line has
// none.
template <class M>
std::optional<PreferredColumn> InputBaseState<M>::goal_at(size_t offset, bool affinity) const {
  if (!last_layout)
    return std::nullopt;
  rope::Point point = text.offset_to_point(std::min(offset, text.len()));
  const line_layout::LineLayout* line = last_layout->line(point.row);
  if (!line)
    return std::nullopt;
  auto at = line->position_for_index(point.column, layout_params(), affinity);
  if (!at)
    return std::nullopt;
  return PreferredColumn{at->x.value, point.column};
}

// Reads the caret and cursor_affinity, so both must be set before the call.
template <class M> void InputBaseState<M>::update_preferred_column() {
  selections.active_mut().preferred_column = goal_at(primary_caret(), cursor_affinity);
}

// Goes from offset to wrap row to display row, adds `delta` there so that folded rows are not
// counted, and maps back. The goal's x then picks the offset within the target row. The second
// value returned is the affinity, which tells the two rows apart when the caret sits on a wrap.
template <class M>
std::pair<size_t, bool> InputBaseState<M>::vertical_target(size_t offset,
                                                           std::optional<PreferredColumn> goal,
                                                           bool affinity, int64_t delta) const {
  if (!last_layout)
    return {offset, affinity};
  const auto& wrapper = display_map.wrapper();
  size_t o = text.clip(std::min(offset, text.len()), Direction::Backward);
  size_t row = wrapper.offset_to_display_point_with_affinity(o, affinity).row;
  size_t count = display_map.display_row_count();
  size_t last = count == 0 ? 0 : count - 1;
  // Stops at the first and last display row, so a page motion near an edge goes as far as it can.
  size_t target = saturating_add(display_row_of_wrap_row(row), delta, last);
  size_t target_row = wrap_row_of_display_row(target);
  size_t row_start = wrapper.display_point_to_offset({target_row, 0, 0});
  // Callers normally pass the goal. Without one, and with none to be had from the current place,
  // the target row's start is the best answer.
  if (!goal) {
    goal = goal_at(o, affinity);
    if (!goal)
      return {row_start, false};
  }
  size_t line = text.offset_to_point(row_start).row;
  size_t line_start = text.line_start(line);
  const line_layout::LineLayout* layout = last_layout->line(line);
  // A line without a layout cannot be hit-tested, so the byte column is used, cut to the line's
  // length; its wrapped rows are not told apart.
  if (!layout) {
    size_t line_len = rope_ext::line_end_offset(text, line) - line_start;
    return {line_start + std::min(goal->column, line_len), false};
  }
  // The layout measures from the line's own top: with target row 12 and a line starting at row 10,
  // y is two line heights. The min keeps the subtraction from wrapping.
  size_t row_in_line = target_row - std::min(target_row, wrapper.line_wrap_rows(line).start);
  auto hit = layout->closest_index_for_position(
      {uifw::px(goal->x), last_layout->line_height * static_cast<float>(row_in_line)},
      layout_params());
  if (!hit)
    return {row_start, false};
  // The hit is an index within the line, so the line's start is added.
  return {line_start + hit->first, hit->second};
}

// Sets only the active selection; history, scrolling and redraw are left to the caller. The offset
// is not clipped, so it must already lie on a character boundary.
template <class M> void InputBaseState<M>::set_cursor_to(size_t offset) {
  if (const auto* token = token_around(inline_tokens ? &*inline_tokens : nullptr, offset))
    offset = token->range.end;
  CursorSelection& active = selections.active_mut();
  active.range = {offset, offset};
  active.reversed = false;
}

// Leaves a single caret. It drops the other selections, so motions that keep several carets go
// through move_all_cursors or move_vertical instead.
template <class M>
void InputBaseState<M>::move_to_with_affinity(size_t offset, bool affinity, Cx& cx) {
  // Ends the run of merged edits, so typing before and after the motion is not joined in one
  // history entry.
  history.break_transaction_coalescing();
  selections.remove_all_but_active();
  size_t p = cursor_boundary(offset, Direction::Backward);
  cursor_affinity = affinity;
  CursorSelection& active = selections.active_mut();
  active.range = {p, p};
  active.reversed = false;
  scroll_to_with_padding(p, ScrollDirection::Either, false, cx);
  pause_blink_cursor(cx);
  // Comes after the new range and affinity are stored, because the goal is computed from them.
  update_preferred_column();
  dismiss_menus(cx);
  cx.notify();
}

// In a masked field the whole text is the word. If no word is found, the selections and history
// stay as they are.
template <class M> void InputBaseState<M>::select_word(size_t offset, Cx& cx) {
  std::optional<ByteRange> word = masked ? std::optional<ByteRange>(ByteRange{0, text.len()})
                                         : rope_ext::TextSelector::word_range(text, offset);
  if (!word)
    return;
  history.break_transaction_coalescing();
  selections.remove_all_but_active();
  CursorSelection& active = selections.active_mut();
  // A word that touches part of an inline token grows to take in the token.
  active.range =
      inline_tokens::normalize_token_range(inline_tokens ? &*inline_tokens : nullptr, *word);
  selected_word = active;
  cx.notify();
}

template <class M> void InputBaseState<M>::set_selected_range(ByteRange range, Cx& cx) {
  ByteRange r =
      inline_tokens::normalize_token_range(inline_tokens ? &*inline_tokens : nullptr, range);
  size_t start = text.clip(r.start, Direction::Backward);
  // A range that cuts a character grows to hold all of it: the start goes back, the end forward.
  // An empty range is clipped backward at both ends, or it would turn into a one-character
  // selection.
  size_t end = text.clip(r.end, r.empty() ? Direction::Backward : Direction::Forward);
  // The caret is put at the start first, as the fixed end from which select_to_with_affinity then
  // extends.
  move_to_with_affinity(start, false, cx);
  selections.active_mut().reversed = false;
  // Forgets the word remembered by select_word before the new range is extended.
  selected_word.reset();
  select_to_with_affinity(end, false, cx);
  cx.notify();
}

// Applies one rule to all selections. `motion` gets a selection and its affinity and returns the
// target with the new affinity; each selection collapses there. The results are gathered first and
// stored together, so the loop never walks a list that is being changed.
template <class M>
void InputBaseState<M>::move_all_cursors(const MotionRule& motion, ScrollDirection direction,
                                         bool padding, Cx& cx) {
  history.break_transaction_coalescing();
  size_t active_id = selections.active().id;
  bool active_affinity = false;
  std::vector<CursorSelection> moved;
  moved.reserve(selections.size());
  for (const CursorSelection& s : selections) {
    bool active = s.id == active_id;
    // The state holds one affinity, that of the active caret; the others are given false.
    auto [target, affinity] = motion(s, active && cursor_affinity);
    size_t caret = cursor_boundary(target, Direction::Backward);
    // The copy keeps the id, by which the active selection is recognised.
    CursorSelection next = s;
    next.range = {caret, caret};
    next.reversed = false;
    // These motions choose a new column, so the goal is measured again at the landing place;
    // move_vertical keeps the old one.
    next.preferred_column = goal_at(caret, affinity);
    moved.push_back(next);
    if (active)
      active_affinity = affinity;
  }
  selections.replace_all(std::move(moved));
  // Carets may meet: those at 0 and 1 both stand at 0 after a move left, and become one.
  selections.merge_overlapping();
  cursor_affinity = active_affinity;
  // The caret is read again here because the selections have just been replaced and merged.
  scroll_to_with_padding(primary_caret(), direction, padding, cx);
  pause_blink_cursor(cx);
  dismiss_menus(cx);
  cx.notify();
}

template <class M> void InputBaseState<M>::left(const MoveLeft&, uifw::Window& window, Cx& cx) {
  // A lone caret at the text's start has nowhere to go, so the key is passed on for something else
  // to handle.
  if (selections.size() == 1 && selections.active().empty() && primary_caret() == 0) {
    window.propagate();
    return;
  }
  move_all_cursors(
      [&](const CursorSelection& s, bool) {
        // A selection collapses to its start without a further step; only an empty one moves by a
        // character.
        return std::pair(s.empty() ? previous_boundary(s.caret()) : s.range.start, false);
      },
      ScrollDirection::Either, false, cx);
}

template <class M> void InputBaseState<M>::right(const MoveRight&, uifw::Window& window, Cx& cx) {
  // As in left, but at the text's end; below, a selection collapses to its end.
  if (selections.size() == 1 && selections.active().empty() && primary_caret() == text.len()) {
    window.propagate();
    return;
  }
  move_all_cursors(
      [&](const CursorSelection& s, bool) {
        return std::pair(s.empty() ? next_boundary(s.caret()) : s.range.end, false);
      },
      ScrollDirection::Either, false, cx);
}

// An open completion or code-action menu takes the up and down keys to move its highlight.
template <class M> void InputBaseState<M>::up(const MoveUp& a, uifw::Window& window, Cx& cx) {
  if (!handle_action_for_context_menu(a, window, cx))
    move_vertical(-1, true, cx);
}

template <class M> void InputBaseState<M>::down(const MoveDown& a, uifw::Window& window, Cx& cx) {
  if (!handle_action_for_context_menu(a, window, cx))
    move_vertical(1, true, cx);
}

namespace {
// Whole rows of the text area; none before the first paint.
template <class S> std::optional<int64_t> page_rows(const S& s) {
  if (!s.last_layout)
    return std::nullopt;
  float h = s.last_layout->line_height.value;
  // Written this way round, the test also catches NaN. Zero rows avoids a division by zero.
  if (!(h > 0))
    return 0;
  // Rows cut off at the bottom do not count: a height of 205 with lines of 20 gives 10.
  return static_cast<int64_t>(std::max(0.0f, std::trunc(s.input_bounds.size.height.value / h)));
}
} // namespace

// Passes false for `collapse`, so a selection is left from its caret, not from its edge.
template <class M> void InputBaseState<M>::page_up(const MovePageUp&, uifw::Window&, Cx& cx) {
  if (auto rows = page_rows(*this))
    move_vertical(-*rows, false, cx);
}

template <class M> void InputBaseState<M>::page_down(const MovePageDown&, uifw::Window&, Cx& cx) {
  if (auto rows = page_rows(*this))
    move_vertical(*rows, false, cx);
}

// The affinity false puts the caret at the beginning of its wrapped row, not at the end of the row
// above, which shares the offset.
template <class M> void InputBaseState<M>::home(const MoveHome&, uifw::Window&, Cx& cx) {
  move_all_cursors([&](const CursorSelection& s,
                       bool a) { return std::pair(start_of_line_at(s.caret(), a), false); },
                   ScrollDirection::TowardStart, true, cx);
}

// The affinity true keeps the caret at the end of its wrapped row; with false the same offset
// would show at the start of the next row.
template <class M> void InputBaseState<M>::end(const MoveEnd&, uifw::Window&, Cx& cx) {
  move_all_cursors([&](const CursorSelection& s,
                       bool a) { return std::pair(end_of_line_at(s.caret(), a), true); },
                   ScrollDirection::TowardEnd, true, cx);
}

// Starts from the caret even when text is selected, unlike left, which stops at the selection's
// edge.
template <class M>
void InputBaseState<M>::move_to_previous_word(const MoveToPreviousWord&, uifw::Window&, Cx& cx) {
  move_all_cursors([&](const CursorSelection& s,
                       bool) { return std::pair(previous_start_of_word_at(s.caret()), false); },
                   ScrollDirection::Either, false, cx);
}

template <class M>
void InputBaseState<M>::move_to_next_word(const MoveToNextWord&, uifw::Window&, Cx& cx) {
  move_all_cursors([&](const CursorSelection& s,
                       bool) { return std::pair(next_end_of_word_at(s.caret()), false); },
                   ScrollDirection::Either, false, cx);
}

template <class M>
void InputBaseState<M>::move_to_start(const MoveToStart&, uifw::Window&, Cx& cx) {
  move_to_with_affinity(0, false, cx);
}

template <class M> void InputBaseState<M>::move_to_end(const MoveToEnd&, uifw::Window&, Cx& cx) {
  move_to_with_affinity(text.len(), false, cx);
}

// Moves each caret by `delta` display rows. `collapse` makes a non-empty selection start from the
// edge facing the motion: its start going up, its end going down. Without it, the caret is the
// starting point.
template <class M> void InputBaseState<M>::move_vertical(int64_t delta, bool collapse, Cx& cx) {
  pause_blink_cursor(cx);
  history.break_transaction_coalescing();
  size_t active_id = selections.active().id;
  size_t active_caret = primary_caret();
  bool active_affinity = false;
  std::vector<CursorSelection> moved;
  moved.reserve(selections.size());
  for (const CursorSelection& s : selections) {
    size_t from;
    bool affinity;
    std::optional<PreferredColumn> goal;
    if (collapse && !s.empty() && delta < 0) {
      // An edge inside a fold has no row of its own, so the motion starts from the end of the
      // fold's first line.
      from = s.range.start;
      if (auto fold = fold_hiding(text.offset_to_point(from).row))
        from = rope_ext::line_end_offset(text, fold->start_line);
      affinity = false;
      goal = goal_at(from, false);
    } else if (collapse && !s.empty()) {
      // One byte back and one boundary forward returns to the same end, but also leads out of a
      // fold that hides it. The selection is not empty, so the end is at least 1.
      from = next_boundary(s.range.end - 1);
      affinity = from == active_caret && cursor_affinity;
      goal = goal_at(from, affinity);
    } else {
      from = s.caret();
      affinity = s.id == active_id && cursor_affinity;
      // The stored goal wins, so a caret going from column 40 across a line of five characters
      // returns to column 40 on the next long line.
      goal = s.preferred_column ? s.preferred_column : goal_at(from, affinity);
    }
    auto [target, target_affinity] = vertical_target(from, goal, affinity, delta);
    size_t caret = cursor_boundary(target, Direction::Backward);
    CursorSelection next = s;
    next.range = {caret, caret};
    next.reversed = false;
    // Stores the goal aimed at, not the place reached; measuring again here would lose the column
    // on the first short line.
    next.preferred_column = goal;
    moved.push_back(next);
    if (s.id == active_id)
      active_affinity = target_affinity;
  }
  selections.replace_all(std::move(moved));
  selections.merge_overlapping();
  cursor_affinity = active_affinity;
  scroll_to_with_padding(primary_caret(),
                         delta >= 0 ? ScrollDirection::TowardEnd : ScrollDirection::TowardStart,
                         true, cx);
  pause_blink_cursor(cx);
  dismiss_menus(cx);
  cx.notify();
}

// The members are templates defined in this source file, so code elsewhere can link only to what
// is instantiated here. A member added above and used elsewhere needs an entry in this list, with
// a signature that matches its definition.
#define PLUME_MOTION_INSTANTIATE(M)                                                                \
  template void InputBaseState<M>::pause_blink_cursor(Cx&);                                        \
  template size_t InputBaseState<M>::primary_caret() const;                                        \
  template line_layout::LayoutParams InputBaseState<M>::layout_params() const;                     \
  template std::optional<display_map::FoldRange> InputBaseState<M>::fold_hiding(size_t) const;     \
  template size_t InputBaseState<M>::display_row_of_wrap_row(size_t) const;                        \
  template size_t InputBaseState<M>::wrap_row_of_display_row(size_t) const;                        \
  template size_t InputBaseState<M>::cursor_boundary(size_t, Direction) const;                     \
  template size_t InputBaseState<M>::outside_crlf(size_t, Direction) const;                        \
  template size_t InputBaseState<M>::next_boundary(size_t) const;                                  \
  template size_t InputBaseState<M>::previous_boundary(size_t) const;                              \
  template size_t InputBaseState<M>::next_end_of_word_at(size_t) const;                            \
  template size_t InputBaseState<M>::previous_start_of_word_at(size_t) const;                      \
  template size_t InputBaseState<M>::start_of_line_at(size_t, bool) const;                         \
  template size_t InputBaseState<M>::end_of_line_at(size_t, bool) const;                           \
  template InputBaseState<M>::LineEnds InputBaseState<M>::line_ends_at(size_t, bool) const;        \
  template std::optional<PreferredColumn> InputBaseState<M>::goal_at(size_t, bool) const;          \
  template void InputBaseState<M>::update_preferred_column();                                      \
  template std::pair<size_t, bool> InputBaseState<M>::vertical_target(                             \
      size_t, std::optional<PreferredColumn>, bool, int64_t) const;                                \
  template void InputBaseState<M>::set_cursor_to(size_t);                                          \
  template void InputBaseState<M>::move_to_with_affinity(size_t, bool, Cx&);                       \
  template void InputBaseState<M>::select_word(size_t, Cx&);                                       \
  template void InputBaseState<M>::set_selected_range(ByteRange, Cx&);                             \
  template void InputBaseState<M>::move_all_cursors(const MotionRule&, ScrollDirection, bool,      \
                                                    Cx&);                                          \
  template void InputBaseState<M>::left(const MoveLeft&, uifw::Window&, Cx&);                      \
  template void InputBaseState<M>::right(const MoveRight&, uifw::Window&, Cx&);                    \
  template void InputBaseState<M>::up(const MoveUp&, uifw::Window&, Cx&);                          \
  template void InputBaseState<M>::down(const MoveDown&, uifw::Window&, Cx&);                      \
  template void InputBaseState<M>::page_up(const MovePageUp&, uifw::Window&, Cx&);                 \
  template void InputBaseState<M>::page_down(const MovePageDown&, uifw::Window&, Cx&);             \
  template void InputBaseState<M>::home(const MoveHome&, uifw::Window&, Cx&);                      \
  template void InputBaseState<M>::end(const MoveEnd&, uifw::Window&, Cx&);                        \
  template void InputBaseState<M>::move_to_previous_word(const MoveToPreviousWord&, uifw::Window&, \
                                                         Cx&);                                     \
  template void InputBaseState<M>::move_to_next_word(const MoveToNextWord&, uifw::Window&, Cx&);   \
  template void InputBaseState<M>::move_to_start(const MoveToStart&, uifw::Window&, Cx&);          \
  template void InputBaseState<M>::move_to_end(const MoveToEnd&, uifw::Window&, Cx&);              \
  template void InputBaseState<M>::move_vertical(int64_t, bool, Cx&);
// One set for each input mode; another mode would need its own line.
PLUME_MOTION_INSTANTIATE(mode::InputMode)
PLUME_MOTION_INSTANTIATE(mode::TextareaMode)
PLUME_MOTION_INSTANTIATE(mode::EditorMode)
#undef PLUME_MOTION_INSTANTIATE

} // namespace plume_base::input::state

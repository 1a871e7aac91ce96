// Enter: a line break at every caret, indented in the code editor, and the press-enter event the
// owner hears in every mode.
#include <algorithm>

#include "plume_base/input/state.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using highlighting::SyntaxContext;

namespace {

// The spaces and tabs (any white space but a line break) starting at the offset.
std::string leading_blank(const rope::Rope& text, size_t offset) {
  // Starts at the offset itself, which need not be a line start; the caller passes a row's start.
  std::string out;
  for (char32_t c : text.chars(offset)) {
    if (c == U'\n' || c == U'\r' || !unicode::is_white_space(c))
      break;
    utf8::append(out, c);
  }
  return out;
}

// The same within one line's text.
std::string_view leading_blank(std::string_view line, size_t at) {
  // Gives a view into the line, so it is valid only as long as the caller's string. An offset at
  // the end of the line gives an empty view.
  size_t end = at;
  while (end < line.size()) {
    char32_t c = utf8::decode(line, end);
    if (c == U'\r' || !unicode::is_white_space(c))
      break;
    // Steps by whole characters; the minimum of one byte guarantees the loop moves on.
    end += std::max<size_t>(utf8::sequence_len(line[end]), 1);
  }
  return line.substr(at, end - at);
}

} // namespace

// The first flag must be false, while either value of the second is accepted.
bool Enter::is_primary(const uifw::AnyAction& action) {
  return action == uifw::AnyAction(Enter{false, false}) ||
         action == uifw::AnyAction(Enter{false, true});
}

// Works out the white space a new line at the offset should begin with. It starts from the current
// row's own indent, then in code adds one level after an opener or removes one before a closer.
// Outside the code editor, with auto-indent off, or outside plain code such as in a string or
// comment, the row's indent is returned unchanged.
template <class M> std::string InputBaseState<M>::indent_of_next_line_at(size_t offset) const {
  offset = std::min(offset, text.len());
  // At a soft wrap one offset belongs to two rows. The affinity settles which, and it is only
  // known for the primary caret.
  const bool affinity = offset == primary_caret() && cursor_affinity;
  // One look-up of the row and one read of the line: Enter asks this at every caret.
  const LineEnds ends = line_ends_at(offset, affinity);
  const size_t row_start = ends.start;
  // Never before the offset, so the slice up to row_end below cannot have a negative length.
  const size_t row_end = std::max(ends.end, offset);
  const std::string line = text.text_in({ends.line_start, ends.line_end});
  const std::string_view in_line(line);
  auto at = [&](size_t o) { return o - ends.line_start; };
  std::string indent(leading_blank(in_line, at(row_start)));
  // A soft-wrapped row that ends inside blank space: the next row starts with it.
  std::string_view following = leading_blank(in_line, at(row_end));
  if (following.size() > indent.size())
    return std::string(following);
  const auto* editor = std::get_if<CodeEditorLayout>(&layout);
  if (!editor || !editor->auto_indent || syntax_context_at(offset) != SyntaxContext::Code)
    return indent;
  // The shared pointer is held in a local so that the rules reference stays valid to the end.
  const std::shared_ptr<const language_config::LanguageConfig> config = editor->language.config();
  const auto& rules = *config;
  std::string_view before = in_line.substr(at(row_start), offset - row_start);
  // Trailing blanks are cut so the opener is seen as the last character: "if (x) {  " is tested as
  // "if (x) {".
  while (!before.empty()) {
    size_t last = utf8::previous_start(before, before.size());
    if (!unicode::is_white_space(utf8::decode(before, last)))
      break;
    before = before.substr(0, last);
  }
  if (rules.opens_indent(before))
    return indent + editor->tab_size.to_string();
  if (rules.closes_indent(in_line.substr(at(offset), row_end - offset))) {
    // One level is a single tab or up to tab_size spaces. With a tab size of 4, six spaces become
    // two, and three become none.
    if (!indent.empty() && indent.back() == '\t') {
      indent.pop_back();
    } else {
      for (size_t n = 0; n < editor->tab_size.tab_size && !indent.empty() && indent.back() == ' ';
           ++n)
        indent.pop_back();
    }
  }
  return indent;
}

// A single-line field inserts nothing and lets the key travel on, while the other modes replace
// each selection with a line break. Both paths reach the PressEnter event at the end, but an Enter
// taken by the editor's open context menu returns early and emits none.
template <class M>
void InputBaseState<M>::enter(const Enter& action, uifw::Window& window, Cx& cx) {
  if constexpr (!kMultiLine) {
    history.break_transaction_coalescing();
    window.propagate();
  } else {
    if constexpr (M::kCodeEditor) {
      if (handle_action_for_context_menu(uifw::AnyAction(action), window, cx))
        return;
      // Enter declines the inline suggestion.
      if (mode_state.inline_completion.text)
        kind::InputModeKind<M>::clear_inline_completion(*this, cx);
    }
    if (selections.size() == 1) {
      const size_t caret = primary_caret();
      std::string indent;
      std::optional<std::string> inner; // the bracket split's middle line
      if constexpr (M::kCodeEditor) {
        indent = indent_of_next_line_at(caret);
        const auto* editor = std::get_if<CodeEditorLayout>(&layout);
        // Only an empty selection directly between a pair such as { and } is split over three
        // lines. Pairs with equal ends, such as quotes, are left out because opener and closer
        // cannot be told apart.
        if (selections.active().empty() && editor && editor->auto_indent &&
            syntax_context_at(caret) == SyntaxContext::Code) {
          const auto config = editor->language.config();
          const auto& brackets = config->brackets;
          if (std::any_of(brackets.begin(), brackets.end(), [&](const auto& b) {
                return !b.open.empty() && !b.close.empty() && b.open != b.close &&
                       text_before_matches(caret, b.open) && text_after_matches(caret, b.close);
              })) {
            // The closer goes back to the indent of the caret's row, and the middle line gets one
            // level more.
            indent = leading_blank(text, start_of_line_at(caret, cursor_affinity));
            inner = indent + editor->tab_size.to_string();
          }
        }
      }
      if (inner) {
        replace_text_in_range_silent(std::nullopt, "\n" + *inner + "\n" + indent, window, cx);
        // Puts the caret at the end of the middle line: from caret 10 with an inner indent of 4 it
        // lands on 15, counting one byte for the first line break.
        set_cursor_to(caret + inner->size() + 1);
        update_preferred_column();
        // Redo puts the caret back on the middle line too.
        history.record_selections(selections.all(), selections.all());
      } else {
        replace_text_in_range_silent(std::nullopt, "\n" + indent, window, cx);
      }
    } else {
      // Overlapping selections are joined first, so no two edits replace the same text.
      selections.merge_overlapping();
      std::vector<RangeEdit> edits;
      edits.reserve(selections.size());
      for (const CursorSelection& s : selections) {
        std::string indent;
        // Every indent is read before any edit is applied, so the offsets still fit the text.
        if constexpr (M::kCodeEditor)
          indent = indent_of_next_line_at(s.caret());
        edits.push_back({s.range, "\n" + indent});
      }
      // Puts the edits in text order by start, then end, so an empty range at 3 comes before 3..5.
      std::stable_sort(edits.begin(), edits.end(), [](const RangeEdit& a, const RangeEdit& b) {
        return std::pair(a.range.start, a.range.end) < std::pair(b.range.start, b.range.end);
      });
      replace_text_in_ranges(std::move(edits), window, cx);
    }
    pause_blink_cursor(cx);
  }
  cx.emit(InputEvent{input_event::PressEnter{action.secondary, action.shift}});
}

// The definitions are in this source file, so each mode needs its instantiation here.
#define PLUME_NEWLINE_INSTANTIATE(M)                                                               \
  template std::string InputBaseState<M>::indent_of_next_line_at(size_t) const;                    \
  template void InputBaseState<M>::enter(const Enter&, uifw::Window&, Cx&);
PLUME_NEWLINE_INSTANTIATE(mode::InputMode)
PLUME_NEWLINE_INSTANTIATE(mode::TextareaMode)
PLUME_NEWLINE_INSTANTIATE(mode::EditorMode)
#undef PLUME_NEWLINE_INSTANTIATE

} // namespace plume_base::input::state

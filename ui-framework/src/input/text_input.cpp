/*
 * Converts text and offsets between UTF-8 and UTF-16, and connects the platform's input method to
 * the focused text field. The conversions share one decoder, so they agree on how malformed bytes
 * are counted. Fields register a handler while a frame is being drawn; events and state queries
 * look it up in the frame on show. Offsets exchanged with a handler are in UTF-16 units, while the
 * text itself passes as UTF-8.
 */
#include "uifw/text_input.h"

#include "input/window_input.h"
#include "uifw/window.h"

#include <algorithm>

namespace uifw {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t c;
  std::size_t len; // bytes taken
};

// The character at byte `i`; a malformed sequence is one byte read as U+FFFD.
Decoded decode(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80)
    return {b, 1};
  // Lead bytes 0x80 to 0xC1 get length 0: they are continuation bytes or could only begin an
  // overlong pair. Bytes from 0xF5 up get 3 here and are refused by the next test.
  std::size_t len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || b >= 0xF5 || i + len > s.size())
    return {kReplacement, 1};
  // The shift leaves the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for lengths 2, 3
  // and 4. For C3 A9 this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80)
      return {kReplacement, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return {kReplacement, 1};
  return {c, len};
}

std::size_t units(char32_t c) {
  return c > 0xFFFF ? 2 : 1;
}

} // namespace

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    Decoded d = decode(utf8, i);
    i += d.len;
    if (d.c > 0xFFFF) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 make the pair
      // D83D DE00.
      char32_t v = d.c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.c));
    }
  }
  return out;
}

std::string to_utf8(std::u16string_view utf16) {
  std::string out;
  // An upper bound: a single unit takes at most three bytes, and a pair takes four for its two
  // units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement; // a lone half of a pair
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::size_t utf16_len(std::string_view utf8) {
  return utf16_offset(utf8, utf8.size());
}

std::size_t utf16_offset(std::string_view utf8, std::size_t offset) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    Decoded d = decode(utf8, i);
    // An offset inside a character counts only up to that character's start; one past the end
    // gives the full length.
    if (i + d.len > offset)
      break;
    i += d.len;
    n += units(d.c);
  }
  return n;
}

std::size_t utf8_offset(std::string_view utf8, std::size_t offset) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    Decoded d = decode(utf8, i);
    n += units(d.c);
    // An offset between the halves of a pair falls back to the character's first byte: in "a"
    // followed by U+1F600, offsets 1 and 2 both give byte 1, and 3 gives the end.
    if (n > offset)
      return i;
    i += d.len;
  }
  return utf8.size();
}

// ---- The window's side

void Window::handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler) {
  // Goes into the frame being drawn, so the handler is found only once end_frame has swapped that
  // frame in.
  input_->next.input_handlers.emplace_back(handle.id(), std::move(handler));
}

std::shared_ptr<InputHandler> Window::focused_input_handler() const {
  const auto& registered = input_->rendered.input_handlers;
  // A later registration for the same focus replaces an earlier one.
  for (auto it = registered.rbegin(); it != registered.rend(); ++it)
    if (it->first == input_->focus)
      return it->second;
  return nullptr;
}

bool Window::dispatch_input_method(const InputMethodEvent& event, App& cx) {
  std::shared_ptr<InputHandler> handler = focused_input_handler();
  if (!handler)
    return false;
  std::optional<Utf16Range> marked = handler->marked_text_range(*this, cx);
  std::optional<Utf16Range> target;
  if (event.replacement_length > 0 || event.replacement_start != 0) {
    // The replacement counts from the start of the composition, or from the caret if there is
    // none: caret 10, start -2 and length 2 replace 8 to 10.
    std::size_t base = marked ? marked->start : 0;
    if (!marked) {
      if (auto sel = handler->selected_text_range(*this, cx))
        base = sel->reversed ? sel->range.start : sel->range.end;
    }
    auto start = static_cast<std::size_t>(
        std::max<int64_t>(0, static_cast<int64_t>(base) + event.replacement_start));
    target = Utf16Range{start, start + event.replacement_length};
  }
  // A target counts even with an empty commit, so that a pure deletion still reaches the handler.
  bool committed = !event.commit.empty() || target;
  if (committed)
    handler->replace_text_in_range(target, to_utf8(event.commit), *this, cx);
  // The commit has to go in first, because the new composition follows the committed text.
  if (!event.preedit.empty()) {
    handler->replace_and_mark_text_in_range(std::nullopt, to_utf8(event.preedit),
                                            event.preedit_selection, *this, cx);
  } else if (!committed && marked) {
    // The composition was withdrawn.
    handler->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, *this, cx);
  }
  refresh();
  return true;
}

std::optional<InputMethodState> Window::input_method_state(App& cx) {
  std::shared_ptr<InputHandler> handler = focused_input_handler();
  if (!handler)
    return std::nullopt;
  // Input methods need the text near the caret, not a whole document.
  constexpr std::size_t kContext = 1000;
  InputMethodState state;
  state.content_type = handler->content_type(*this, cx);
  Utf16Selection sel = handler->selected_text_range(*this, cx).value_or(Utf16Selection{});
  std::size_t lo = std::min(sel.range.start, sel.range.end);
  std::size_t hi = std::max(sel.range.start, sel.range.end);
  Utf16Range window_range{lo > kContext ? lo - kContext : 0, hi + kContext};
  // The handler reports here which range it really returned, and the offsets below are counted
  // from its start.
  Utf16Range read{};
  std::string around = handler->text_for_range(window_range, &read, *this, cx).value_or("");
  state.surrounding_text = to_utf16(around);
  auto relative = [&](std::size_t p) {
    // Clamped at both ends: with a read start of 1500, caret 2500 becomes 1000, and a position
    // before 1500 becomes 0. Order is preserved, so `b - a` below cannot wrap.
    return std::min(p - std::min(p, read.start), state.surrounding_text.size());
  };
  std::size_t caret = sel.reversed ? sel.range.start : sel.range.end;
  std::size_t anchor = sel.reversed ? sel.range.end : sel.range.start;
  state.cursor_position = relative(caret);
  state.anchor_position = relative(anchor);
  std::size_t a = relative(lo), b = relative(hi);
  state.current_selection = state.surrounding_text.substr(a, b - a);
  Utf16Range caret_range = handler->marked_text_range(*this, cx).value_or(Utf16Range{caret, caret});
  state.cursor_rectangle =
      handler->bounds_for_range(caret_range, *this, cx).value_or(Bounds<Pixels>{});
  return state;
}

} // namespace uifw

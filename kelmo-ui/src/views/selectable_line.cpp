/*
 * Draws one line of text that can be selected with the mouse and turns pointer positions back into
 * byte offsets of the original text. DisplayText builds the string to shape, with pictures in
 * place of tabs, control characters and broken UTF-8, and remembers each replacement so offsets
 * map both ways. prepaint shapes that string and registers the hitbox; paint draws from both and
 * installs the mouse handlers. These write one anchor and one head in the root view's state,
 * shared between rows, so a selection can start on one row and end on another.
 */
#include "kelmo/views/selectable_line.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "keel/text.h"
#include "kelmo/views/root.h"
#include "uifw/window.h"

namespace kelmo::views::selectable_line {

using diff_view::SelPos;
using uifw::Pixels;
using uifw::px;

namespace {

constexpr size_t kTabStop = 4;

// The length of the valid UTF-8 character starting at `i`; 0 when the bytes there are not one.
size_t valid_char_at(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  char32_t min = 0;
  if (b < 0x80)
    return 1;
  // The lead byte fixes the length and the smallest code point that length may encode.
  // Continuation bytes, C0, C1 and F5 to FF start no character.
  if (b >= 0xC2 && b <= 0xDF)
    n = 2, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4, min = 0x10000;
  else
    return 0;
  if (i + n > s.size())
    return 0;
  // The mask keeps the payload bits of the lead byte: 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
  char32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 80 decodes to 0, below
  // the 0x800 a three-byte form must reach.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return n;
}

} // namespace

DisplayText::DisplayText(std::string_view text, size_t max_chars) {
  size_t i = 0, chars = 0, column = 0;
  shown_.reserve(std::min(text.size(), max_chars));
  while (i < text.size() && chars < max_chars) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = valid_char_at(text, i);
    std::string picture;
    if (b == '\t') {
      // Fills up to the next tab stop: 3 spaces at column 5, a full 4 at column 4.
      picture.assign(kTabStop - column % kTabStop, ' ');
    } else if (n == 0) {
      // One replacement per bad byte, since only one byte is consumed below; decoding starts
      // afresh at the next.
      keel::text::append_utf8(picture, U'\uFFFD');
    } else if (b < 0x20 || b == 0x7F) {
      keel::text::append_utf8(picture, b == 0x7F ? U'\u2421' : char32_t(0x2400 + b));
    } else {
      shown_.append(text, i, n);
      i += n;
      ++chars;
      ++column;
      continue;
    }
    // Recorded before the picture is appended, while shown_.size() is still the place where it
    // will begin.
    pieces_.push_back({i, shown_.size(), 1, picture.size()});
    shown_ += picture;
    // Only a tab's picture has as many columns as bytes; the other pictures take several bytes but
    // one column.
    column += b == '\t' ? picture.size() : 1;
    i += 1;
    ++chars;
  }
  text_end_ = i;
}

// Text between pieces is copied unchanged, so an offset is counted from the end of the last piece
// before it. In "a\tb" the tab shows as 3 spaces, so offset 2 becomes 2 - 2 + 4 = 4.
size_t DisplayText::to_display(size_t offset) const {
  offset = std::min(offset, text_end_);
  size_t shift_text = 0, shift_shown = 0;
  for (const Piece& p : pieces_) {
    if (offset <= p.text_at)
      break;
    if (offset < p.text_at + p.text_len)
      return p.shown_at;
    shift_text = p.text_at + p.text_len;
    shift_shown = p.shown_at + p.shown_len;
  }
  return offset - shift_text + shift_shown;
}

size_t DisplayText::to_text(size_t offset) const {
  size_t shift_text = 0, shift_shown = 0;
  for (const Piece& p : pieces_) {
    if (offset <= p.shown_at)
      break;
    // Inside a picture the nearer end wins: of a tab's 3 spaces, 1 byte in lands before the tab
    // and 2 bytes in after it.
    if (offset < p.shown_at + p.shown_len)
      return offset - p.shown_at < (p.shown_len + 1) / 2 ? p.text_at : p.text_at + p.text_len;
    shift_text = p.text_at + p.text_len;
    shift_shown = p.shown_at + p.shown_len;
  }
  return std::min(offset - shift_shown + shift_text, text_end_);
}

void press(std::optional<SelPos>& anchor, std::optional<SelPos>& head, SelPos at, bool shift) {
  // Shift keeps the anchor and moves only the head; with no anchor yet it acts as a plain press.
  if (!shift || !anchor)
    anchor = at;
  head = at;
}

bool drag(const std::optional<SelPos>& anchor, std::optional<SelPos>& head, SelPos at) {
  // The result says whether the head moved, so the caller redraws only then.
  if (!anchor || head == at)
    return false;
  head = at;
  return true;
}

// ---- The element

std::pair<uifw::LayoutId, uifw::NoState>
SelectableLine::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
  // With a zero basis and zero minimum the width comes from the space left in the row, not from
  // the length of the text.
  uifw::Style style;
  style.flex_grow = 1.0f;
  style.flex_shrink = 1.0f;
  style.flex_basis = px(0.0f);
  style.size.height = uifw::relative(1.0f);
  style.min_size.width = px(0.0f);
  return {window.request_layout(style, {}), {}};
}

SelectableLine::Prepainted SelectableLine::prepaint(const uifw::GlobalElementId*,
                                                    uifw::Bounds<Pixels> bounds, uifw::NoState&,
                                                    uifw::Window& window, uifw::App&) {
  auto shaped = std::make_shared<Shaped>();
  const Pixels size = px(window.rem_size().value * 0.75f);
  // No character is narrower than a third of the size in the monospace family (combining marks
  // aside): what lies beyond that many characters is never in view, however long the line.
  const size_t visible =
      size_t(std::ceil(std::max(bounds.size.width.value, 0.0f) / (size.value / 3.0f))) + 2;
  // At a rem of 16 px the size is 12 px, so a 600 px line keeps at most 600 / 4 + 2 = 152
  // characters.
  shaped->display = DisplayText(p_.text, visible);
  uifw::TextRun run;
  run.len = shaped->display.text().size();
  run.font.family = p_.font;
  run.color = p_.colour;
  shaped->line = window.text_system().shape_line(shaped->display.text(), size, std::span(&run, 1));
  return {std::move(shaped), window.insert_hitbox(bounds)};
}

void SelectableLine::paint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds,
                           uifw::NoState&, Prepainted& state, uifw::Window& window, uifw::App&) {
  window.set_cursor_style(uifw::CursorStyle::IBeam, state.hitbox);
  const DisplayText& display = state.shaped->display;
  const uifw::ShapedLine& line = state.shaped->line;
  window.with_content_mask(bounds, [&] {
    if (p_.selection) {
      // The selection holds offsets of the original text, so both ends go through to_display
      // before they are measured.
      const float x0 = line.x_for_index(display.to_display(p_.selection->start)).value;
      const float x1 = p_.selection->to_end
                           ? bounds.size.width.value
                           : line.x_for_index(display.to_display(p_.selection->end)).value;
      if (x0 < x1) {
        uifw::Quad quad;
        quad.bounds = {{bounds.origin.x + px(x0), bounds.origin.y},
                       {px(x1 - x0), bounds.size.height}};
        quad.background = uifw::Fill(p_.selection_colour);
        window.paint_quad(quad);
      }
    }
    // Painted after the selection's quad, so the glyphs lie over it.
    line.paint(bounds.origin, bounds.size.height, window);
  });

  // Both handlers keep this frame's shaped line for hit testing.
  auto offset_at = [shaped = state.shaped, left = bounds.origin.x](Pixels x) -> size_t {
    return shaped->display.to_text(shaped->line.closest_index_for_x(x - left));
  };
  window.on_mouse_event<uifw::MouseDownEvent>(
      [offset_at, hitbox = state.hitbox, row = p_.row, focus = p_.focus,
       root = p_.root](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase, uifw::Window& w,
                       uifw::App& cx) {
        if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
            !hitbox.is_hovered(w))
          return;
        const SelPos at{row, offset_at(e.position.x)};
        w.focus(focus);
        root.update(cx, [&](root::RootView& v, uifw::Context<root::RootView>& c) {
          press(v.repo.diff_sel_anchor, v.repo.diff_sel_head, at, e.modifiers.shift);
          c.notify();
        });
      });
  window.on_mouse_event<uifw::MouseMoveEvent>([offset_at, hitbox = state.hitbox, row = p_.row,
                                               root = p_.root](const uifw::MouseMoveEvent& e,
                                                               uifw::DispatchPhase phase,
                                                               uifw::Window& w, uifw::App& cx) {
    // Only the row under the pointer answers, and it puts its own row number into the shared head.
    if (phase != uifw::DispatchPhase::Bubble || !e.dragging() || !hitbox.is_hovered(w))
      return;
    const SelPos at{row, offset_at(e.position.x)};
    root.update(cx, [&](root::RootView& v, uifw::Context<root::RootView>& c) {
      if (drag(v.repo.diff_sel_anchor, v.repo.diff_sel_head, at))
        c.notify();
    });
  });
}

} // namespace kelmo::views::selectable_line

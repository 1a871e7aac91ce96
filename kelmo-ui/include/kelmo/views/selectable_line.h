// The text element of a diff row: one shaped line in the monospace family, the row's part of
// the pane-wide selection painted under it, and the presses and drags that move the selection
// kept in the root view. The element keeps nothing between frames; the selection lives in the
// root view, so scrolling rows out of view and back keeps it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/views/diff_view.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/focus.h"
#include "uifw/input.h"
#include "uifw/text.h"

namespace kelmo::views::root {
class RootView;
}

namespace kelmo::views::selectable_line {

// What a row's text is drawn as: control characters as their visible pictures (a tab as spaces
// to the next stop of four), bytes that are not UTF-8 as U+FFFD, and only so much of a very
// long line as can be seen. Offsets map both ways; a row's selection and a press speak offsets
// into the row's own text.
class DisplayText {
public:
  // At most `max_chars` characters of `text` are kept.
  DisplayText(std::string_view text, size_t max_chars);

  const std::string& text() const { return shown_; }
  // The displayed offset of a text offset (past what is shown: the shown end).
  size_t to_display(size_t offset) const;
  // The text offset of a displayed offset: a boundary inside a replaced character's picture
  // goes to the nearer side of that character.
  size_t to_text(size_t offset) const;

private:
  // A stretch replaced by a picture: where it starts on both sides, its lengths.
  struct Piece {
    size_t text_at, shown_at, text_len, shown_len;
  };
  std::string shown_;
  std::vector<Piece> pieces_; // ascending, only where the two differ
  size_t text_end_ = 0;       // the text offset the shown text ends at
};

// Anchor and head of the pane's selection after a primary press at `at`: with shift and an
// anchor, only the head moves.
void press(std::optional<diff_view::SelPos>& anchor, std::optional<diff_view::SelPos>& head,
           diff_view::SelPos at, bool shift);
// After a move with the primary button held over `at`: the head moves when there is an anchor.
// True when anything changed.
bool drag(const std::optional<diff_view::SelPos>& anchor, std::optional<diff_view::SelPos>& head,
          diff_view::SelPos at);

class SelectableLine {
public:
  struct Props {
    std::string_view text; // outlives the frame: held by the rows the pane shows
    std::string font;
    size_t row = 0;
    uifw::Hsla colour{};
    uifw::Hsla selection_colour{};
    std::optional<diff_view::RowSelection> selection{};
    uifw::FocusHandle focus;
    uifw::WeakEntity<root::RootView> root;
  };
  explicit SelectableLine(Props props) : p_(std::move(props)) {}

  // The shown text and its shaped line, shared with the mouse handlers.
  struct Shaped {
    DisplayText display{{}, 0};
    uifw::ShapedLine line{};
  };
  struct Prepainted {
    std::shared_ptr<const Shaped> shaped;
    uifw::Hitbox hitbox{};
  };
  using RequestLayoutState = uifw::NoState;
  using PrepaintState = Prepainted;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId*,
                                                          uifw::Window& window, uifw::App& cx);
  Prepainted prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                      uifw::NoState&, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds, uifw::NoState&,
             Prepainted& state, uifw::Window& window, uifw::App& cx);

private:
  Props p_;
};

} // namespace kelmo::views::selectable_line

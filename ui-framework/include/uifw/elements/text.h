// Text elements: a string, or `StyledText` with highlights or explicit runs, laid out with the
// inherited text style. Text wraps at the width the layout gives it (white space normal) or stays
// on one line, cut with the style's ellipsis when it has a text overflow. Its size comes from the
// layout engine's measure hook. After paint, `TextLayout` answers where each character is.
#pragma once

#include "uifw/element.h"
#include "uifw/text.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uifw {

// A handle on a text element's layout; filled when the element is laid out and painted, and
// readable after the frame (text selection across elements uses it).
class TextLayout {
public:
  TextLayout();
  // Window bounds of the element, as painted.
  Bounds<Pixels> bounds() const;
  Pixels line_height() const;
  // The logical lines (split at line feeds), each with its wrap boundaries.
  const std::vector<WrappedLine>& lines() const;
  // Byte length of the whole text (line feeds included).
  std::size_t len() const;
  // The character under a window point; none outside the text's rows.
  std::optional<std::size_t> index_for_position(Point<Pixels> position) const;
  // The character boundary nearest to a window point.
  std::size_t closest_index_for_position(Point<Pixels> position) const;
  // The window point of the caret before `index`; none past the end.
  std::optional<Point<Pixels>> position_for_index(std::size_t index) const;

  struct State;

private:
  friend class StyledText;
  std::shared_ptr<State> state_;
};

class StyledText {
public:
  explicit StyledText(std::string text);

  // Highlights laid over the inherited style; overlapping ranges are merged, the later range
  // winning where they overlap.
  StyledText&& with_highlights(std::vector<Highlight> highlights);
  // Explicit runs covering the text (they replace the inherited style).
  StyledText&& with_runs(std::vector<TextRun> runs);
  const std::string& text() const { return text_; }
  // The handle this element fills in.
  TextLayout layout() const { return layout_; }

  struct RequestLayoutState {};
  struct PrepaintState {};
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  PrepaintState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepaint, Window& window, App& cx);

private:
  std::string text_;
  std::vector<Highlight> highlights_;
  std::optional<std::vector<TextRun>> runs_;
  TextLayout layout_;
};

// A text element in the inherited style.
inline StyledText text(std::string s) {
  return StyledText(std::move(s));
}

} // namespace uifw

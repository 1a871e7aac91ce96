#include "kelmo/views/change_counts.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "uifw/text.h"
#include "uifw/window.h"

namespace kelmo::views::change_counts {
namespace {

class Counts {
public:
  Counts(uint32_t added, uint32_t removed, const Look& look)
      : added_(added), removed_(removed), look_(look) {}

  // Shaped to be measured: the drawing uses them as they are.
  struct RequestLayoutState {
    std::optional<uifw::ShapedLine> added, removed;
    uifw::Pixels gap{}, line_height{};
  };
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }

  std::pair<uifw::LayoutId, RequestLayoutState>
  request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
    uifw::TextStyle style = window.text_style();
    if (look_.text_size)
      style.font_size = *look_.text_size;
    const uifw::Pixels rem = window.rem_size();
    const uifw::Pixels size = style.font_size_in_pixels(rem);
    auto shape = [&](char sign, uint32_t n, uifw::Hsla colour) {
      std::string text = fmt::format("{}{}", sign, n);
      style.color = colour;
      const std::vector<uifw::TextRun> runs = uifw::runs_with_highlights(text.size(), style, {});
      return window.text_system().shape_line(std::move(text), size, runs);
    };
    RequestLayoutState state;
    if (added_ != 0)
      state.added = shape('+', added_, look_.added);
    if (removed_ != 0)
      state.removed = shape('-', removed_, look_.removed);
    state.gap = state.added && state.removed ? look_.gap.to_pixels(rem) : uifw::px(0.0f);
    state.line_height = style.line_height_in_pixels(rem);
    uifw::Pixels width = state.gap;
    for (const auto* line : {&state.added, &state.removed})
      if (*line)
        width += (*line)->width();
    uifw::Style layout;
    layout.size.width = width;
    layout.size.height = state.line_height;
    layout.flex_shrink = 0.0f;
    return {window.request_layout(layout, {}), std::move(state)};
  }

  uifw::NoState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                         RequestLayoutState&, uifw::Window&, uifw::App&) {
    return {};
  }

  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& state, uifw::NoState&, uifw::Window& window, uifw::App&) {
    uifw::Point<uifw::Pixels> at = bounds.origin;
    if (state.added) {
      state.added->paint(at, state.line_height, window);
      at.x += state.added->width() + state.gap;
    }
    if (state.removed)
      state.removed->paint(at, state.line_height, window);
  }

private:
  uint32_t added_, removed_;
  Look look_;
};

} // namespace

std::optional<uifw::AnyElement> change_counts(uint32_t added, uint32_t removed, const Look& look) {
  if (added == 0 && removed == 0)
    return std::nullopt;
  return uifw::AnyElement(Counts(added, removed, look));
}

} // namespace kelmo::views::change_counts

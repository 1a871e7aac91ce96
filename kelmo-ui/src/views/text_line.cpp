#include "kelmo/views/text_line.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "uifw/window.h"

namespace kelmo::views::text_line {

uifw::ShapedLine shape(uifw::Window& window, std::string text, const uifw::TextStyle& style,
                       std::optional<uifw::Pixels> fit) {
  const uifw::Pixels size = style.font_size_in_pixels(window.rem_size());
  std::vector<uifw::TextRun> runs = uifw::runs_with_highlights(text.size(), style, {});
  uifw::ShapedLine line = window.text_system().shape_line(text, size, runs);
  if (!fit || runs.empty() || line.width() <= *fit)
    return line;
  uifw::LineWrapper wrapper =
      window.text_system().text_system().line_wrapper(runs.front().font, size);
  text = wrapper.truncate_line(text, std::max(*fit, uifw::px(0.0f)), "…", &runs);
  return window.text_system().shape_line(std::move(text), size, runs);
}

} // namespace kelmo::views::text_line

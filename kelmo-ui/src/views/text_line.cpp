/*
 * Turns text into single shaped lines, either through the shaper, cut with an ellipsis when a
 * width is given, or by reusing the glyphs of a line shaped earlier. A label is an element that
 * shapes its whole text in the layout request and shares that result with measuring, prepaint and
 * paint. Measuring cuts only to report a width; prepaint cuts again to the box finally granted,
 * and paint draws that cut line or the whole one. The layout request moves the text out of the
 * element, so it must run first and once.
 */
#include "kelmo/views/text_line.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "uifw/window.h"

namespace kelmo::views::text_line {

// With no fit, or when the whole line fits, the text is shaped once; otherwise it is shaped again
// after the cut. Empty runs return early too, since the cut takes its font from the first run.
uifw::ShapedLine shape(uifw::Window& window, std::string text, const uifw::TextStyle& style,
                       std::optional<uifw::Pixels> fit) {
  const uifw::Pixels size = style.font_size_in_pixels(window.rem_size());
  std::vector<uifw::TextRun> runs = uifw::runs_with_highlights(text.size(), style, {});
  uifw::ShapedLine line = window.text_system().shape_line(text, size, runs);
  if (!fit || runs.empty() || line.width() <= *fit)
    return line;
  uifw::LineWrapper wrapper =
      window.text_system().text_system().line_wrapper(runs.front().font, size);
  // A negative fit counts as zero. The runs go along with the text because the second shaping
  // needs runs that match what is left of it.
  text = wrapper.truncate_line(text, std::max(*fit, uifw::px(0.0f)), "…", &runs);
  return window.text_system().shape_line(std::move(text), size, runs);
}

// Builds a line without the shaper by copying glyphs out of table. With table text 0123456789 and
// text 42, glyphs 4 and 2 are taken, and the carets fall at zero, at the width of 4, and at the
// widths of 4 and 2 together. A character that cannot be copied gives nullopt.
std::optional<uifw::ShapedLine> compose(std::string_view text, const uifw::ShapedLine& table,
                                        uifw::Hsla colour) {
  const uifw::LineLayout& t = table.layout();
  const std::string_view chars = table.text();
  // One run with one glyph per byte lets a byte offset in the table serve as a glyph offset; a
  // ligature or a multi-byte character would break that.
  if (t.runs.size() != 1 || t.runs[0].glyphs.size() != chars.size())
    return std::nullopt;
  auto layout = std::make_shared<uifw::LineLayout>();
  layout->font_size = t.font_size;
  layout->ascent = t.ascent;
  layout->descent = t.descent;
  layout->len = text.size();
  uifw::ShapedRun run{t.runs[0].font_id, {}};
  run.glyphs.reserve(text.size());
  layout->carets.reserve(text.size() + 1);
  float x = 0.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t k = chars.find(text[i]);
    if (k == std::string_view::npos || static_cast<unsigned char>(text[i]) >= 0x80)
      return std::nullopt;
    const uifw::ShapedGlyph& g = t.runs[0].glyphs[k];
    // The glyph must stem from byte k, or the glyph and the width measured at k would belong to
    // different characters.
    if (g.index != k)
      return std::nullopt;
    run.glyphs.push_back({g.id, {uifw::px(x), g.position.y}, i});
    layout->carets.emplace_back(i, uifw::px(x));
    x += (t.x_for_index(k + 1) - t.x_for_index(k)).value;
  }
  // The closing caret; empty text gets just this one, at zero.
  layout->carets.emplace_back(text.size(), uifw::px(x));
  layout->width = uifw::px(x);
  layout->runs.push_back(std::move(run));
  return uifw::ShapedLine(std::move(layout), std::string(text),
                          {uifw::DecorationRun{text.size(), colour, {}, {}, {}}});
}

namespace {

// What a label measures and draws with: the whole line shaped once a frame.
struct LabelLine {
  std::string text;
  uifw::TextStyle style;
  uifw::ShapedLine whole;
  uifw::Pixels font_size{}, line_height{};
};

// Everything a label's size depends on: the text, its face, size and line height.
std::string label_key(const LabelLine& l) {
  std::string key;
  key.reserve(64 + l.style.font_family.size() + l.text.size());
  auto add = [&](auto v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  key.append("label"); // apart from the keys of other measured leaves
  add(l.font_size.value);
  add(l.line_height.value);
  add(l.style.font_weight.value);
  add(l.style.font_style);
  // The length goes before the family so that family Ab with text c and family A with text bc give
  // different keys.
  add(l.style.font_family.size());
  key.append(l.style.font_family);
  key.append(l.text);
  return key;
}

class Label {
public:
  Label(std::string text, uifw::TextStyleRefinement look)
      : text_(std::move(text)), look_(std::move(look)) {}

  using RequestLayoutState = std::shared_ptr<LabelLine>;
  using PrepaintState = std::optional<uifw::ShapedLine>; // the cut line, when it had to be cut
  std::optional<uifw::ElementId> id() const { return std::nullopt; }

  std::pair<uifw::LayoutId, RequestLayoutState>
  request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
    auto line = std::make_shared<LabelLine>();
    line->style = window.text_style();
    line->style.refine(look_);
    line->whole = shape(window, text_, line->style);
    line->font_size = line->style.font_size_in_pixels(window.rem_size());
    line->line_height = line->style.line_height_in_pixels(window.rem_size());
    line->text = std::move(text_);
    std::string key = label_key(*line);
    // Measured as a truncated text is: cut to the room it is given, to "…" alone in a
    // min-content pass, whole where the room is unbounded.
    uifw::Style layout;
    layout.min_size.width = uifw::px(0.0f); // gives way down to nothing, as min_w(0) lets it
    const uifw::LayoutId id = window.request_measured_layout(
        layout, cx,
        [line](uifw::Size<std::optional<uifw::Pixels>> known, uifw::Size<uifw::AvailableSpace> room,
               uifw::Window& w, uifw::App&) {
          std::optional<uifw::Pixels> fit = known.width;
          if (!fit && room.width.is_definite())
            fit = room.width.value;
          else if (!fit && room.width.kind == uifw::AvailableSpace::Kind::MinContent)
            fit = uifw::px(0.0f);
          uifw::Pixels width = line->whole.width();
          // A whole line of 120 in a room of 80 reports the width of the cut line, which can be
          // less than 80.
          if (fit && width > *fit)
            width = shape(w, line->text, line->style, *fit).width();
          return uifw::Size<uifw::Pixels>{known.width.value_or(width), line->line_height};
        },
        std::move(key));
    return {id, std::move(line)};
  }

  PrepaintState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
                         RequestLayoutState& line, uifw::Window& window, uifw::App&) {
    if (line->whole.width() <= bounds.size.width)
      return std::nullopt;
    return shape(window, line->text, line->style, bounds.size.width);
  }

  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& line, PrepaintState& cut, uifw::Window& window, uifw::App&) {
    // Clipped to its box as a truncated text box is.
    window.with_content_mask(bounds, [&] {
      (cut ? *cut : line->whole)
          .paint(bounds.origin, line->line_height, window, line->style.text_align,
                 bounds.size.width);
    });
  }

private:
  std::string text_;
  uifw::TextStyleRefinement look_;
};

} // namespace

uifw::AnyElement label(std::string text, uifw::TextStyleRefinement look) {
  return uifw::AnyElement(Label(std::move(text), std::move(look)));
}

} // namespace kelmo::views::text_line

// A label lays out and draws what a box with `min_w(0).truncate()` holding a text element does:
// with room to spare, cut in a short row, and where a column sizes itself to the least its
// content needs (the title bar's tab strip in a narrow window), as a table of cases drawn both
// ways in one window.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kelmo/views/text_line.h"
#include "kelmo_test/input_harness.h"
#include "plume_base/styled.h"
#include "uifw/elements/text.h"
#include "uifw/scene.h"

namespace text_line_test {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using uifw::AnyElement;
using uifw::px;

enum class Form { Label, TextBox };

AnyElement piece(Form form, const std::string& text) {
  if (form == Form::Label)
    return kelmo::views::text_line::label(text, {.font_size = px(12)});
  return AnyElement(uifw::div().min_w(px(0)).truncate().text_size(px(12)).child(uifw::text(text)));
}

// A fixed box before and after the piece, in a row of `width`, or in a row that sizes itself
// inside a column that may not shrink below its content, beside a box taking the rest.
AnyElement scene(Form form, const std::string& text, float width, bool least) {
  auto row = h_flex()
                 .id("row")
                 .child(uifw::div().id("before").w(px(20)).h(px(10)).flex_none())
                 .child(piece(form, text))
                 .child(uifw::div().id("after").w(px(10)).h(px(10)).flex_none());
  if (!least)
    return AnyElement(v_flex().size_full().items_start().child(std::move(row).w(px(width))));
  return AnyElement(v_flex().size_full().items_start().child(
      h_flex()
          .w(px(width))
          .child(v_flex().id("column").flex_1().child(std::move(row)))
          .child(uifw::div().flex_1().h(px(10)))));
}

struct Drawn {
  std::vector<float> edges; // where the row, the box after the piece and the column end
  std::vector<std::tuple<float, float, std::vector<uint32_t>>> runs; // x, y, glyphs
  bool operator==(const Drawn&) const = default;
};

Drawn draw(Form form, const std::string& text, float width, bool least) {
  input_test::Harness h([&](uifw::Window&, uifw::App&) { return scene(form, text, width, least); },
                        {px(600), px(100)});
  h.redraw();
  return h.window.update([&](uifw::Window& w, uifw::App&) {
    Drawn out;
    for (const char* id : {"row", "after", "column"})
      if (const auto box = w.element_bounds_by_id(id))
        out.edges.push_back(box->origin.x.value + box->size.width.value);
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      out.runs.emplace_back(run->origin.x.value, run->origin.y.value, run->glyph_ids);
    std::sort(out.runs.begin(), out.runs.end());
    return out;
  });
}

TEST(TextLineLabel, LaysOutAndDrawsAsATruncatedTextBox) {
  struct Case {
    const char* what;
    std::string text;
    float width;
    bool least;
    bool shows = true; // whether anything of the text is drawn
  };
  const std::string long_text = "Port the parser to the new grammar and keep every test green";
  for (const Case& c : {Case{"room to spare", "Fix the build", 400, false},
                        {"cut in a short row", long_text, 160, false},
                        {"no room but the ends", long_text, 30, false, false},
                        {"an empty text", "", 200, false, false},
                        {"a column at its least, roomy", "Fix the build", 500, true},
                        {"a column at its least, narrow", long_text, 120, true}}) {
    SCOPED_TRACE(c.what);
    const Drawn label = draw(Form::Label, c.text, c.width, c.least);
    const Drawn box = draw(Form::TextBox, c.text, c.width, c.least);
    EXPECT_EQ(label.edges, box.edges);
    EXPECT_EQ(label.runs, box.runs);
    EXPECT_EQ(!label.runs.empty(), c.shows);
  }
}

} // namespace text_line_test

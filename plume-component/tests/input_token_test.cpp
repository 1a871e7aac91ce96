// The default token chip as a field draws it: its colours by selection, half opacity when
// disabled, and a label too wide for the room it is given cut with an ellipsis inside the chip.
#include "kit_window.h"
#include "plume_component/input/token.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/scene.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace input_token_test {

using namespace uifw;
using plume_base::input::inline_tokens::InlineToken;
using plume_base::input::token_presentation::InlineTokenContext;
using plume_component::input::token::InputToken;
using plume_component::theme::Theme;

InlineTokenContext context(std::string label, bool selected, bool disabled, float max_width) {
  return InlineTokenContext{.token = InlineToken("file", "src/main.rs", std::move(label)),
                            .range = {0, 1},
                            .selected = selected,
                            .disabled = disabled,
                            .line_height = px(20),
                            .max_width = px(max_width)};
}

// A window showing one chip; the chip's own box (its id is the kit's "input-token").
struct Chip {
  KitWindow w;
  explicit Chip(InlineTokenContext c)
      : w([c](Window&, App&) -> AnyElement {
          return div().p(px(10)).flex().child(InputToken(c));
        }) {}
  Bounds<Pixels> bounds() {
    return *w.update([](Window& win, App&) { return win.element_bounds_by_id("input-token"); });
  }
  // The quad painted exactly over the chip's box, with the opacity it was painted under.
  std::optional<std::pair<Quad, float>> box() {
    const Bounds<Pixels> b = bounds();
    return w.update([&](Window& win, App&) -> std::optional<std::pair<Quad, float>> {
      for (const Scene::Entry& e : win.scene().entries())
        if (const Quad* q = std::get_if<Quad>(&e.primitive); q && q->bounds == b)
          return std::pair{*q, e.opacity};
      return std::nullopt;
    });
  }
};

TEST(InputToken, ColoursFollowTheSelectionAndADisabledFieldHalvesThem) {
  struct Case {
    const char* what;
    bool selected, disabled;
  };
  for (const Case& c : {Case{"plain", false, false}, Case{"selected", true, false},
                        Case{"disabled", false, true}, Case{"selected, disabled", true, true}}) {
    SCOPED_TRACE(c.what);
    Chip chip(context("main.rs", c.selected, c.disabled, 200));
    const Theme& theme = Theme::global(chip.w.t.app());
    const Hsla bg = c.selected ? theme.colors.selection_background : theme.colors.muted_background;
    const Hsla border =
        c.selected ? theme.colors.selection_background.alpha(1.0f) : theme.colors.border;
    const auto q = chip.box();
    ASSERT_TRUE(q);
    ASSERT_EQ(q->first.background.kind, Fill::Kind::Solid);
    EXPECT_EQ(q->first.background.solid, bg);
    EXPECT_EQ(q->first.border_color, border);
    EXPECT_FLOAT_EQ(q->second, c.disabled ? 0.5f : 1.0f);
  }
}

TEST(InputToken, ALabelWiderThanItsRoomEndsInAnEllipsisInsideTheChip) {
  const std::string label = "a_rather_long_module_name_for_the_chip.rs";
  Chip wide(context(label, false, false, 400));
  Chip narrow(context(label, false, false, 80));
  EXPECT_LE(narrow.bounds().size.width.value, 80.0f);
  EXPECT_GT(wide.bounds().size.width.value, 80.0f);
  // Glyphs painted inside the chip: all of them in the wide one; in the narrow one fewer, the
  // last being the face's "…".
  const auto glyphs = [](Chip& chip) {
    const Bounds<Pixels> b = chip.bounds();
    return chip.w.update([&](Window& win, App&) {
      std::vector<uint32_t> ids;
      for (const GlyphRun* run : win.scene().primitives<GlyphRun>())
        for (size_t i = 0; i < run->glyph_ids.size(); ++i) {
          const float x = run->origin.x.value + run->positions[i].x.value;
          EXPECT_GE(x, b.left().value);
          EXPECT_LT(x, b.right().value);
          ids.push_back(run->glyph_ids[i]);
        }
      return ids;
    });
  };
  const std::vector<uint32_t> all = glyphs(wide), cut = glyphs(narrow);
  EXPECT_EQ(all.size(), label.size());
  ASSERT_FALSE(cut.empty());
  EXPECT_LT(cut.size(), all.size());
  EXPECT_NE(cut.back(), all[cut.size() - 1]) << "the last glyph is not the label's own";
  const uint32_t ellipsis = narrow.w.update([](Window& win, App& cx) {
    const GlyphRun* run = win.scene().primitives<GlyphRun>().front();
    TextRun style;
    style.len = std::string("…").size();
    style.font.family = cx.text_system().family_name(run->font_id);
    return cx.text_system()
        .shape_line("…", run->font_size, {&style, 1})
        .layout()
        .runs.front()
        .glyphs.back()
        .id;
  });
  EXPECT_EQ(cut.back(), ellipsis);
}

} // namespace input_token_test

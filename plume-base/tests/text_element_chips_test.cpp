// Inline token chips as a user meets them in a drawn text area: the caret steps over a chip, a
// click selects and activates it (the owner called after the field's update, so it may read
// the field), a press moved more than 4 px is no click, a double click selects the token and
// activates nothing more, hover enters and leaves once each, chips take their width in the
// wrap, and an unchanged frame lays no chip out for its width again.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/element.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "uifw/elements/div.h"

namespace text_element_chips_test {

namespace chips_drawn {

using namespace uifw;
using plume_base::ByteRange;
using plume_base_testing::DrawnField;
namespace inline_tokens = plume_base::input::inline_tokens;
namespace mode = plume_base::input::mode;
namespace state = plume_base::input::state;
namespace tp = plume_base::input::token_presentation;

// A field (a text area unless said) holding `text` with tokens over the ranges (labels "t0",
// "t1", ...), each chip a box 40 px wide (or, `plain`, only its label, as a field without a chip
// renderer shows it), whose owner writes down what it hears and the chip bounds each activation
// hands it.
template <class M> struct ChipsIn {
  DrawnField<M> f;
  std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<Bounds<Pixels>>> clicked_bounds =
      std::make_shared<std::vector<Bounds<Pixels>>>();

  ChipsIn(std::string text, std::vector<ByteRange> tokens, Size<Pixels> size = {px(400), px(200)},
          state::LayoutMode layout = {}, bool plain = false)
      : f(std::move(layout), size) {
    std::vector<inline_tokens::InlineTokenSpan> spans;
    for (size_t i = 0; i < tokens.size(); ++i)
      spans.push_back(
          {inline_tokens::InlineToken("file", std::to_string(i), "t" + std::to_string(i)),
           tokens[i]});
    auto log = heard;
    auto at = clicked_bounds;
    auto field = *f.field;
    f.act([&](auto& s, Window& w, auto& cx) {
      s.set_value(inline_tokens::InputContent(text, spans), w, cx);
      if (!plain)
        s.token_presentation.renderer = std::make_shared<
            const std::function<AnyElement(const tp::InlineTokenContext&, Window&, App&)>>(
            [](const tp::InlineTokenContext&, Window&, App&) {
              return AnyElement(div().w(px(40)).h(px(12)).bg(Hsla{0.6f, 0.8f, 0.5f, 1}));
            });
      s.token_presentation.on_click = std::make_shared<
          const std::function<void(const tp::InlineTokenClickEvent&, Window&, App&)>>(
          [log, at, field](const tp::InlineTokenClickEvent& e, Window&, App& cx) {
            at->push_back(e.bounds);
            // Called after the field's update: reading the field here must not stop.
            const auto& sel = field.read(cx).selections.active().range;
            log->push_back("click " + e.token.label() + " selected " + std::to_string(sel.start) +
                           ".." + std::to_string(sel.end));
          });
      s.token_presentation.on_hover = std::make_shared<
          const std::function<void(const tp::InlineTokenHoverEvent&, Window&, App&)>>(
          [log](const tp::InlineTokenHoverEvent& e, Window&, App&) {
            log->push_back((e.entered ? "+" : "-") + e.token.label());
          });
      cx.notify();
    });
  }
  // The chip's bounds in the last frame.
  Bounds<Pixels> chip(size_t start) {
    const auto& b = f.s().chip_bounds;
    auto it = b.find(start);
    check(it != b.end(), "the chip was not placed");
    return it->second;
  }
  Point<Pixels> centre(size_t start) {
    const Bounds<Pixels> c = chip(start);
    return {c.left() + c.size.width / 2, c.top() + c.size.height / 2};
  }
  std::vector<std::string> take() { return std::exchange(*heard, {}); }
};
using Chips = ChipsIn<mode::TextareaMode>;

// Each behaviour below holds for both kinds of chip: a plain one is drawn by the text element
// itself among all the others under one hitbox, a rendered one is an element of its own.
constexpr bool kPlainAndRendered[] = {false, true};
const char* kind(bool plain) {
  return plain ? "plain chips" : "rendered chips";
}

TEST(TextElementChips, TheCaretStepsOverAChipAndAClickSelectsAndActivatesIt) {
  for (bool plain : kPlainAndRendered) {
    SCOPED_TRACE(kind(plain));
    Chips c("ab @file cd", {{3, 8}}, {px(400), px(200)}, {}, plain);
    c.f.act([](auto& s, Window&, auto& cx) { s.set_selected_range({3, 3}, cx); });
    c.f.press("right");
    EXPECT_EQ(c.f.marked(), "ab @file| cd");
    c.f.press("left");
    EXPECT_EQ(c.f.marked(), "ab |@file cd");

    // The chip stands where the token's bytes would, 40 px wide.
    if (!plain) {
      EXPECT_FLOAT_EQ(c.chip(3).size.width.value, 40);
    }
    c.f.window->simulate_click(c.centre(3));
    c.f.window->run_until_parked();
    EXPECT_EQ(c.take(), (std::vector<std::string>{"click t0 selected 3..8"}));
    EXPECT_EQ(c.f.marked(), "ab [@file|] cd");

    // The keyboard's activation of the selected chip, once; none with one byte more selected.
    c.f.dispatch(state::ActivateToken{});
    EXPECT_EQ(c.take(), (std::vector<std::string>{"click t0 selected 3..8"}));
    c.f.act([](auto& s, Window&, auto& cx) { s.set_selected_range({3, 9}, cx); });
    c.f.dispatch(state::ActivateToken{});
    EXPECT_TRUE(c.take().empty());
  }
}

TEST(TextElementChips, APressMovedMoreThanFourPixelsIsNoClick) {
  struct Case {
    float dx, dy;
    bool clicks;
  };
  for (bool plain : kPlainAndRendered)
    for (Case k : {Case{3, 1, true}, Case{3, 2, false}, Case{0, 0, true}, Case{-5, 0, false}}) {
      SCOPED_TRACE(::testing::Message() << kind(plain) << ", moved " << k.dx << "," << k.dy);
      Chips c("ab @file cd", {{3, 8}}, {px(400), px(200)}, {}, plain);
      const Point<Pixels> at = c.centre(3);
      const Point<Pixels> to{at.x + px(k.dx), at.y + px(k.dy)};
      c.f.window->simulate_mouse_down(at);
      c.f.window->simulate_mouse_move(to, MouseButton::Left);
      c.f.window->simulate_mouse_up(to);
      c.f.window->run_until_parked();
      const auto heard = c.take();
      const bool clicked = std::count_if(heard.begin(), heard.end(), [](const std::string& h) {
                             return h.starts_with("click");
                           }) == 1;
      EXPECT_EQ(clicked, k.clicks);
    }
}

TEST(TextElementChips, ADoubleClickActivatesOnceAndModifiedClicksDoNothing) {
  for (bool plain : kPlainAndRendered) {
    SCOPED_TRACE(kind(plain));
    Chips c("ab @file cd", {{3, 8}}, {px(400), px(200)}, {}, plain);
    c.f.act([](auto& s, Window&, auto& cx) { s.set_selected_range({0, 0}, cx); });
    const Point<Pixels> at = c.centre(3);
    c.f.window->simulate_mouse_down(at);
    c.f.window->simulate_mouse_up(at);
    c.f.window->simulate_mouse_down(at, MouseButton::Left, {}, 2);
    c.f.window->simulate_mouse_up(at);
    c.f.window->run_until_parked();
    auto heard = c.take();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "click t0 selected 3..8"), 1);
    EXPECT_EQ(c.f.marked(), "ab [@file|] cd");

    c.f.act([](auto& s, Window&, auto& cx) { s.set_selected_range({0, 0}, cx); });
    for (Modifiers m : {Modifiers{.shift = true}, Modifiers{.alt = true}}) {
      c.f.window->simulate_click(at, m);
      c.f.window->run_until_parked();
      heard = c.take();
      EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                              [](const std::string& h) { return h.starts_with("click"); }),
                0);
    }
  }
}

// The owner is handed the chip's rectangle as drawn (to open a menu under it, say), also once
// the field has scrolled down or sideways to show the chip.
TEST(TextElementChips, AnActivatedChipsBoundsAreWhereItIsDrawnInAScrolledField) {
  struct Case {
    const char* name;
    bool single_line, soft_wrap;
    std::string text;
    size_t chip;
  };
  const std::string lines = [] {
    std::string t;
    for (int i = 0; i < 40; ++i)
      t += "line\n";
    return t;
  }();
  const std::string wide(300, 'w');
  const Case cases[] = {
      {"text area scrolled down", false, true, lines + "ab @file cd", lines.size() + 3},
      {"text area scrolled sideways", false, false, wide + " @file cd", wide.size() + 1},
      {"single-line field scrolled sideways", true, false, wide + " @file cd", wide.size() + 1},
  };
  for (bool plain : kPlainAndRendered)
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << kind(plain) << ", " << k.name);
      auto check_field = [&](auto& c) {
        c.f.act([&](auto& s, Window&, auto& cx) {
          s.soft_wrap = k.soft_wrap;
          cx.notify();
        });
        c.f.act([&](auto& s, Window&, auto& cx) {
          s.set_selected_range({k.text.size(), k.text.size()}, cx);
        });
        const Point<Pixels> scrolled = c.f.s().scroll_handle.offset();
        ASSERT_TRUE(scrolled.x.value < 0 || scrolled.y.value < 0) << "the field scrolled";
        const Bounds<Pixels> drawn = c.chip(k.chip);
        c.f.window->simulate_click(c.centre(k.chip));
        c.f.window->run_until_parked();
        ASSERT_EQ(c.clicked_bounds->size(), 1u);
        const Bounds<Pixels> handed = c.clicked_bounds->front();
        EXPECT_NEAR(handed.left().value, drawn.left().value, 0.01f);
        EXPECT_NEAR(handed.top().value, drawn.top().value, 0.01f);
        EXPECT_NEAR(handed.size.width.value, drawn.size.width.value, 0.01f);
      };
      const std::vector<ByteRange> tokens{{k.chip, k.chip + 5}};
      if (k.single_line) {
        ChipsIn<mode::InputMode> c(k.text, tokens, {px(200), px(40)}, {}, plain);
        check_field(c);
      } else {
        Chips c(k.text, tokens, {px(200), px(200)}, {}, plain);
        check_field(c);
      }
    }
}

// A selection over a chip is drawn around it: the chip shows itself as selected, and the band
// would otherwise show above and below its box.
TEST(TextElementChips, ASelectionIsDrawnAroundTheChipsItHolds) {
  Chips c("ab @file cd", {{3, 8}});
  const Bounds<Pixels> chip = c.chip(3);
  const Pixels lh = c.f.s().last_layout->line_height;
  ASSERT_GT(lh.value, 12 + 4) << "the chip's box leaves room above it";
  // Above the chip's box, and above the glyphs of "cd".
  const Point<Pixels> over_chip{chip.left() + chip.size.width / 2, chip.top() + px(1)};
  const Point<Pixels> over_text{c.f.point_at(10).x, chip.top() + px(1)};
  const Rgba chip_before = c.f.pixel(over_chip), text_before = c.f.pixel(over_text);
  c.f.dispatch(state::SelectAll{});
  EXPECT_EQ(c.f.marked(), "[ab @file cd|]");
  EXPECT_NE(c.f.pixel(over_text), text_before) << "the selection shows over the text";
  EXPECT_EQ(c.f.pixel(over_chip), chip_before) << "and not over the chip";
}

// A field that grows with its text takes the rows its chips wrap it into as soon as their
// widths are known, not at its next edit: eight 40 px chips need two rows of a 200 px field
// where their two-letter tokens fit on one, and four once the chips grow to 70 px.
TEST(TextElementChips, AGrowingFieldTakesTheRowsItsChipsWrapItInto) {
  std::string text;
  std::vector<ByteRange> tokens;
  for (int i = 0; i < 8; ++i) {
    tokens.push_back({text.size(), text.size() + 2});
    text += "@f ";
  }
  Chips c(text, tokens, {px(200), px(300)}, state::AutoGrowLayout{1, 1, 5});
  c.f.view->update(c.f.t.app(), [](auto& v, auto& cx) {
    v.rows.reset();
    cx.notify();
  });
  c.f.window->run_until_parked();
  const Pixels lh = c.f.s().last_layout->line_height;
  ASSERT_EQ(c.f.s().display_map.display_row_count(), 2u);
  EXPECT_EQ(std::get<state::AutoGrowLayout>(c.f.s().layout).rows, 2u);
  EXPECT_FLOAT_EQ(c.f.s().last_bounds->size.height.value, 2 * lh.value);
  // The last chip is drawn on the second row, inside the field.
  const Bounds<Pixels> last = c.chip(tokens.back().start);
  EXPECT_NEAR(last.top().value, c.f.s().last_bounds->top().value + lh.value, 0.5f);

  c.f.act([](auto& s, Window&, auto& cx) {
    s.token_presentation.renderer = std::make_shared<
        const std::function<AnyElement(const tp::InlineTokenContext&, Window&, App&)>>(
        [](const tp::InlineTokenContext&, Window&, App&) {
          return AnyElement(div().w(px(70)).h(px(12)).bg(Hsla{0.6f, 0.8f, 0.5f, 1}));
        });
    cx.notify();
  });
  ASSERT_EQ(c.f.s().display_map.display_row_count(), 4u);
  EXPECT_EQ(std::get<state::AutoGrowLayout>(c.f.s().layout).rows, 4u);
  EXPECT_FLOAT_EQ(c.f.s().last_bounds->size.height.value, 4 * lh.value);
}

// For an assistive client a chip is a button labelled with its token, whose click activates it
// without touching the selection; a disabled field's chip is no button and takes no click.
TEST(TextElementChips, AChipIsAButtonAndADisabledFieldsChipTakesNothing) {
  Chips c("ab @file cd", {{3, 8}});
  c.f.window->update([](Window& w, App&) { w.set_accessibility_active(true); });
  c.f.window->run_until_parked();
  auto button = [&]() -> std::optional<AccessibilityNode> {
    return c.f.window->update([](Window& w, App&) -> std::optional<AccessibilityNode> {
      for (const AccessibilityNode& n : w.accessibility_nodes())
        if (n.role == Role::Button && n.label == "t0")
          return n;
      return std::nullopt;
    });
  };
  const auto node = button();
  ASSERT_TRUE(node && node->id);
  c.f.act([](auto& s, Window&, auto& cx) { s.set_selected_range({0, 0}, cx); });
  EXPECT_TRUE(c.f.window->update([&](Window& w, App& cx) {
    return w.perform_accessibility_action(*node->id, AccessibilityAction::Click, "", cx);
  }));
  c.f.window->run_until_parked();
  EXPECT_EQ(c.take(), (std::vector<std::string>{"click t0 selected 0..0"}));

  c.f.act([](auto& s, Window&, auto& cx) {
    s.disabled = true;
    cx.notify();
  });
  EXPECT_FALSE(button());
  c.f.window->simulate_click(c.centre(3));
  c.f.window->run_until_parked();
  EXPECT_TRUE(c.take().empty());
  EXPECT_EQ(c.f.marked(), "|ab @file cd");
}

// Hover enters and leaves once each; passing straight from one chip to the one beside it, the
// owner hears of both, in the order the chips stand.
TEST(TextElementChips, HoverEntersAndLeavesOnceEach) {
  for (bool plain : kPlainAndRendered) {
    SCOPED_TRACE(kind(plain));
    Chips c("ab @file cd @f@g", {{3, 8}, {12, 14}, {14, 16}}, {px(400), px(200)}, {}, plain);
    const Bounds<Pixels> chip = c.chip(3);
    c.f.window->simulate_mouse_move(c.centre(3));
    c.f.window->simulate_mouse_move({chip.left() + px(2), chip.top() + px(2)});
    c.f.window->run_until_parked();
    EXPECT_EQ(c.take(), (std::vector<std::string>{"+t0"}));
    c.f.window->simulate_mouse_move({px(300), px(150)});
    c.f.window->run_until_parked();
    EXPECT_EQ(c.take(), (std::vector<std::string>{"-t0"}));

    ASSERT_NEAR((c.chip(12).left() + c.chip(12).size.width).value, c.chip(14).left().value, 0.01f)
        << "the two chips touch";
    c.f.window->simulate_mouse_move(c.centre(14));
    c.f.window->run_until_parked();
    EXPECT_EQ(c.take(), (std::vector<std::string>{"+t2"}));
    c.f.window->simulate_mouse_move(c.centre(12));
    c.f.window->run_until_parked();
    EXPECT_EQ(c.take(), (std::vector<std::string>{"+t1", "-t2"}));
    c.f.window->simulate_mouse_move(c.centre(14));
    c.f.window->run_until_parked();
    EXPECT_EQ(c.take(), (std::vector<std::string>{"-t1", "+t2"}));
  }
}

// A plain chip drawn by the text element looks as the element that drew it before: its label in
// the field's text style, at the same place and of the same size (an assistive client still gets
// one element per chip, which is what this compares with). A label too wide for the field, and
// one holding a line break, stay elements of their own.
TEST(TextElementChips, APlainChipIsDrawnAsItsOwnElementDrewIt) {
  DrawnField<mode::TextareaMode> f(state::LayoutMode{}, {px(300), px(160)});
  const std::string text = "see @a and @b, then @c\nnext @d @e";
  const auto at = [&](std::string_view word) { return text.find(word); };
  std::vector<inline_tokens::InlineTokenSpan> spans{
      {inline_tokens::InlineToken("file", "a", "main.rs"), {at("@a"), at("@a") + 2}},
      {inline_tokens::InlineToken("file", "b", "\u8a2d\u5b9a.toml"), {at("@b"), at("@b") + 2}},
      {inline_tokens::InlineToken("file", "c", "Ångström ✓"), {at("@c"), at("@c") + 2}},
      {inline_tokens::InlineToken("file", "d", std::string(80, 'w')), {at("@d"), at("@d") + 2}},
      {inline_tokens::InlineToken("file", "e", "two\nlines"), {at("@e"), at("@e") + 2}},
  };
  f.act([&](auto& s, Window& w, auto& cx) {
    s.set_value(inline_tokens::InputContent(text, spans), w, cx);
    cx.notify();
  });
  auto drawn = [&] { return f.window->update([](Window& w, App&) { return w.capture_image(); }); };
  const Image own = drawn();
  const auto bounds = f.s().chip_bounds;
  ASSERT_EQ(bounds.size(), spans.size());

  f.window->update([](Window& w, App&) { w.set_accessibility_active(true); });
  f.window->run_until_parked();
  const Image elements = drawn();
  ASSERT_EQ(f.s().chip_bounds.size(), spans.size());
  for (const auto& [start, b] : bounds) {
    SCOPED_TRACE(start);
    const Bounds<Pixels> e = f.s().chip_bounds.at(start);
    EXPECT_FLOAT_EQ(b.left().value, e.left().value);
    EXPECT_FLOAT_EQ(b.top().value, e.top().value);
    EXPECT_FLOAT_EQ(b.size.width.value, e.size.width.value);
    EXPECT_FLOAT_EQ(b.size.height.value, e.size.height.value);
  }
  ASSERT_EQ(own.width, elements.width);
  ASSERT_EQ(own.height, elements.height);
  size_t differ = 0;
  for (size_t i = 0; i < own.pixels.size(); ++i)
    differ += own.pixels[i] != elements.pixels[i];
  EXPECT_EQ(differ, 0u);
}

// The display map's rows keep room for the chips' real widths: at two widths the rows break
// where the chips make them, and each chip sits at the start of the row the map gives it.
TEST(TextElementChips, ChipsTakeTheirWidthInTheWrap) {
  std::string text;
  std::vector<ByteRange> tokens;
  for (int i = 0; i < 10; ++i) {
    text += "word ";
    tokens.push_back({text.size(), text.size() + 2});
    text += "@f ";
  }
  for (float width : {200.0f, 320.0f}) {
    SCOPED_TRACE(width);
    Chips c(text, tokens, {px(width), px(300)});
    const auto& s = c.f.s();
    const auto& dm = s.display_map;
    const auto metrics = dm.wrapper().inline_metrics();
    ASSERT_TRUE(metrics && metrics->size() == tokens.size());
    // Every chip lies inside the text area, at its span's position in the laid-out rows.
    const Bounds<Pixels> area = *s.last_bounds;
    size_t rows_seen = 0;
    Pixels last_top{-1};
    for (const ByteRange& t : tokens) {
      const Bounds<Pixels> b = c.chip(t.start);
      EXPECT_LE((b.left() + b.size.width).value, area.left().value + width + 0.5f);
      const auto at = s.line_and_position_for_offset(t.start);
      ASSERT_TRUE(at);
      EXPECT_NEAR(b.top().value, area.top().value + at->position.y.value, 0.5f);
      if (b.top() != last_top)
        ++rows_seen, last_top = b.top();
    }
    // The rows the map reports are the rows the chips were placed on.
    const auto rows = dm.wrapper().line_wrap_rows(0);
    EXPECT_EQ(rows_seen, rows.len()) << "every row holds chips here";
    const auto& layout = (*s.last_layout->layouts)[0];
    EXPECT_EQ(layout.rows().size(), rows.len());
    for (const auto& row : layout.rows())
      EXPECT_LE(row.width().value, width - 10.0f + 0.5f);
  }
}

// Without soft wrap the field scrolls sideways as far as its widest line with chips reaches,
// measured with the chips' widths in place of their tokens' text and whether or not the line is
// on screen: a long token shown as a short chip widens nothing.
TEST(TextElementChips, TheScrollWidthIsThatOfTheWidestLineWithItsChips) {
  std::string text;
  std::vector<ByteRange> tokens;
  for (int line = 0; line < 60; ++line) {
    if (line == 40) {
      text += "x ";
      tokens.push_back({text.size(), text.size() + 300});
      text += "@" + std::string(299, 'a') + " y";
    } else if (line == 50) {
      for (int k = 0; k < 3; ++k) {
        text += "words before the chip ";
        tokens.push_back({text.size(), text.size() + 2});
        text += "@f";
      }
    } else {
      text += "short";
    }
    text += "\n";
  }
  Chips c(text, tokens);
  c.f.act([](auto& s, Window&, auto& cx) {
    s.soft_wrap = false;
    cx.notify();
  });
  const Pixels scroll_width = c.f.s().scroll_size.width;
  EXPECT_EQ(c.f.s().last_layout->lines.back() < 50, true) << "line 50 is off screen";

  // Line 50 laid out on screen: its row is the widest, 10 px of margin after it.
  c.f.act([&](auto& s, Window&, auto& cx) {
    s.set_selected_range({s.text.line_start(50), s.text.line_start(50)}, cx);
  });
  const auto& last = *c.f.s().last_layout;
  const auto at = std::find(last.lines.begin(), last.lines.end(), size_t{50});
  ASSERT_NE(at, last.lines.end());
  const Pixels row = (*last.layouts)[static_cast<size_t>(at - last.lines.begin())].width();
  EXPECT_GT(row.value, 400);
  EXPECT_NEAR(scroll_width.value, row.value + 10, 0.5f);
  EXPECT_NEAR(c.f.s().scroll_size.width.value, row.value + 10, 0.5f);
}

TEST(TextElementChips, AnUnchangedFrameLaysNoChipOutForItsWidth) {
  std::string text;
  std::vector<ByteRange> tokens;
  for (int i = 0; i < 200; ++i) {
    tokens.push_back({text.size(), text.size() + 2});
    text += "@f line\n";
  }
  Chips c(text, tokens);
  const auto measured = [&] { return c.f.s().token_layout_cache->measured_off_screen; };
  // The first frame measured the chips off screen once.
  const uint64_t first = measured();
  EXPECT_GT(first, 0u);
  c.f.window->update([](Window& w, App&) { w.refresh(); });
  c.f.window->run_until_parked();
  EXPECT_EQ(measured(), first);
  // Typing keeps the widths.
  c.f.type(u"x");
  c.f.window->run_until_parked();
  EXPECT_EQ(measured(), first);
}

} // namespace chips_drawn

} // namespace text_element_chips_test

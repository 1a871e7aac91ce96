// Key-binding badges, labels and separators as a window shows them: the Linux key notation and
// the bindings a badge is found from, highlighted and masked labels (also in Japanese), dashed
// rules, and a close icon that its row reveals.
#include "kit_window.h"
#include "plume_base/styled.h"
#include "plume_component/icon.h"
#include "plume_component/kbd.h"
#include "plume_component/label.h"
#include "plume_component/separator.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uifw;
using input_test::pt;
using plume_component::kbd::Kbd;
using plume_component::label::ByteSpan;
using plume_component::label::HighlightsMatch;
using plume_component::label::Label;
using plume_component::label::match_ranges;
using plume_component::separator::Separator;
using plume_component::theme::Theme;

namespace {

// The action that the binding tests look up, bound there to three keystrokes in different
// contexts.
struct OpenPalette {
  static constexpr std::string_view kName = "test::OpenPalette";
  bool operator==(const OpenPalette&) const = default;
};
// An action that is given no keystroke, for lookups that must come back empty.
struct Unbound {
  static constexpr std::string_view kName = "test::Unbound";
  bool operator==(const Unbound&) const = default;
};

// The text runs the last frame painted: each run's colour and the family of its face.
struct Painted {
  Hsla color;
  std::string family;
};
// Copies the runs out of the scene in paint order, with the font id turned into a family name, so
// the result can be read after the update has ended.
std::vector<Painted> painted_runs(KitWindow& w) {
  return w.update([](Window& win, App&) {
    std::vector<Painted> out;
    for (const GlyphRun* run : win.scene().primitives<GlyphRun>())
      out.push_back({run->color, win.text_system().text_system().family_name(run->font_id)});
    return out;
  });
}

} // namespace

TEST(Kbd, WritesKeystrokesInTheLinuxNotation) {
  // Both "cmd" and "secondary" are written Ctrl here, while "super" keeps its own name and "fn" is
  // dropped. The modifiers come before the key, joined by plus signs, and named keys get their
  // readable form, such as "Page Down".
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"cmd-shift-p", "Ctrl+Shift+P"},
      {"ctrl-alt-delete", "Ctrl+Alt+Delete"},
      {"secondary-enter", "Ctrl+Enter"},
      {"escape", "Esc"},
      {"space", "Space"},
      {"pagedown", "Page Down"},
      {"f5", "F5"},
      {"tab", "Tab"},
      {"alt-shift-up", "Alt+Shift+Up"},
      {"super-a", "Super+A"},
      {"fn-left", "Left"},
      {"ctrl-,", "Ctrl+,"},
  };
  for (auto [text, shown] : cases) {
    std::optional<Keystroke> k = Keystroke::parse(text);
    // Stops at a keystroke that does not parse, since the next line dereferences it.
    ASSERT_TRUE(k) << text;
    EXPECT_EQ(Kbd::format(*k), shown) << text;
  }
}

TEST(Kbd, IsFoundFromTheBindingsOfAnActionInAContextTheFocusOrNone) {
  // Declared before the window, whose build function refers to it, so it outlives the window.
  FocusHandle field = FocusHandle();
  KitWindow w([&](Window&, App&) -> AnyElement {
    return div().key_context("Root").size_full().child(
        div().key_context("Editor").track_focus(field).size(px(10)));
  });
  // One action with three bindings, one without a context and one for each of the two nested
  // contexts. The keystroke that comes back therefore tells which binding was chosen.
  bind_keys(w.t.app(), {{"cmd-shift-p", OpenPalette{}, ""},
                        {"ctrl-k", OpenPalette{}, "Root"},
                        {"alt-e", OpenPalette{}, "Editor"}});
  // Focuses the inner element and lets the frame be drawn before the lookups, which follow the
  // focused path from Root to Editor.
  w.update([&](Window& win, App&) { field.focus(win); });
  w.window->run_until_parked();
  auto shown = [&](std::optional<Kbd> k) { return k ? Kbd::format(k->keystroke()) : "none"; };
  w.update([&](Window& win, App& cx) {
    AnyAction open{OpenPalette{}};
    // A named context decides over the focus: the focus is inside Editor, yet the Root binding is
    // found.
    EXPECT_EQ(shown(Kbd::binding_for_action(open, "Root", win, cx)), "Ctrl+K");
    EXPECT_EQ(shown(Kbd::binding_for_action(open, std::nullopt, win, cx)), "Alt+E")
        << "the focused path's deepest context";
    EXPECT_EQ(shown(Kbd::binding_for_action(open, "Root (", win, cx)), "Alt+E")
        << "a context that does not parse counts as none";
    // The focus handle is passed explicitly here, and its path gives the same deepest context,
    // Editor.
    EXPECT_EQ(shown(Kbd::binding_for_action_in(open, field, win, cx)), "Alt+E");
    // The global lookup takes no window or context and finds the binding made without one.
    EXPECT_EQ(shown(Kbd::global_binding_for_action(open, cx)), "Ctrl+Shift+P");
    EXPECT_EQ(shown(Kbd::binding_for_action(AnyAction{Unbound{}}, std::nullopt, win, cx)), "none");
    EXPECT_EQ(shown(Kbd::global_binding_for_action(AnyAction{Unbound{}}, cx)), "none");
  });
}

TEST(Label, MatchesCaseInsensitivelyOnWholeCharacters) {
  using M = HighlightsMatch;
  struct Case {
    const char* text;
    M match;
    // Byte offsets into the original text, with the end excluded: {0, 2} covers the first two
    // bytes.
    std::vector<ByteSpan> ranges;
  };
  // Matches may overlap, so "aa" is found at 0 and at 1 in "aaa". A prefix counts just at the
  // start of the text, and an empty pattern finds nothing. The ranges count bytes: "İ" takes two,
  // so in "İstanbul ist" the last word starts at 2 + 7 + 1 = 10. "ß" matches itself and not "SS",
  // and the Greek row matches the final sigma with the ordinary one.
  const std::vector<Case> cases = {
      {"aaa", M::full("aa"), {{0, 2}, {1, 3}}},
      {"abc", M::prefix("Ab"), {{0, 2}}},
      {"xabc", M::prefix("ab"), {}},
      {"abc", M::full(""), {}},
      {"Hello hello", M::full("HELLO"), {{0, 5}, {6, 11}}},
      // "İ" lower-cases to three bytes; matching on the original keeps every range on the
      // characters it found.
      {"İstanbul ist", M::full("ist"), {{10, 13}}},
      {"İstanbul", M::full("stanbul"), {{2, 9}}},
      {"İİ", M::full("İ"), {{0, 2}, {2, 4}}},
      {"Straße STRASSE", M::full("straße"), {{0, 7}}},
      {"ΣΊΣΥΦΟΣ σίσυφος", M::full("σίσυφοσ"), {{0, 14}, {15, 29}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_ranges(c.text, c.match), c.ranges) << c.text << " / " << c.match.text;
}

TEST(Label, ColoursItsSecondaryPartAndHighlightsAndMasksItsText) {
  // Japanese text is drawn from another font, so colouring has to hold across a change of face as
  // well.
  for (const char* lang : {"en", "ja"}) {
    SCOPED_TRACE(lang);
    const bool ja = std::string(lang) == "ja";
    KitWindow w([&](Window&, App&) -> AnyElement {
      return div()
          .flex_col()
          .child(Label(ja ? "設定を開く" : "Open settings")
                     .secondary(ja ? "設定" : "settings")
                     .highlights(HighlightsMatch::full(ja ? "開" : "OPEN")))
          .child(Label("abc").secondary("de").masked(true).highlights(HighlightsMatch::full("a")));
    });
    const Theme& theme = w.update([](Window&, App& cx) { return Theme::global(cx); });
    std::vector<Painted> runs = painted_runs(w);
    std::vector<Hsla> colors;
    // Joins neighbouring runs of one colour, since a stretch of text may be painted as several
    // runs and that number is not what is tested.
    for (const Painted& r : runs)
      if (colors.empty() || !(colors.back() == r.color))
        colors.push_back(r.color);
    // Main text with its match in blue, then the muted secondary part, then the bullets.
    const std::vector<Hsla> want =
        ja ? std::vector<Hsla>{theme.colors.foreground, theme.colors.base_blue,
                               theme.colors.foreground, theme.colors.muted_foreground,
                               theme.colors.foreground}
           : std::vector<Hsla>{theme.colors.base_blue, theme.colors.foreground,
                               theme.colors.muted_foreground, theme.colors.foreground};
    EXPECT_EQ(colors, want);
    if (ja) {
      EXPECT_NE(runs.front().family.find("CJK"), std::string::npos) << runs.front().family;
    }
    // The last run painted belongs to the masked label: three letters, a space and two letters
    // make six glyphs.
    std::size_t glyphs = w.update([](Window& win, App&) {
      return win.scene().primitives<GlyphRun>().back()->glyph_ids.size();
    });
    EXPECT_EQ(glyphs, 6u) << "six bullets for \"abc de\", the space included";
  }
}

TEST(Separator, ADashedVerticalRuleIsStrokedHalfAPixelInFromItsLeftEdge) {
  // A 40 px spacer puts the dashed rule's 9 px box at x 40, and the solid rule's box follows with
  // a height of 20 px.
  KitWindow w([](Window&, App&) -> AnyElement {
    return div()
        .flex_row()
        .h(px(100))
        .child(div().w(px(40)))
        .child(div().id("sep").w(px(9)).h_full().child(
            Separator::vertical().dashed(true).h_full().w(px(9))))
        .child(div().id("solid").w(px(100)).h(px(20)).child(
            Separator::horizontal().w_full().h(px(20))));
  });
  // Copies the primitives out, so they can be checked after the update. Solid rules are picked by
  // the border colour, which leaves out other quads.
  auto found = w.update([](Window& win, App& cx) {
    std::vector<PathPrimitive> strokes;
    for (const PathPrimitive* p : win.scene().primitives<PathPrimitive>())
      strokes.push_back(*p);
    std::vector<Quad> rules;
    for (const Quad* q : win.scene().primitives<Quad>())
      if (q->background.solid == Theme::global(cx).colors.border)
        rules.push_back(*q);
    return std::pair{strokes, rules};
  });
  auto& [strokes, rules] = found;
  // A single path shows that the dashed rule alone is stroked; the solid one is looked for among
  // the quads.
  ASSERT_EQ(strokes.size(), 1u);
  const PathPrimitive& s = strokes[0];
  ASSERT_TRUE(s.stroke);
  EXPECT_EQ(s.stroke->dash_pattern, (std::vector<Pixels>{px(4), px(2)}));
  EXPECT_EQ(s.stroke->width, px(1));
  // The rule is one pixel wide in the middle of the 9 px box at x = 40: from x 44.
  const auto& points = s.path.points();
  ASSERT_EQ(points.size(), 2u);
  // A stroke lies evenly on both sides of its path, so one at x 44.5 with a width of 1 px covers
  // exactly 44 to 45. It runs the full 100 px of the row.
  EXPECT_EQ(points[0], (Point<Pixels>{px(44.5f), px(0)}));
  EXPECT_EQ(points[1], (Point<Pixels>{px(44.5f), px(100)}));

  ASSERT_EQ(rules.size(), 1u) << "the solid rule is a quad in the border colour";
  EXPECT_EQ(rules[0].bounds.size, (Size<Pixels>{px(100), px(1)}));
  // A 1 px rule in a box 20 px high starts at (20 - 1) / 2 = 9.5.
  EXPECT_EQ(rules[0].bounds.origin.y, px(9.5f)) << "through the middle";
}

TEST(GroupReveal, ACloseIconShowsAndTakesPressesOnlyWhileItsRowIsHovered) {
  int closed = 0;
  KitWindow w([&](Window&, App&) -> AnyElement {
    using plume_component::icon::Icon;
    using plume_component::icon::IconName;
    return div().size_full().child(
        plume_base::styled::h_flex()
            .id("row")
            .group("")
            .w(px(200))
            .h(px(24))
            .child(div().flex_1().child(Label("Row")))
            .child(plume_base::styled::reveal_on_group_hover(
                div()
                    .id("close")
                    .on_click([&](const ClickEvent&, Window&, App&) { ++closed; })
                    .child(Icon::build(IconName::Close)),
                "")));
  });
  // Counts the icons drawn. The row's label is text, so the close icon is the one sprite to
  // expect.
  auto sprites = [&] {
    return w.update(
        [](Window& win, App&) { return win.scene().primitives<MonochromeSprite>().size(); });
  };
  // Puts the pointer well outside the 200 by 24 px row, so the test starts with the row not
  // hovered.
  w.window->simulate_mouse_move(pt(300, 150));
  EXPECT_EQ(sprites(), 0u);
  auto close = w.update([](Window& win, App&) { return win.element_bounds_by_id("close"); });
  // The button has bounds even while its icon is hidden, so it keeps its place in the row and can
  // be aimed at.
  ASSERT_TRUE(close);
  // Pressed where it lies before the row knew of the pointer: nothing.
  w.window->simulate_mouse_down(close->center());
  w.window->simulate_mouse_up(close->center());
  // The press moved the pointer onto the row, but it was judged by the frame in which the button
  // was still hidden, so no click comes of it.
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(sprites(), 1u) << "the row is hovered now: the icon is drawn";
  // The same spot pressed again, now with the icon shown, counts as a click.
  w.window->simulate_click(close->center());
  EXPECT_EQ(closed, 1);
}

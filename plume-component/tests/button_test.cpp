// The themed button as a user meets it: its colours in every variant, form and state against a
// table checked by hand, its size, content and caret, and what loading, disabling, selecting
// and focusing do to clicks, hover and the focus ring.
#include <gtest/gtest.h>

#include "kelmo_test/fixture.h"
#include "kit_window.h"
#include "plume_component/button/button.h"
#include "plume_component/theme.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::button::button::ButtonVariantStyle;
using plume_component::button::button::CustomButtonColors;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;
using plume_component::theme::color::Background;
using KitSize = plume_component::sizing::Size;
using Kind = ButtonVariant::Kind;

// The row order and the names go straight into the golden table, so reordering or renaming an
// entry changes its rows even when no colour has changed. The array size is spelled out and has to
// follow the number of rows.
constexpr std::array<std::pair<Kind, const char*>, 11> kVariants = {{
    {Kind::Default, "Default"},
    {Kind::Primary, "Primary"},
    {Kind::Secondary, "Secondary"},
    {Kind::Danger, "Danger"},
    {Kind::Info, "Info"},
    {Kind::Success, "Success"},
    {Kind::Warning, "Warning"},
    {Kind::Ghost, "Ghost"},
    {Kind::Link, "Link"},
    {Kind::Text, "Text"},
    {Kind::Custom, "Custom"},
}};

// Fixed colours of the Custom rows.
const CustomButtonColors kCustom{
    .color = hsla(0.6f, 0.7f, 0.5f, 1.0f),
    .foreground = hsla(0.0f, 0.0f, 1.0f, 1.0f),
    .hover = hsla(0.6f, 0.7f, 0.45f, 1.0f),
    .active = hsla(0.6f, 0.7f, 0.4f, 1.0f),
    .shadow = false,
};

// Custom needs its colours handed over with the kind, so it takes a constructor of its own. Going
// through here lets the loops over kVariants treat every kind alike.
ButtonVariant variant_of(Kind kind) {
  return kind == Kind::Custom ? ButtonVariant::custom_colors(kCustom) : ButtonVariant::of(kind);
}

// Writes a colour as eight lower-case digits, red, green, blue and alpha. Each channel is scaled
// to 255 and rounded to the nearest step, so 0.5 gives 127.5, then 128, then "80". Differences
// smaller than a step mostly disappear, which keeps float noise out of the golden table.
std::string hex(const Hsla& c) {
  const Rgba r = c.to_rgba();
  const auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(r.r), byte(r.g), byte(r.b), byte(r.a));
}

// A solid fill becomes one hex colour. Any other kind is written as its angle and its first two
// stops, so a change from solid to gradient shows up in the row as well.
std::string fill_text(const Background& b) {
  if (b.kind == plume_component::theme::color::BackgroundKind::Solid)
    return hex(b.solid);
  return fmt::format("gradient {} {} {}", b.angle, hex(b.stops[0].color), hex(b.stops[1].color));
}

// Each call builds an application of its own, which dies on return. The theme is therefore
// returned by value: a reference to the application's global would dangle in the caller.
Theme theme_of(ThemeMode mode) {
  uifw::TestApp t;
  plume_component::init(t.app());
  Theme::change(mode, nullptr, t.app());
  return Theme::global(t.app());
}

std::string source_dir() {
  return std::getenv("KELMO_TEST_SOURCE_DIR");
}

// Finds the quads painted exactly over `bounds`, last painted last.
std::vector<const Quad*> quads_over(const Window& w, Bounds<Pixels> bounds) {
  std::vector<const Quad*> out;
  // Only quads with exactly these bounds count, so one drawn larger or smaller than the button is
  // passed over. The scene's order is kept, which is what lets a caller take back() as the
  // topmost. The pointers lead into the window's scene, so use them before it is drawn again.
  for (const Quad* q : w.scene().primitives<Quad>())
    if (q->bounds == bounds)
      out.push_back(q);
  return out;
}

} // namespace

// Writes one row for each of 2 modes, 11 variants, 2 forms and 4 states, 176 in all, and compares
// the text with the golden file line by line. The layout of the text is thus part of the test, not
// just the colours.
TEST(ButtonColors, EveryVariantFormAndStateMatchesTheTableCheckedByHand) {
  std::string json = "[\n";
  bool first = true;
  for (auto [mode, mode_name] :
       {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
    const Theme theme = theme_of(mode);
    for (auto [kind, name] : kVariants) {
      const ButtonVariant v = variant_of(kind);
      for (bool outline : {false, true}) {
        const std::array<std::pair<const char*, ButtonVariantStyle>, 4> states = {{
            {"normal", v.normal(outline, theme)},
            {"hovered", v.hovered(outline, theme)},
            {"active", v.active(outline, theme)},
            {"disabled", v.disabled(outline, theme)},
        }};
        for (const auto& [state, s] : states) {
          // The separator comes before each row but the first, so the last row has no trailing
          // comma and the result stays valid JSON. Its line break also puts each row on its own
          // line, which the comparison below relies on.
          json += fmt::format(
              "{}  {{\"mode\": \"{}\", \"variant\": \"{}\", \"form\": \"{}\", \"state\": \"{}\", "
              "\"background\": \"{}\", \"border\": \"{}\", \"text\": \"{}\"}}",
              first ? "" : ",\n", mode_name, name, outline ? "outline" : "solid", state,
              fill_text(s.background), hex(s.border), hex(s.foreground));
          first = false;
        }
      }
    }
  }
  json += "\n]\n";
  const std::string path = source_dir() + "/tests/golden/button-colors.json";
  // Setting the variable to any value, even an empty one, rewrites the golden file and ends the
  // test without comparing. The new rows then have to be checked by hand.
  if (std::getenv("KELMO_UPDATE_GOLDEN")) {
    kelmo_test::write_file(path, json);
    return;
  }
  const std::string want = kelmo_test::read_file(path);
  std::istringstream got_lines(json), want_lines(want);
  std::string g, w;
  // The wanted rows drive the loop. A differing row is reported and the loop goes on, so one run
  // lists them all, while running out of rows stops the test. Rows left over afterwards are caught
  // by the last check, which also fails when the wanted text is empty.
  while (std::getline(want_lines, w)) {
    ASSERT_TRUE(std::getline(got_lines, g)) << "missing row: " << w;
    EXPECT_EQ(g, w);
  }
  EXPECT_FALSE(std::getline(got_lines, g)) << "extra row: " << g;
}

TEST(ButtonColors, DisabledAndCustomSpotChecks) {
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    const Theme t = theme_of(mode);
    const auto& c = t.colors;
    const auto& k = t.tokens;
    // Pairs the two sources of one variant's colours: the token, whose fill may be more than a
    // flat colour, and the plain colour. The token is held by reference into the theme `t`, which
    // outlives the loop.
    struct Solid {
      Kind kind;
      const plume_component::theme::theme_color::ThemeToken& token;
      Hsla color;
    };
    for (const Solid& s :
         {Solid{Kind::Primary, k.button_primary_background, c.button_primary_background},
          Solid{Kind::Secondary, k.button_secondary_background, c.button_secondary_background},
          Solid{Kind::Danger, k.button_danger_background, c.button_danger_background},
          Solid{Kind::Info, k.button_info_background, c.button_info_background},
          Solid{Kind::Success, k.button_success_background, c.button_success_background},
          Solid{Kind::Warning, k.button_warning_background, c.button_warning_background}}) {
      const ButtonVariantStyle d = ButtonVariant::of(s.kind).disabled(false, t);
      // A disabled solid button fades its own colours to 0.15: the background comes from the
      // token's fill, the border from the plain colour. Default is checked apart below because it
      // fades to 0.5 instead.
      EXPECT_EQ(d.background, plume_component::theme::color::fill_opacity(s.token.fill, 0.15f));
      EXPECT_EQ(d.border, s.color.opacity(0.15f));
    }
    const ButtonVariantStyle def = ButtonVariant::of(Kind::Default).disabled(false, t);
    // Only the light theme's fill is tied to the background colour here. The dark one is covered
    // by its row in the golden table.
    if (mode == ThemeMode::Light) {
      EXPECT_EQ(def.background.solid, c.background.opacity(0.5f));
    }
    EXPECT_EQ(def.border, c.input_border.opacity(0.5f));
    for (auto [kind, name] : kVariants)
      for (bool outline : {false, true})
        EXPECT_EQ(variant_of(kind).disabled(outline, t).foreground,
                  c.muted_foreground.opacity(0.5f))
            << name;

    // A custom button at rest is tinted, not filled: its colour at 0.2 alpha under a border of the
    // full colour. Hue 0.6, saturation 0.7 and lightness 0.5 give a blue of 0.85, and the fill
    // must keep that while only its alpha drops.
    const ButtonVariantStyle custom = variant_of(Kind::Custom).normal(false, t);
    EXPECT_NEAR(custom.background.solid.a, 0.2f, 1e-4f);
    EXPECT_NEAR(custom.background.solid.to_rgba().b, kCustom.color.to_rgba().b, 1e-3f);
    EXPECT_EQ(custom.border, kCustom.color);
  }
}

namespace {

// One button "b" (finished by `make`) at (20, 20) on the theme's background, in a kit window.
struct ButtonScene {
  // A factory and not a button, because the window's callback asks for a new one each time it
  // builds its content.
  std::function<Button()> make;
  std::vector<std::string> clicks;
  // Declared last so that it is destroyed first: the window's callback uses `make` and `clicks`
  // through `this`, and they must still exist while the window does.
  std::unique_ptr<KitWindow> kit;

  explicit ButtonScene(std::function<Button()> m, ThemeMode mode = ThemeMode::Light)
      : make(std::move(m)) {
    // The callbacks capture `this`, so a scene has to stay where it was constructed; moving it
    // would leave them pointing at the old object.
    kit = std::make_unique<KitWindow>(
        [this](Window&, App& cx) -> AnyElement {
          // Aligning items to the start keeps the column from stretching the button across the
          // window, so its measured width is its own. The padding leaves room around it for a
          // focus ring.
          return div()
              .size_full()
              .p(px(20))
              .flex()
              .flex_col()
              .items_start()
              .bg(Theme::global(cx).colors.background)
              .child(make().on_click([this](const ClickEvent& e, Window&, App&) {
                clicks.push_back(e.is_keyboard() ? "key" : "pointer");
              }));
        },
        mode);
  }
  TestWindow& w() { return *kit->window; }
  Bounds<Pixels> bounds() {
    // The result is dereferenced unchecked, so every button made for a scene must have the id "b"
    // and must have been drawn.
    return *w().update([](Window& win, App&) { return win.element_bounds_by_id("b"); });
  }
  // The colour of the last quad painted over the whole button.
  Hsla background() {
    // Measured first, because bounds() runs a window update of its own and would otherwise be
    // nested in the one below. If no quad lies over the button, the result is a default Hsla.
    const Bounds<Pixels> b = bounds();
    return w().update([&](Window& win, App&) {
      auto quads = quads_over(win, b);
      return quads.empty() ? Hsla{} : quads.back()->background.solid;
    });
  }
  std::vector<std::string> sprites() {
    return w().update([](Window& win, App&) {
      std::vector<std::string> out;
      for (const MonochromeSprite* s : win.scene().primitives<MonochromeSprite>())
        out.push_back(s->svg.key);
      return out;
    });
  }
  const Theme& theme() { return Theme::global(kit->t.app()); }
  // What Tab does in the application's windows.
  void focus_next() {
    w().update([](Window& win, App&) { win.focus_next(); });
    // Lets the work set off by the focus change finish, so that a test looks at the window after
    // it and not before.
    w().run_until_parked();
  }
};

// Gives the first sprite with this key. A missing one fails the test but does not stop it: the
// caller goes on with empty bounds, so later checks may fail too.
Bounds<Pixels> sprite_bounds(TestWindow& w, std::string_view key) {
  return w.update([&](Window& win, App&) {
    for (const MonochromeSprite* s : win.scene().primitives<MonochromeSprite>())
      if (s->svg.key == key)
        return s->bounds;
    ADD_FAILURE() << "no sprite " << key;
    return Bounds<Pixels>{};
  });
}

} // namespace

TEST(ButtonGeometry, SizesIconOnlyLinkAndText) {
  struct Case {
    const char* name;
    std::function<Button()> make;
    float width; // 0: not checked
    float height;
  };
  // The cases below capture this helper by reference, so it has to outlive the loop that runs
  // them.
  const auto b = [] { return Button("b"); };
  for (const Case& c : {
           Case{"large with a label is 2 rem high",
                [&] { return b().size(KitSize::Large).label("Save"); }, 0, 32},
           Case{
               "large icon only is a 2 rem square",
               [&] { return b().size(KitSize::Large).icon(plume_component::icon::IconName::Plus); },
               32, 32},
           Case{
               "small icon only",
               [&] { return b().size(KitSize::Small).icon(plume_component::icon::IconName::Plus); },
               24, 24},
           Case{"compact is at least square", [&] { return b().compact(true).label("x"); }, 32, 32},
           Case{"pixel size: p x p icon only",
                [&] {
                  return b().size(KitSize::px(40)).icon(plume_component::icon::IconName::Plus);
                },
                40, 40},
       }) {
    SCOPED_TRACE(c.name);
    ButtonScene s(c.make);
    const Bounds<Pixels> got = s.bounds();
    // A width that depends on the label's font is left unchecked; the other cases are squares,
    // where the width is the point.
    if (c.width > 0) {
      EXPECT_FLOAT_EQ(got.size.width.value, c.width);
    }
    EXPECT_FLOAT_EQ(got.size.height.value, c.height);
  }

  // Link and Text take no height, padding or width from the size or from compact.
  for (Kind kind : {Kind::Link, Kind::Text}) {
    ButtonScene plain([&] { return Button("b").variant(kind).label("Open"); });
    ButtonScene large(
        [&] { return Button("b").variant(kind).size(KitSize::Large).compact(true).label("Open"); });
    const Bounds<Pixels> p = plain.bounds(), l = large.bounds();
    EXPECT_LT(p.size.height.value, 32.0f);
    EXPECT_LT(l.size.height.value, 32.0f);
    // Only the text size grows with Large: the box hugs the label, without padding.
    EXPECT_LT(l.size.width.value, 60.0f);
    EXPECT_LT(p.size.width.value, 60.0f);
  }
}

TEST(ButtonGeometry, CaretSpreadsTheRowOrStaysCentredAndNeverOutgrowsMedium) {
  const std::string caret = "icons/chevron-down.svg";
  // The button is 200 px wide from x = 20, far more than its content needs, so its right edge is
  // at 220 and the caret has to end near 209.
  ButtonScene labelled([] { return Button("b").w(px(200)).label("Branch").dropdown_caret(true); });
  const Bounds<Pixels> b = labelled.bounds();
  const Bounds<Pixels> c = sprite_bounds(labelled.w(), caret);
  // Padding 0.625 rem (10 px) on the right; the caret sits at the end.
  EXPECT_NEAR(c.right().value, b.right().value - 1 - 10, 0.5f);

  ButtonScene alone([] { return Button("b").w(px(200)).dropdown_caret(true); });
  const Bounds<Pixels> a = sprite_bounds(alone.w(), caret), ab = alone.bounds();
  EXPECT_NEAR(a.center().x.value, ab.center().x.value, 0.5f);

  ButtonScene large(
      [] { return Button("b").size(KitSize::Large).label("Open").dropdown_caret(true); });
  // Large is 32 px high and the next button 48 px, yet both carets must be 16 px: the caret stops
  // growing with the button.
  EXPECT_FLOAT_EQ(sprite_bounds(large.w(), caret).size.width.value, 16.0f);
  ButtonScene pixels(
      [] { return Button("b").size(KitSize::px(48)).label("Open").dropdown_caret(true); });
  EXPECT_FLOAT_EQ(sprite_bounds(pixels.w(), caret).size.width.value, 16.0f);
}

TEST(ButtonGeometry, ALongJapaneseLabelIsCutWithAnEllipsisInsideTheButton) {
  // To fit 27 characters into 140 px, each would have to be about 5 px wide, so the label is sure
  // to be cut.
  const std::string label = "リモートブランチを取得してから作業ツリーを切り替えます";
  ButtonScene s([&] { return Button("b").w(px(140)).label(label); });
  const Bounds<Pixels> b = s.bounds();
  s.w().update([&](Window& win, App& cx) {
    size_t glyphs = 0;
    uint32_t last = 0;
    FontId font{};
    for (const GlyphRun* run : win.scene().primitives<GlyphRun>()) {
      for (const Point<Pixels>& p : run->positions) {
        // Glyph positions are relative to their run's origin, so the two are added before
        // comparing with the button's edges.
        EXPECT_GE(run->origin.x.value + p.x.value, b.left().value);
        EXPECT_LT(run->origin.x.value + p.x.value, b.right().value);
      }
      glyphs += run->glyph_ids.size();
      // The label may be split into several runs. Skipping empty ones keeps back() valid and
      // leaves `last` and `font` at the final glyph drawn.
      if (!run->glyph_ids.empty()) {
        last = run->glyph_ids.back();
        font = run->font_id;
      }
    }
    EXPECT_GT(glyphs, 2u);
    EXPECT_LT(glyphs, 27u) << "cut short of the 27 characters";
    // The same face draws a lone "…" with this glyph.
    const std::string ellipsis = "…";
    TextRun run;
    // The length is in bytes, three for this character in UTF-8.
    run.len = ellipsis.size();
    const auto shaped =
        cx.text_system().layout_line(ellipsis, px(14), std::span<const TextRun>(&run, 1));
    // A failed ASSERT returns from this callback only, which is why the callback must not return a
    // value.
    ASSERT_FALSE(shaped->runs.empty());
    // A glyph id means something only within its face, so the fonts must agree before the ids can
    // be compared.
    EXPECT_EQ(font, shaped->runs.back().font_id);
    EXPECT_EQ(last, shaped->runs.back().glyphs.back().id) << "ends in an ellipsis";
  });
}

TEST(ButtonBehaviour, LoadingShowsTheSpinnerSwallowsClicksAndKeepsStill) {
  using plume_component::icon::IconName;
  ButtonScene s([] { return Button("b").label("Push").icon(IconName::Plus).loading(true); });
  const std::vector<std::string> sprites = s.sprites();
  EXPECT_EQ(sprites, std::vector<std::string>{"icons/loader.svg"})
      << "the spinner replaces the icon";
  const Hsla rest = s.background();
  s.w().simulate_mouse_move(s.bounds().center());
  EXPECT_EQ(s.background(), rest) << "no hover look";
  // Press and release are sent separately so that the look in between can be checked.
  s.w().simulate_mouse_down(s.bounds().center());
  EXPECT_EQ(s.background(), rest) << "no pressed look";
  s.w().simulate_mouse_up(s.bounds().center());
  EXPECT_TRUE(s.clicks.empty());
  EXPECT_EQ(rest, s.theme().colors.button_background) << "its resting colours, not disabled ones";
  const Bounds<Pixels> box = s.bounds();
  s.w().update([&](Window& win, App&) {
    for (const Scene::Entry& e : win.scene().entries()) {
      // The fading sits on the scene entry, not in the quad's colour, which is why the colour
      // checks above still see the resting background.
      if (const Quad* q = std::get_if<Quad>(&e.primitive); q && q->bounds == box) {
        EXPECT_FLOAT_EQ(e.opacity, 0.8f);
      }
    }
  });

  ButtonScene bare([] { return Button("b").label("Push").loading(true); });
  EXPECT_TRUE(bare.sprites().empty()) << "no icon, no spinner";
}

TEST(ButtonBehaviour, DisabledNeverClicksSelectedAndToggledStayPressed) {
  ButtonScene disabled([] { return Button("b").label("Push").disabled(true); });
  disabled.w().simulate_click(disabled.bounds().center());
  disabled.focus_next();
  disabled.w().simulate_keystrokes("enter");
  EXPECT_TRUE(disabled.clicks.empty());

  // Exactly one of the two flags is set in each pass, so each has to produce the pressed look
  // alone.
  for (bool toggled : {false, true}) {
    SCOPED_TRACE(toggled ? "toggled" : "selected");
    ButtonScene s([=] {
      return Button("b").variant(Kind::Primary).label("Push").toggled(toggled).selected(!toggled);
    });
    const Hsla pressed = s.theme().colors.button_primary_active_background;
    EXPECT_EQ(s.background(), pressed);
    s.w().simulate_mouse_move(s.bounds().center());
    EXPECT_EQ(s.background(), pressed) << "no hover change";
    s.w().simulate_click(s.bounds().center());
    EXPECT_EQ(s.clicks, std::vector<std::string>{"pointer"});
  }

  // The counterpart to the loop above: the same mouse move does change a plain button, so the
  // unchanged colours there are not due to a hover that never arrived.
  ButtonScene plain([] { return Button("b").variant(Kind::Primary).label("Push"); });
  EXPECT_EQ(plain.background(), plain.theme().colors.button_primary_background);
  plain.w().simulate_mouse_move(plain.bounds().center());
  EXPECT_EQ(plain.background(), plain.theme().colors.button_primary_hover_background);
}

TEST(ButtonBehaviour, EnterOnTheFocusedButtonClicksOnRelease) {
  ButtonScene s([] { return Button("b").label("Push"); });
  s.focus_next();
  // Press and release are sent apart to show which of them clicks; the list then holds exactly one
  // entry, marked as coming from the keyboard.
  s.w().simulate_key_down("enter");
  EXPECT_TRUE(s.clicks.empty()) << "not on the press";
  s.w().simulate_key_up("enter");
  EXPECT_EQ(s.clicks, std::vector<std::string>{"key"});
}

TEST(ButtonBehaviour, TheFocusRingShowsAfterTabUnlessSwitchedOff) {
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring on" : "ring off");
    ButtonScene s([=] { return Button("b").label("Push").focus_ring(ring); });
    const Bounds<Pixels> b = s.bounds();
    // Two pixels left of the button, half way down: the theme's ring lies there.
    const auto beside = [&] {
      // Reads the drawn image, since the ring lies outside the button's bounds. With the button at
      // x = 20 this is column 18, taking one image pixel per layout pixel.
      Image image = s.w().update([](Window& win, App&) { return win.capture_image(); });
      return image.pixel(static_cast<uint32_t>(b.left().value - 2),
                         static_cast<uint32_t>(b.center().y.value));
    };
    const Rgba before = beside();
    s.focus_next();
    const Rgba after = beside();
    if (ring) {
      EXPECT_NE(after, before) << "a ring is drawn";
    } else
      EXPECT_EQ(after, before) << "no ring";
  }
}

TEST(ButtonBehaviour, ATooltipShowsAfterHalfASecondOfHover) {
  uifw::TestApp t;
  plume_component::init(t.app());
  uifw::set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
  TestWindow w = open_root_window(t, [](Window&, App&) -> AnyElement {
    return div().size_full().p(px(60)).child(
        Button("b")
            .label("Push")
            .tooltip("Push the branch")
            .tooltip_placement(plume_component::tooltip::OverlaySide::Bottom));
  });
  const auto popup = [&] {
    return w.update([](Window& win, App&) { return win.element_bounds_by_id("tooltip-popup"); });
  };
  const Bounds<Pixels> b =
      *w.update([](Window& win, App&) { return win.element_bounds_by_id("b"); });
  w.simulate_mouse_move(b.center());
  // The clock is moved by hand, so nothing really waits: 490 ms is just short of the delay, and
  // the 20 ms added later make 510, just past it.
  t.advance_clock(std::chrono::milliseconds(490));
  w.run_until_parked();
  EXPECT_FALSE(popup()) << "not before half a second";
  t.advance_clock(std::chrono::milliseconds(20));
  w.run_until_parked();
  // Looked up again after the delay and checked before it is dereferenced, as the lookup is empty
  // while no popup exists.
  const auto shown = popup();
  ASSERT_TRUE(shown);
  EXPECT_GE(shown->top().value, b.bottom().value) << "below the button, as placed";
}

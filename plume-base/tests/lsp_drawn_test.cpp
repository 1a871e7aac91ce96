// A code editor's language-server results as the user sees them: semantic-token colours over the
// syntax colours, colour swatches behind colour literals, wavy diagnostic underlines in their
// severity's colour, and with Ctrl held the symbol under the pointer as a link under a pointing
// hand that jumps to its definition.
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/diagnostics.h"
#include "plume_base/input/lsp.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/lsp_providers.h"
#include "plume_base_testing/recording_highlighter.h"

namespace lsp_drawn_test {

namespace lsp_drawn {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base_testing::DrawnField;
using plume_base_testing::ScriptedDefinitions;
namespace input = plume_base::input;
namespace state = plume_base::input::state;
namespace protocol = plume_base::input::lsp::protocol;
namespace diagnostics = plume_base::input::diagnostics;

using Code = DrawnField<input::mode::EditorMode>;
using Cx = Code::Cx;

const Hsla kRed{0, 1, 0.5f, 1};
const Hsla kGreen{1.0f / 3, 1, 0.4f, 1};
const Hsla kBlue{2.0f / 3, 1, 0.5f, 1};
const Hsla kCyan{0.5f, 1, 0.4f, 1};
const Hsla kPurple{0.8f, 1, 0.4f, 1};
const Hsla kYellow{1.0f / 6, 1, 0.5f, 1};

// "keyword" blue, "function" green, "link_text" purple; nothing else.
class Styles final : public input::highlighting::HighlightStyleResolver {
public:
  std::optional<HighlightStyle> style(std::string_view name) const override {
    HighlightStyle s;
    if (name == "keyword")
      s.color = kBlue;
    else if (name == "function")
      s.color = kGreen;
    else if (name == "link_text")
      s.color = kPurple;
    else
      return std::nullopt;
    return s;
  }
};

protocol::Range range(uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1) {
  return {{l0, c0}, {l1, c1}};
}

bool near(uint32_t argb, Hsla want) {
  const Rgba c = want.to_rgba();
  auto channel = [](uint32_t v, int shift) { return static_cast<float>((v >> shift) & 0xff); };
  return std::abs(channel(argb, 16) - c.r * 255) < 50 &&
         std::abs(channel(argb, 8) - c.g * 255) < 50 && std::abs(channel(argb, 0) - c.b * 255) < 50;
}

// A TypeScript-like text in a code editor whose highlighter colours "const" as a keyword, with
// red errors, cyan warnings and the styles above.
struct Editor {
  Code f{state::CodeEditorLayout{}, {px(520), px(200)}};
  std::shared_ptr<input::testing::HighlighterLog> log =
      std::make_shared<input::testing::HighlighterLog>();

  Editor() {
    log->words = {{"const", "keyword"}};
    f.act([&](auto& s, Window&, Cx&) {
      state::ensure_highlighter_factory(s.layout, input::testing::recording_factory(log));
      input::highlighting::InputEditorStyle style;
      style.error = kRed;
      style.warning = kCyan;
      style.highlight_styles = std::make_shared<const Styles>();
      s.set_editor_style(std::move(style));
    });
    f.set("|const total = sum(items);\ndraw(\"#ff0\", undef);");
  }

  // Whether some pixel between the carets before bytes `from` and `to`, from `above` to
  // `below` pixels around the middle of their row, has the colour.
  bool drawn_in(size_t from, size_t to, Hsla colour, float above = 6, float below = 6) {
    const Point<Pixels> a = f.point_at(from), b = f.point_at(to);
    return f.window->update([&](Window& w, App&) {
      const auto image = w.capture_image();
      for (float x = a.x.value; x < b.x.value; x += 1)
        for (float y = a.y.value - above; y <= a.y.value + below; y += 1)
          if (near(image.argb(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), colour))
            return true;
      return false;
    });
  }
  // The glyph rows of a piece of text, and the band below them where underlines lie.
  bool glyphs_in(size_t from, size_t to, Hsla colour) { return drawn_in(from, to, colour, 5, 3); }
  bool underlined(size_t from, size_t to, Hsla colour) {
    const float half = f.s().last_layout->line_height.value * 0.5f;
    return drawn_in(from, to, colour, -4, half - 1);
  }
  void move_pointer(size_t offset, Modifiers mods) {
    f.window->simulate_input(MouseMoveEvent{f.point_at(offset), std::nullopt, mods, false});
    f.window->run_until_parked();
  }
  void press(size_t offset, Modifiers mods) {
    f.window->simulate_mouse_down(f.point_at(offset), MouseButton::Left, mods);
    f.window->simulate_mouse_up(f.point_at(offset), MouseButton::Left, mods);
    f.window->run_until_parked();
  }
};

const Modifiers kCtrl{.control = true};

TEST(LspLayersDrawn, TokensSwatchesAndUnderlinesShowOverTheSyntaxColours) {
  Editor e;
  // "const" (0..5) and "total" (6..11) before the answers come.
  ASSERT_TRUE(e.glyphs_in(0, 5, kBlue)) << "the syntax colour";
  ASSERT_FALSE(e.glyphs_in(0, 5, kGreen));
  e.f.act([](auto& s, Window&, Cx& cx) {
    input::lsp::Lsp& lsp = s.mode_state.lsp;
    // "const" and "sum" as functions; a name the theme does not style leaves "total" alone.
    const protocol::SemanticTokensLegend legend{{"function", "variable"}, {}};
    lsp.apply_semantic_tokens(input::lsp::semantic_tokens::decode_semantic_tokens(
        {std::nullopt, {0, 0, 5, 0, 0, 0, 6, 5, 1, 0, 0, 8, 3, 0, 0}}, legend));
    lsp.apply_document_colors({{range(1, 6, 1, 10), {1, 1, 0, 1}}}); // #ff0
    auto& code = std::get<state::CodeEditorLayout>(s.layout);
    diagnostics::Diagnostic error, warning;
    error.range = range(1, 13, 1, 18);   // undef
    warning.range = range(0, 18, 0, 23); // items
    warning.severity = diagnostics::Severity::Warning;
    code.diagnostics.extend({error, warning});
    cx.notify();
  });
  e.f.window->run_until_parked();

  EXPECT_TRUE(e.glyphs_in(0, 5, kGreen)) << "the token's colour over the keyword's";
  EXPECT_FALSE(e.glyphs_in(0, 5, kBlue));
  EXPECT_TRUE(e.glyphs_in(14, 17, kGreen)) << "sum";
  EXPECT_FALSE(e.glyphs_in(6, 11, kGreen)) << "total keeps the text colour";

  // The swatch behind "#ff0", its text drawn in black over the light yellow; the quotes around
  // it stay on the editor's background.
  const size_t hash = 26 + 6;
  const Point<Pixels> top_left = e.f.point_at(hash);
  const Point<Pixels> inside{top_left.x + px(1), top_left.y - px(6)};
  const Rgba swatch = e.f.pixel(inside);
  auto yellow = [](Rgba c) {
    return std::abs(c.r - 1) < 0.1f && std::abs(c.g - 1) < 0.1f && c.b < 0.1f;
  };
  EXPECT_TRUE(yellow(swatch)) << "swatch pixel " << swatch.r << "," << swatch.g << "," << swatch.b;
  EXPECT_FALSE(yellow(e.f.pixel({e.f.point_at(26 + 12).x + px(2), inside.y})))
      << "no swatch outside the literal";
  EXPECT_TRUE(e.glyphs_in(hash, hash + 4, Hsla{0, 0, 0, 1})) << "contrasting text";

  // The wavy underlines: red under "undef", cyan under "items", none under "total".
  EXPECT_TRUE(e.underlined(26 + 13, 26 + 18, kRed));
  EXPECT_FALSE(e.underlined(26 + 13, 26 + 18, kCyan));
  EXPECT_TRUE(e.underlined(18, 23, kCyan));
  EXPECT_FALSE(e.underlined(6, 11, kRed));
  EXPECT_FALSE(e.underlined(6, 11, kCyan));

  // Any edit drops the diagnostics: the underline goes with the next frame.
  e.f.act([](auto& s, Window& w, Cx& cx) { s.replace_text_in_ranges({{{0, 0}, " "}}, w, cx); });
  EXPECT_FALSE(e.underlined(26 + 14, 26 + 19, kRed));
}

// Ctrl held over a symbol: one request; its answer draws the symbol as a link under a pointing
// hand; Ctrl-click selects the target; a move without Ctrl drops the link.
TEST(LspLayersDrawn, CtrlOverASymbolShowsALinkThatJumpsToItsTarget) {
  Editor e;
  auto defs = std::make_shared<ScriptedDefinitions>();
  defs->answer = {{std::nullopt, "file:///work/a.ts", range(1, 0, 1, 20), range(1, 0, 1, 4)}};
  e.f.act([&](auto& s, Window&, Cx&) { s.mode_state.lsp.definition_provider = defs; });

  e.move_pointer(15, {});
  EXPECT_TRUE(defs->offsets.empty()) << "no request without Ctrl";
  e.move_pointer(15, kCtrl);
  ASSERT_EQ(defs->offsets, std::vector<size_t>{15});
  const auto& link = e.f.s().mode_state.hover_definition;
  ASSERT_FALSE(link.is_empty());
  EXPECT_EQ(link.range, (plume_base::ByteRange{14, 17})) << "the word \"sum\"";
  EXPECT_EQ(e.f.window->update([](Window& w, App&) { return w.cursor_style(); }),
            CursorStyle::PointingHand);
  EXPECT_TRUE(e.glyphs_in(14, 17, kPurple)) << "the theme's link colour";
  EXPECT_TRUE(e.underlined(14, 17, kPurple)) << "underlined in the text's colour";
  EXPECT_FALSE(e.underlined(6, 11, kPurple));

  e.move_pointer(16, kCtrl);
  EXPECT_EQ(defs->offsets.size(), 1u) << "inside the recorded link: no new request";

  e.press(16, kCtrl);
  EXPECT_EQ(e.f.marked(), "const total = sum(items);\n[draw|](\"#ff0\", undef);")
      << "the target's selection range selected";

  e.move_pointer(3, {});
  EXPECT_TRUE(e.f.s().mode_state.hover_definition.is_empty());
  EXPECT_NE(e.f.window->update([](Window& w, App&) { return w.cursor_style(); }),
            CursorStyle::PointingHand);
}

// While a request is pending every Ctrl-move replaces it; an empty answer records no link, so a
// Ctrl-click is an ordinary click; Ctrl-Alt-click is never taken.
TEST(LspLayersDrawn, PendingRequestsAreReplacedAndOnlyARecordedLinkTakesTheClick) {
  Editor e;
  auto defs = std::make_shared<ScriptedDefinitions>();
  defs->delay = 50ms;
  e.f.act([&](auto& s, Window&, Cx&) { s.mode_state.lsp.definition_provider = defs; });
  e.move_pointer(15, kCtrl);
  e.move_pointer(16, kCtrl);
  EXPECT_EQ(defs->offsets, (std::vector<size_t>{15, 16}));
  e.f.t.advance_clock(50ms);
  EXPECT_TRUE(e.f.s().mode_state.hover_definition.is_empty()) << "an empty answer";
  e.press(16, kCtrl);
  EXPECT_EQ(e.f.marked(), "const total = su|m(items);\ndraw(\"#ff0\", undef);");

  defs->delay = {};
  defs->answer = {{std::nullopt, "file:///a.ts", range(0, 0, 0, 5), range(0, 0, 0, 5)}};
  e.move_pointer(7, kCtrl);
  ASSERT_FALSE(e.f.s().mode_state.hover_definition.is_empty());
  e.press(8, Modifiers{.control = true, .alt = true});
  EXPECT_NE(e.f.marked(), "[const|] total = sum(items);\ndraw(\"#ff0\", undef);")
      << "Ctrl-Alt-click is not a jump";
}

// Where a jump goes, by the owner's show-document handler and the target's scheme.
TEST(LspLayersDrawn, AJumpGoesToTheOwnerTheBrowserOrThisText) {
  struct Case {
    const char* name;
    std::string uri;
    std::optional<bool> handler_takes; // none: no handler installed
    std::vector<std::string> opened;
    bool selects;
    std::optional<bool> external; // what the handler was told
  };
  const std::vector<Case> cases = {
      {"https without a handler opens the browser",
       "https://example.org/x",
       std::nullopt,
       {"https://example.org/x"},
       false,
       std::nullopt},
      {"http without a handler opens the browser",
       "http://example.org/",
       std::nullopt,
       {"http://example.org/"},
       false,
       std::nullopt},
      {"a capital scheme is no web address",
       "HTTP://example.org/",
       std::nullopt,
       {},
       true,
       std::nullopt},
      {"a file without a handler is selected here",
       "file:///a.ts",
       std::nullopt,
       {},
       true,
       std::nullopt},
      {"the handler takes a web address", "https://example.org/", true, {}, false, true},
      {"the handler declines a file", "file:///a.ts", false, {}, true, false},
      {"the handler declines a web address",
       "https://example.org/",
       false,
       {"https://example.org/"},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    std::vector<protocol::ShowDocumentParams> told;
    e.f.act([&](auto& s, Window&, Cx&) {
      if (c.handler_takes)
        s.mode_state.lsp.show_document_handler =
            std::make_shared<const input::lsp::ShowDocumentHandler>(
                [&](const protocol::ShowDocumentParams& p, Window&, App&) {
                  told.push_back(p);
                  return *c.handler_takes;
                });
    });
    const protocol::LocationLink link{std::nullopt, c.uri, range(1, 0, 1, 20), range(1, 5, 1, 11)};
    e.f.act([&](auto& s, Window& w, Cx& cx) { s.go_to_definition(link, w, cx); });
    EXPECT_EQ(e.f.platform->opened, c.opened);
    EXPECT_EQ(e.f.s().selections.active().range == (plume_base::ByteRange{31, 37}), c.selects);
    ASSERT_EQ(told.size(), c.handler_takes ? 1u : 0u);
    if (!told.empty()) {
      EXPECT_EQ(told[0].uri, c.uri);
      EXPECT_EQ(told[0].external, c.external);
      EXPECT_EQ(told[0].take_focus, true);
      EXPECT_EQ(told[0].selection, link.target_selection_range);
    }
  }
}

// The action asks at the caret and jumps to the first target, unless the caret moved, the text
// changed or the field lost the focus before the answer.
TEST(LspLayersDrawn, GoToDefinitionJumpsOnlyWhileNothingChanged) {
  struct Case {
    const char* name;
    std::function<void(Editor&)> meanwhile;
    bool jumps;
  };
  const std::vector<Case> cases = {
      {"nothing happens meanwhile", [](Editor&) {}, true},
      {"the caret moves", [](Editor& e) { e.f.press("right"); }, false},
      {"a key is typed", [](Editor& e) { e.f.type(u"x"); }, false},
      {"the focus leaves",
       [](Editor& e) {
         e.f.window->update([&](Window& w, App&) { e.f.keys.focus(w); });
         e.f.window->run_until_parked();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    auto defs = std::make_shared<ScriptedDefinitions>();
    defs->delay = 30ms;
    defs->answer = {{std::nullopt, "file:///a.ts", range(0, 0, 0, 0), range(1, 0, 1, 4)},
                    {std::nullopt, "file:///a.ts", range(0, 0, 0, 0), range(0, 0, 0, 5)}};
    e.f.act([&](auto& s, Window&, Cx& cx) {
      s.mode_state.lsp.definition_provider = defs;
      s.set_selected_range({15, 15}, cx);
    });
    e.f.dispatch(state::GoToDefinition{});
    ASSERT_EQ(defs->offsets, std::vector<size_t>{15});
    c.meanwhile(e);
    e.f.t.advance_clock(30ms);
    EXPECT_EQ(e.f.s().selections.active().range == (plume_base::ByteRange{26, 30}), c.jumps);
  }
  // No provider: nothing is asked and the key goes nowhere else.
  Editor e;
  e.f.act([](auto& s, Window&, Cx& cx) { s.set_selected_range({15, 15}, cx); });
  EXPECT_FALSE(e.f.dispatch(state::GoToDefinition{}));
  EXPECT_EQ(e.f.s().selections.active().range, (plume_base::ByteRange{15, 15}));
}

} // namespace lsp_drawn

} // namespace lsp_drawn_test

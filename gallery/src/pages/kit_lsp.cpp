// "lsp": a TypeScript file in the code editor fed by in-process language-server providers:
// semantic-token colours over the tree-sitter colours (the constants and functions the parser
// alone cannot tell apart), swatches behind the two colour literals (the theme's red and blue),
// a warning and an error underlined, and the call of `measure` drawn as a link under a pointing
// hand, the page script holding Ctrl over it. The first line's comment comes from the page's
// message table. Probes: the two swatches; the error's underline is marked for the gallery's test.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/diagnostics.h"
#include "plume_base/input/lsp.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/lsp_providers.h"
#include "plume_component/input/editor.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/input.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace lsp_page {

using namespace uifw;
using plume_component::input::editor::Editor;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
namespace protocol = plume_base::input::lsp::protocol;
namespace diagnostics = plume_base::input::diagnostics;
using EditorField = state::InputBaseState<mode::EditorMode>;

// The field the script points at.
std::optional<WeakEntity<EditorField>> shown_field;

std::string hex(Hsla color) {
  const Rgba c = color.to_rgba();
  auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// Keeps the channels as floats, alpha included, unlike the text that `hex` writes.
protocol::Color color_of(Hsla color) {
  const Rgba c = color.to_rgba();
  return {c.r, c.g, c.b, c.a};
}

// The other parts of the page address these lines by zero-based number and column: 3 and 4 for the
// colour literals, 7 for the call of `measure`, 8 for the error. Adding a line or changing the
// text before one of those spots means adapting the ranges in `kit_lsp` and the error constants.
// The misspelt `widht` is intended: it is what the error diagnostic points at.
std::vector<std::string> source_lines(const kelmo::i18n::Messages& m, const Theme& theme) {
  return {fmt::format("// {}", m.find.searching),
          "import { measure, paint } from \"./canvas\";",
          "",
          fmt::format("const accent = \"{}\";", hex(theme.colors.base_red)),
          fmt::format("const calm = \"{}\";", hex(theme.colors.base_blue)),
          "",
          "export function banner(title: string): string {",
          "  const width = measure(title);",
          "  return paint(title, accent, widht);",
          "}"};
}

// Where `word` stands whole on a line (ASCII lines: bytes are characters).
std::vector<uint32_t> columns_of(const std::string& line, std::string_view word) {
  std::vector<uint32_t> out;
  // The cast matters because `std::isalnum` is undefined for negative values, which a plain `char`
  // may hold.
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Each search resumes one character after the last hit, whether or not that hit counted. For
  // `title` in the line of `banner` the result is the single column 23.
  for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
    const size_t end = at + word.size();
    // The start and the end of the line count as word boundaries, and testing them first keeps
    // both index accesses in range. `paint` inside `repaint` would be refused by the left-hand
    // test.
    if ((at == 0 || !is_word(line[at - 1])) && (end == line.size() || !is_word(line[end])))
      out.push_back(static_cast<uint32_t>(at));
  }
  return out;
}

// The semantic tokens a TypeScript server would give, in the protocol's relative encoding:
// functions, constants and parameters (the theme styles no "parameter": those keep the
// parser's colour).
protocol::SemanticTokens tokens_of(const std::vector<std::string>& lines) {
  // The numbers are indices into the `token_legend` set in `kit_lsp`: 0 function, 1 constant, 2
  // parameter. The two lists must keep the same order.
  const std::pair<std::string_view, uint32_t> words[] = {
      {"measure", 0}, {"paint", 0}, {"banner", 0}, {"accent", 1}, {"calm", 1}, {"title", 2}};
  protocol::SemanticTokens tokens;
  uint32_t last_line = 0, last_column = 0;
  for (uint32_t line = 1; line < lines.size(); ++line) {
    std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> found; // column, (len, type)
    for (const auto& [word, type] : words)
      for (uint32_t column : columns_of(lines[line], word))
        found.push_back({column, {static_cast<uint32_t>(word.size()), type}});
    // The hits were gathered word by word, not from left to right. Sorting the pairs puts them in
    // column order; without it the unsigned difference `column - last_column` below could wrap
    // around.
    std::sort(found.begin(), found.end());
    for (const auto& [column, what] : found) {
      const uint32_t delta_line = line - last_line;
      tokens.data.insert(tokens.data.end(), {delta_line, delta_line ? column : column - last_column,
                                             what.first, what.second, 0});
      last_line = line;
      last_column = column;
    }
  }
  return tokens;
}

// The end column is exclusive: 16 to 23 covers the seven characters of `measure`.
protocol::Range on_line(uint32_t line, uint32_t from, uint32_t to) {
  return {{line, from}, {line, to}};
}

// Where the page's error is: its line and its first and end columns.
constexpr uint32_t kErrorLine = 8;
// The five characters of `widht`: `  return paint(title, accent, ` before it takes up columns 0 to
// 29. Both the diagnostic and the marker in `render` use this pair, so they stay on the same word.
constexpr std::pair<uint32_t, uint32_t> kErrorColumns{30, 35};

// Draws the editor and lays invisible markers over it, placed by where the editor last painted its
// text. A frame painted before the editor has its bounds carries no markers, so the page has to be
// drawn again after that.
struct LspPage {
  Entity<EditorField> editor;
  // The page holds the subscription created in `kit_lsp`, whose callback notifies the page when
  // the editor changes; the markers then follow the editor's new layout.
  Subscription redraw;

  AnyElement render(Window& window, Context<LspPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div frame = div()
                    .id("lsp-frame")
                    .relative()
                    .flex_col()
                    .gap(px(6))
                    .w(px(760))
                    .child(caption(theme, "TypeScript with a language server"))
                    .child(Editor(editor).height(px(300)));
    // A probe in each swatch, just inside its top-left corner, from the last painted frame.
    const EditorField& s = editor.read(cx);
    const std::string text = s.value();
    const std::optional<Bounds<Pixels>> placed = window.element_bounds_by_id("lsp-frame");
    // `hex` rebuilds the very literals that `source_lines` wrote, so searching the text for them
    // finds the swatches without fixed offsets.
    for (const auto& [id, literal] : {std::pair{"lsp-swatch-red", hex(theme.colors.base_red)},
                                      std::pair{"lsp-swatch-blue", hex(theme.colors.base_blue)}}) {
      // The marker is left out for this frame if the offset has no laid-out position or if the
      // field or the frame has not been painted yet.
      const auto spot = s.line_and_position_for_offset(text.find(literal));
      if (!spot || !s.last_bounds || !placed)
        continue;
      // This point is in window coordinates: the field's origin plus the position within the text,
      // one pixel inwards. The frame's origin is subtracted below because an absolute child is
      // placed relative to the frame. With the field at 120, the literal at 140 and the frame at
      // 100, the corner is 261 and `left` is 161.
      const Point<Pixels> corner{s.last_bounds->left() + spot->position.x + px(1),
                                 s.last_bounds->top() + spot->position.y + px(1)};
      std::move(frame).child(div() // in place
                                 .id(id)
                                 .absolute()
                                 .left(corner.x - placed->left())
                                 .top(corner.y - placed->top())
                                 .size(px(2)));
    }
    // The error's line from its first to its last character, where its wavy underline lies.
    const size_t line_start = s.text.line_start(kErrorLine);
    // Adding a column to a byte offset works because the line is plain ASCII.
    const auto from = s.line_and_position_for_offset(line_start + kErrorColumns.first);
    const auto to = s.line_and_position_for_offset(line_start + kErrorColumns.second);
    // `last_layout` is needed here as well, for the line height. The width is the difference of
    // the two x positions, so it presumes that both ends stand on the same visual row.
    if (from && to && s.last_bounds && s.last_layout && placed)
      std::move(frame).child(div()
                                 .id("lsp-error-underline")
                                 .absolute()
                                 .left(s.last_bounds->left() + from->position.x - placed->left())
                                 .top(s.last_bounds->top() + from->position.y - placed->top())
                                 .w(to->position.x - from->position.x)
                                 .h(s.last_layout->line_height));
    Div page = surface(theme, "lsp-page")
                   .child(heading(theme, "Language-server layers",
                                  "semantic colours over the syntax colours, colour swatches, "
                                  "diagnostics and a Ctrl-hovered link"))
                   .child(std::move(frame));
    return AnyElement(std::move(page));
  }
};

} // namespace lsp_page

// The providers answer from fixed data computed here from the same lines that go into the editor,
// so text and answers agree. The editor reaches the script through `shown_field`, which `build`
// sets, so the page has to be built before its script can find anything to point at.
Page kit_lsp() {
  using namespace uifw;
  using namespace lsp_page;
  return Page{
      .name = "lsp",
      .description = "the code editor's language-server layers: semantic colours, colour "
                     "swatches, diagnostics and a Ctrl-hovered link",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        const Theme& theme = Theme::global(cx);
        const std::vector<std::string> lines = source_lines(m, theme);
        std::string text;
        for (const std::string& line : lines)
          text += line + "\n";

        // The three providers are shared pointers because the editor goes on using them after
        // `build` has returned.
        auto colors = std::make_shared<plume_base_testing::ScriptedColors>();
        // `const accent = "` is 16 characters long and `const calm = "` is 14; the literals that
        // follow have seven each, hence 16 to 23 and 14 to 21. The quotes stay outside the ranges.
        colors->answer = {{on_line(3, 16, 23), color_of(theme.colors.base_red)},
                          {on_line(4, 14, 21), color_of(theme.colors.base_blue)}};
        auto tokens = std::make_shared<plume_base_testing::ScriptedTokens>();
        tokens->token_legend = {{"function", "constant", "parameter"}, {}};
        tokens->answer = tokens_of(lines);
        auto definitions = std::make_shared<plume_base_testing::ScriptedDefinitions>();
        // The first range is the call to be drawn as a link: `  const width = ` takes 16
        // characters and `measure` another seven.
        definitions->answer = {
            {on_line(7, 16, 23), "file:///src/canvas.ts", on_line(1, 9, 16), on_line(1, 9, 16)}};

        state::CodeEditorLayout layout;
        layout.tab_size = {2, false};
        Entity<EditorField> editor = cx.new_entity<EditorField>(
            [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
        // The order counts: providers and language are in place before the text goes in, so the
        // change finds them there. The history is cleared after that edit, and the selection is
        // then set to an empty range at the start of the text.
        editor.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          s.mode_state.lsp.document_color_provider = colors;
          s.mode_state.lsp.semantic_token_provider = tokens;
          s.mode_state.lsp.definition_provider = definitions;
          s.set_highlighter("typescript", c);
          s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
          s.history.clear();
          s.set_selected_range({0, 0}, c);
          diagnostics::Diagnostic warning, error;
          warning.range = on_line(4, 6, 10);
          warning.severity = diagnostics::Severity::Warning;
          warning.message = std::make_shared<const std::string>(
              "'calm' is declared but its value is never read.");
          error.range = on_line(kErrorLine, kErrorColumns.first, kErrorColumns.second);
          error.message = std::make_shared<const std::string>(
              "Cannot find name 'widht'. Did you mean 'width'?");
          // The layout is the `CodeEditorLayout` given at creation; `std::get` would throw if the
          // field held another kind. The diagnostics are added after the text, so their lines
          // exist by then.
          std::get<state::CodeEditorLayout>(s.layout).diagnostics.extend({warning, error});
        });
        // A weak handle, so this global does not keep the editor alive once the page is gone.
        // Building the page again replaces it.
        shown_field = editor.downgrade();
        return cx.new_entity<LspPage>([&](Context<LspPage>& c) {
          return LspPage{editor, c.observe(editor, [](LspPage&, Entity<EditorField>,
                                                      Context<LspPage>& pcx) { pcx.notify(); })};
        });
      },
      // The pointer rests on the call of `measure` with Ctrl held.
      .script =
          [](TestWindow& window) {
            activate(window);
            // Lets pending work finish first, since the position is worked out from the bounds of
            // the last painted frame.
            window.run_until_parked();
            const std::optional<Point<Pixels>> at = window.update([](Window&, App& cx) {
              std::optional<Point<Pixels>> out;
              // Covers both a page that was never built and an editor that no longer exists;
              // either way no position comes back and the pointer is not moved.
              if (auto field = shown_field ? shown_field->upgrade() : std::nullopt) {
                const EditorField& s = field->read(cx);
                const size_t offset = s.value().find("measure(") + 3;
                if (auto spot = s.line_and_position_for_offset(offset); spot && s.last_bounds)
                  out = Point<Pixels>{s.last_bounds->left() + spot->position.x,
                                      s.last_bounds->top() + spot->position.y + px(8)};
              }
              return out;
            });
            if (at) {
              window.simulate_input(MouseMoveEvent{*at, std::nullopt, Modifiers{.control = true}});
              window.run_until_parked();
            }
          },
      .probes = {{"lsp-swatch-red", "base.red"}, {"lsp-swatch-blue", "base.blue"}},
      // Past the requests' wait after the last change.
      .script_wait = std::chrono::milliseconds(300),
  };
}

} // namespace kelmo_gallery::page

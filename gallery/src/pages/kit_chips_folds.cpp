// "chips-folds": inline token chips and the code editor's fold chevrons and decorations. Two
// text areas at two widths hold the same ten chips (file and agent mentions, some labels from
// the page's message table) wrapping with the text; a code editor with the pointer over its
// gutter shows every chevron, one block folded (its chevron points right), a range decoration
// drawn as a band and one drawn as a frame, and a text decoration. Probes: a chip's background
// and a chevron's colour.
#include "app_fixture.h"
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/decorations.h"
#include "plume_base/input/state.h"
#include "plume_component/input/editor.h"
#include "plume_component/input/textarea.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace chips_folds_page {

using namespace uifw;
using plume_base::ByteRange;
using plume_component::input::editor::Editor;
using plume_component::input::textarea::Textarea;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
namespace inline_tokens = plume_base::input::inline_tokens;
namespace decorations = plume_base::input::decorations;
using AreaField = state::InputBaseState<mode::TextareaMode>;
using EditorField = state::InputBaseState<mode::EditorMode>;
using plume_base::input::display_map::FoldRange;

struct ChipsFoldsPage {
  Entity<AreaField> narrow;
  Entity<AreaField> wide;
  Entity<EditorField> editor;

  AnyElement render(Window& window, Context<ChipsFoldsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    auto titled = [&](std::string title, AnyElement body) {
      return div()
          .flex_col()
          .gap(px(6))
          .child(caption(theme, std::move(title)))
          .child(std::move(body));
    };
    // The probes, placed from the last frame: inside the first chip's top left corner, and on
    // the folded block's chevron.
    Div probes = div().absolute().left(px(0)).top(px(0)).size_full();
    const AreaField& a = narrow.read(cx);
    if (auto it = a.chip_bounds.find(a.inline_tokens->spans().front().range.start);
        it != a.chip_bounds.end())
      probes.child(div()
                       .id("chips-chip-bg")
                       .absolute()
                       .left(it->second.left() + px(6))
                       .top(it->second.top() + px(3))
                       .w(px(1))
                       .h(px(1)));
    // The folded block's chevron is the first marker; the probe sits on its upper arm.
    if (auto box = window.element_bounds_by_id(ElementId("fold", 0)))
      probes.child(div()
                       .id("chips-chevron")
                       .absolute()
                       .left(box->left() + px(7))
                       .top(box->top() + px(5.25f))
                       .w(px(1))
                       .h(px(1)));
    return surface(theme, "chips-folds-page")
        .relative()
        .child(heading(theme, "Chips and folds",
                       "token chips wrapping at two widths; fold chevrons, a folded block and "
                       "decorations in a code editor"))
        .child(
            div()
                .flex()
                .gap(px(32))
                .child(
                    div()
                        .flex_col()
                        .gap(px(16))
                        .child(titled("Text area, 300 px", AnyElement(div().w(px(300)).child(
                                                               Textarea(narrow).height(px(170))))))
                        .child(titled("Text area, 460 px", AnyElement(div().w(px(460)).child(
                                                               Textarea(wide).height(px(120)))))))
                .child(titled("Code editor, gutter hovered",
                              AnyElement(div()
                                             .id("chips-editor")
                                             .w(px(600))
                                             .child(Editor(editor).height(px(420)))))))
        .child(std::move(probes));
  }
};

// The ten mentions: files, agents and a few labels from the message table.
inline_tokens::InputContent mentions(const kelmo::i18n::Messages& m) {
  const std::string labels[] = {"main.rs",
                                "claude",
                                std::string(m.find.changed),
                                "Cargo.toml",
                                "codex",
                                std::string(m.find.match_case),
                                "README.md",
                                std::string(m.find.searching),
                                "src/lib.rs",
                                std::string(m.find.no_matches)};
  const char* words[] = {"Look at", "ask", "then",  "and", "with",
                         "for",     "in",  "while", "see", "or"};
  std::string text;
  std::vector<inline_tokens::InlineTokenSpan> spans;
  for (size_t i = 0; i < 10; ++i) {
    text += words[i];
    text += ' ';
    const std::string body = "@" + labels[i];
    spans.push_back(
        {inline_tokens::InlineToken(i % 3 == 1 ? "agent" : "file", std::to_string(i), labels[i]),
         {text.size(), text.size() + body.size()}});
    text += body + ' ';
  }
  return inline_tokens::InputContent(text, std::move(spans));
}

std::string rust_source() {
  return "use std::collections::HashMap;\n"
         "\n"
         "pub struct Index {\n"
         "    words: HashMap<String, usize>,\n"
         "}\n"
         "\n"
         "impl Index {\n"
         "    pub fn new() -> Self {\n"
         "        Index { words: HashMap::new() }\n"
         "    }\n"
         "\n"
         "    pub fn count(&mut self, text: &str) -> usize {\n"
         "        for word in text.split_whitespace() {\n"
         "            *self.words.entry(word.to_string()).or_insert(0) += 1;\n"
         "        }\n"
         "        self.words.len()\n"
         "    }\n"
         "}\n";
}

} // namespace chips_folds_page

Page kit_chips_folds() {
  using namespace uifw;
  using namespace chips_folds_page;
  return Page{
      .name = "chips-folds",
      .description = "token chips wrapping at two widths; fold chevrons with a folded block, "
                     "range and text decorations in a code editor",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        auto area = [&] {
          Entity<AreaField> f = cx.new_entity<AreaField>([&](Context<AreaField>& c) {
            return AreaField(window, c, state::FixedRowsLayout{4, {}});
          });
          f.update(cx, [&](AreaField& s, Context<AreaField>& c) {
            s.set_value(mentions(m), window, c);
          });
          return f;
        };
        Entity<AreaField> narrow = area();
        Entity<AreaField> wide = area();
        state::CodeEditorLayout layout;
        layout.tab_size = {4, false};
        layout.rows = 18;
        Entity<EditorField> editor = cx.new_entity<EditorField>(
            [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
        editor.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          s.set_highlighter("rust", c);
          s.replace_text_in_ranges({{{0, 0}, rust_source()}}, window, c);
          s.history.clear();
          // Folds as the highlighter finds them for this file; the struct's body folded.
          s.display_map.set_fold_candidates({FoldRange(2, 4), FoldRange(6, 17), FoldRange(7, 9),
                                             FoldRange(11, 16), FoldRange(12, 14)});
          s.display_map.set_folded(2, true);
          // "HashMap" of the first line as a band, `count` framed, "Index" of line 6 in colour.
          const Hsla accent = Theme::global(cx).colors.base_blue;
          s.mode_state.range_decorations.set(
              1, {{{22, 29}, std::nullopt, false}, {{187, 192}, accent, true}});
          uifw::HighlightStyle underline;
          underline.underline = uifw::UnderlineStyle{px(1), accent, true};
          underline.background_color = accent.alpha(0.15f);
          s.mode_state.text_decorations.set(1, {{underline, {94, 99}}});
          c.notify();
        });
        return cx.new_entity<ChipsFoldsPage>([&](Context<ChipsFoldsPage>&) {
          return ChipsFoldsPage{narrow, wide, editor};
        });
      },
      .script =
          [](TestWindow& window) {
            activate(window);
            // The pointer over the editor's gutter, below the last line number.
            const Point<Pixels> at = window.update([](Window& w, App&) {
              Bounds<Pixels> b = *w.element_bounds_by_id("chips-editor");
              return Point<Pixels>{b.left() + px(14), b.top() + b.size.height - px(40)};
            });
            window.simulate_mouse_move(at);
            // The chevrons come from the editor's syntax tree, which a loaded machine parses in
            // the background once the first parse runs out of its time on the UI thread.
            app_fixture::wait_for(window, ElementId("fold", 0));
            // Once more, so that the probes follow the chips and chevrons as last drawn.
            window.update([](Window& w, App&) { w.refresh(); });
            window.run_until_parked();
          },
      .probes = {{"chips-chip-bg", "muted.background"}, {"chips-chevron", "secondary.foreground"}},
  };
}

} // namespace kelmo_gallery::page

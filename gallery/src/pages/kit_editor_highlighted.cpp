// "editor-highlighted": the code editor with the component layer's tree-sitter highlighter over a
// Rust file: keywords, types, strings with escapes, doc and line comments, numbers and macro
// bodies (their own injected layer) in the theme's highlight colours, and a function folded from
// the fold candidates of the syntax tree. The comments come from the page's message table, so a
// second language shows in strings and comments. Probe: the editor's background.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_component/highlighter/input_adapter.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::input::testing::PlainFieldView;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using HighlightedField = state::InputBaseState<mode::EditorMode>;
using HighlightedView = PlainFieldView<mode::EditorMode>;

// The line the folded function starts on.
constexpr size_t kFoldedLine = 21;

// The arguments are placed by position: {0} to {2} land in comments, while {3} and {4} repeat the
// first two messages inside Rust string literals. Braces meant for the Rust text are doubled, so
// {{word}}={{}} comes out as {word}={}. A doubled backslash before t or n leaves one backslash in
// the result, which makes it an escape in the Rust source and not a real tab or line break. A
// message with a line break would shift the lines after it, and one with a double quote would end
// its Rust string early.
std::string highlighted_rust(const kelmo::i18n::Messages& m) {
  // kFoldedLine is a fixed index into this text, so adding or removing a line above that point
  // changes what the index refers to. Edit the two together.
  return fmt::format("//! {0}\n"
                     "use std::collections::HashMap;\n"
                     "\n"
                     "/// {1}\n"
                     "#[derive(Debug, Default)]\n"
                     "pub struct Index {{\n"
                     "    words: HashMap<String, Vec<usize>>,\n"
                     "    lines: usize,\n"
                     "}}\n"
                     "\n"
                     "impl Index {{\n"
                     "    pub fn add(&mut self, line: &str) -> usize {{\n"
                     "        for (i, word) in line.split_whitespace().enumerate() {{\n"
                     "            self.words.entry(word.to_lowercase()).or_default().push(i);\n"
                     "        }}\n"
                     "        self.lines += 1; // {2}\n"
                     "        self.lines\n"
                     "    }}\n"
                     "\n"
                     "    pub fn report(&self) -> String {{\n"
                     "        let mut out = String::from(\"words:\\t\");\n"
                     "        for (word, at) in &self.words {{\n"
                     "            out.push_str(&format!(\"{{word}}={{}}\\n\", at.len()));\n"
                     "            if at.len() > 0x10 {{\n"
                     "                out.push('!');\n"
                     "            }}\n"
                     "        }}\n"
                     "        out\n"
                     "    }}\n"
                     "}}\n"
                     "\n"
                     "fn main() {{\n"
                     "    let mut index = Index::default();\n"
                     "    let names = vec![\"kelmo\", \"plume\", \"{3}\"];\n"
                     "    assert_eq!(index.add(\"a b c\"), 1, \"{4}\");\n"
                     "    println!(\"{{}} {{:?}}\", index.report(), names);\n"
                     "}}\n",
                     m.find.type_to_search_all_files, m.find.only_search_files_with_uncommitted,
                     m.find.which_files_to_search_separate, m.find.type_to_search_all_files,
                     m.find.only_search_files_with_uncommitted);
}

// Folds the function once the syntax tree offers it: within the edit when the parse fitted its
// budget, else when the background re-parse delivers the candidates.
void fold_when_offered(Entity<HighlightedField> field, App& cx) {
  // Called once by the page's build and again from its observer on each notification of the field.
  // It keeps no flag of its own: the fold map is the only record of whether the work is done.
  field.update(cx, [](HighlightedField& s, Context<HighlightedField>& c) {
    // The notify below reaches the observer, which calls this function again. With a fold in place
    // that second call ends here, so the two don't keep triggering each other.
    if (!s.display_map.fold_map().folded().empty())
      return;
    // The outcome is read back from the fold map. If the map is still empty, nothing is notified
    // and the next notification of the field makes another attempt.
    s.display_map.set_folded(kFoldedLine, true);
    if (!s.display_map.fold_map().folded().empty())
      c.notify();
  });
}

// The page holds the subscription next to the view, so the observer that retries the fold is owned
// for as long as the page exists.
struct HighlightedEditorPage {
  Entity<HighlightedView> editor;
  std::vector<Subscription> subscriptions;
  AnyElement render(Window&, Context<HighlightedEditorPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // The probe is an empty 4 px square, 12 px in from the right and bottom edges. It paints
    // nothing itself, so the colour found there is the one drawn by what surrounds it, and the
    // right side keeps it away from the gutter, which has a colour of its own.
    return surface(theme, "editor-highlighted-page")
        .child(heading(theme, "Code editor with syntax colours",
                       "the tree-sitter highlighter over Rust, a macro body as its own layer and "
                       "a function folded from the syntax tree"))
        .child(div()
                   .id("editor-highlighted-frame")
                   .w(px(760))
                   .py(px(6))
                   .rounded(px(theme.radius))
                   .border_1()
                   .border_color(theme.colors.input_border)
                   .font_family(theme.mono_font_family)
                   .child(div()
                              .id("editor-highlighted-probe")
                              .absolute()
                              .right(px(12))
                              .bottom(px(12))
                              .size(px(4)))
                   .child(editor));
  }
};

} // namespace

Page kit_editor_highlighted() {
  return Page{
      .name = "editor-highlighted",
      .description = "the code editor's tree-sitter colours over Rust, with a macro layer and "
                     "a fold from the syntax tree",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        const Theme& theme = Theme::global(cx);
        // The layout is filled in completely before the field is made, because the constructor
        // lambda below captures it by reference and moves it into the field. Settings added after
        // that point would not reach the field.
        state::CodeEditorLayout layout;
        layout.tab_size = {4, false};
        layout.language.set_name("rust");
        layout.highlighter_factory =
            plume_component::highlighter::input_adapter::input_highlighter_factory();
        Entity<HighlightedField> field =
            cx.new_entity<HighlightedField>([&](Context<HighlightedField>& c) {
              return HighlightedField(window, c, std::move(layout));
            });
        field.update(cx, [&](HighlightedField& s, Context<HighlightedField>& c) {
          // The style starts from defaults and gets the theme's highlight colours, caret and
          // gutter. It is set before the text goes in.
          plume_base::input::highlighting::InputEditorStyle style;
          style.highlight_styles = theme.highlight_theme;
          style.cursor = theme.colors.caret;
          Hsla gutter = theme.colors.muted_background;
          // The alpha is forced to 1 so the gutter is opaque even where the theme's muted colour
          // is translucent.
          gutter.a = 1;
          style.gutter_background = gutter;
          s.set_editor_style(style);
          // The empty range {0, 0} in a new field makes this replacement a plain insertion of the
          // whole file.
          s.replace_text_in_ranges({{{0, 0}, highlighted_rust(m)}}, window, c);
          // Clearing the history keeps the page's own filling from being an undo step.
          s.history.clear();
        });
        // This first attempt opens its own update on the field, so it stands after the update
        // above has ended. It covers the case where the candidates are ready as soon as the text
        // is in.
        fold_when_offered(field, cx);
        auto editor = cx.new_entity<HighlightedView>([&](Context<HighlightedView>& c) {
          HighlightedView v(field, c);
          v.rows = 32;
          return v;
        });
        return cx.new_entity<HighlightedEditorPage>([&](Context<HighlightedEditorPage>& c) {
          HighlightedEditorPage page{editor, {}};
          // The observer covers the later case. It passes its context on to fold_when_offered and
          // doesn't notify the page itself; a notification comes only from the field, when the
          // fold has taken.
          page.subscriptions.push_back(c.observe(
              field, [](HighlightedEditorPage&, Entity<HighlightedField> f,
                        Context<HighlightedEditorPage>& pcx) { fold_when_offered(f, pcx); }));
          return page;
        });
      },
      .script = activate,
      .probes = {{"editor-highlighted-probe", "highlight.editor.background"}},
      // Past the background re-parse, should the first parse have run over its budget.
      .script_wait = std::chrono::milliseconds(400),
  };
}

} // namespace kelmo_gallery::page

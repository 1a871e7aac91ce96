// "editor": a code editor drawn by the text element over a 120-line Rust file: line numbers and
// indent guides in the gutter, soft wrap (a long comment wraps at the editor's width), syntax
// colours from a test highlighter styled by the theme's highlight colours, a selection over three
// lines (its middle line all spaces), the occurrences of "usize", the second below the selection
// current, three carets and the ghost text of an inline completion after the first. The comments
// come from the page's message table. Probes: the gutter backdrop, the selection and the primary
// caret's box, placed from the frame the editor last drew.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_base_testing/recording_highlighter.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::ByteRange;
using plume_base::input::testing::PlainFieldView;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
namespace cursor = plume_base::input::cursor;
using EditorField = state::InputBaseState<mode::EditorMode>;
using EditorView = PlainFieldView<mode::EditorMode>;

// The file, and where its selection, carets and matches stand.
struct RustFile {
  std::string text;
  ByteRange selection;
  size_t first_caret = 0;
  size_t third_caret = 0;
  std::vector<ByteRange> matches;
  size_t spaces_line = 0; // the selection's middle line, all spaces
};

RustFile rust_file(const kelmo::i18n::Messages& m) {
  RustFile f;
  std::string& t = f.text;
  size_t line = 0;
  auto add = [&](const std::string& s) {
    t += s;
    t += '\n';
    ++line;
  };
  add(fmt::format("// {}", m.find.type_to_search_all_files));
  add("use std::collections::HashMap;");
  add("");
  add("pub struct Counter {");
  add("    hits: HashMap<String, usize>,");
  add("    total: usize,");
  add("}");
  add("");
  add("impl Counter {");
  add("    pub fn new() -> Self {");
  add("        Self { hits: HashMap::new(), total: 0 }");
  f.first_caret = t.size() - 1;
  add("    }");
  add("");
  add(fmt::format("    // {} {} {}", m.find.only_search_files_with_uncommitted,
                  m.find.which_files_to_search_separate, m.find.type_to_search_all_files));
  const size_t sel_start = t.size() + 4;
  add("    pub fn add(&mut self, word: &str) {");
  f.spaces_line = line;
  add("        ");
  add("        *self.hits.entry(word.to_string()).or_insert(0) += 1;");
  f.selection = {sel_start, t.size() - 12};
  add("        self.total += 1;");
  add("    }");
  add("");
  f.third_caret = t.size() + 11;
  for (int i = 0; line < 119; ++i) {
    add(fmt::format("    pub fn count_{}(&self) -> usize {{", i));
    add(fmt::format("        self.hits.get(\"w{}\").copied().unwrap_or({})", i, i % 10));
    add("    }");
    if (line < 119)
      add("");
  }
  while (line < 119)
    add("");
  t += "}";
  // The first two occurrences of "usize" below the selection.
  for (size_t at = t.find("usize", f.selection.end);
       at != std::string::npos && f.matches.size() < 2; at = t.find("usize", at + 1))
    f.matches.push_back({at, at + 5});
  return f;
}

struct EditorPage {
  Entity<EditorView> editor;
  Entity<EditorField> field;
  size_t spaces_line = 0;
  std::vector<Subscription> subscriptions;

  AnyElement render(Window&, Context<EditorPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div frame = div()
                    .id("editor-frame")
                    .relative()
                    .w(px(760))
                    .py(px(6))
                    .rounded(px(theme.radius))
                    .border_1()
                    .border_color(theme.colors.input_border)
                    .font_family(theme.mono_font_family)
                    .child(editor);
    // The probes stand where the editor drew its gutter and its selection in the last frame.
    const EditorField& s = field.read(cx);
    if (s.last_layout && s.last_bounds && s.last_layout->layouts) {
      const auto& last = *s.last_layout;
      const Pixels lh = last.line_height;
      auto probe = [&](std::string id, Pixels x, Pixels y) {
        // In the frame's padding box, where the editor starts 6 px below the top.
        return div().id(std::move(id)).absolute().left(x - px(2)).top(y - px(2)).w(px(4)).h(px(4));
      };
      const Pixels gutter_x = last.gutter_width - px(9);
      const Pixels first_y = px(6) + last.content_origin.y + lh * 0.5f;
      frame.child(probe("editor-gutter-probe", gutter_x, first_y));
      const auto it = std::find(last.lines.begin(), last.lines.end(), spaces_line);
      if (it != last.lines.end()) {
        Pixels y = px(6) + last.content_origin.y;
        for (size_t i = 0; i < static_cast<size_t>(it - last.lines.begin()); ++i)
          y += lh * static_cast<float>((*last.layouts)[i].rows().size());
        frame.child(probe("editor-selection-probe", last.content_origin.x + last.space_width * 2.5f,
                          y + lh * 0.5f));
      }
      // The primary caret's own box: a caret is thinner than two pixels and rarely starts on a
      // whole one, so the gallery's test looks for its colour across the box.
      if (last.cursor_bounds) {
        const uifw::Bounds<Pixels>& c = *last.cursor_bounds;
        frame.child(div()
                        .id("editor-caret-probe")
                        .absolute()
                        .left(c.left() - s.last_bounds->left())
                        .top(c.top() - s.last_bounds->top() + px(6))
                        .w(c.size.width)
                        .h(c.size.height));
      }
    }
    return surface(theme, "editor-page")
        .child(heading(theme, "Code editor",
                       "gutter, soft wrap, syntax colours, a selection, search matches, three "
                       "carets and ghost text"))
        .child(std::move(frame));
  }
};

} // namespace

Page kit_editor() {
  return Page{
      .name = "editor",
      .description = "a code editor over 120 lines of Rust: gutter, wrap, colours, selection, "
                     "matches, carets, ghost text",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        const Theme& theme = Theme::global(cx);
        const RustFile file = rust_file(m);
        auto log = std::make_shared<plume_base::input::testing::HighlighterLog>();
        log->keep_texts = false;
        log->comments_and_strings = true;
        for (const char* k : {"use", "pub", "struct", "impl", "fn", "let", "mut", "self", "Self",
                              "return", "if", "for", "in"})
          log->words.emplace_back(k, "keyword");
        for (const char* ty : {"HashMap", "String", "usize", "str", "Counter"})
          log->words.emplace_back(ty, "type");
        state::CodeEditorLayout layout;
        layout.tab_size = {4, false};
        layout.language.set_name("rust");
        layout.highlighter_factory = plume_base::input::testing::recording_factory(log);
        Entity<EditorField> field = cx.new_entity<EditorField>(
            [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
        field.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          plume_base::input::highlighting::InputEditorStyle style;
          style.highlight_styles = theme.highlight_theme;
          Hsla selection = theme.colors.selection_background;
          selection.a = 1;
          style.selection = selection;
          style.cursor = theme.colors.caret;
          Hsla gutter = theme.colors.muted_background;
          gutter.a = 1;
          style.gutter_background = gutter;
          s.set_editor_style(style);
          s.replace_text_in_ranges({{{0, 0}, file.text}}, window, c);
          s.history.clear();
          std::vector<cursor::CursorSelection> all;
          auto add = [&](ByteRange r) {
            cursor::CursorSelection sel;
            sel.id = s.selections.next_id();
            sel.range = r;
            all.push_back(sel);
          };
          add({file.first_caret, file.first_caret});
          add(file.selection);
          add({file.third_caret, file.third_caret});
          s.selections.replace_all(std::move(all));
          s.mode_state.inline_completion.text = " // counted from zero";
          s.search.active = true;
          s.search.matcher.update(s.text);
          s.search.update_query("usize", true);
          // The second occurrence below the selection is the current one.
          s.search.matcher.update_cursor_by_offset(file.matches[1].start);
        });
        auto editor = cx.new_entity<EditorView>([&](Context<EditorView>& c) {
          EditorView v(field, c);
          v.rows = 30;
          return v;
        });
        editor.update(cx, [&](EditorView& v, Context<EditorView>& c) { v.focus(window, c); });
        return cx.new_entity<EditorPage>([&](Context<EditorPage>& c) {
          EditorPage page{editor, field, file.spaces_line, {}};
          page.subscriptions.push_back(
              c.observe(field, [](EditorPage&, Entity<EditorField>, Context<EditorPage>& pcx) {
                pcx.notify();
              }));
          return page;
        });
      },
      .script = activate,
      .probes = {{"editor-gutter-probe", "muted.background"},
                 {"editor-selection-probe", "selection.background"}},
  };
}

} // namespace kelmo_gallery::page

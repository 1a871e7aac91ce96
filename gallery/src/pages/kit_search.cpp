// "search": find and replace in a code editor. The editor holds four small Rust functions, each
// under a comment from the page's message table; its search was opened with replace over the
// first occurrence of the query ("fn"; in Japanese "検索", in Chinese "搜索", which the comments
// carry four times), the second occurrence made current, and a replacement typed into the
// panel's second row. Beside it a text area, which has no find panel (Ctrl+F goes on past it).
#include "chrome.h"
#include "field_fixture.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_component/i18n.h"
#include "plume_component/input/editor.h"
#include "plume_component/input/textarea.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/input.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace kelmo_gallery::page {

namespace search_page {

using namespace uifw;
using plume_component::input::editor::Editor;
using plume_component::input::textarea::Textarea;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using AreaField = state::InputBaseState<mode::TextareaMode>;
using EditorField = state::InputBaseState<mode::EditorMode>;

// The query and the replacement in the page's language.
std::string_view query() {
  const std::string_view locale = plume_component::current_locale();
  return locale == "ja" ? "検索" : locale == "zh-CN" ? "搜索" : "fn";
}
std::u16string replacement() {
  const std::string_view locale = plume_component::current_locale();
  return locale == "ja" ? u"探索" : locale == "zh-CN" ? u"查找" : u"func";
}

std::string rust_source(const kelmo::i18n::Messages& m) {
  const std::string_view comments[] = {m.find.searching, m.find.type_to_search_all_files,
                                       m.find.match_whole_word,
                                       m.find.only_search_files_with_uncommitted};
  const char* names[] = {"open", "next", "previous", "close"};
  std::string t = "pub struct Finder {\n    hits: Vec<usize>,\n    current: usize,\n}\n\n";
  t += "impl Finder {\n";
  for (size_t i = 0; i < 4; ++i) {
    t += fmt::format("    // {}\n", comments[i]);
    t += fmt::format("    pub fn {}(&mut self) -> usize {{\n", names[i]);
    t += fmt::format("        self.current = {};\n        self.hits.len()\n    }}\n", i);
    if (i < 3)
      t += "\n";
  }
  t += "}\n";
  return t;
}

struct SearchPage {
  Entity<EditorField> editor;
  Entity<AreaField> area;

  AnyElement render(Window&, Context<SearchPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "search-page")
        .child(heading(theme, "Find and replace",
                       "a code editor's find panel in replace mode, its occurrences and the "
                       "current one; a text area, which has none"))
        .child(div()
                   .flex()
                   .gap(px(24))
                   .child(div()
                              .flex_col()
                              .gap(px(6))
                              .w(px(720))
                              .child(caption(theme, "Code editor"))
                              .child(Editor(editor).height(px(520))))
                   .child(div()
                              .flex_col()
                              .gap(px(6))
                              .w(px(360))
                              .child(caption(theme, "Text area"))
                              .child(Textarea(area).height(px(160)))));
  }
};

} // namespace search_page

Page kit_search() {
  using namespace uifw;
  using namespace search_page;
  return Page{
      .name = "search",
      .description = "find and replace: a code editor's panel in replace mode with its "
                     "occurrences, and a text area without one",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        state::CodeEditorLayout layout;
        layout.tab_size = {4, false};
        Entity<EditorField> editor = cx.new_entity<EditorField>(
            [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
        editor.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          s.set_highlighter("rust", c);
          s.replace_text_in_ranges({{{0, 0}, search_page::rust_source(m)}}, window, c);
          s.history.clear();
          // Opened with replace over the first occurrence; the second is then made current.
          const size_t first = s.value().find(query());
          s.set_selected_range({first, first + query().size()}, c);
          s.open_search(true, window, c);
          s.search.matcher.next();
        });
        Entity<AreaField> area = field_fixture::find_texts_area(window, cx, m, 5);
        return cx.new_entity<SearchPage>([&](Context<SearchPage>&) {
          return SearchPage{editor, area};
        });
      },
      // The panel came up with the focus in its query; the user tabs to the replacement and
      // types it.
      .script =
          [](TestWindow& window) {
            activate(window);
            window.simulate_keystrokes("tab");
            window.run_until_parked();
            InputMethodEvent typed;
            typed.commit = replacement();
            window.simulate_input_method(typed);
            window.run_until_parked();
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page

// "text-field-core": the three kinds of text field drawn by the development view: a single-line
// field with a word selected, one in the middle of a Japanese input-method composition (the
// composing text underlined), a text area whose long text wraps at its width and grows with it,
// holding three carets, and a code editor in the monospaced font right after Enter between the
// braces of an empty block: the new line is indented one level deeper and the caret, blinking
// (the editor has the focus), stands after its indentation. The texts come from the page's
// message table, the composition from the input method.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_base/rope.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::input::testing::PlainFieldView;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
namespace cursor = plume_base::input::cursor;

template <class M>
Entity<state::InputBaseState<M>> make_field(Window& window, App& cx, state::LayoutMode layout,
                                            const std::string& text,
                                            std::vector<plume_base::ByteRange> selections) {
  using State = state::InputBaseState<M>;
  Entity<State> field =
      cx.new_entity<State>([&](Context<State>& c) { return State(window, c, std::move(layout)); });
  field.update(cx, [&](State& s, Context<State>& c) {
    s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
    s.history.clear();
    std::vector<cursor::CursorSelection> all;
    for (plume_base::ByteRange r : selections) {
      cursor::CursorSelection sel;
      sel.id = s.selections.next_id();
      sel.range = r;
      all.push_back(sel);
    }
    s.selections.replace_all(std::move(all));
  });
  return field;
}

// The byte offset of the `n`th character (the end when there are fewer).
size_t char_offset(const std::string& text, size_t n) {
  return plume_base::rope::Rope(text).char_to_offset(n);
}

struct FieldCorePage {
  Entity<PlainFieldView<mode::InputMode>> line;
  Entity<PlainFieldView<mode::InputMode>> composing;
  Entity<PlainFieldView<mode::TextareaMode>> area;
  Entity<PlainFieldView<mode::EditorMode>> code;

  AnyElement render(Window&, Context<FieldCorePage>& cx) {
    const Theme& theme = Theme::global(cx);
    auto frame = [&](std::string id, AnyElement field) {
      return field_frame(theme, std::move(id), px(420)).child(std::move(field));
    };
    auto section = [&](std::string title, Div body) {
      return v_section(theme, std::move(title), std::move(body));
    };
    return surface(theme, "text-field-core-page")
        .child(heading(theme, "Text field core",
                       "one line, a wrapping text area with three carets, a code editor after "
                       "Enter between braces"))
        .child(section("Single line", frame("field-line", line)))
        .child(section("Single line, composing in Japanese", frame("field-composing", composing)))
        .child(section("Text area, growing to five rows", frame("field-area", area)))
        .child(
            section("Code editor", frame("field-code", code).font_family(theme.mono_font_family)));
  }

  static Div v_section(const Theme& theme, std::string title, Div body) {
    return div()
        .flex_col()
        .gap(px(8))
        .child(caption(theme, std::move(title)))
        .child(std::move(body));
  }
};

} // namespace

Page kit_text_field_core() {
  return Page{
      .name = "text-field-core",
      .description = "the three text fields: one line, a wrapping text area, a code editor",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        const std::string one = std::string(m.find.type_to_search_all_files);
        auto line_field =
            make_field<mode::InputMode>(window, cx, state::FixedRowsLayout{}, one,
                                        {{char_offset(one, 5), char_offset(one, 11)}});

        // An input method halfway through "日本語": the reading typed so far, still composing.
        auto composing_field =
            make_field<mode::InputMode>(window, cx, state::FixedRowsLayout{}, "", {{0, 0}});
        composing_field.update(cx, [&](auto& s, auto& c) {
          s.replace_and_mark_text_in_range(std::nullopt, "にほんご", std::nullopt, window, c);
        });

        const std::string para =
            fmt::format("{} {} {}", m.find.only_search_files_with_uncommitted,
                        m.find.which_files_to_search_separate, m.find.type_to_search_all_files);
        const std::string first = std::string(m.find.only_search_files_with_uncommitted);
        auto area_field = make_field<mode::TextareaMode>(
            window, cx, state::AutoGrowLayout{2, 2, 5}, para,
            {{char_offset(first, 4), char_offset(first, 4)},
             {first.size() + 1 + char_offset(std::string(m.find.which_files_to_search_separate), 6),
              first.size() + 1 +
                  char_offset(std::string(m.find.which_files_to_search_separate), 6)},
             {para.size(), para.size()}});

        // Enter pressed between the braces of an empty block: the closing brace moves down a
        // line and the caret waits on an indented line between them.
        const std::string code_text =
            fmt::format("fn label(hits: usize) -> String {{\n    // {}\n    if hits == 0 {{}}\n"
                        "    format!(\"{}: {{hits}}\")\n}}",
                        m.find.searching, m.find.match_case);
        const size_t between = code_text.find("{}") + 1;
        state::CodeEditorLayout code_layout;
        code_layout.tab_size = {4, false};
        auto code_field = make_field<mode::EditorMode>(window, cx, std::move(code_layout),
                                                       code_text, {{between, between}});
        code_field.update(cx, [&](auto& s, auto& c) { s.enter(state::Enter{}, window, c); });

        using LineView = PlainFieldView<mode::InputMode>;
        using AreaView = PlainFieldView<mode::TextareaMode>;
        using CodeView = PlainFieldView<mode::EditorMode>;
        auto line =
            cx.new_entity<LineView>([&](Context<LineView>& c) { return LineView(line_field, c); });
        auto composing = cx.new_entity<LineView>(
            [&](Context<LineView>& c) { return LineView(composing_field, c); });
        auto area =
            cx.new_entity<AreaView>([&](Context<AreaView>& c) { return AreaView(area_field, c); });
        auto code = cx.new_entity<CodeView>([&](Context<CodeView>& c) {
          CodeView v(code_field, c);
          v.rows = 7;
          return v;
        });
        // The code editor has the focus: its caret stands after the new line's indentation.
        code.update(cx, [&](CodeView& v, Context<CodeView>& c) { v.focus(window, c); });
        return cx.new_entity<FieldCorePage>(FieldCorePage{line, composing, area, code});
      },
      .script = activate,
      .probes = {{"text-field-core-page", "background"}},
  };
}

} // namespace kelmo_gallery::page

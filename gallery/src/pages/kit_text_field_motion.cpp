// "text-field-motion": two code editors drawn by the development view. The first starts with one
// caret; the script adds three below it (alt-shift-down three times), and the carets keep their
// column through a short line. The second holds a column selection dragged over four lines, one
// of them shorter than the box. The texts come from the page's message table.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::input::testing::PlainFieldView;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using Field = state::InputBaseState<mode::EditorMode>;
using View = PlainFieldView<mode::EditorMode>;

Entity<Field> make_editor_field(Window& window, App& cx, const std::string& text) {
  Entity<Field> field = cx.new_entity<Field>(
      [&](Context<Field>& c) { return Field(window, c, state::CodeEditorLayout{}); });
  field.update(cx, [&](Field& s, Context<Field>& c) {
    s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
    s.history.clear();
  });
  return field;
}

struct FieldMotionPage {
  Entity<View> carets;
  Entity<View> column;
  Entity<Field> carets_field;

  AnyElement render(Window&, Context<FieldMotionPage>& cx) {
    const Theme& theme = Theme::global(cx);
    WeakEntity<Field> weak = carets_field.downgrade();
    auto frame = [&](std::string id, AnyElement field) {
      return div()
          .id(std::move(id))
          .key_context("TextFieldMotion")
          .w(px(460))
          .px(px(8))
          .py(px(6))
          .rounded(px(theme.radius))
          .border_1()
          .border_color(theme.colors.input_border)
          .font_family(theme.mono_font_family)
          .child(std::move(field));
    };
    // The field's own key bindings come with its key input; the page answers the one action
    // its script sends.
    auto add_below = [weak](const state::AddCursorBelow& a, Window& w, App& app) {
      weak.update(app, [&](Field& s, Context<Field>& c) { s.add_cursor_below(a, w, c); });
    };
    return surface(theme, "text-field-motion-page")
        .child(heading(theme, "Text field motion", "carets added below, and a column selection"))
        .child(caption(theme, "Three carets added below the first"))
        .child(frame("field-carets", carets).on_action<state::AddCursorBelow>(add_below))
        .child(caption(theme, "A column selection over four lines"))
        .child(frame("field-column", column));
  }
};

} // namespace

Page kit_text_field_motion() {
  return Page{
      .name = "text-field-motion",
      .description = "code editors with carets added below and a column selection",
      // Tall enough that the page's centre, where the background is probed, lies below the
      // second editor.
      .size = {px(560), px(800)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        bind_keys(cx, {{"alt-shift-down", state::AddCursorBelow{}, "TextFieldMotion"}});
        const std::string text =
            fmt::format("let files = search(\"{}\");\nif hits {{\n    // {}\n}}\nreturn count;",
                        m.find.searching, m.find.match_case);
        Entity<Field> carets_field = make_editor_field(window, cx, text);
        carets_field.update(
            cx, [&](Field& s, Context<Field>& c) { s.move_to_with_affinity(4, false, c); });
        Entity<Field> column_field = make_editor_field(window, cx, text);
        column_field.update(cx, [&](Field& s, Context<Field>& c) {
          s.build_columnar_selection(s.text.line_start(1) + 3, 0, s.text.line_start(4) + 9, 0, c);
        });
        auto view = [&](Entity<Field> f) {
          return cx.new_entity<View>([&](Context<View>& c) {
            View v(f, c);
            v.rows = 6;
            return v;
          });
        };
        Entity<View> carets = view(carets_field);
        carets.update(cx, [&](View& v, Context<View>& c) { v.focus(window, c); });
        return cx.new_entity<FieldMotionPage>(
            FieldMotionPage{carets, view(column_field), carets_field});
      },
      .script =
          [](TestWindow& window) {
            activate(window);
            window.simulate_keystrokes("alt-shift-down alt-shift-down alt-shift-down");
            window.run_until_parked();
          },
      .probes = {{"text-field-motion-page", "background"}},
  };
}

} // namespace kelmo_gallery::page

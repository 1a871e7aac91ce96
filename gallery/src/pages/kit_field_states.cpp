// "field-states": one single-line field in each of its states, inside the container the kit puts
// around a field (border and background by state): unfocused, hovered (the script rests the
// pointer on it), focused (the ring colour), disabled (muted background, text at half alpha)
// and in error; beside them a code editor and a text area longer than they show, each with its
// scrollbar (the script turns the wheel over both, which brings the bars in). The texts come from
// the page's message table. Probes: the focused border, the disabled background and the code
// editor's thumb.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/base.h"
#include "plume_base/input/state.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_base::input::base::InputBase;
using plume_component::theme::Theme;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
using LineField = state::InputBaseState<mode::InputMode>;
using AreaField = state::InputBaseState<mode::TextareaMode>;
using EditorField = state::InputBaseState<mode::EditorMode>;

// The values serve as indices into the page's lines and into the titles and ids in render, and the
// build loop runs from 0 to Error. A new state therefore needs an entry in both arrays and has to
// stand before Error, or the loop bound has to change.
enum class Look { Plain, Hovered, Focused, Disabled, Error };

// The page draws each container around a field from the field's own state, read afresh in render.
// Only the error look has no counterpart in the field: it is told by position alone.
struct FieldStatesPage {
  std::vector<Entity<LineField>> lines; // one per Look, in order
  Entity<EditorField> editor;
  Entity<AreaField> area;
  std::vector<Subscription> subscriptions;

  // The container of one field: the input border, the ring while focused, the muted background
  // while disabled; hover darkens the border of an enabled field.
  InputBase frame(std::string id, const FocusHandle& focus, bool disabled, bool error,
                  const Theme& theme, const Window& window) {
    // The base look is set first, then two style overrides, then the two flags that switch them
    // on. The override given through styles goes with first_state, and input_styles.second goes
    // with second_state.
    InputBase base(std::move(id));
    base.relative()
        .rounded(px(theme.radius))
        .border_1()
        .border_color(error ? theme.colors.danger_background : theme.colors.input_border)
        .bg(theme.colors.background)
        .styles([&](StyleBuilder s) { return s.border_color(theme.colors.ring); });
    base.input_styles.second = StyleBuilder().bg(theme.colors.muted_background).style();
    // An error field gets no hover style, so its danger border stays as it is under the pointer. A
    // disabled field doesn't react to the pointer either.
    if (!disabled && !error)
      base.hover([&](StyleBuilder s) { return s.border_color(theme.colors.muted_foreground); });
    // Focus counts only while the field is enabled, so the two flags are never both true and the
    // ring never appears on a disabled field.
    base.first_state = focus.is_focused(window) && !disabled;
    base.second_state = disabled;
    return base;
  }

  AnyElement render(Window& window, Context<FieldStatesPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Both arrays are read with the index of the line, so they need at least as many entries as
    // there are lines: five, in the order of Look.
    const char* titles[] = {"Unfocused", "Hovered", "Focused", "Disabled", "Error"};
    const char* ids[] = {"state-plain", "state-hovered", "state-focused", "state-disabled",
                         "state-error"};
    Div column = div().flex_col().gap(px(12));
    for (size_t i = 0; i < lines.size(); ++i) {
      const LineField& s = lines[i].read(cx);
      InputBase box =
          frame(ids[i], s.focus_handle, s.disabled, i == size_t(Look::Error), theme, window);
      box.w(px(360)).h(px(32)).px(px(10)).flex().items_center().child(lines[i]);
      // The offsets count from inside the 1 px border, so -1 lands on the border itself. A 32 px
      // box has 30 px between its borders, and a probe from 13 to 17 is centred on 15.
      if (i == size_t(Look::Focused))
        // On the left border, half way down.
        box.child(
            div().id("state-focused-border").absolute().left(px(-1)).top(px(13)).w(px(1)).h(px(4)));
      // The probe covers 4 to 8 px from the right edge, within the 10 px side padding, so the
      // field's text doesn't run under it.
      if (i == size_t(Look::Disabled))
        box.child(
            div().id("state-disabled-probe").absolute().right(px(4)).top(px(13)).w(px(4)).h(px(4)));
      column.child(
          div().flex_col().gap(px(6)).child(caption(theme, titles[i])).child(std::move(box)));
    }
    InputBase code =
        frame("state-editor", editor.read(cx).focus_handle, false, false, theme, window);
    code.w(px(560)).h(px(240)).flex().flex_col().font_family(theme.mono_font_family).child(editor);
    // Where the editor's thumb stands in the last frame.
    if (const auto& g = editor.read(cx).scroll_geometry;
        g && g->content.height > g->viewport.size.height) {
      // The track is taken to be as long as the viewport, and the thumb covers the same share of
      // it as the viewport does of the content. The offset is negative once scrolled, hence the
      // minus sign. With a viewport of 200, content of 1000 and an offset of -120, shown is 0.2
      // and mid is (0.12 + 0.1) * 200 = 44, so the 2 px probe starts at 43. The condition above
      // also keeps the content height from being zero in these divisions.
      const float travel = g->viewport.size.height.value;
      const float shown = travel / g->content.height.value;
      const float mid = (-g->offset.y.value / g->content.height.value + shown / 2) * travel;
      code.child(div()
                     .id("state-editor-thumb")
                     .absolute()
                     .right(px(5))
                     .top(px(mid - 1))
                     .w(px(2))
                     .h(px(2)));
    }
    // No height is set here, unlike the editor's 240 px: the area's four fixed rows decide how
    // tall this container gets.
    InputBase text = frame("state-area", area.read(cx).focus_handle, false, false, theme, window);
    text.w(px(560)).flex().flex_col().child(area);
    return surface(theme, "field-states-page")
        .child(heading(theme, "Field states",
                       "a field unfocused, hovered, focused, disabled and in error; a code "
                       "editor and a text area with their scrollbars"))
        .child(div()
                   .flex()
                   .gap(px(32))
                   .child(std::move(column))
                   .child(div()
                              .flex_col()
                              .gap(px(12))
                              .child(caption(theme, "Code editor"))
                              .child(std::move(code))
                              .child(caption(theme, "Text area, 4 rows"))
                              .child(std::move(text))));
  }
};

// Each of the 12 rounds adds five lines: a comment, the signature, the body, the closing brace and
// a blank. That makes 60 lines against the editor's 10 rows, so there is something to scroll. Even
// rounds use one message and odd rounds the other.
std::string rust_source(const kelmo::i18n::Messages& m) {
  std::string t;
  for (int i = 0; i < 12; ++i) {
    t += fmt::format("// {}\n", i % 2 ? m.find.type_to_search_all_files : m.find.match_case);
    t += fmt::format("pub fn step_{}(total: usize) -> usize {{\n", i);
    t += fmt::format("    total + {}\n}}\n\n", i);
  }
  return t;
}

// The bounds come from the window's record of the element by id and are copied out before the
// wheel event is sent, outside the update. An id that isn't found sends no event, so a misspelt
// one passes silently.
void scroll_over(TestWindow& window, const char* id, float dy) {
  std::optional<Bounds<Pixels>> b =
      window.update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  if (b)
    window.simulate_scroll_wheel(b->center(), ScrollDelta::of_pixels({px(0), px(dy)}));
}

} // namespace

Page kit_field_states() {
  return Page{
      .name = "field-states",
      .description = "a field unfocused, hovered, focused, disabled and in error; an editor and a "
                     "text area with scrollbars",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        std::vector<Entity<LineField>> lines;
        // The loop makes the fields in the order of Look, which is what lets the page and the
        // focus call below find them by index.
        for (int look = 0; look <= int(Look::Error); ++look) {
          Entity<LineField> field =
              cx.new_entity<LineField>([&](Context<LineField>& c) { return LineField(window, c); });
          field.update(cx, [&](LineField& s, Context<LineField>& c) {
            s.set_placeholder(std::string(m.find.type_to_search_all_files), c);
            // The plain field stays empty and so shows its placeholder. The others get text: the
            // no-matches message for Error, the searching message for the rest.
            if (look != int(Look::Plain)) {
              const std::string text(look == int(Look::Error) ? m.find.no_matches
                                                              : m.find.searching);
              s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
              s.history.clear();
            }
            s.disabled = look == int(Look::Disabled);
          });
          lines.push_back(field);
        }
        // Focus is given after the loop, once every field exists, so that creating and filling the
        // later ones comes before it.
        lines[size_t(Look::Focused)].update(
            cx, [&](LineField& s, Context<LineField>& c) { s.focus(window, c); });

        // This editor gets no language and no highlighter factory, since the page is about the
        // container and the scrollbar.
        state::CodeEditorLayout layout;
        layout.tab_size = {4, false};
        layout.rows = 10;
        Entity<EditorField> editor = cx.new_entity<EditorField>(
            [&](Context<EditorField>& c) { return EditorField(window, c, std::move(layout)); });
        editor.update(cx, [&](EditorField& s, Context<EditorField>& c) {
          s.editor_paddings = {px(8), px(10), px(8), px(6)};
          s.replace_text_in_ranges({{{0, 0}, rust_source(m)}}, window, c);
          s.history.clear();
        });
        Entity<AreaField> area = cx.new_entity<AreaField>([&](Context<AreaField>& c) {
          return AreaField(window, c, state::FixedRowsLayout{4, {}});
        });
        area.update(cx, [&](AreaField& s, Context<AreaField>& c) {
          s.editor_paddings = {px(8), px(10), px(8), px(10)};
          // Eight messages, each ended by a line break, give at least eight rows for an area that
          // shows four.
          std::string text;
          for (std::string_view line :
               {m.find.searching, m.find.match_case, m.find.match_whole_word, m.find.changed,
                m.find.only_search_files_with_uncommitted, m.find.which_files_to_search_separate,
                m.find.no_matches, m.find.loading})
            text += fmt::format("{}\n", line);
          s.replace_text_in_ranges({{{0, 0}, text}}, window, c);
          s.history.clear();
        });
        return cx.new_entity<FieldStatesPage>([&](Context<FieldStatesPage>& c) {
          // The callback's middle parameter is auto because the same lambda observes both line
          // fields and the editor, whose entity types differ.
          FieldStatesPage page{lines, editor, area, {}};
          // The containers follow the fields' focus and the editor's thumb its scrolling.
          auto redraw = [](FieldStatesPage&, auto, Context<FieldStatesPage>& pcx) { pcx.notify(); };
          for (const Entity<LineField>& f : lines)
            page.subscriptions.push_back(c.observe(f, redraw));
          page.subscriptions.push_back(c.observe(editor, redraw));
          return page;
        });
      },
      .script =
          [](TestWindow& window) {
            // The pointer move comes after both wheel turns, so the pointer ends up resting on the
            // hovered field and not over a scrolled one.
            activate(window);
            scroll_over(window, "state-area", -40);
            scroll_over(window, "state-editor", -120);
            std::optional<Bounds<Pixels>> hovered = window.update(
                [](Window& w, App&) { return w.element_bounds_by_id("state-hovered"); });
            if (hovered)
              window.simulate_mouse_move(hovered->center());
            // The events above lead to notifications and redraws. Running until nothing is pending
            // lets them finish, which the thumb's probe needs because it is placed from the
            // geometry of an earlier frame.
            window.run_until_parked();
          },
      .probes = {{"state-focused-border", "ring"},
                 {"state-disabled-probe", "muted.background"},
                 {"state-editor-thumb", "scrollbar.thumb.background", "background"}},
      .script_wait = std::chrono::milliseconds(400),
  };
}

} // namespace kelmo_gallery::page

// "input-touch": a text field after a long press on a word, as a touch screen leaves it: the
// word selected, a drag handle at each end and the edit menu above (Cut, Copy, Paste, Select
// All in the kit's texts). The field's text comes from the page's message table.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/input/state.h"
#include "plume_component/input/input.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <string>

namespace kelmo_gallery::page {

namespace input_touch_page {

using namespace uifw;
using plume_component::input::input::Input;
using plume_component::theme::Theme;
using LineField = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

struct InputTouchPage {
  Entity<LineField> field;

  AnyElement render(Window&, Context<InputTouchPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "input-touch-page")
        .child(heading(theme, "Touch selection",
                       "a long press on a word: its handles and the edit menu"))
        .child(
            div().mt(px(160)).ml(px(200)).w(px(480)).child(Input(field).id("input-touch-field")));
  }
};

} // namespace input_touch_page

Page kit_input_touch() {
  using namespace uifw;
  using namespace input_touch_page;
  return Page{
      .name = "input-touch",
      .description = "a text field after a long press: the selected word, its handles and the "
                     "edit menu",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages& m) -> AnyView {
        Entity<LineField> field =
            cx.new_entity<LineField>([&](Context<LineField>& c) { return LineField(window, c); });
        field.update(cx, [&](LineField& s, Context<LineField>& c) {
          s.replace_text_in_ranges(
              {{{0, 0}, std::string(m.find.only_search_files_with_uncommitted)}}, window, c);
          s.history.clear();
        });
        return cx.new_entity<InputTouchPage>(
            [&](Context<InputTouchPage>&) { return InputTouchPage{field}; });
      },
      .script =
          [](TestWindow& window) {
            activate(window);
            // A long press on the second word of the field.
            const Point<Pixels> at = window.update([](Window& w, App&) {
              Bounds<Pixels> b = *w.element_bounds_by_id("input-touch-field");
              return Point<Pixels>{b.left() + px(60), b.center().y};
            });
            window.simulate_mouse_move(at);
            window.simulate_input(LongPressEvent{at, at, GesturePhase::Began});
            window.simulate_input(LongPressEvent{at, at, GesturePhase::Ended});
            window.run_until_parked();
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page

/*
 * Lays the elements of the window's touch selection, with a Copy and a Select All menu, in a layer
 * over the window. The first render subscribes to selection changes; each change notifies the
 * view, whose next render reads the selection afresh from TextSelection.
 */
#include "plume_component/touch_selection/window_overlay.h"

#include "plume_base/text_selection.h"
#include "plume_component/i18n.h"
#include "plume_component/touch_selection.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_component::touch_selection::window_overlay {

using plume_base::text_selection::TextSelection;

namespace {

// Returns a view into the argument, so the text behind it must outlive the result. For " ab " the
// first non-blank is at 1 and the last at 2, giving a length of 2 - 1 + 1 = 2.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos)
    return {};
  return s.substr(start, s.find_last_not_of(kSpace) - start + 1);
}

} // namespace

uifw::AnyElement
WindowTouchSelectionOverlay::render(uifw::Window& window,
                                    uifw::Context<WindowTouchSelectionOverlay>& cx) {
  // Subscribes once rather than on every render. The weak handle keeps the callback from holding
  // the view alive.
  if (!observation_)
    observation_.emplace(TextSelection::observe_touch_selection(
        window, cx, [weak = cx.weak_entity()](uifw::App& app) {
          weak.update(app, [](WindowTouchSelectionOverlay&,
                              uifw::Context<WindowTouchSelectionOverlay>& c) { c.notify(); });
        }));
  uifw::Div layer = uifw::div().absolute().inset_0();
  if (!TextSelection::touch_selection(window, cx))
    return uifw::AnyElement(std::move(layer));
  std::vector<uifw::AnyElement> elements =
      TouchSelectionOverlay(
          "window-touch-selection",
          [](uifw::Window& w, uifw::App& app) { return TextSelection::touch_selection(w, app); })
          .items({edit_menu::EditMenuItem(std::string(translate("Input.Copy")), copy),
                  edit_menu::EditMenuItem(std::string(translate("Input.Select All")), select_all)})
          .on_paint([](uifw::Bounds<uifw::Pixels> bounds, uifw::Window& w, uifw::App& app) {
            TextSelection::register_touch_ui(bounds, w, app);
          })
          .into_elements(window, cx);
  std::move(layer).children(std::move(elements));
  return uifw::AnyElement(std::move(layer));
}

void WindowTouchSelectionOverlay::copy(uifw::Window& window, uifw::App& cx) {
  const std::string selected = TextSelection::selected_text(window, cx);
  // A selection of nothing but blanks leaves the clipboard as it was, yet the menu still closes.
  if (const std::string_view text = trim(selected); !text.empty())
    uifw::platform(cx).write_to_clipboard(uifw::ClipboardItem{std::string(text), std::nullopt});
  TextSelection::close_edit_menu(window, cx);
}

void WindowTouchSelectionOverlay::select_all(uifw::Window& window, uifw::App& cx) {
  TextSelection::select_all(window, cx);
}

} // namespace plume_component::touch_selection::window_overlay

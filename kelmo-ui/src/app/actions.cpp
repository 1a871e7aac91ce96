#include "kelmo/app/actions.h"

#include "kelmo/app/menu.h"
#include "kelmo/i18n.h"
#include "kelmo/updater.h"
#include "kelmo/views/settings.h"
#include "live_app.h"
#include "plume_component/dialog/dialog.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/keymap.h"
#include "uifw/no_action.h"
#include "uifw/platform.h"
#include "uifw/window.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

namespace kelmo::app::actions {
namespace {

using namespace views::chrome;

#define KELMO_REGISTER_APP_ACTION(Type) const ActionRegistration<Type> registered_##Type;
KELMO_APP_ACTIONS(KELMO_REGISTER_APP_ACTION)
#undef KELMO_REGISTER_APP_ACTION

// The application's hold on its handlers.
struct AppActionHandlers {
  std::vector<uifw::Subscription> subscriptions;
};


// Runs `command` once the current update is over on the active window, else on the first one;
// nothing without a window. A window gone by then is passed over quietly.
void on_target_window(uifw::App& cx, std::function<void(uifw::Window&, uifw::App&)> command) {
  cx.defer([command = std::move(command)](uifw::App& app) {
    if (std::optional<uifw::WindowHandle> target = detail::target_window(app))
      (void)target->update(app, command);
  });
}

void about(uifw::App& cx) {
  on_target_window(cx, [](uifw::Window& window, uifw::App& app) {
    plume_component::window_ext::WindowExt::open_dialog(
        window, app, [](plume_component::dialog::dialog::Dialog d, uifw::Window&, uifw::App&) {
          return std::move(d)
              .title(uifw::AnyElement(
                  uifw::div().child(uifw::text(std::string(i18n::messages().menu.about_kelmo)))))
              .child(uifw::div().child(
                  uifw::text(fmt::format("kelmo {}", updater::running_version()))));
        });
    if (uifw::Platform* platform = uifw::try_platform(app))
      platform->activate_application();
  });
}

void open_settings(uifw::App& cx) {
  views::settings::open_at(views::settings::kGeneral, cx);
}

void hide(uifw::App& cx) {
  // Minimising every window is what hiding the application means on this desktop.
  cx.defer([](uifw::App& app) {
    for (const uifw::WindowHandle& handle : app.windows())
      (void)handle.update(app, [](uifw::Window& w, uifw::App&) { w.minimize(); });
  });
}

void hide_others(uifw::App&) {
  spdlog::debug("hiding other applications has no counterpart on this desktop");
}

void show_all(uifw::App&) {
  spdlog::debug("showing all applications has no counterpart on this desktop");
}

void minimize(uifw::App& cx) {
  on_target_window(cx, [](uifw::Window& w, uifw::App&) { w.minimize(); });
}

void zoom(uifw::App& cx) {
  on_target_window(cx, [](uifw::Window& w, uifw::App&) { w.toggle_maximize(); });
}

void close_window(uifw::App& cx) {
  // As the desktop's close button does: the main window quits (asking first while sessions run).
  on_target_window(cx, [](uifw::Window& w, uifw::App& app) { w.request_close(app); });
}

struct Handler {
  std::type_index type;
  void (*run)(uifw::App&);
};

// In the order they are installed.
const std::array<Handler, 9> kHandlers{{
    {typeid(About), &about},
    {typeid(OpenSettings), &open_settings},
    {typeid(Quit), &app::quit},
    {typeid(Hide), &hide},
    {typeid(HideOthers), &hide_others},
    {typeid(ShowAll), &show_all},
    {typeid(Minimize), &minimize},
    {typeid(Zoom), &zoom},
    {typeid(CloseWindow), &close_window},
}};

template <class A> uifw::Subscription install_handler(uifw::App& cx) {
  return uifw::on_app_action<A>(
      cx, [](const A& action, uifw::Window&, uifw::App& app) { perform(action, app); });
}

} // namespace

bool perform(const uifw::AnyAction& action, uifw::App& cx) {
  for (const Handler& h : kHandlers)
    if (h.type == action.type()) {
      h.run(cx);
      return true;
    }
  return false;
}

std::vector<uifw::KeyBindingSpec> menu_key_bindings() {
  return {
      {"cmd-q", Quit{}, ""},
      {"cmd-,", OpenSettings{}, ""},
      {"cmd-m", Minimize{}, ""},
      {"cmd-shift-w", CloseWindow{}, ""},
      {"cmd-w", CloseActive{}, ""},
      {"cmd-t", NewAgentSession{}, ""},
      {"cmd-y", ToggleHistory{}, ""},
      {"cmd-o", OpenRepo{}, ""},
      {"cmd-b", ToggleSidebar{}, ""},
      {"alt-cmd-b", ToggleFiles{}, ""},
      {"shift-cmd-e", ShowFilesTab{}, ""},
      // The same keystroke as the find overlay's "cmd-shift-g" here, which wins it: the root
      // view's FindPrev shows the changes when no find is open.
      {"ctrl-shift-g", ShowChangesTab{}, ""},
      {"cmd-[", NavBack{}, ""},
      {"cmd-]", NavForward{}, ""},
      {"cmd-s", SaveFile{}, ""},
      {"cmd-1", ShowNetwork{}, ""},
      {"cmd-2", ShowOverview{}, ""},
      {"cmd-3", ShowChanges{}, ""},
      {"cmd-4", ShowAi{}, ""},
      {"cmd-=", NetZoomIn{}, ""},
      {"cmd-+", NetZoomIn{}, ""},
      {"cmd--", NetZoomOut{}, ""},
      {"cmd-0", NetZoomFit{}, ""},
  };
}

std::vector<uifw::KeyBindingSpec> terminal_key_bindings() {
  // With "cmd" being Ctrl, the shortcuts would take control characters a shell or an agent
  // reads (Ctrl+W erases a word, Ctrl+B and Ctrl+O move and run, Ctrl+S and Ctrl+Q stop and
  // resume output, Ctrl+M and Ctrl+[ are Enter and Escape); also quick open's and the graph
  // search's Ctrl+P and Ctrl+F, and Tab.
  static constexpr std::array kHandedThrough{"ctrl-w", "ctrl-t", "ctrl-y", "ctrl-o",   "ctrl-b",
                                             "ctrl-s", "ctrl-q", "ctrl-m", "ctrl-[",   "ctrl-]",
                                             "ctrl-p", "ctrl-f", "tab",    "shift-tab"};
  std::vector<uifw::KeyBindingSpec> rows;
  for (const char* key : kHandedThrough)
    rows.push_back({key, uifw::NoAction{}, "Terminal"});
  for (uifw::KeyBindingSpec row : std::vector<uifw::KeyBindingSpec>{
           {"ctrl-shift-w", CloseActive{}, "Terminal"},
           {"ctrl-shift-t", NewAgentSession{}, "Terminal"},
           {"ctrl-shift-y", ToggleHistory{}, "Terminal"},
           {"ctrl-shift-o", OpenRepo{}, "Terminal"},
           {"ctrl-shift-b", ToggleSidebar{}, "Terminal"},
           {"ctrl-shift-q", Quit{}, "Terminal"},
       })
    rows.push_back(std::move(row));
  return rows;
}

void install_menus(uifw::App& cx) {
  detail::set_live_app(cx);
  AppActionHandlers handlers;
#define KELMO_INSTALL_APP_HANDLER(Type) handlers.subscriptions.push_back(install_handler<Type>(cx));
  KELMO_APP_ACTIONS(KELMO_INSTALL_APP_HANDLER)
#undef KELMO_INSTALL_APP_HANDLER
  cx.set_global(std::move(handlers));
  // The tables are fixed: a row that does not parse is logged by the keymap and skipped.
  std::vector<uifw::KeyBindingSpec> rows = menu_key_bindings();
  for (uifw::KeyBindingSpec& row : terminal_key_bindings())
    rows.push_back(std::move(row));
  (void)uifw::bind_keys(cx, std::move(rows));
  menu::install_menu_bar(cx);
}

} // namespace kelmo::app::actions

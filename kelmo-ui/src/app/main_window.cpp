#include "kelmo/app/main_window.h"

#include "keel/text.h"
#include "kelmo/alert.h"
#include "kelmo/app/actions.h"
#include "kelmo/app/theme.h"
#include "kelmo/i18n.h"
#include "kelmo/open_projects.h"
#include "kelmo/prefs.h"
#include "kelmo/views/onboarding.h"
#include "kelmo/views/settings.h"
#include "kelmo_core/paths.h"
#include "live_app.h"
#include "plume_base/root.h"
#include "plume_component/notification.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "plume_term/terminal_view.h"
#include "uifw/platform.h"
#include "uifw/quit.h"
#include "uifw/text_ahead.h"
#include "uifw/window.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace kelmo::app {

namespace fs = std::filesystem;
using state::workspace::WorkspaceState;
using uifw::Context;
using uifw::Entity;
using views::root::RootView;

namespace {

// The navigation notice waits for the window to settle.
constexpr std::chrono::milliseconds kNavNoticeDelay{1200};

void apply_options(RootView& view, uifw::Window& window, Context<RootView>& cx) {
  // A --tab that names no view leaves the tab alone rather than falling back to "last_tab".
  const std::optional<std::string> tab_arg = gui_option(cx, "--tab");
  const std::optional<std::string> key = tab_arg ? tab_arg : prefs::get_str("last_tab");
  if (key)
    if (std::optional<views::root::ActiveTab> tab = views::root::tab::from_key(*key))
      view.set_tab(*tab, cx);
  if (std::optional<std::string> select = gui_option(cx, "--select"))
    view.agents.inbox_sel = std::move(*select);
  if (std::optional<std::string> find = gui_option(cx, "--find")) {
    view.fields.find_input->update(
        cx, [&](auto& field, auto& c) { field.set_value(*find, window, c); });
    view.toggle_global_find(window, cx);
  }
}

// The one-time notice that the navigation changed, for a user who went through the tour.
void navigation_notice(uifw::Window& window, uifw::App& cx) {
  if (prefs::get_i64("nav_v2"))
    return;
  (void)prefs::set_i64("nav_v2", 1);
  const std::optional<int64_t> onboarding = prefs::get_i64("onboarding");
  if (!onboarding || *onboarding <= 0)
    return;
  window
      .spawn(cx,
             [](uifw::AsyncWindowContext acx) -> uifw::Async<void> {
               co_await acx.foreground_executor().timer(kNavNoticeDelay);
               (void)acx.update([](uifw::Window& w, uifw::App& app) {
                 const auto& t = i18n::messages().common;
                 plume_component::window_ext::WindowExt::push_notification(
                     w, app,
                     plume_component::notification::Notification()
                         .title(std::string(t.simpler_navigation))
                         .message(std::string(t.navigation_notice)));
               });
             })
      .detach();
}

} // namespace

std::optional<std::string> option_value(std::span<const std::string> args,
                                        std::string_view option) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == option)
      return i + 1 < args.size() ? std::optional<std::string>(args[i + 1]) : std::nullopt;
  return std::nullopt;
}

std::optional<std::string> gui_option(const uifw::App& cx, std::string_view option) {
  const GuiArgs* args = cx.try_global<GuiArgs>();
  return args ? option_value(args->args, option) : std::nullopt;
}

void restore_open_projects(RootView& view, uifw::Window& window, Context<RootView>& cx) {
  const open_projects::OpenProjects stored = open_projects::load();
  if (stored.projects.empty())
    return;
  for (const open_projects::Entry& entry : stored.projects) {
    view.open_workspace(entry.root, window, cx);
    if (kelmo_core::paths::equal(entry.worktree, entry.root))
      continue;
    for (const Entity<WorkspaceState>& project : view.projects.projects)
      if (kelmo_core::paths::equal(project.read(cx).root, entry.root))
        project.update(cx, [&](WorkspaceState& s, auto&) { s.pending_worktree = entry.worktree; });
  }
  view.switch_ws(stored.active, cx);
  view.save_open_projects(cx);
}

// The faces and sizes the window's views lay text out in first (the start page's labels,
// headings and counts, then the editor's and the project map's), named before the window
// shows: its first frames come too close together for the fonts to be made while it is still.
void expect_views_fonts(uifw::App& cx) {
  const plume_component::theme::Theme* theme = cx.try_global<plume_component::theme::Theme>();
  if (!theme)
    return;
  using uifw::ExpectedText;
  const auto expect = [&](const std::string& family, uifw::FontWeight weight, float size,
                          ExpectedText when) {
    uifw::Font font;
    font.family = family;
    font.weight = weight;
    uifw::expect_text(cx, font, uifw::px(size), when);
  };
  const uifw::FontWeight normal = uifw::FontWeight::normal();
  const uifw::FontWeight medium = uifw::FontWeight::medium();
  const uifw::FontWeight semibold = uifw::FontWeight::semibold();
  // The start page's first frame: its labels, the sidebar's rows and counts.
  for (const auto& [weight, size] :
       {std::pair{normal, 12.0f}, {normal, 14.0f}, {medium, 12.0f}, {semibold, 12.0f}})
    expect(theme->font_family, weight, size, ExpectedText::FirstFrame);
  // The project's title and the team's headings, then the editor's, the file views' and the
  // project map's.
  for (const auto& [weight, size] : {std::pair{semibold, 20.0f},
                                     {medium, 11.0f},
                                     {normal, 13.0f},
                                     {normal, 10.0f},
                                     {normal, 9.0f},
                                     {semibold, 10.0f}})
    expect(theme->font_family, weight, size, ExpectedText::Soon);
  if (!theme->mono_font_family.empty())
    expect(theme->mono_font_family, normal, 12.0f, ExpectedText::Soon);
}

uifw::WindowHandle open_main_window(std::optional<fs::path> repository, uifw::App& cx,
                                    std::optional<fs::path> worktree) {
  uifw::WindowOptions options{{uifw::px(1280), uifw::px(800)}, "kelmo"};
  // The theme redraws every window it changes, so it is brought in step outside the window's
  // construction; afterwards it follows the desktop's appearance (the one the desktop reports
  // for all the application's windows).
  sync_theme(nullptr, cx);
  expect_views_fonts(cx);
  if (uifw::Platform* platform = uifw::try_platform(cx); platform && !cx.has_global<KelmoRoot>())
    platform->on_settings_changed([](const uifw::DesktopSettings&) {
      if (uifw::App* live = detail::live_app())
        sync_theme(nullptr, *live);
    });
  uifw::WindowHandle handle = plume_base::root::open_window(
      cx, options, [&](uifw::Window& window, uifw::App& app) -> uifw::AnyView {
        // A close from the desktop quits, asking first while sessions run.
        window.on_close_request([](uifw::Window&, uifw::App& a) {
          app::quit(a);
          return false;
        });

        if (const KelmoRoot* kept = app.try_global<KelmoRoot>()) {
          kept->view.update(app, [&](RootView& v, auto&) { v.window = window.handle(); });
          return kept->view;
        }
        std::optional<Entity<WorkspaceState>> initial;
        if (repository) {
          initial = app.new_entity<WorkspaceState>(
              [&](Context<WorkspaceState>& c) { return WorkspaceState(*repository, c); });
          if (worktree)
            initial->update(app, [&](WorkspaceState& s, auto&) { s.pending_worktree = *worktree; });
        }
        Entity<RootView> view = app.new_entity<RootView>(
            [&](Context<RootView>& c) { return RootView(initial, window, c); });
        view.update(app, [&](RootView& v, Context<RootView>& c) {
          apply_options(v, window, c);
          if (!repository)
            restore_open_projects(v, window, c);
        });
        app.set_global(KelmoRoot{view});
        return view;
      });
  (void)handle.update(cx, [](uifw::Window& window, uifw::App& app) {
    navigation_notice(window, app);
    window.defer(app,
                 [](uifw::Window& w, uifw::App& a) { views::onboarding::start_pending(w, a); });
    // The settings panel's first frame would otherwise shape every line it shows.
    views::settings::lay_out_ahead_when_still(
        {i18n::lang()}, [](uifw::App& a) { return !views::settings::is_open(a); }, window, app);
    // So would the first terminal's first frame make the terminal's fonts.
    plume_term::terminal_view::TerminalView::prepare_fonts_when_still(window, app);
    // Read at every opening; a value that is not valid text opens nothing.
    if (const char* open = std::getenv("KELMO_OPEN_SETTINGS");
        open && keel::text::is_valid_utf8(open))
      window.defer(app,
                   [section = views::settings::section_of(open)](uifw::Window&, uifw::App& a) {
                     views::settings::open_at(section, a);
                   });
  });
  return handle;
}

void quit(uifw::App& cx) {
  const KelmoRoot* root = cx.try_global<KelmoRoot>();
  const size_t count = root ? root->view.read(cx).running_agent_sessions(cx) : 0;
  if (count == 0) {
    uifw::quit(cx);
    return;
  }
  cx.defer([count](uifw::App& app) {
    std::optional<uifw::WindowHandle> target = detail::target_window(app);
    if (!target) {
      uifw::quit(app);
      return;
    }
    (void)target->update(app, [&](uifw::Window& w, uifw::App& a) { confirm_quit(count, w, a); });
  });
}

void confirm_quit(size_t count, uifw::Window& window, uifw::App& cx) {
  const auto& menu = i18n::messages().menu;
  std::optional<uifw::Channel<alert::Answer>> answer =
      alert::confirm(cx, menu.quit_sessions_running(count), std::string(menu.quit_sessions_message),
                     std::string(menu.quit), std::string(i18n::messages().common.cancel));
  if (!answer)
    return;
  window
      .spawn(
          cx,
          [answer = std::move(*answer)](uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
            std::optional<alert::Answer> got = co_await answer.recv();
            if (got && got->confirmed)
              uifw::quit(acx);
          })
      .detach();
}

} // namespace kelmo::app

// The main window's frame, drawn every frame from the root view: the bookkeeping before anything
// is drawn (the layout notice, the placeholders' language, the navigation history), the welcome
// page or the project layout, and the overlays above them in their fixed order.
#include "kelmo/views/onboarding.h"
#include "kelmo/views/root.h"

#include "root_parts.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n_scope.h"
#include "kelmo/prefs.h"
#include "kelmo/recent.h"
#include "kelmo/views/common.h"
#include "kelmo/views/settings.h"
#include "kelmo_core/paths.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/notification.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

// Cap shared by the welcome page and the open menu. Both loops test it before each push, so
// neither list grows past eight entries.
constexpr size_t kRecentShown = 8;
// Longest the back history gets; record_navigation drops the oldest step once a push takes it to
// 51.
constexpr size_t kNavBackLimit = 50;
// Handed to Slide::clip as the right panel's width; the sidebar passes parts::kSidebarWidth in the
// same place.
constexpr float kRightPanelWidth = 300.0f;
using parts::modal_backdrop;
using parts::on_view;
// Tells record_navigation whether the user has moved since the last frame. Roots go through
// paths::equal, as they do in open_menu_recent, while worktree and tab must match exactly; a
// difference in any one of the three counts as a new place.
bool same_point(const NavPoint& a, const NavPoint& b) {
  return kelmo_core::paths::equal(a.root, b.root) && a.worktree == b.worktree && a.tab == b.tab;
}

} // namespace

namespace parts {

// Stops a left press from travelling on to the handlers of the elements around this one. The
// builder call changes element in place, so its result can be dropped and element itself returned;
// the rest of the file builds on the same habit.
uifw::Div keep_press(uifw::Div element) {
  std::move(element).on_mouse_down(
      uifw::MouseButton::Left,
      [](const uifw::MouseDownEvent&, uifw::Window& w, uifw::App&) { w.stop_propagation(); });
  return element;
}

// Dims whatever it is laid over and centres its child. The last byte of the colour is the alpha:
// 0x66 is 102 of 255, so black at 40 %. occlude keeps the mouse from what lies beneath. No click
// handler is set here, so a dialog that should close on an outside click has to add its own.
uifw::Div modal_backdrop(std::string_view id) {
  return uifw::div()
      .id(std::string(id))
      .absolute()
      .inset_0()
      .flex()
      .items_center()
      .justify_center()
      .bg(uifw::rgba(0x00000066).to_hsla())
      .occlude();
}

// Only the shape and the text size are shared. Border or fill, text colour, hover, label and click
// handler come from the caller, as the two buttons of render_clone_prompt show.
uifw::Div dialog_button(std::string_view id) {
  return uifw::div()
      .id(std::string(id))
      .py(rems(0.25f))
      .px(rems(0.75f))
      .rounded(rems(0.375f))
      .text_size(rems(0.875f))
      .cursor_pointer();
}

} // namespace parts

// ---- Recent repositories

std::string display_name(const fs::path& path) {
  // A path that ends in a separator has an empty filename, so the parent supplies the name:
  // "/src/app/" has the parent "/src/app" and gives "app", the same as "/src/app" does.
  const fs::path name = path.filename().empty() ? path.parent_path().filename() : path.filename();
  // A bare root such as "/" has no name even after that step, because its parent is itself. The
  // whole path is shown instead, so a row is not left blank.
  if (name.empty())
    return keel::text::utf8_lossy(path.native());
  return keel::text::utf8_lossy(name.native());
}

// Keeps the order recent::load gives and takes the first eight entries, open or not.
// open_menu_recent is the variant that filters.
std::vector<RecentEntry> welcome_recent() {
  std::vector<RecentEntry> out;
  for (fs::path& path : recent::load()) {
    if (out.size() == kRecentShown)
      break;
    // A braced list is evaluated from left to right, so the name and the text are both read from
    // path before it is moved away. The move has to stay last.
    out.push_back({display_name(path), keel::text::utf8_lossy(path.native()), std::move(path)});
  }
  return out;
}

// Works like welcome_recent but skips repositories that already have a project open. The cap
// counts kept entries only, so a skipped one uses up no slot: with twelve recent paths of which
// three are open, eight rows still come out.
std::vector<RecentEntry> RootView::open_menu_recent(const uifw::App& cx) const {
  std::vector<RecentEntry> out;
  for (fs::path& path : recent::load()) {
    if (out.size() == kRecentShown)
      break;
    // Compares against the root of every open project with paths::equal instead of ==, so that
    // this list and the navigation history agree on when two paths are the same.
    const bool open = std::any_of(projects.projects.begin(), projects.projects.end(),
                                  [&](const uifw::Entity<WorkspaceState>& p) {
                                    return kelmo_core::paths::equal(p.read(cx).root, path);
                                  });
    if (!open)
      out.push_back({display_name(path), keel::text::utf8_lossy(path.native()), std::move(path)});
  }
  return out;
}

// ---- The open menu panel

namespace {

// Builds one clickable line of the open menu. The hover callback holds its own copy of the colour
// because it runs after this call has returned. min_w of zero lets the label shrink below its text
// width, without which truncate would have nothing to cut and a long name would push the row wide.
AnyElement open_menu_row(const Theme& theme, std::string id, std::string_view icon,
                         std::string label,
                         uifw::Interactivity::Handler<uifw::ClickEvent> on_click) {
  return AnyElement(
      h_flex()
          .id(std::move(id))
          .w_full()
          .py(rems(0.375f))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .rounded(rems(0.375f))
          .cursor_pointer()
          .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
          .on_click(std::move(on_click))
          .child(common::box_icon(icon, 0.875f).text_color(theme.colors.muted_foreground))
          .child(uifw::div()
                     .flex_grow()
                     .min_w(px(0))
                     .text_size(rems(0.875f))
                     .text_color(theme.colors.foreground)
                     .truncate()
                     .child(uifw::text(std::move(label)))));
}

} // namespace

// Builds the panel afresh on each call: two fixed rows, then the recent repositories if there are
// some. The handlers carry only a weak handle to the view, so an element tree that is still around
// does not keep the view alive.
AnyElement RootView::render_open_menu_panel(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().root;
  uifw::WeakEntity<RootView> self = cx.weak_entity();
  uifw::Div panel = v_flex()
                        .id("open-menu")
                        .w(px(280))
                        .mt(rems(0.25f))
                        .p(rems(0.25f))
                        .gap(px(1))
                        .bg(theme.colors.secondary_background)
                        .border_1()
                        .border_color(theme.colors.border)
                        .rounded(rems(0.5f))
                        .shadow(plume_component::styled::popover_shadow(
                            theme.colors.foreground.alpha(0.1f), 1.0f))
                        .occlude();
  // std::move only selects the builder overload here. The children are added to panel itself,
  // which is why it can go on being filled below and is handed over for good only in the return.
  std::move(panel)
      .child(open_menu_row(theme, "om-open", "folder-open", std::string(t.open_folder),
                           on_view(self,
                                   [](RootView& v, uifw::Window& w, Cx& c) {
                                     v.overlays.open_menu_open = false;
                                     v.open_folder_picker(w, c);
                                     c.notify();
                                   })))
      .child(open_menu_row(
          theme, "om-clone", "cloud-download", std::string(t.clone_repository_2),
          on_view(self, [](RootView& v, uifw::Window& w, Cx& c) { v.open_clone_prompt(w, c); })));
  std::vector<RecentEntry> recent = open_menu_recent(cx);
  // Tested before the heading is added, so a heading with no rows under it cannot appear, for
  // instance when every recent repository is already open.
  if (!recent.empty()) {
    std::move(panel).child(uifw::div()
                               .pt(rems(0.75f))
                               .px(rems(1.0f))
                               .pb(rems(0.25f))
                               .text_size(rems(0.75f))
                               .text_color(theme.colors.muted_foreground)
                               .child(uifw::text(std::string(t.recent))));
    // The path text makes each row's id distinct. The arguments take different members of entry
    // (path_text is read, name and path are moved), so the unspecified order in which a call
    // evaluates its arguments does no harm.
    for (RecentEntry& entry : recent)
      std::move(panel).child(open_menu_row(
          theme, fmt::format("om-{}", entry.path_text), "clock", std::move(entry.name),
          on_view(self, [path = std::move(entry.path)](RootView& v, uifw::Window& w, Cx& c) {
            // The menu is marked closed before the workspace opens, and notify then asks for the
            // redraw that takes it off the screen.
            v.overlays.open_menu_open = false;
            v.open_workspace(path, w, c);
            c.notify();
          })));
  }
  return AnyElement(std::move(panel));
}

// ---- The welcome page

AnyElement RootView::render_welcome(uifw::Window&, Cx& cx) {
  // Drawn by render while no project is open. The page is a column: a strip at the top for
  // drag_region, then the centred title, buttons and recent list in the remaining height.
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().root;
  uifw::WeakEntity<RootView> self = cx.weak_entity();
  // Makes the two bordered buttons of the page. It captures by reference, so it may only be called
  // while this function runs; what it returns owns copies of the label and the hover colour and
  // can outlive it.
  auto raised = [&](std::string id, std::string_view icon, std::string_view label,
                    uifw::Interactivity::Handler<uifw::ClickEvent> on_click) {
    return h_flex()
        .id(std::move(id))
        .py(rems(0.5f))
        .px(rems(1.0f))
        .gap(rems(0.5f))
        .rounded(rems(0.5f))
        .border_1()
        .border_color(theme.colors.border)
        .bg(theme.colors.secondary_background)
        .cursor_pointer()
        .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
        .on_click(std::move(on_click))
        .child(common::box_icon(icon, 1.0f).text_color(theme.colors.foreground))
        .child(uifw::div()
                   .text_size(rems(0.875f))
                   .text_color(theme.colors.foreground)
                   .child(uifw::text(std::string(label))));
  };

  // Kept as a named variable instead of going straight into the return, because the recent list is
  // appended to it further down when there is one.
  uifw::Div centre =
      v_flex()
          .size_full()
          .items_center()
          .justify_center()
          .gap(rems(1.5f))
          .child(v_flex()
                     .items_center()
                     .gap(rems(0.25f))
                     .child(uifw::div()
                                .text_size(rems(1.25f))
                                .font_weight(uifw::FontWeight::bold())
                                .text_color(theme.colors.foreground)
                                .child(uifw::text("kelmo")))
                     .child(uifw::div()
                                .text_size(rems(0.875f))
                                .text_color(theme.colors.muted_foreground)
                                .child(uifw::text(std::string(t.open_git_repository_to_get)))))
          .child(h_flex()
                     .gap(rems(0.75f))
                     .child(raised("welcome-open", "folder-open", t.open_folder,
                                   on_view(self, [](RootView& v, uifw::Window& w,
                                                    Cx& c) { v.open_folder_picker(w, c); })))
                     .child(raised("welcome-clone", "cloud-download", t.clone_repository_2,
                                   on_view(self, [](RootView& v, uifw::Window& w, Cx& c) {
                                     v.open_clone_prompt(w, c);
                                   }))));

  // The unfiltered list is enough here: this page shows only when no project is open, so there is
  // no open repository to leave out.
  std::vector<RecentEntry> recent = welcome_recent();
  if (!recent.empty()) {
    uifw::Div list = v_flex().id("welcome-recent").w(px(420)).gap(rems(0.25f));
    std::move(list).child(uifw::div()
                              .px(rems(0.5f))
                              .text_size(rems(0.75f))
                              .text_color(theme.colors.muted_foreground)
                              .child(uifw::text(std::string(t.recently_opened))));
    // The id reads path_text before the last child moves it out. That holds because a chained call
    // is evaluated before the arguments of the call that follows it; keep the id ahead of the
    // moves when rearranging this chain.
    for (RecentEntry& entry : recent)
      std::move(list).child(
          h_flex()
              .id(fmt::format("welcome-{}", entry.path_text))
              .py(rems(0.5f))
              .px(rems(0.75f))
              .gap(rems(0.75f))
              .rounded(rems(0.375f))
              .cursor_pointer()
              .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
              .on_click(on_view(self, [path = entry.path](RootView& v, uifw::Window& w,
                                                          Cx& c) { v.open_workspace(path, w, c); }))
              .child(uifw::div()
                         .flex_none()
                         .text_size(rems(0.875f))
                         .text_color(theme.colors.foreground)
                         .child(uifw::text(std::move(entry.name))))
              .child(uifw::div()
                         .flex_1()
                         .min_w(px(0))
                         .text_size(rems(0.75f))
                         .text_color(theme.colors.muted_foreground)
                         .truncate()
                         .child(uifw::text(std::move(entry.path_text)))));
    std::move(centre).child(std::move(list));
  }

  // The top strip keeps its 40 pixels through flex_none, and the centred content gets the rest.
  // min_h of zero allows that part to become smaller than its content in a low window.
  return AnyElement(
      v_flex()
          .id("welcome")
          .size_full()
          .child(drag_region(uifw::div().w_full().h(px(40)).flex_none(), "welcome-drag", cx))
          .child(uifw::div().flex_grow().min_h(px(0)).child(std::move(centre))));
}

// ---- The project layout

AnyElement RootView::render_project(uifw::Window& window, Cx& cx) {
  // Sidebar on the left, and beside it a column of toolbar, main row and status bar. The main row
  // in turn holds the main area and, on some tabs, the right panel.
  uifw::Div body = h_flex().id("body").size_full().items_stretch();
  // A closing sidebar has open false while its position is still running down, so both are
  // checked: at 0.4 it is still drawn, at 0.0005 it is left out. The small threshold keeps a
  // leftover fraction from holding an invisible sidebar in the tree.
  if (panels.sidebar.open || panels.sidebar.position > 0.001f)
    std::move(body).child(
        Slide::clip(panels.sidebar, false, render_sidebar(window, cx), parts::kSidebarWidth));

  // The zero minimum widths and heights let the main area give way when the panels beside it take
  // room; a flex item would otherwise refuse to go below the size of its content.
  uifw::Div main_row = h_flex()
                           .id("main-row")
                           .flex_grow()
                           .min_h(px(0))
                           .child(v_flex()
                                      .id("main-area")
                                      .relative()
                                      .h_full()
                                      .flex_grow()
                                      .min_w(px(0))
                                      .min_h(px(0))
                                      .child(render_main_area(window, cx)));
  // The same slide test as for the sidebar, but tied to the AI and file tabs. Switching to another
  // tab removes the panel at once, without a closing slide, and leaves its open state as it was.
  const bool right_panel = (tabs.tab == tab::kAi || tabs.tab == tab::kFile) &&
                           (panels.files_panel.open || panels.files_panel.position > 0.001f);
  if (right_panel)
    std::move(main_row).child(
        Slide::clip(panels.files_panel, true, render_right_panel(window, cx), kRightPanelWidth));

  uifw::Div column = v_flex()
                         .id("main-column")
                         .flex_1()
                         .min_h(px(0))
                         .child(render_toolbar(window, cx))
                         .child(std::move(main_row));
  // The network tab goes without a status bar; the main row grows, so it takes up that height.
  if (tabs.tab != tab::kNetwork)
    std::move(column).child(render_status_bar(window, cx));
  std::move(body).child(std::move(column));

  // The window controls come after the body and so are painted over it where the two overlap.
  // relative makes this element the frame for absolutely placed children.
  return AnyElement(uifw::div()
                        .id("project")
                        .relative()
                        .size_full()
                        .child(std::move(body))
                        .child(render_window_controls(cx)));
}

// ---- Overlays

AnyElement RootView::render_clone_prompt(uifw::Window&, Cx& cx) {
  // fields.git_prompt_input must hold an input by the time clone_prompt_open is set, since it is
  // dereferenced below. The typed address lives in that input and not in the elements built here,
  // so it survives the redraw of every frame.
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().root;
  uifw::WeakEntity<RootView> self = cx.weak_entity();
  using parts::dialog_button;
  return AnyElement(
      modal_backdrop("clone-prompt-backdrop")
          .child(
              v_flex()
                  .id("clone-prompt")
                  .w(px(480))
                  .p(rems(1.0f))
                  .gap(rems(0.75f))
                  .bg(theme.colors.secondary_background)
                  .rounded(rems(0.5f))
                  .border_1()
                  .border_color(theme.colors.border)
                  .child(h_flex()
                             .gap(rems(0.5f))
                             .items_center()
                             .text_color(theme.colors.foreground)
                             .child(common::box_icon("cloud-download", 1.0f))
                             .child(uifw::text(std::string(t.clone_repository))))
                  .child(uifw::div()
                             .text_size(rems(0.75f))
                             .text_color(theme.colors.muted_foreground)
                             .child(uifw::text(std::string(t.repository_url_https_ssh_uses))))
                  .child(AnyElement(plume_component::input::input::Input(*fields.git_prompt_input)
                                        .id("clone-url")))
                  .child(
                      h_flex()
                          .justify_end()
                          .gap(rems(0.5f))
                          .child(
                              dialog_button("clone-cancel")
                                  .border_1()
                                  .border_color(theme.colors.border)
                                  .text_color(theme.colors.foreground)
                                  .hover([bg = theme.colors.accent_background](auto s) {
                                    return s.bg(bg);
                                  })
                                  .on_click(on_view(self,
                                                    [](RootView& v, uifw::Window&, Cx& c) {
                                                      // Cancelling only hides the prompt; the text in the
                                                      // input is not touched here. The other button leaves
                                                      // the closing to submit_clone.
                                                      v.overlays.clone_prompt_open = false;
                                                      c.notify();
                                                    }))
                                  .child(uifw::text(std::string(i18n::messages().common.cancel))))
                          .child(dialog_button("clone-ok")
                                     .bg(theme.colors.primary_background)
                                     .text_color(theme.colors.primary_foreground)
                                     .hover([bg = theme.colors.primary_hover_background](auto s) {
                                       return s.bg(bg);
                                     })
                                     .on_click(on_view(self, [](RootView& v, uifw::Window& w,
                                                                Cx& c) { v.submit_clone(w, c); }))
                                     .child(uifw::text(std::string(t.choose_folder_and_clone)))))));
}

// The outer strip is pinned to both window edges only so that justify_center has a width to centre
// in. Unlike the dialogs it has no backdrop and does not occlude, as it reports on work in
// progress and asks for nothing.
AnyElement RootView::render_busy_banner(const std::string& address, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  return AnyElement(h_flex()
                        .id("busy-banner")
                        .absolute()
                        .top(px(44))
                        .left(px(0))
                        .right(px(0))
                        .justify_center()
                        .child(h_flex()
                                   .py(rems(0.375f))
                                   .px(rems(0.75f))
                                   .gap(rems(0.5f))
                                   .items_center()
                                   .rounded(rems(0.5f))
                                   .bg(theme.colors.secondary_background)
                                   .border_1()
                                   .border_color(theme.colors.border)
                                   .shadow(plume_component::styled::modal_panel_shadows(0.25f))
                                   .text_size(rems(0.875f))
                                   .text_color(theme.colors.foreground)
                                   .child(common::box_icon("loader-circle", 1.0f)
                                              .text_color(theme.colors.primary_background))
                                   .child(uifw::text(i18n::messages().root.cloning(address)))));
}

// ---- Every frame

void RootView::record_navigation(const uifw::App& cx) {
  // Runs each frame and compares states, so a move is noticed however it came about, without each
  // jump having to report itself. It needs an active project, which render checks before calling.
  const WorkspaceState& s = active(cx);
  NavPoint now{s.root, s.current, tabs.tab};
  // The first place seen is only remembered; there is nothing yet to go back to.
  if (!tabs.nav_current) {
    tabs.nav_current = std::move(now);
    return;
  }
  // The usual case, as most frames change nothing. Code that steps back or forward has to set
  // nav_current to its target as well, or the next frame takes the step for a new move and clears
  // the forward list.
  if (same_point(*tabs.nav_current, now))
    return;
  // The place being left becomes the newest back step. With back holding A, current at B and the
  // view now at C, back becomes A, B and current becomes C.
  tabs.nav_back.push_back(std::move(*tabs.nav_current));
  if (tabs.nav_back.size() > kNavBackLimit)
    tabs.nav_back.erase(tabs.nav_back.begin());
  // A fresh move starts a new branch, so the steps that had been undone no longer lead on from
  // here.
  tabs.nav_forward.clear();
  tabs.nav_current = std::move(now);
}

AnyElement RootView::render(uifw::Window& window, Cx& cx) {
  // Read once and used for the whole frame, so the bookkeeping, the choice of page and the
  // overlays that need a project all go by the same answer.
  const bool project_mode = !projects.projects.empty();
  // Laid out ahead in another language, the view only renders: what it changes is for the
  // frames the window shows.
  if (!i18n::ScopedLanguage::in_force()) {
    // The notice about the new layout, once the window shows a project.
    if (panels.layout_hint_pending && project_mode) {
      // Cleared before the notice is pushed, so the next frame does not push it again. The result
      // of storing the preference is ignored; a failed write does not hold up the frame.
      panels.layout_hint_pending = false;
      (void)prefs::set_i64("layout_d_hint", 1);
      plume_component::window_ext::WindowExt::push_notification(
          window, cx, std::string(i18n::messages().common.workbench_moved_notice));
    }
    // Compared each frame so that a language switch reaches the input placeholders on the next
    // draw. It relies on sync_placeholders to bring placeholder_lang up to date; otherwise the
    // sync would run every frame.
    if (fields.placeholder_lang != i18n::lang())
      sync_placeholders(window, cx);
    // record_navigation reads the active project, so it must not run on the welcome page.
    if (project_mode)
      record_navigation(cx);
    // A worktree a jump asked for becomes current once its project lists it.
    if (agents.pending_worktree)
      cx.defer([](RootView& v, Cx& c) { v.apply_pending_worktree(c); });
  }

  const Theme& theme = Theme::global(cx);
  // The first-run tour over everything; at rest it hides the window, which is not drawn then.
  std::optional<AnyElement> tour = onboarding::render(window, cx);
  // The outermost element, carrying the view's focus and key context. Everything below is appended
  // to it, and a later child is painted over an earlier one, so the order of the blocks that
  // follow is the stacking order.
  uifw::Div root = v_flex()
                       .id("root")
                       .track_focus(focus)
                       .key_context("kelmo")
                       .size_full()
                       .bg(theme.colors.background)
                       .text_color(theme.colors.foreground);
  // Only the page itself is skipped under a tour that covers the window. The actions and the
  // overlays below are still attached, and a tour that leaves part of the window visible has the
  // page drawn beneath it.
  if (!tour || !onboarding::covers_window(cx))
    std::move(root).child(project_mode ? render_project(window, cx) : render_welcome(window, cx));
  // The window's own actions, some forty a frame: room for them at once, or the list grows
  // through several reallocations past a kilobyte every frame.
  root.interactivity().listeners().actions.reserve(64);
  // Both helpers take the element by move and hand it back, so the result has to be assigned to
  // root again before more children are added.
  root = root_actions(view_actions(std::move(root), cx), cx);

  // An invisible layer over the whole window that closes the open menu on a click elsewhere. It
  // has no background, so nothing is dimmed.
  if (overlays.open_menu_open)
    std::move(root).child(
        uifw::div()
            .id("open-menu-backdrop")
            .absolute()
            .inset_0()
            .on_click(on_view(cx.weak_entity(), [](RootView& v, uifw::Window&, Cx& c) {
              v.overlays.open_menu_open = false;
              c.notify();
            })));
  if (overlays.elsewhere_menu)
    std::move(root).child(uifw::div()
                              .id("ai-elsewhere-backdrop")
                              .absolute()
                              .inset_0()
                              .on_click([weak = cx.weak_entity()](const uifw::ClickEvent& e,
                                                                  uifw::Window& w, uifw::App& app) {
                                // The view is reached through the weak handle, and elsewhere_menu
                                // is checked again inside, since the click comes after this frame
                                // was built and the menu may have closed meanwhile.
                                weak.update(app, [&](RootView& v, Cx& c) {
                                  // A click on the open menu's own chip reaches the chip too, which
                                  // closes it; closed here first, the chip would open it again.
                                  const std::optional<uifw::Bounds<uifw::Pixels>> chip =
                                      v.overlays.elsewhere_menu
                                          ? w.element_bounds_by_id(uifw::ElementId(
                                                "sb-ai-elsewhere", *v.overlays.elsewhere_menu))
                                          : std::nullopt;
                                  // The chip's id includes the value held in elsewhere_menu, so
                                  // only the chip this menu belongs to is spared. If no bounds are
                                  // found for it, the click counts as outside and closes the menu.
                                  if (chip && chip->contains(e.position()))
                                    return;
                                  v.overlays.elsewhere_menu.reset();
                                  c.notify();
                                });
                              }));
  if (overlays.git_prompt)
    std::move(root).child(render_git_prompt(window, cx));
  if (overlays.clone_prompt_open)
    std::move(root).child(render_clone_prompt(window, cx));
  // Placed after the two prompts and before the confirmation, so the banner shows over the prompts
  // while a confirmation and everything later covers it.
  if (overlays.busy)
    std::move(root).child(render_busy_banner(*overlays.busy, cx));
  if (overlays.git_confirm)
    std::move(root).child(render_git_confirm(window, cx));
  if (overlays.quick_open_open)
    std::move(root).child(render_quick_open(window, cx));
  // The flag alone is not enough: it can still be set when the last project is gone, and the
  // search is then left out without being reset. The agent picker below follows the same rule.
  if (overlays.find_open && project_mode)
    std::move(root).child(render_global_find(window, cx));
  if (overlays.history_open)
    std::move(root).child(render_history_modal(window, cx));
  // Settings decide for themselves whether they are showing; an empty result means there is
  // nothing to add.
  if (std::optional<AnyElement> panel = settings::render(cx))
    std::move(root).child(std::move(*panel));
  if (overlays.agent_picker && project_mode)
    std::move(root).child(render_agent_picker(window, cx));
  // Rendered near the top, because the choice to draw the page depends on it, but added last so
  // that it lies over every other overlay.
  if (tour)
    std::move(root).child(std::move(*tour));
  return AnyElement(std::move(root));
}

} // namespace kelmo::views::root

// The sidebar of the main window: the drag strip, the Inbox and History entries, the Projects
// header with the open menu, the project list with the active project's section and the sticky
// copy of its row, and the settings footer.
#include "kelmo/views/root.h"

#include "root_parts.h"
#include "sidebar_parts.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/common.h"
#include "kelmo/views/onboarding.h"
#include "kelmo/views/settings.h"
#include "plume_base/styled.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/theme.h"
#include "plume_component/tooltip.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::icon::Icon;
using plume_component::menu::context_menu::ContextMenuExt;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using plume_component::theme::Theme;
using sidebar::ProjectEntry;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace sidebar_view {

// A function rather than a stored reference: click_project hands its address to slide_to, which
// can then reach this list's state through the view it is given.
ListReveal& project_reveal(RootView& v) {
  return v.panels.list_reveals[kProjectReveal];
}
ListReveal& merged_reveal(RootView& v) {
  return v.panels.list_reveals[kMergedReveal];
}
ListReveal& ai_temp_reveal(RootView& v) {
  return v.panels.list_reveals[kAiTempReveal];
}

// The cell is dereferenced without a check, so a reveal must have one before its rows are wrapped.
// The result can be empty, and callers have to allow for that.
std::optional<AnyElement> reveal_rows(const ListReveal& reveal, std::vector<AnyElement> rows) {
  return slide::Reveal::wrap_rows(slide::Reveal{.height = reveal.height,
                                                .progress = reveal.value,
                                                .force = reveal.shown,
                                                .rows_progress = *reveal.cell},
                                  std::move(rows));
}

// A list that is closing still counts as unfolded until its slide has practically ended. With
// shown false, a value of 0.4 keeps the rows in the tree, while 0.0005 or a value below zero drops
// them.
bool unfolded(const ListReveal& reveal) {
  return reveal.shown || std::clamp(reveal.value, 0.0f, 1.0f) >= 0.001f;
}

// flex_none keeps the dot round when a long name squeezes the row.
uifw::Div attention_dot(uifw::Hsla colour) {
  return uifw::div().flex_none().size(rems(0.375f)).rounded_full().bg(colour);
}

namespace {

// Builds one navigation row: icon, a label that is cut short when space runs out, and a badge when
// count is not zero. The caller decides what a click does and whether the row is highlighted.
AnyElement nav_entry(std::string id, std::string_view icon, std::string label, bool highlighted,
                     size_t count, const Theme& theme,
                     uifw::Interactivity::Handler<uifw::ClickEvent> on_click) {
  const uifw::Hsla accent = theme.colors.sidebar_accent_background;
  // Derived before the row is built, because id is moved into the row just below and can't be read
  // after that.
  const std::string count_id = id + "-count";
  uifw::Div row = h_flex()
                      .id(std::move(id))
                      .h(px(30))
                      .px(rems(0.5f))
                      .gap(rems(0.625f))
                      .items_center()
                      .rounded(rems(0.375f))
                      .cursor_pointer()
                      .text_size(rems(0.875f))
                      .text_color(theme.colors.sidebar_foreground)
                      .on_click(std::move(on_click))
                      .child(common::box_icon(icon, 1.0f)
                                 .text_color(highlighted ? theme.colors.sidebar_foreground
                                                         : theme.colors.muted_foreground))
                      .child(uifw::div().flex_grow().min_w(px(0)).truncate().child(
                          uifw::text(std::move(label))));
  // The minimum width equals the height, so one digit sits in a circle of 18 by 18 pixels and a
  // longer number stretches it into a pill.
  if (count != 0)
    std::move(row).child(h_flex()
                             .id(count_id)
                             .flex_none()
                             .h(px(18))
                             .min_w(px(18))
                             .px(rems(0.25f))
                             .justify_center()
                             .items_center()
                             .rounded_full()
                             .bg(theme.colors.danger_background)
                             .text_size(rems(0.75f))
                             .text_color(uifw::rgba(0xffffffff).to_hsla())
                             .child(uifw::text(fmt::format("{}", count))));
  // A highlighted row has the accent background permanently, so only the other rows need it as a
  // hover effect.
  if (highlighted)
    row.bg(accent);
  else
    row.hover([accent](auto s) { return s.bg(accent); });
  return AnyElement(std::move(row));
}

// Ignores whether the offer's card was dismissed, unlike the room reserved for that card in
// render_sidebar. The footer's marker therefore outlasts the card.
bool update_offered(const uifw::App& cx) {
  const cards::UpdateState* update = cx.try_global<cards::UpdateState>();
  return update && update->offer;
}

} // namespace

} // namespace sidebar_view

// ---- Projects

std::vector<ProjectEntry> RootView::project_entries(const uifw::App& cx) const {
  // The entry at position i describes project i. render_sidebar relies on this when it takes
  // entries[active] for the sticky copy, so nothing may be filtered out or reordered here.
  std::vector<ProjectEntry> out;
  out.reserve(projects.projects.size());
  for (size_t i = 0; i < projects.projects.size(); ++i) {
    const WorkspaceState& ws = projects.projects[i].read(cx);
    ProjectEntry entry{
        .index = i, .name = ws.display_name(), .custom_name = ws.custom_name.has_value()};
    // One worktree that waits or has failed is enough to flag the whole project, however many
    // others are fine. A project without worktrees is never flagged.
    entry.attention = std::any_of(ws.worktrees.begin(), ws.worktrees.end(), [&](const auto& wt) {
      const uint8_t p = ws.agent_of(wt.path).phase;
      return p == sidebar::phase::kWaiting || p == sidebar::phase::kError;
    });
    out.push_back(std::move(entry));
  }
  return out;
}

// Draws a project's row for both places it can appear: in the list, with the prefix "project", and
// as the sticky copy over the list. The prefix keeps the ids of the two apart while the same
// project is drawn twice in one frame.
AnyElement RootView::project_row(std::string_view prefix, const ProjectEntry& entry, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().sidebar;
  const size_t index = entry.index;
  const bool active = index == projects.active_project;
  // Any prefix other than "project" is treated as the sticky copy, so a new use of this method has
  // to take that into account.
  const bool sticky = prefix != "project";
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const uifw::Hsla accent = theme.colors.sidebar_accent_background;

  // The rename field appears only in the list's row. The sticky copy keeps showing the plain name,
  // otherwise the one field would be drawn twice in a frame.
  AnyElement name = [&]() -> AnyElement {
    if (!sticky && overlays.project_rename && overlays.project_rename->index == index)
      return sidebar_view::rename_field(*this, cx);
    return AnyElement(
        uifw::div().flex_grow().min_w(px(0)).truncate().child(uifw::text(entry.name)));
  }();

  // render_sidebar looks up the bounds of the list's rows by this id, made of prefix and index. If
  // its form changes here, the lookups there must change too, or the sticky row loses its
  // measurements.
  uifw::Div row = h_flex()
                      .id(uifw::ElementId(std::string(prefix), index))
                      .group("project")
                      .w_full()
                      .flex_none()
                      .h(px(30))
                      .px(rems(0.5f))
                      .gap(rems(0.5f))
                      .items_center()
                      .rounded(rems(0.375f))
                      .cursor_pointer()
                      .text_size(rems(0.875f))
                      .text_color(theme.colors.sidebar_foreground)
                      .hover([accent](auto s) { return s.bg(accent); })
                      .on_click(parts::on_view(self, [index](RootView& v, uifw::Window&,
                                                             Cx& c) { v.click_project(index, c); }))
                      .child(common::box_icon(
                                 active && !repo.project_collapsed ? "folder-open" : "folder", 1.0f)
                                 .text_color(theme.colors.muted_foreground))
                      .child(std::move(name));
  // The dot stands in for details that are out of sight. An inactive project shows it, and so does
  // the active one while collapsed; the active project when open does not, since its worktree
  // section is on view below.
  if (entry.attention && (!active || repo.project_collapsed))
    std::move(row).child(sidebar_view::attention_dot(theme.colors.danger_background));
  // The close button appears when the pointer is over the row, through the group name set on the
  // row above. Its id differs between the list's row and the sticky copy, because both can be
  // present at once.
  std::move(row).child(
      uifw::div()
          .id(uifw::ElementId(sticky ? "project-close-sticky" : "project-close", index))
          .flex_none()
          .p(rems(0.125f))
          .rounded(rems(0.25f))
          .text_color(theme.colors.muted_foreground)
          .invisible()
          .group_hover("project", [](auto s) { return s.visible(); })
          .hover([fg = theme.colors.sidebar_foreground](auto s) { return s.text_color(fg); })
          .on_click([self, index](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
            // The button lies inside the row, so without this the click would go on to the row's
            // own handler and also run click_project for the project being closed.
            w.stop_propagation();
            self.update(app, [&](RootView& v, Cx& c) { v.close_ws(index, c); });
          })
          .child(common::box_icon("x", 0.75f)));

  // Copied out because the menu is built later, when the entry this reference points to may no
  // longer exist.
  const bool custom = entry.custom_name;
  return AnyElement(ContextMenuExt::context_menu(std::move(row), [self, index, custom,
                                                                  &t](PopupMenu menu, uifw::Window&,
                                                                      uifw::Context<PopupMenu>&) {
    std::move(menu).item(
        PopupMenuItem::item(t.rename)
            .icon(Icon().path("lucide/pencil-line.svg"))
            .on_click([self, index](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
              // After the menu has closed and handed the focus back, so that the field
              // keeps it.
              w.defer(app, [self, index](uifw::Window& dw, uifw::App& da) {
                self.update(da, [&](RootView& v, Cx& c) { v.start_project_rename(index, dw, c); });
              });
            }));
    // Offered only if the project had a name of its own when the row was drawn; otherwise there is
    // nothing to restore.
    if (custom)
      std::move(menu).item(
          PopupMenuItem::item(t.restore_folder_name)
              .icon(Icon().path("lucide/undo-2.svg"))
              .on_click([self, index](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                self.update(app, [&](RootView& v, Cx& c) {
                  // The index dates from when the row was drawn and the list may have become
                  // shorter since, so it is checked before use.
                  if (index < v.projects.projects.size())
                    v.projects.projects[index].update(
                        c, [](WorkspaceState& s, uifw::Context<WorkspaceState>& sc) {
                          s.rename("", sc);
                        });
                  // The root view draws the project names, so it is told to redraw as well as the
                  // workspace being changed.
                  c.notify();
                });
              }));
    return menu;
  }));
}

// A click on the active project folds or unfolds it; a click on another one makes that project
// active and always leaves it unfolded.
void RootView::click_project(size_t index, Cx& cx) {
  if (index == projects.active_project) {
    repo.project_collapsed = !repo.project_collapsed;
    // The flag is flipped first and the slide then follows it: with project_collapsed going from
    // false to true, the target passed is false and the section closes.
    slide_to(&sidebar_view::project_reveal, !repo.project_collapsed, cx);
  } else {
    // The flag and the reveal state belong to whichever project is active, so what the previous
    // project left in them must be replaced before the switch. Otherwise the new one could open
    // folded or halfway through a slide.
    repo.project_collapsed = false;
    // Shown at once, its rows coming in one after another from the start.
    panels.list_reveals[sidebar_view::kProjectReveal] = ListReveal{
        .cell = std::make_shared<float>(0.0f), .value = 1.0f, .target = 1.0f, .shown = true};
    // Value and target are both already 1, so the section has its full height from the first
    // frame. What remains to be animated is the row progress in the new cell, which starts at 0.
    slide_to(&sidebar_view::project_reveal, true, cx);
    switch_ws(index, cx);
  }
  cx.notify();
}

// ---- The column

AnyElement RootView::render_sidebar(uifw::Window& window, Cx& cx) {
  // Builds the column from top to bottom. Only the project area grows; the drag strip and the
  // footer keep fixed heights. The sticky row is placed from bounds measured in the previous
  // frame, so the ids given to the list, its rows and the section are also used as lookup keys.
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const uifw::Hsla accent = theme.colors.sidebar_accent_background;

  uifw::Div column = v_flex()
                         .id("sidebar")
                         .size_full()
                         .bg(theme.colors.sidebar_background)
                         .text_color(theme.colors.sidebar_foreground)
                         .border_r_1()
                         .border_color(theme.colors.sidebar_border);
  // flex_none keeps the strip at 40 pixels when the window is low.
  std::move(column).child(drag_region(h_flex().w_full().h(px(40)).flex_none(), "sidebar-drag", cx));

  // Navigation.
  auto entry = [&](std::string id, std::string_view icon, std::string label, uint8_t entry_tab,
                   size_t count) {
    // The highlight is decided now from the current tab, but the target of a click is worked out
    // at the click, from the last_repo_tab of that moment. That is why the handler captures only
    // entry_tab.
    return sidebar_view::nav_entry(
        std::move(id), icon, std::move(label), sidebar::nav_highlighted(entry_tab, tabs.tab), count,
        theme, parts::on_view(self, [entry_tab](RootView& v, uifw::Window&, Cx& c) {
          v.set_tab(sidebar::nav_target(entry_tab, v.tabs.last_repo_tab), c);
        }));
  };
  // History passes a count of 0, which nav_entry takes as no badge.
  std::move(column).child(v_flex()
                              .pt(rems(0.5f))
                              .px(rems(0.5f))
                              .gap(px(1))
                              .child(entry("nav-network", "inbox", std::string(t.common.inbox),
                                           tab::kNetwork, inbox_count(cx)))
                              .child(entry("nav-changes", "git-compare",
                                           std::string(t.common.history), tab::kGraph, 0)));

  // The Projects header and the open menu hanging under it.
  std::move(column).child(
      h_flex()
          .mt(rems(1.25f))
          .px(rems(1.0f))
          .pb(rems(0.25f))
          .items_center()
          .child(uifw::div()
                     .flex_grow()
                     .text_size(rems(0.75f))
                     .text_color(theme.colors.muted_foreground)
                     .child(uifw::text(std::string(t.sidebar.projects))))
          .child(plume_component::tooltip::managed_tooltip(
              uifw::div()
                  .id("project-add")
                  .p(rems(0.125f))
                  .rounded(rems(0.25f))
                  .cursor_pointer()
                  .text_color(theme.colors.muted_foreground)
                  .hover([accent, fg = theme.colors.sidebar_foreground](auto s) {
                    return s.bg(accent).text_color(fg);
                  })
                  .on_click(parts::on_view(self,
                                           [](RootView& v, uifw::Window&, Cx& c) {
                                             // The same button opens and closes the menu; the
                                             // panel itself is added further down, on the redraw
                                             // that notify asks for.
                                             v.overlays.open_menu_open = !v.overlays.open_menu_open;
                                             c.notify();
                                           }))
                  .child(common::box_icon("plus", 0.875f)),
              common::plain_tooltip(std::string(t.sidebar.open_or_clone_repository)))));
  // The holder has no height, so opening the menu doesn't push the project list down. Deferring
  // the panel paints it after the rest of the column, and so over the list instead of under it.
  if (overlays.open_menu_open)
    std::move(column).child(
        h_flex()
            .h(px(0))
            .px(rems(0.5f))
            .child(uifw::deferred(render_open_menu_panel(window, cx)).priority(1)));

  // The project list, the sticky copy of the active row and the card's room.
  const cards::UpdateState* update = cx.try_global<cards::UpdateState>();
  // Either global may be absent, which is why each pointer is tested before its fields are read
  // below.
  const cards::PrivacyNotice* privacy = cx.try_global<cards::PrivacyNotice>();
  // No card while the tour is active; no move offer exists on this platform.
  const bool cards_shown = !onboarding::is_active(cx);
  // The room is needed only for a card that will really be seen, so an offer that was dismissed
  // reserves nothing. With no card at all, the list keeps a plain bottom padding of 8 pixels.
  const float card =
      sidebar::card_room(cards_shown && update && update->offer && !update->dismissed,
                         cards_shown && privacy && privacy->visible, false)
          .value_or(8.0f);
  // The bottom padding is the card's room: it lets the last rows scroll up clear of a card lying
  // over the end of the list.
  uifw::Div list = v_flex()
                       .id("projects")
                       .size_full()
                       .overflow_y_scroll()
                       .track_scroll(scrolls.sidebar)
                       .pl(rems(0.5f))
                       .pr(rems(0.5f))
                       .pb(px(card))
                       .gap(px(1));
  // Collected once per draw and used for both the list and the sticky copy, so the two show the
  // same name and attention state.
  const std::vector<ProjectEntry> entries = project_entries(cx);
  // Becomes true only when the active project's section is really in the list; without a section
  // there is no sticky copy.
  bool section = false;
  for (const ProjectEntry& e : entries) {
    std::move(list).child(uifw::div().w_full().flex_none().child(project_row("project", e, cx)));
    // Asks the reveal state rather than project_collapsed, which flips at the click. The section
    // thus stays in the list while its closing slide still runs.
    if (e.index == projects.active_project &&
        sidebar_view::unfolded(panels.list_reveals[sidebar_view::kProjectReveal])) {
      section = true;
      std::move(list).child(uifw::div()
                                .id("project-section")
                                .w_full()
                                .flex_none()
                                .child(render_worktree_section(window, cx)));
    }
  }
  // The sticky header below reads the last frame's bounds; after a scroll since that frame
  // they are stale, so one more frame follows with fresh ones.
  const float offset_now = scrolls.sidebar.offset().y.value;
  // Suppose the last frame was painted at offset 0 and the offset is now -40. This draw requests
  // another frame and its paint step stores -40; the next draw finds both equal and requests
  // nothing, so the frames stop once scrolling does.
  if (offset_now != *scrolls.sidebar_painted)
    window.request_animation_frame();
  // An element without size whose only job is its paint callback. Writing the offset there, and
  // not while the tree is being built, ties the stored value to the frame whose bounds will be
  // read next time.
  auto painted =
      uifw::canvas([](uifw::Bounds<uifw::Pixels>, uifw::Window&, uifw::App&) { return true; },
                   [cell = scrolls.sidebar_painted,
                    handle = scrolls.sidebar](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&,
                                              uifw::App&) { *cell = handle.offset().y.value; });
  // Being relative, the area is what the absolutely placed sticky row is positioned against. The
  // minimum height of 0 lets it shrink below its content, so the list scrolls instead of pushing
  // the footer out.
  uifw::Div area = uifw::div()
                       .relative()
                       .flex_grow()
                       .min_h(px(0))
                       .child(std::move(list))
                       .child(std::move(painted).absolute().size(px(0)));
  if (section) {
    const size_t active = projects.active_project;
    // Gives no value when the element has no recorded bounds, for instance because it has not been
    // drawn yet.
    auto top = [&](const uifw::ElementId& id) -> std::optional<float> {
      if (auto b = window.element_bounds_by_id(id))
        return b->origin.y.value;
      return std::nullopt;
    };
    // The lower edge of the section is computed from this as origin plus height: a section
    // starting at 100 and 240 high ends at 340.
    const std::optional<uifw::Bounds<uifw::Pixels>> before =
        window.element_bounds_by_id("project-section");
    // The row after the active one is looked up as well. When the active project is the last, that
    // id matches no row and the argument is empty.
    const std::optional<float> offset = sidebar::sticky_offset(
        top("projects"), top(uifw::ElementId("project", active)),
        top(uifw::ElementId("project", active + 1)),
        before ? std::optional<float>((before->origin.y + before->size.height).value)
               : std::nullopt);
    // Indexing entries with active is valid here because section was set by an entry with exactly
    // that index. The background hides the rows scrolling underneath, and the side padding matches
    // the list's, so the copy lines up with the original row.
    if (offset)
      std::move(area).child(uifw::div()
                                .absolute()
                                .top(px(*offset))
                                .left(px(0))
                                .right(px(0))
                                .px(rems(0.5f))
                                .bg(theme.colors.sidebar_background)
                                .child(project_row("project-sticky", entries[active], cx)));
  }
  // Added after the list and the sticky row, so the card is painted over both. This name hides the
  // outer card, which is the room in pixels.
  if (std::optional<AnyElement> card = cards::sidebar_card(cx))
    std::move(area).child(std::move(*card));
  std::move(column).child(std::move(area));

  // The footer.
  const bool marker = sidebar_view::update_offered(cx);
  // The entry's label is the short name of the current language; what it opens is told by the icon
  // and the tooltip.
  uifw::Div settings =
      h_flex()
          .id("sidebar-settings")
          .h(px(26))
          .px(rems(0.5f))
          .gap(rems(0.375f))
          .items_center()
          .rounded(rems(0.375f))
          .cursor_pointer()
          .text_size(rems(0.75f))
          .text_color(theme.colors.muted_foreground)
          .hover([accent, fg = theme.colors.sidebar_foreground](auto s) {
            return s.bg(accent).text_color(fg);
          })
          .on_click(parts::on_view(
              self, [](RootView&, uifw::Window&, Cx& c) { settings::open_at(0, c); }))
          .child(common::box_icon("settings", 0.875f))
          .child(uifw::div().whitespace_nowrap().child(
              uifw::text(std::string(sidebar::language_short_name(i18n::lang())))));
  // The same flag picks the tooltip below, so the icon and the text about the update appear and
  // vanish together.
  if (marker)
    std::move(settings).child(
        common::box_icon("cloud-download", 0.875f).text_color(theme.colors.info_background));
  // The footer stays outside the scrolling area and doesn't shrink, so the settings remain within
  // reach however many projects there are.
  std::move(column).child(
      h_flex()
          .h(px(36))
          .flex_none()
          .px(rems(0.5f))
          .items_center()
          .child(plume_component::tooltip::managed_tooltip(
              std::move(settings),
              common::plain_tooltip(
                  std::string(marker ? t.sidebar.settings_update_is_ready : t.sidebar.settings)))));
  return AnyElement(std::move(column));
}

} // namespace kelmo::views::root

// The list of the agent turns recorded for the current worktree: its header (folding the list
// away in the right-hand panel, the count of turns that changed files, the More menu), the
// rows grouped by session, and the notices shown before anything was recorded.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "kelmo/views/snapshot.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/menu/dropdown_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/scroll.h"
#include "plume_component/sizing.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

// The helpers have a namespace of their own: the root view's files are compiled in batches.
namespace turn_list {

namespace popup = plume_component::menu::popup_menu;
using snapshot::TurnRow;

// The header has this height, and so has the whole column when the list is folded, so a folded
// list is exactly its header.
inline constexpr float kHeaderHeight = 28.0f;
// The rows go into a uniform list, which counts on one height for all of them, so row() fixes this
// height whether or not a row carries the session line.
inline constexpr float kRowHeight = 48.0f;

// What every row of one frame shares. The rows themselves are made from the workspace's turns
// only for the range in view.
struct Frame {
  // These are positions in the workspace's turns, not copies. With {0, 2, 5}, row 1 of the list is
  // turn 2.
  std::vector<size_t> shown; // the turns listed
  std::optional<size_t> selected;
  uifw::Hsla fg, muted, border, accent_bg, selected_bg;
  // Both handles are weak because the list's closure and the click handlers hold on to them;
  // neither may keep the view or the workspace alive.
  uifw::WeakEntity<RootView> root;
  uifw::WeakEntity<WorkspaceState> workspace;
};

// Builds one row from two boxes: the outer one fixes the height and carries the session line, the
// inner one takes the id, the click and the colours. Here i is the place in the shown list and
// serves only for element ids, while r.index is what gets selected.
AnyElement row(size_t i, const TurnRow& r, const Frame& f) {
  // Relative, so that the absolutely placed session line below is measured from this row.
  uifw::Div outer =
      uifw::div().w_full().h(px(kRowHeight)).px(rems(0.375f)).py(rems(0.125f)).relative();
  // The line is absolute and so takes no room; the text stays in the same place in rows with and
  // without it. The builder calls change the element in place, so their result can be dropped.
  if (r.starts_session)
    std::move(outer).child(uifw::div()
                               .absolute()
                               .top(px(0))
                               .left(rems(0.75f))
                               .right(rems(0.75f))
                               .h(px(1))
                               .bg(f.border));
  // The id follows the place in the list, so it is unique within a frame, but it can belong to
  // another turn once the quiet turns are shown or hidden.
  uifw::Div box = v_flex()
                      .id(uifw::ElementId("turn", i))
                      .size_full()
                      .px(rems(0.375f))
                      .gap(rems(0.125f))
                      .justify_center()
                      .rounded(rems(0.375f))
                      .cursor_pointer()
                      .on_click([root = f.root, workspace = f.workspace, index = r.index](
                                    const uifw::ClickEvent&, uifw::Window&, uifw::App& cx) {
                        // Two updates run one after the other, first the workspace, then the view.
                        // If the workspace is gone, update yields no value and value_or turns that
                        // into false.
                        const bool selected = workspace
                                                  .update(cx,
                                                          [&](WorkspaceState& s, WsCx& c) {
                                                            s.select_turn(index, c);
                                                            // The value only says that the closure ran, which
                                                            // tells a live workspace from a released one.
                                                            return true;
                                                          })
                                                  .value_or(false);
                        // open_turn is not told which turn to open, so the selection has to be
                        // made before it, and without one nothing is opened.
                        if (selected)
                          root.update(cx, [](RootView& v, Cx& c) { v.open_turn(c); });
                      })
                      .child(h_flex()
                                 .w_full()
                                 .gap(rems(0.5f))
                                 .items_center()
                                 .child(uifw::div()
                                            .id(uifw::ElementId("turn-title", i))
                                            .flex_1()
                                            .min_w(px(0))
                                            .truncate()
                                            .text_size(rems(0.875f))
                                            .text_color(f.fg)
                                            .child(uifw::text(r.title)))
                                 .child(uifw::div()
                                            .flex_none()
                                            .text_size(rems(0.75f))
                                            .text_color(f.muted)
                                            .child(uifw::text(r.age))))
                      .child(uifw::div()
                                 .id(uifw::ElementId("turn-files", i))
                                 .w_full()
                                 .truncate()
                                 .text_size(rems(0.75f))
                                 .text_color(f.muted)
                                 .child(uifw::text(snapshot::files_line(r))));
  // Only unselected rows get a hover colour; a selected row keeps its tint under the pointer.
  if (r.selected)
    std::move(box).bg(f.selected_bg);
  else
    std::move(box).hover([bg = f.accent_bg](auto s) { return s.bg(bg); });
  return AnyElement(std::move(outer).child(std::move(box)));
}

// The notice's column: centred, extra small muted text.
uifw::Div notice_frame(const Theme& theme) {
  // Callers append the icon, title and lines. Plain text children take the size and colour set
  // here, while notice_title sets its own.
  return v_flex()
      .id("timeline-notice")
      .size_full()
      .px(rems(1.5f))
      .gap(rems(0.5f))
      .items_center()
      .justify_center()
      .text_center()
      .text_size(rems(0.75f))
      .text_color(theme.colors.muted_foreground);
}

// Larger and in the full foreground colour, overriding what the notice's column passes down.
AnyElement notice_title(std::string text, const Theme& theme) {
  return AnyElement(uifw::div()
                        .id("timeline-notice-title")
                        .w_full()
                        .text_size(rems(0.875f))
                        .text_color(theme.colors.foreground)
                        .child(uifw::text(std::move(text))));
}

AnyElement notice_icon(std::string_view name, const Theme& theme) {
  return AnyElement(
      uifw::div().text_color(theme.colors.muted_foreground).child(common::box_icon(name, 1.25f)));
}

// Shows the legacy snapshot rounds on the snapshot tab.
void show_legacy(RootView& v, Cx& cx) {
  // Without a workspace there is no flag to set, yet the tab is still switched. The flag is set
  // first, so it already holds when the tab changes.
  if (v.projects.ws)
    v.projects.ws->update(cx, [](WorkspaceState& s, WsCx& c) { s.set_timeline_legacy(true, c); });
  v.set_tab(tab::kSnapshot, cx);
}

// Whether the Claude Code integration is known to be installed.
bool integration_installed(const uifw::App& cx) {
  const auto* claude = cx.try_global<claude_section::ClaudeState>();
  // A missing global and a status that has not arrived both count as not installed, so an empty
  // list offers the connect button until the status is known.
  return claude && claude->status && claude->status->installed;
}

} // namespace turn_list

// Returns one of four things, tested in this order: a notice when there are no turns, the header
// alone when folded, the header with a short text when the filter leaves nothing, or the header
// with the scrolling rows. The compact form is the one that can be folded.
AnyElement RootView::render_turn_list(bool compact, uifw::Window& window, Cx& cx) {
  using namespace turn_list;
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().timeline;
  const WorkspaceState& ws = active(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // This looks at where the slide is, not at turns_collapsed. While the list slides shut, say at
  // position 0.4, the rows are still built; only below 0.001 is the header left alone. The clamp
  // keeps a position outside 0 to 1 from mattering.
  const bool folded = compact && std::clamp(panels.turn_list.position, 0.0f, 1.0f) < 0.001f;

  // A folded list skips the notice even when empty, since the header must stay there to be clicked
  // open again.
  if (ws.turns.empty() && !folded) {
    uifw::Div notice = notice_frame(theme);
    // Loading comes first, so the connect notice does not show while turns are still being read,
    // even if the integration is not known to be installed.
    if (ws.turns_loading || integration_installed(cx)) {
      // There may be no current worktree; the message is then made with an empty name.
      const auto* wt = ws.current_worktree();
      return AnyElement(
          std::move(notice)
              .child(notice_icon("bot", theme))
              .child(notice_title(ws.turns_loading
                                      ? std::string(t.loading)
                                      : t.nothing_recorded_yet(wt ? wt->name : std::string()),
                                  theme))
              .child(uifw::text(std::string(t.every_time_ai_finishes_turn)))
              .child(uifw::text(std::string(t.each_turns_changes_are_saved)))
              .child(uifw::div()
                         .id("timeline-legacy")
                         .mt(rems(0.5f))
                         .cursor_pointer()
                         .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
                         .on_click(parts::on_view(
                             self, [](RootView& v, uifw::Window&, Cx& vc) { show_legacy(v, vc); }))
                         .child(uifw::text(std::string(t.legacy_snapshots)))));
    }
    // Nothing is loading and no integration is known, so the notice explains what would be
    // recorded and offers to connect.
    return AnyElement(
        std::move(notice)
            .child(notice_icon("history", theme))
            .child(notice_title(std::string(t.connect_claude_code_and_every), theme))
            .child(uifw::text(std::string(t.what_changed_and_what_was)))
            .child(uifw::div()
                       .mt(rems(0.5f))
                       .child(claude_section::connect_button("timeline-connect", cx))));
  }

  // The header shows this number whichever turns are listed. Of 7 turns with 5 that changed files,
  // it shows 5 and the menu offers the other 2.
  const size_t changed = snapshot::changed_turns(ws.turns);
  const size_t quiet = ws.turns.size() - changed;
  // The choice is kept in the view's repo state and flipped from the More menu; this copy serves
  // the current frame.
  const bool show_unchanged = repo.turn_list_toggle;

  // It grows to fill the header beside the More button, so in compact form nearly the whole header
  // is the click target, not just the chevron.
  uifw::Div toggle =
      h_flex().id("timeline-toggle").flex_1().h_full().gap(rems(0.375f)).items_center();
  // Outside the compact form the title has neither chevron nor click handler.
  if (compact)
    std::move(toggle)
        .cursor_pointer()
        .on_click(
            parts::on_view(self,
                           [](RootView& v, uifw::Window&, Cx& vc) {
                             // Flag, stored preference and slide move together. Folding an open
                             // list sets the flag to true, stores 1 and sends the slide towards
                             // closed. The result of storing is dropped on purpose: a preference
                             // that could not be saved does not stop the list from folding now.
                             v.panels.turns_collapsed = !v.panels.turns_collapsed;
                             (void)prefs::set_i64("turns_collapsed",
                                                  v.panels.turns_collapsed ? 1 : 0);
                             v.slide_to([](RootView& r) -> Slide& { return r.panels.turn_list; },
                                        !v.panels.turns_collapsed, vc);
                           }))
        .child(uifw::div()
                   .text_color(c.muted_foreground)
                   .child(common::box_icon(
                       panels.turns_collapsed ? "chevron-right" : "chevron-down", 0.75f)));
  std::move(toggle)
      .child(uifw::div()
                 .flex_none()
                 .text_size(rems(0.75f))
                 .font_weight(uifw::FontWeight::semibold())
                 .text_color(c.muted_foreground)
                 .child(uifw::text(std::string(t.ai_turns))))
      .child(uifw::div()
                 .id("timeline-count")
                 .text_size(rems(0.75f))
                 .text_color(c.muted_foreground)
                 .child(uifw::text(fmt::format("{}", changed))));

  uifw::Div header = h_flex()
                         .id("timeline-header")
                         .w_full()
                         .h(px(kHeaderHeight))
                         .flex_none()
                         .px(rems(0.75f))
                         .gap(rems(0.375f))
                         .items_center()
                         .child(std::move(toggle));
  // The button follows the flag and not the slide, so it goes as soon as folding starts, while the
  // rows may still be moving.
  if (!(compact && panels.turns_collapsed)) {
    plume_component::button::button::Button more =
        plume_component::button::button::Button("timeline-more")
            .icon(plume_component::icon::Icon().path("lucide/ellipsis.svg"))
            .variant(plume_component::button::button::ButtonVariant::Kind::Ghost)
            .size(plume_component::sizing::Size::XSmall)
            .tooltip(std::string(i18n::messages().overview.more));
    // The closure owns copies of what it captures, since it can run after this function has
    // returned.
    std::move(header).child(
        plume_component::menu::dropdown_menu::DropdownMenu::dropdown_menu_with_anchor(
            std::move(more), plume_component::menu::dropdown_menu::AnchorCorner::TopLeft,
            [self, quiet, show_unchanged](popup::PopupMenu menu, uifw::Window&,
                                          uifw::Context<popup::PopupMenu>&) {
              // Fetched again here instead of capturing the reference from the enclosing function.
              const auto& tt = i18n::messages().timeline;
              // With no quiet turns the switch would change nothing, so the item is left out.
              if (quiet > 0) {
                // The label names what a click will do, not the present state. With 2 quiet turns
                // hidden it is made by show_quiet_turns(2).
                std::string label = show_unchanged ? std::string(tt.hide_turns_without_file_changes)
                                                   : tt.show_quiet_turns(quiet);
                std::move(menu).item(
                    popup::PopupMenuItem::item(std::move(label))
                        .icon(plume_component::icon::Icon().path(
                            show_unchanged ? "lucide/eye-off.svg" : "lucide/eye.svg"))
                        .on_click([self](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                          self.update(app, [](RootView& v, Cx& vc) {
                            // Flips the value the view holds at the time of the click, not the
                            // copy that chose the label.
                            v.repo.turn_list_toggle = !v.repo.turn_list_toggle;
                            // The flag is plain data, so the view has to be told to draw again.
                            vc.notify();
                          });
                        }));
              }
              // This item does not depend on the quiet turns, so the menu is never empty.
              return std::move(menu).item(
                  popup::PopupMenuItem::item(std::string(tt.legacy_snapshots))
                      .icon(plume_component::icon::Icon().path("lucide/history.svg"))
                      .on_click([self](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                        self.update(app, [](RootView& v, Cx& vc) { show_legacy(v, vc); });
                      }));
            })
            .render(window, cx));
  }

  uifw::Div column = v_flex().id("timeline-list").w_full().child(std::move(header));
  // No frame and no rows are made for a folded list.
  if (folded)
    return AnyElement(std::move(column).h(px(kHeaderHeight)));
  std::move(column).h_full();

  // The list's closure runs after this function has returned, so it shares ownership of the frame.
  // Const, because every row reads the same one.
  auto frame = std::make_shared<const Frame>(Frame{
      .shown = snapshot::shown_turns(ws.turns, show_unchanged),
      .selected = ws.selected_turn,
      .fg = c.foreground,
      .muted = c.muted_foreground,
      .border = c.border,
      .accent_bg = c.accent_background,
      .selected_bg = c.primary_background.opacity(0.1f),
      .root = self,
      .workspace = projects.ws->downgrade(),
  });
  // The turns can be there and still none be listed: with 3 turns, none of which changed files,
  // and quiet turns hidden, the header counts 0 and this text stands in for the rows.
  if (frame->shown.empty())
    return AnyElement(std::move(column).child(
        uifw::div()
            .id("timeline-empty")
            .flex_1()
            .p(rems(1.0f))
            .text_size(rems(0.875f))
            .text_color(c.muted_foreground)
            .child(uifw::text(std::string(t.claude_hasnt_changed_any_files)))));
  const size_t n = frame->shown.size();
  // A minimum height of zero lets this flex child become shorter than its rows, which is what
  // makes the list scroll inside the column instead of stretching it.
  uifw::Div list = uifw::div().relative().flex_1().min_h(px(0)).w_full().child(
      uifw::uniform_list(
          "timeline-turns", n,
          [frame](uifw::ItemRange range, uifw::Window&, uifw::App& app) {
            std::vector<AnyElement> out;
            const std::optional<uifw::Entity<WorkspaceState>> ws = frame->workspace.upgrade();
            // With the workspace released there is nothing to read, so the range gives no rows.
            if (!ws)
              return out;
            // The turns are read again here and may differ from those the shown positions were
            // taken from.
            const std::vector<kelmo_net::ledger::Turn>& turns = ws->read(app).turns;
            out.reserve(range.size());
            // Both bounds are needed: i must lie within the shown list, and the position it holds
            // within the turns as they are now. With shown {0, 2, 5} and only 4 turns left, the
            // third row is skipped.
            for (size_t i = range.start; i < range.end && i < frame->shown.size(); ++i)
              if (frame->shown[i] < turns.size())
                out.push_back(
                    row(i, snapshot::turn_row(turns, frame->shown, i, frame->selected), *frame));
            return out;
          })
          .size_full()
          .track_scroll(scrolls.turn_list));
  // The list and the scrollbar share the handle in scrolls, which belongs to the view, so the
  // scroll position outlasts a single frame.
  return AnyElement(std::move(column).child(plume_component::scroll::scrollbar(
      std::move(list), plume_base::scrollbar::scrollbar_handle(scrolls.turn_list),
      plume_component::scroll::ScrollbarAxis::Vertical)));
}

} // namespace kelmo::views::root

// The agent tab's title bar: the current worktree's tab strip (select, close, drag to reorder)
// with the new-tab control, the History and Restart pills, and the agent picker under the
// new-tab control.
#include "kelmo/views/root.h"

#include "root_parts.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/common.h"
#include "kelmo/views/text_line.h"
#include "kelmo_core/paths.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/menu/dropdown_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/keymap.h"
#include "uifw/no_action.h"
#include "uifw/window.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using ai_terminal::AiTabDrag;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using Cx = uifw::Context<RootView>;

namespace {

// Tabs, pills and the drag image share this height, so the title bar's two halves line up and a
// dragged tab keeps its size.
constexpr float kTabHeight = 28.0f;
// Caps both a tab and its drag image; a longer title is cut inside the box.
constexpr float kTabMaxWidth = 220.0f;
// Used for the card's width and for the sums that centre and clamp it, so the three have to change
// together.
constexpr float kPickerWidth = 300.0f;

// A pill of the title bar's right: an icon and a label in a bordered box.
uifw::Div pill(std::string id, std::string_view icon, std::string label, const Theme& theme) {
  // The pill comes without a click handler; the caller chains its own on_click onto the returned
  // element.
  return h_flex()
      .id(std::move(id))
      .flex_none()
      .h(px(kTabHeight))
      .px(px(10))
      .gap(px(6))
      .items_center()
      .rounded(px(6))
      .border_1()
      .border_color(theme.colors.border)
      .text_size(px(12))
      .text_color(theme.colors.foreground)
      .cursor_pointer()
      .hover([bg = theme.colors.secondary_background](auto s) { return s.bg(bg); })
      .child(common::box_icon(icon, 14.0f / 16.0f))
      .child(uifw::text(std::move(label)));
}

// The drag image of a tab: a selected tab's box with only its title.
AnyElement drag_image(const AiTabDrag& drag, uifw::Window&, uifw::App& cx) {
  // Everything drawn comes from the drag's payload, so the image needs no lookup of the tab or its
  // worktree. The zero minimum width lets the title's box shrink below its text, which is what
  // makes the truncation work.
  const Theme& theme = Theme::global(cx);
  return AnyElement(h_flex()
                        .h(px(kTabHeight))
                        .max_w(px(kTabMaxWidth))
                        .px(px(10))
                        .items_center()
                        .rounded(px(6))
                        .border_1()
                        .border_color(theme.colors.border)
                        .bg(theme.colors.secondary_background)
                        .text_size(px(12))
                        .text_color(theme.colors.foreground)
                        .opacity(0.9f)
                        .child(uifw::div().min_w(px(0)).truncate().child(uifw::text(drag.title))));
}

// The picker's items: icon and label.
struct PickerItem {
  // A view, not a copy: the name must outlive the item. The literals in picker_items do.
  std::string_view icon;
  std::string label;
};

// Tab switches the picker's item: the window's binding of it to the next focus stays out of
// the picker's key context.
void bind_picker_keys(uifw::App& cx) {
  // An empty local type whose presence among the app's globals records that the keys are bound.
  struct Bound {};
  // render_agent_picker calls this on each draw; without the check the same bindings would be
  // added again and again.
  if (cx.has_global<Bound>())
    return;
  cx.set_global(Bound{});
  uifw::bind_keys(cx, {{"tab", uifw::NoAction{}, "AgentPicker"},
                       {"shift-tab", uifw::NoAction{}, "AgentPicker"}});
}

// The order is a contract: position 0 is Claude Code and 1 is Codex, both in the drop-down menu
// and in agent_picker_confirm. A third item would also need changes in the array sizes, in that
// method and in the arrow-key step, which flips between 0 and 1.
std::array<PickerItem, 2> picker_items() {
  const auto& t = i18n::messages().ai;
  return {PickerItem{"bot", std::string(t.new_claude_code_session)},
          PickerItem{"square-terminal", std::string(t.new_codex_session)}};
}

} // namespace

// The index is the tab's position when this element is built. It goes into the element ids and
// into the handlers, so a handler acts on that position; the methods it calls check the range
// themselves.
AnyElement RootView::render_ai_tab(const fs::path& worktree, size_t index, const AiTerminal& tab,
                                   bool selected, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const ai_terminal::TabStatus status = tab.status(cx);
  std::string title = tab.title(index, cx);
  // One copy of the worktree for the tab's handlers to share: a path is a string and a list
  // of its parts, and the tabs are built again every frame.
  auto where = std::make_shared<const fs::path>(worktree);

  // This may give no icon; the tab then falls back to a plain terminal icon further down.
  std::optional<AnyElement> icon =
      common::agent_status_icon(uifw::ElementId("ai-tab-agent", index), status.phase, false,
                                theme.colors.muted_foreground, false);
  uifw::Div close =
      uifw::div()
          .id(uifw::ElementId("ai-tab-close", index))
          .flex_none()
          .p(px(2))
          .rounded(px(4))
          .hover([bg = theme.colors.border](auto s) { return s.bg(bg); })
          .on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                     uifw::App&) { w.stop_propagation(); })
          .on_click([self, where, index](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
            // The button lies inside the tab, so the click must stop here. Otherwise the tab's own
            // handler would run as well and select this index after the removal: closing tab 1 of
            // three would then select the former tab 2.
            w.stop_propagation();
            self.update(app, [&](RootView& v, Cx& c) { v.remove_ai_tab(*where, index, c); });
          })
          .child(common::box_icon("x", 12.0f / 16.0f));
  // An unselected tab hides its button but still lays it out, so the title does not shift when the
  // pointer enters. The group name has to match the one set on the tab below.
  if (!selected)
    std::move(close).invisible().group_hover("ai-tab", [](auto s) { return s.visible(); });

  // The tab does not shrink when the strip is crowded; the strip scrolls instead. The border is
  // there in both states, and only its colour differs, so selecting a tab does not change its
  // size.
  uifw::Div element =
      h_flex()
          .id(uifw::ElementId("ai-tab", index))
          .group("ai-tab")
          .flex_none()
          .h(px(kTabHeight))
          .max_w(px(kTabMaxWidth))
          .pl(px(10))
          .pr(px(4))
          .gap(px(6))
          .items_center()
          .rounded(px(6))
          .border_1()
          .text_size(px(12))
          .cursor_pointer()
          .drag_over<AiTabDrag>(
              [c = theme.colors.primary_background](auto s) { return s.border_color(c); })
          .on_click([self, where, index](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
            self.update(app, [&](RootView& v, Cx& c) { v.select_ai_tab(*where, index, c); });
          })
          .on_drag(AiTabDrag{worktree, title, index}, drag_image)
          .on_drop<AiTabDrag>([self, where, index](const AiTabDrag& drag, uifw::Window&,
                                                   uifw::App& app) {
            // A tab of another worktree's strip stays where it is.
            if (!kelmo_core::paths::equal(drag.worktree, *where))
              return;
            // The dragged tab's index is the source and this tab's index the target. A tab dropped
            // on itself gives two equal indices, which move_ai_tab ignores.
            self.update(app,
                        [&](RootView& v, Cx& c) { v.move_ai_tab(*where, drag.index, index, c); });
          });
  if (selected)
    std::move(element)
        .bg(theme.colors.secondary_background)
        .border_color(theme.colors.border)
        .text_color(theme.colors.foreground);
  else
    std::move(element)
        .border_color(uifw::transparent_black())
        .text_color(theme.colors.muted_foreground)
        .hover([bg = theme.colors.secondary_background, fg = theme.colors.foreground](auto s) {
          return s.bg(bg).text_color(fg);
        });
  // Children are laid out in the order they are added, so the icon has to go in before the title
  // and the close button.
  if (icon)
    std::move(element).child(std::move(*icon));
  else
    std::move(element).child(common::box_icon("square-terminal", 14.0f / 16.0f)
                                 .text_color(theme.colors.muted_foreground));
  return AnyElement(std::move(element)
                        .child(text_line::label(std::move(title)))
                        .child(std::move(close)));
}

// Draws one of two controls, depending on whether Codex is available at this draw: a plain button
// that opens Claude Code at once, or a button with a menu of both agents. Either way the result is
// wrapped in a box that records its position for the agent picker.
AnyElement RootView::render_new_tab_control(const fs::path& worktree, uifw::Window& window,
                                            Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().ai;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // The lambda is called on the spot; it lets both forms return early and still reach the shared
  // wrapper below.
  AnyElement control = [&] {
    // With no Codex there is nothing to choose between, so the click skips the menu.
    if (!ai_terminal::codex_available(cx))
      return AnyElement(common::with_tooltip(
          uifw::div()
              .id("ai-tab-new")
              .flex_none()
              .p(px(4))
              .rounded(px(6))
              .cursor_pointer()
              .text_color(theme.colors.muted_foreground)
              .hover([bg = theme.colors.secondary_background,
                      fg = theme.colors.foreground](auto s) { return s.bg(bg).text_color(fg); })
              .on_click(parts::on_view(self,
                                       [worktree](RootView& v, uifw::Window& w, Cx& c) {
                                         // True asks for a further tab; false, as the Restart pill
                                         // passes, would replace the active one.
                                         v.open_claude_tab(worktree, true, w, c);
                                       }))
              .child(common::box_icon("plus", 14.0f / 16.0f)),
          std::string(t.open_another_claude_in_this)));
    using plume_component::menu::popup_menu::PopupMenu;
    using plume_component::menu::popup_menu::PopupMenuItem;
    plume_component::button::button::Button button =
        plume_component::button::button::Button("ai-tab-new")
            .icon(plume_component::icon::Icon().path("lucide/plus.svg"))
            .variant(plume_component::button::button::ButtonVariant::Kind::Ghost)
            .size(plume_component::sizing::Size::XSmall)
            .tooltip(std::string(t.open_another_ai_session_in));
    // The callback holds its own copies of the view handle and the path, because the path
    // parameter is a reference that need not outlive this call.
    return plume_component::menu::dropdown_menu::DropdownMenu::dropdown_menu_with_anchor(
               std::move(button), plume_component::menu::dropdown_menu::AnchorCorner::TopLeft,
               [self, worktree](PopupMenu menu, uifw::Window&, uifw::Context<PopupMenu>&) {
                 const std::array<PickerItem, 2> items = picker_items();
                 // Makes the click handler for either item: start(false) opens Claude Code and
                 // start(true) opens Codex.
                 auto start = [self, worktree](bool codex) {
                   return [self, worktree, codex](const uifw::ClickEvent&, uifw::Window& w,
                                                  uifw::App& app) {
                     self.update(app, [&](RootView& v, Cx& c) {
                       if (codex)
                         v.spawn_codex_terminal(worktree, w, c);
                       else
                         v.open_claude_tab(worktree, true, w, c);
                     });
                   };
                 };
                 return std::move(menu)
                     .item(PopupMenuItem::item(items[0].label)
                               .icon(plume_component::icon::Icon().path("lucide/bot.svg"))
                               .on_click(start(false)))
                     .item(
                         PopupMenuItem::item(items[1].label)
                             .icon(plume_component::icon::Icon().path("lucide/square-terminal.svg"))
                             .on_click(start(true)));
               })
        .render(window, cx);
  }();
  // Where the control was drawn, for the picker that opens under it.
  return AnyElement(
      uifw::div()
          .relative()
          .flex_none()
          .child(std::move(control))
          .child(uifw::canvas(
                     [cell = overlays.picker_anchor](uifw::Bounds<uifw::Pixels> bounds,
                                                     uifw::Window&, uifw::App&) {
                       *cell = bounds;
                       // The value is handed to the paint callback as its state; that callback
                       // draws nothing, so the value itself has no use. The work is the line
                       // above, which writes through a handle shared with the overlays. The canvas
                       // is stretched over the wrapper, so its bounds are the control's.
                       return true;
                     },
                     [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&, uifw::App&) {})
                     .absolute()
                     .inset_0()));
}

// Returns the left half (strip and new-tab control) and the right half (pills) as separate
// elements. It also updates the worktree's scroll record, so drawing is not free of side effects.
std::pair<AnyElement, AnyElement> RootView::render_ai_titlebar(const fs::path& worktree,
                                                               uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().ai;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // While a past transcript is open no tab is drawn as selected, although the worktree keeps its
  // active index. Selecting a tab closes the transcript.
  const bool replay_open = projects.history->read(cx).open_transcript.has_value();

  // Stands in for the scroll position when the worktree has no terminals entry yet.
  uifw::ScrollHandle fresh;
  // A lookup rather than operator[], so that drawing a worktree does not create an entry for it.
  const auto found = agents.terminals.find(worktree);
  WtTerminals* wt = found != agents.terminals.end() ? &found->second : nullptr;
  // The strip brings the shown tab into view once each time it changes, so the user can
  // scroll away from it.
  if (wt && !wt->tabs.empty() && wt->scrolled_to != wt->active) {
    // Recorded together with the scroll, so the next draw finds the two equal and leaves the strip
    // alone: going from tab 0 to tab 3 scrolls to 3 once. The comparison is by index, so a change
    // that leaves the active number as it was does not scroll.
    wt->scrolled_to = wt->active;
    wt->scroll.scroll_to_item(wt->active);
  }
  // The zero minimum width lets the strip become narrower than its tabs. Without it the row would
  // grow to fit them and push the new-tab control away instead of scrolling.
  uifw::Div strip = h_flex()
                        .id("ai-tab-strip")
                        .min_w(px(0))
                        .gap(px(4))
                        .items_center()
                        .overflow_x_scroll()
                        .track_scroll(wt ? wt->scroll : fresh);
  strip = parts::keep_press(std::move(strip));
  if (wt)
    for (size_t i = 0; i < wt->tabs.size(); ++i)
      std::move(strip).child(
          render_ai_tab(worktree, i, wt->tabs[i], i == wt->active && !replay_open, cx));

  // The strip does not stretch, so the new-tab control sits right after the last tab while there
  // is room and stays in view once the strip starts to scroll.
  AnyElement left(h_flex()
                      .flex_1()
                      .min_w(px(0))
                      .gap(px(4))
                      .items_center()
                      .child(std::move(strip))
                      .child(render_new_tab_control(worktree, window, cx)));

  uifw::Div history = common::with_tooltip(
      pill("ai-history-toggle", "history", std::string(t.history), theme)
          .on_click(parts::on_view(
              self, [](RootView& v, uifw::Window& w, Cx& c) { v.open_history_modal(w, c); })),
      std::string(t.history_y));
  uifw::Div restart =
      pill("ai-term-restart", "rotate-ccw", std::string(t.restart), theme)
          .on_click(parts::on_view(self, [worktree](RootView& v, uifw::Window& w, Cx& c) {
            // False replaces the active tab with a new Claude Code session, whatever that tab was
            // running; if the worktree has no tab, one is added.
            v.open_claude_tab(worktree, false, w, c);
          }));
  // The pills keep their full width; in a narrow window the left half gives way.
  AnyElement right(h_flex()
                       .flex_none()
                       .gap(px(6))
                       .items_center()
                       .child(parts::keep_press(std::move(history)))
                       .child(parts::keep_press(std::move(restart))));
  return {std::move(left), std::move(right)};
}

// ---- The agent picker

AnyElement RootView::render_agent_picker(uifw::Window& window, Cx& cx) {
  // The picker is a layer over the whole parent that holds the focus and the keys, with a scrim
  // that closes it on a click and the card on top. The highlighted item lives in
  // overlays.agent_picker, whose empty state means closed; hovering and the keys both change it
  // there.
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().ai;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const size_t selected = overlays.agent_picker.value_or(0);
  bind_picker_keys(cx);

  // Under the new-tab control, inside the window; centred near the top before it was drawn.
  const uifw::Size<uifw::Pixels> window_size = window.viewport_size();
  // Half the window less half the card: a window 1000 wide gives 500 - 150 = 350.
  float left = window_size.width.value / 2.0f - kPickerWidth / 2.0f;
  float top = 80.0f;
  // Tests the optional inside the shared cell, which the new-tab control's canvas fills when it is
  // laid out.
  if (const std::optional<uifw::Bounds<uifw::Pixels>>& anchor = *overlays.picker_anchor) {
    left = anchor->origin.x.value;
    // The control's lower edge plus a gap of 4: an origin at 10 and a height of 24 put the card at
    // 38.
    top = anchor->origin.y.value + anchor->size.height.value + 4.0f;
  }
  // Keeps a margin of 8 at both sides. In a window 1000 wide the limit is 692, so an anchor at 900
  // moves back to 692. The inner max matters for narrow windows: at 300 the limit would be -8, and
  // std::clamp requires that its upper bound is not below its lower one.
  left = std::clamp(left, 8.0f, std::max(8.0f, window_size.width.value - kPickerWidth - 8.0f));
  top = std::max(8.0f, top);

  // Occluding keeps the mouse on the card from reaching the scrim behind it, where a click closes
  // the picker.
  uifw::Div card = v_flex()
                       .id("agent-picker")
                       .absolute()
                       .left(px(left))
                       .top(px(top))
                       .w(px(kPickerWidth))
                       .p(px(4))
                       .gap(px(2))
                       .rounded(px(8))
                       .border_1()
                       .border_color(theme.colors.border)
                       .bg(theme.colors.popover_background)
                       .shadow(plume_component::styled::popover_shadow(
                           theme.colors.foreground.alpha(0.1f), 1.0f))
                       .occlude();
  const std::array<PickerItem, 2> items = picker_items();
  for (size_t i = 0; i < items.size(); ++i) {
    uifw::Div item =
        h_flex()
            .id(uifw::ElementId("agent-picker-item", i))
            .flex_none()
            .h(px(32))
            .px(px(8))
            .gap(px(8))
            .items_center()
            .rounded(px(6))
            .cursor_pointer()
            .text_size(px(14))
            .text_color(theme.colors.foreground)
            .on_hover([self, i](bool hovered, uifw::Window&, uifw::App& app) {
              // Leaving an item changes nothing, so the highlight stays on the last one and Enter
              // still has a target.
              if (!hovered)
                return;
              self.update(app, [&](RootView& v, Cx& c) {
                // The first test keeps a late hover from opening a closed picker again; the second
                // avoids a redraw when the item is already highlighted.
                if (v.overlays.agent_picker && *v.overlays.agent_picker != i) {
                  v.overlays.agent_picker = i;
                  c.notify();
                }
              });
            })
            .on_click(parts::on_view(self, [i](RootView& v, uifw::Window& w,
                                               Cx& c) { v.agent_picker_confirm(i, w, c); }))
            .child(common::box_icon(items[i].icon, 1.0f).text_color(theme.colors.muted_foreground))
            .child(uifw::text(items[i].label));
    if (i == selected)
      std::move(item).bg(theme.colors.accent_background);
    std::move(card).child(std::move(item));
  }
  std::move(card).child(uifw::div()
                            .pt(px(4))
                            .px(px(8))
                            .pb(px(2))
                            .border_t_1()
                            .border_color(theme.colors.border)
                            .text_size(px(12))
                            .text_color(theme.colors.muted_foreground)
                            .child(uifw::text(std::string(t.choose_open_esc_cancel))));

  // The focus handle is the one new_agent_session focuses, and the key context must match the name
  // used in bind_picker_keys; without either, Tab would not reach the handler below. The scrim is
  // added before the card so that the card lies above it.
  return AnyElement(
      uifw::div()
          .id("agent-picker-layer")
          .absolute()
          .inset_0()
          .track_focus(picker_focus)
          .key_context("AgentPicker")
          .on_key_down([self](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
            const std::string& key = e.keystroke.key;
            // Other keys pass on untouched; these five are stopped here so that nothing further
            // out handles them too.
            if (key != "up" && key != "down" && key != "tab" && key != "enter" && key != "escape")
              return;
            w.stop_propagation();
            self.update(app, [&](RootView& v, Cx& c) {
              // A closed picker has no item to confirm or move, and the code below reads the
              // optional without another check.
              if (!v.overlays.agent_picker)
                return;
              if (key == "enter")
                v.agent_picker_confirm(*v.overlays.agent_picker, w, c);
              else if (key == "escape")
                v.close_agent_picker(c);
              else {
                // With two items, up, down and Tab all mean the other one: 0 becomes 1 and 1
                // becomes 0. The min keeps the unsigned subtraction from wrapping should the value
                // ever exceed 1.
                v.overlays.agent_picker = 1 - std::min<size_t>(*v.overlays.agent_picker, 1);
                c.notify();
              }
            });
          })
          .child(uifw::div()
                     .id("agent-picker-scrim")
                     .absolute()
                     .inset_0()
                     .on_click(parts::on_view(
                         self, [](RootView& v, uifw::Window&, Cx& c) { v.close_agent_picker(c); })))
          .child(std::move(card)));
}

} // namespace kelmo::views::root

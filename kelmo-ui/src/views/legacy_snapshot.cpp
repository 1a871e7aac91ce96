// The snapshot tab: the agent turns beside the selected turn's detail, or in legacy mode the
// snapshot rounds `kelmo snapshot` recorded, compared round by round or with the working tree,
// with their roll-back.
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

namespace legacy_snapshot {

// A chip of the rounds row, chosen or not; `on_click` reaches the workspace.
uifw::Div chip(uifw::ElementId id, bool chosen, const Theme& theme) {
  // Builds only the look: the caller adds the click handler and the children. The chosen chip has
  // a filled background and no hover style, while the others take that same background under the
  // pointer.
  const auto& c = theme.colors;
  uifw::Div out = h_flex()
                      .id(std::move(id))
                      .flex_none()
                      .py(rems(0.25f))
                      .px(rems(0.5f))
                      .gap(rems(0.25f))
                      .items_center()
                      .rounded(rems(0.375f))
                      .border_1()
                      .cursor_pointer();
  if (chosen)
    return std::move(out).border_color(c.primary_background).bg(c.accent_background);
  // The colour is copied into the closure because hovering happens after this function, and its
  // reference to the theme's colours, are gone.
  return std::move(out).border_color(c.border).hover(
      [bg = c.accent_background](auto s) { return s.bg(bg); });
}

uifw::Div small(std::string text, uifw::Hsla colour) {
  return uifw::div().text_size(rems(0.875f)).text_color(colour).child(uifw::text(std::move(text)));
}

uifw::Div extra_small(std::string text, uifw::Hsla colour) {
  return uifw::div().text_size(rems(0.75f)).text_color(colour).child(uifw::text(std::move(text)));
}

// Runs f(WorkspaceState&, Cx&) on the view's active project from a click.
template <class F> auto on_workspace(uifw::WeakEntity<RootView> self, F f) {
  // `f` is stored in the handler and runs at a later click, so it should capture plain values such
  // as a round index, not references to what was being drawn. The workspace is handed to it as an
  // argument.
  return parts::on_view(std::move(self), [f = std::move(f)](RootView& v, uifw::Window&, Cx& c) {
    // The project is looked up at the click and may be absent by then, in which case the click
    // does nothing.
    if (v.projects.ws)
      v.projects.ws->update(c, [&](WorkspaceState& s, WsCx& wc) { f(s, wc); });
  });
}

} // namespace legacy_snapshot

// The workspace's timeline_legacy flag picks the whole layout. The back link of the legacy view
// clears that flag, which brings the agent turns back on the next draw.
AnyElement RootView::render_snapshot(uifw::Window& window, Cx& cx) {
  if (active(cx).timeline_legacy)
    return render_legacy_snapshot(window, cx);
  const Theme& theme = Theme::global(cx);
  // The turn list keeps a fixed 300 pixels and the detail takes the rest. The zero minimum width
  // lets the detail shrink below the width of its content, so a long line doesn't push the layout
  // wider than the tab.
  return AnyElement(h_flex()
                        .id("snapshot-tab")
                        .size_full()
                        .items_stretch()
                        .child(uifw::div()
                                   .id("snapshot-turns")
                                   .w(px(300))
                                   .flex_none()
                                   .h_full()
                                   .border_r_1()
                                   .border_color(theme.colors.border)
                                   .child(render_turn_list(false, window, cx)))
                        .child(uifw::div()
                                   .id("snapshot-detail")
                                   .flex_1()
                                   .h_full()
                                   .min_w(px(0))
                                   .child(render_turn_detail(false, window, cx))));
}

// Builds the view from top to bottom: the back bar, an optional notice, the row of rounds, a
// header for the chosen comparison, and the changes themselves. The order of the child calls is
// the order on screen. Without any rounds it stops after the notice with an explanation.
AnyElement RootView::render_legacy_snapshot(uifw::Window& window, Cx& cx) {
  using namespace legacy_snapshot;
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().timeline;
  const WorkspaceState& ws = active(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const auto* wt = ws.current_worktree();
  // Empty when there is no current worktree; the texts that take a name then receive an empty one.
  const std::string name = wt ? wt->name : std::string();

  uifw::Div view =
      v_flex()
          .id("legacy-snapshots")
          .size_full()
          .child(h_flex()
                     .w_full()
                     .flex_none()
                     .py(rems(0.375f))
                     .px(rems(0.75f))
                     .gap(rems(0.5f))
                     .items_center()
                     .border_b_1()
                     .border_color(c.border)
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(h_flex()
                                .id("timeline-back")
                                .gap(rems(0.25f))
                                .items_center()
                                .cursor_pointer()
                                .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
                                // The project active at the click, not the one drawn.
                                .on_click(on_workspace(self,
                                                       [](WorkspaceState& s, WsCx& wc) {
                                                         // Clears the flag that render_snapshot tests, so the
                                                         // tab goes back to the agent turns.
                                                         s.set_timeline_legacy(false, wc);
                                                       }))
                                .child(common::box_icon("arrow-left", 0.75f))
                                .child(uifw::text(std::string(t.back_to_agent_timeline))))
                     .child(uifw::div().flex_1())
                     .child(uifw::text(std::string(t.legacy_snapshots_recorded_by_kelmo))));
  // Added before the check for empty snapshots, so the notice shows with or without rounds. The
  // result of the chain is dropped here and in the steps below: the builder changes `view` in
  // place, which is why it can be moved from and still be used again.
  if (ws.timeline_notice)
    std::move(view).child(uifw::div()
                              .id("snap-notice")
                              .w_full()
                              .flex_none()
                              .py(rems(0.375f))
                              .px(rems(0.75f))
                              .border_b_1()
                              .border_color(c.border)
                              .text_size(rems(0.75f))
                              .text_color(c.foreground)
                              .child(uifw::text(*ws.timeline_notice)));

  // This return has to come before the choice of a round. With no snapshots, size() - 1 would wrap
  // to a huge index instead of giving -1.
  if (ws.snapshots.empty())
    return AnyElement(std::move(view).child(
        v_flex()
            .id("snap-empty")
            .flex_1()
            .w_full()
            .gap(rems(0.5f))
            .items_center()
            .justify_center()
            .text_color(c.muted_foreground)
            .child(uifw::div().text_color(c.foreground).child(uifw::text(t.no_snapshots_yet(name))))
            .child(uifw::text(std::string(t.recorded_automatically_by_claude_hook)))
            .child(uifw::text(std::string(t.run_kelmo_install_claude_to)))));

  // Zero-based index of the round in question; without a selection it is the newest, so 3 rounds
  // give 2. A selected index must be below the number of rounds, because it is used unchecked
  // further down. In the comparison with the working tree it names the round compared against.
  const size_t chosen = ws.selected_snapshot.value_or(ws.snapshots.size() - 1);
  // The row scrolls sideways when the rounds don't fit. Its children keep their width through
  // flex_none, so they aren't squeezed.
  uifw::Div rounds = h_flex()
                         .id("snap-timeline")
                         .w_full()
                         .flex_none()
                         .py(rems(0.5f))
                         .px(rems(0.75f))
                         .gap(rems(0.5f))
                         .items_center()
                         .overflow_x_scroll()
                         .border_b_1()
                         .border_color(c.border)
                         .child(extra_small(t.rounds(name), c.muted_foreground).flex_none());
  // The loop index serves three ends: it makes the element id unique, it is what the click passes
  // to inspect_snapshot, and it is shown plus one, so index 0 reads "#1".
  for (size_t i = 0; i < ws.snapshots.size(); ++i) {
    const auto& round = ws.snapshots[i];
    // A round is lit only while the working tree isn't being inspected, so its chip and the one
    // for the current tree are never lit together. The file count includes skipped files: 4 files
    // and 1 skipped read "5f".
    std::move(rounds).child(
        chip(uifw::ElementId("snap-round", i), !ws.snapshot_vs_current && i == chosen, theme)
            .on_click(
                on_workspace(self, [i](WorkspaceState& s, WsCx& wc) { s.inspect_snapshot(i, wc); }))
            .child(small(fmt::format("#{}", i + 1), c.foreground))
            .child(extra_small(fmt::format("{}f", round.files.size() + round.skipped.size()),
                               c.muted_foreground)));
  }
  // The current working tree stands after the last round, behind an arrow, as the newest state.
  // Its chip is lit by snapshot_vs_current alone, whichever round is selected.
  std::move(rounds)
      .child(extra_small("→", c.muted_foreground))
      .child(chip(uifw::ElementId("snap-current"), ws.snapshot_vs_current, theme)
                 .on_click(
                     on_workspace(self, [](WorkspaceState& s, WsCx& wc) { s.inspect_current(wc); }))
                 .child(small(std::string(t.current), c.foreground)));
  std::move(view).child(std::move(rounds));

  // The frame is shared by both modes; the branches below fill it.
  uifw::Div header = h_flex()
                         .id("snap-header")
                         .w_full()
                         .flex_none()
                         .py(rems(0.5f))
                         .px(rems(0.75f))
                         .gap(rems(0.75f))
                         .items_center()
                         .border_b_1()
                         .border_color(c.border);
  // Here the header only names the round the tree is compared with, and offers no roll-back. The
  // number shown is one-based, so chosen 2 reads as round 3. The description takes the free width
  // and is cut off when it doesn't fit.
  if (ws.snapshot_vs_current) {
    std::move(header)
        .child(small(std::string(t.current_working_tree), c.primary_background).flex_none())
        .child(extra_small(t.live_working_tree_vs_round(chosen + 1), c.muted_foreground)
                   .flex_1()
                   .min_w(px(0))
                   .truncate());
  } else {
    const auto& round = ws.snapshots[chosen];
    // Kept as a named string because `label` is only a view and owns no text; `readable` has to
    // live until the header is built.
    const std::string readable = keel::text::utf8_lossy(round.label);
    // A label of nothing but blanks is empty after trimming and gets the "no description" text,
    // just like a missing one.
    const std::string_view label = keel::text::trim(readable);
    // For a later round, `chosen` itself is the one-based number of the round before: index 2 is
    // shown as round 3 with the changes since round 2. Index 0 has no earlier round and gets the
    // baseline text. The roll-back handler captures the zero-based index by value, not the number
    // shown.
    std::move(header)
        .child(small(t.round(chosen + 1), c.foreground).flex_none())
        .child(extra_small(chosen == 0 ? std::string(t.first_round_baseline_nothing_earlier)
                                       : t.changes_since_round(chosen),
                           c.muted_foreground)
                   .flex_none())
        .child(extra_small(i18n::messages().common.relative_time(round.ts), c.muted_foreground)
                   .flex_none())
        .child(h_flex()
                   .id("snap-label")
                   .flex_1()
                   .min_w(px(0))
                   .gap(rems(0.25f))
                   .items_center()
                   .text_size(rems(0.875f))
                   .text_color(c.foreground)
                   .child(uifw::div().flex_none().child(common::box_icon("bot", 0.875f)))
                   .child(uifw::div().flex_1().min_w(px(0)).truncate().child(uifw::text(
                       label.empty() ? std::string(t.no_description) : std::string(label)))))
        .child(h_flex()
                   .id("snap-rollback")
                   .flex_none()
                   .px(rems(0.75f))
                   .py(rems(0.25f))
                   .gap(rems(0.25f))
                   .items_center()
                   .rounded(rems(0.375f))
                   .bg(c.secondary_background)
                   .border_1()
                   .border_color(c.border)
                   .text_size(rems(0.875f))
                   .text_color(c.foreground)
                   .cursor_pointer()
                   .hover([bg = c.accent_background](auto s) { return s.bg(bg); })
                   .on_click(
                       on_workspace(self, [chosen](WorkspaceState& s,
                                                   WsCx& wc) { s.rollback_snapshot(chosen, wc); }))
                   .child(common::box_icon("undo-2", 0.875f))
                   .child(uifw::text(std::string(t.roll_back_to_this_round))));
  }
  // The header joins the view only now, after its branch has filled it, which places it below the
  // rounds and above the changes.
  std::move(view).child(std::move(header));

  // Both modes pass the same index, so the changes listed belong to the round that the header
  // names.
  return AnyElement(std::move(view).child(render_inspected_changes(chosen, window, cx)));
}

} // namespace kelmo::views::root

// One recorded agent turn of the current worktree: what was asked, the agent's reply in a box
// that unfolds, when and on which branch, the button that puts the turn's files back (two
// clicks), and the files the turn changed beside their diff.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/changed_files.h"
#include "kelmo/views/common.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/root.h"
#include "kelmo/views/snapshot.h"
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

namespace turn_detail {

// Gives access to the slide that holds the reply's open state and position. The toggle passes this
// function, not a reference, to slide_to, so the slide can be looked up on whichever view is
// handed in.
Slide& reply_slide(RootView& v) {
  return v.panels.turn_side_panel;
}

// A block filling the body with one muted line.
AnyElement body_note(std::string text, const Theme& theme) {
  // Takes the place of the file list and diff when there is a message to show instead, and grows
  // to fill the height left under the header.
  return AnyElement(uifw::div()
                        .id("turn-body-note")
                        .flex_1()
                        .p(rems(1.0f))
                        .text_size(rems(0.875f))
                        .text_color(theme.colors.muted_foreground)
                        .child(uifw::text(std::move(text))));
}

} // namespace turn_detail

// Builds one column: a back row when compact, then the header with prompt, reply, time, restore
// hint and notice, and last a single body. The function only reads state; clicks go through the
// view or the workspace, and the result shows at the next render.
AnyElement RootView::render_turn_detail(bool compact, uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().timeline;
  const WorkspaceState& ws = active(cx);
  // The selection is an index, so it is checked against the list as it is now. With three turns,
  // index 3 or no selection at all gives an empty filler.
  if (!ws.selected_turn || *ws.selected_turn >= ws.turns.size())
    return AnyElement(uifw::div().size_full());
  // The reference to the turn serves this render only; the click handler below keeps the index
  // instead, since it runs later.
  const size_t index = *ws.selected_turn;
  const kelmo_net::ledger::Turn& turn = ws.turns[index];
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // Arming is tied to a turn's id, so selecting a different turn shows its button unarmed.
  const bool armed = ws.restore_armed == turn.id;

  uifw::Div column = v_flex().id("turn-detail").size_full();
  // In the compact layout this row is the way back to the session: it closes the turn.
  if (compact)
    std::move(column).child(
        h_flex()
            .w_full()
            .flex_none()
            .py(rems(0.375f))
            .px(rems(0.75f))
            .border_b_1()
            .border_color(c.border)
            .text_size(rems(0.75f))
            .text_color(c.muted_foreground)
            .child(h_flex()
                       .id("turn-back")
                       .gap(rems(0.25f))
                       .items_center()
                       .cursor_pointer()
                       .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
                       .on_click(parts::on_view(
                           self, [](RootView& v, uifw::Window&, Cx& vc) { v.close_turn(vc); }))
                       .child(common::box_icon("arrow-left", 0.75f))
                       .child(uifw::text(std::string(t.back_to_session)))));

  std::string prompt = snapshot::display_prompt(turn.prompt);
  // The test comes after display_prompt, so a prompt that has nothing left to display also gets
  // the placeholder.
  if (prompt.empty())
    prompt = std::string(t.no_prompt_text);
  // The prompt takes the width the button leaves and is clamped to three lines, so a long one
  // cannot push the rest of the header down.
  uifw::Div top = h_flex()
                      .w_full()
                      .gap(rems(0.75f))
                      .items_start()
                      .child(uifw::div()
                                 .id("turn-prompt")
                                 .flex_1()
                                 .min_w(px(0))
                                 .text_color(c.foreground)
                                 .line_clamp(3)
                                 .child(uifw::text(std::move(prompt))));
  // Restoring needs a checkpoint to go back to and at least one changed file; if either is missing
  // the button is left out.
  if (!turn.checkpoint.empty() && !turn.files.empty()) {
    uifw::Div restore =
        h_flex()
            .id("turn-restore")
            .flex_none()
            .py(rems(0.25f))
            .px(rems(0.75f))
            .gap(rems(0.25f))
            .items_center()
            .rounded(rems(0.375f))
            .border_1()
            .text_size(rems(0.875f))
            .cursor_pointer()
            .on_click(parts::on_view(self,
                                     [index](RootView& v, uifw::Window&, Cx& vc) {
                                       // Both clicks take this same path. The view does not tell
                                       // the first from the second: it calls restore_turn each
                                       // time and draws whatever restore_armed then says.
                                       if (v.projects.ws)
                                         v.projects.ws->update(vc, [&](WorkspaceState& s, WsCx& c) {
                                           // In here c is the workspace's context, not the theme
                                           // colours that c names outside.
                                           s.restore_turn(index, c);
                                         });
                                     }))
            .child(common::box_icon("undo-2", 0.875f))
            .child(
                uifw::text(std::string(armed ? t.click_again_to_restore : t.restore_to_this_turn)));
    // The armed button takes the danger colours and loses its hover, so the second click looks
    // different from the first.
    if (armed)
      std::move(restore)
          .bg(c.danger_background)
          .border_color(c.danger_background)
          .text_color(uifw::hsla(0.0f, 0.0f, 1.0f, 1.0f));
    else
      std::move(restore)
          .bg(c.secondary_background)
          .border_color(c.border)
          .text_color(c.foreground)
          .hover([bg = c.accent_background](auto s) { return s.bg(bg); });
    std::move(top).child(std::move(restore));
  }
  uifw::Div header = v_flex()
                         .id("turn-header")
                         .w_full()
                         .flex_none()
                         .py(rems(0.75f))
                         .px(rems(1.0f))
                         .gap(rems(0.5f))
                         .border_b_1()
                         .border_color(c.border)
                         .child(std::move(top));

  // Trimmed after the markdown is removed, so a summary made up of nothing but markup or blanks
  // counts as empty and gets no reply row.
  const std::string reply(keel::text::trim(snapshot::strip_markdown(turn.summary)));
  if (!reply.empty()) {
    const bool long_reply = snapshot::is_long_reply(reply);
    // The box follows the slide's position, not its open flag, so its height can change step by
    // step while it unfolds. The text height is read from the same holder that is given to
    // measure_height below.
    const snapshot::ReplyBox look =
        snapshot::reply_box(long_reply, panels.turn_side_panel.position, *panels.turn_reply_height);
    // The text sits in an inner block that does not shrink, so its measured height stays that of
    // the full reply even when the outer box is cut. Measuring the outer box would feed the cut
    // height back into the next layout.
    uifw::Div box = uifw::div()
                        .id("turn-reply")
                        .w_full()
                        .text_size(rems(0.875f))
                        .line_height(px(20))
                        .text_color(c.muted_foreground)
                        .child(uifw::div()
                                   .relative()
                                   .w_full()
                                   .flex_none()
                                   .child(uifw::text(reply))
                                   .child(parts::measure_height(panels.turn_reply_height)));
    // Without a height the box grows to fit its text.
    if (look.height)
      std::move(box).h(px(*look.height));
    // Scrolling is tested first and excludes clipping, so a box that asks for both scrolls.
    if (look.scrolls)
      std::move(box).overflow_y_scroll();
    else if (look.clips)
      std::move(box).overflow_hidden();
    // The zero minimum width lets the reply wrap beside the icon instead of widening the row.
    uifw::Div text = v_flex().flex_1().min_w(px(0)).gap(rems(0.25f)).child(std::move(box));
    // A short reply is shown without a toggle, since there is nothing to unfold.
    if (long_reply)
      std::move(text).child(
          uifw::div()
              .id("turn-reply-toggle")
              .text_size(rems(0.75f))
              .text_color(c.muted_foreground)
              .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
              .cursor_pointer()
              .on_click(parts::on_view(self,
                                       [](RootView& v, uifw::Window&, Cx& vc) {
                                         // The flag is negated as it stands at the click, so a
                                         // click during a slide turns back from the state the
                                         // slide is in by then. The label below reads the same
                                         // flag.
                                         v.slide_to(turn_detail::reply_slide,
                                                    !v.panels.turn_side_panel.open, vc);
                                       }))
              .child(
                  uifw::text(std::string(panels.turn_side_panel.open ? t.show_less : t.show_all))));
    std::move(header).child(h_flex()
                                .w_full()
                                .gap(rems(0.5f))
                                .items_start()
                                .child(uifw::div()
                                           .flex_none()
                                           .mt(rems(0.125f))
                                           .text_color(c.muted_foreground)
                                           .child(common::box_icon("bot", 0.875f)))
                                .child(std::move(text)));
  }

  std::string meta = i18n::messages().common.relative_time(turn.ts);
  // The separator is added together with the branch, so a turn without one shows the time alone.
  if (!turn.branch.empty())
    meta += " · " + turn.branch;
  std::move(header).child(uifw::div()
                              .id("turn-meta")
                              .text_size(rems(0.75f))
                              .text_color(c.muted_foreground)
                              .child(uifw::text(std::move(meta))));
  // Shown only between the two clicks, with the number of files the second one would affect.
  if (armed)
    std::move(header).child(uifw::div()
                                .id("turn-restore-hint")
                                .text_size(rems(0.75f))
                                .text_color(c.danger_background)
                                .child(uifw::text(t.restore_turn_explained(turn.files.size()))));
  if (ws.timeline_notice)
    std::move(header).child(uifw::div()
                                .id("turn-notice")
                                .text_size(rems(0.75f))
                                .text_color(c.foreground)
                                .child(uifw::text(*ws.timeline_notice)));
  std::move(column).child(std::move(header));

  // Exactly one body follows the header. A message for the turn comes first and hides even a diff
  // that could be shown.
  if (ws.turn_message)
    return AnyElement(std::move(column).child(turn_detail::body_note(*ws.turn_message, theme)));
  // Only a missing checkpoint gives this note. A turn with a checkpoint but no listed files goes
  // on to the file list and diff, although its restore button is left out.
  if (turn.checkpoint.empty())
    return AnyElement(std::move(column).child(
        turn_detail::body_note(std::string(t.this_turn_didnt_change_any), theme)));
  // No round is named here, so the file list's target covers the turn without one.
  return AnyElement(std::move(column).child(render_inspected_changes(std::nullopt, window, cx)));
}

// Sets the list of inspected files beside the diff of the selected one. The round is only passed
// on in the list's target; it does not choose what is shown, which comes from the workspace's
// inspected files and must be loaded there beforehand.
AnyElement RootView::render_inspected_changes(std::optional<size_t> round, uifw::Window& window,
                                              Cx& cx) {
  const WorkspaceState& ws = active(cx);
  // Both halves read the same files, selected file and computing flag from one workspace state, so
  // the list and the diff agree within a frame. The zero minimum height keeps a long diff inside
  // the column instead of stretching it.
  return AnyElement(
      h_flex()
          .flex_1()
          .min_h(px(0))
          .items_stretch()
          .child(render_diff_file_list(
              ws.inspected_files, ws.inspected_file, false, ws.inspected_computing,
              diff_view::FileListTarget{.inspected = true, .round = round}, window, cx))
          .child(render_diff_content(diff_rows(ws.inspected_files, ws.inspected_file, cx),
                                     ws.inspected_computing, Theme::global(cx).mono_font_family,
                                     window, cx)));
}

} // namespace kelmo::views::root

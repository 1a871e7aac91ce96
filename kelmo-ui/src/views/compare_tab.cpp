// The compare tab: the header naming the two sides, the changed-file column beside the diff
// text pane, and the two-step pair picker (a worktree, then one of the branches) that sets a
// side and computes the pair again.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/changed_files.h"
#include "kelmo/views/common.h"
#include "kelmo/views/compare_view.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/sizing.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

using diff_view::kPickClosed;
using diff_view::kPickFrom;
using diff_view::kPickTo;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

// The helpers have a namespace of their own: the root view's files are compiled in batches.
namespace compare_tab {

// In pixels. branch_row gives this height to each row, so the row that also carries the
// current-branch text is as tall as the others, as a uniform list needs.
inline constexpr float kBranchRowHeight = 32.0f;

// One side's box in the unlocked header: its caption word over a box that opens the picker.
AnyElement side_selector(std::string_view word, std::string caption, uint8_t side, bool open,
                         const Theme& theme, uifw::WeakEntity<RootView> self) {
  // `side` chooses the element id and is captured by the click handler, which hands it to
  // toggle_diff_picker. A click on the box whose picker is open therefore closes it, while a click
  // on the other box moves the picker to that side. `open` changes only the look: the border
  // colour and the direction of the chevron.
  const auto& c = theme.colors;
  return AnyElement(
      v_flex()
          .flex_1()
          .min_w(px(0))
          .gap(rems(0.25f))
          .child(uifw::div()
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(std::string(word))))
          .child(h_flex()
                     .id(side == kPickFrom ? "diff-left" : "diff-right")
                     .w_full()
                     .px(rems(0.75f))
                     .py(rems(0.375f))
                     .gap(rems(0.5f))
                     .items_center()
                     .bg(c.secondary_background)
                     .border_1()
                     .border_color(open ? c.primary_background : c.border)
                     .rounded(rems(0.375f))
                     .cursor_pointer()
                     .hover([bg = c.accent_background](auto s) { return s.bg(bg); })
                     .on_click(parts::on_view(std::move(self),
                                              [side](RootView& v, uifw::Window&, Cx& vc) {
                                                v.toggle_diff_picker(side, vc);
                                              }))
                     .child(uifw::div()
                                .flex_1()
                                .min_w(px(0))
                                .truncate()
                                .text_size(rems(0.875f))
                                .text_color(c.foreground)
                                .child(uifw::text(std::move(caption))))
                     .child(uifw::div()
                                .flex_none()
                                .text_color(c.muted_foreground)
                                .child(common::box_icon(open ? "chevron-down" : "chevron-right",
                                                        0.75f)))));
}

// The header's row over the tab's width, a line under it.
uifw::Div header_row(const Theme& theme) {
  // Returned unfinished, as gap and alignment differ between its two users. The locked header
  // centres its items; the unlocked one aligns them to the bottom, so that the arrow sits beside
  // the boxes and not beside the words above them.
  return h_flex()
      .id("diff-header")
      .w_full()
      .flex_none()
      .px(rems(0.75f))
      .py(rems(0.5f))
      .border_b_1()
      .border_color(theme.colors.border);
}

// The header while the pair is locked: both captions and "Custom comparison".
AnyElement locked_header(std::string left, std::string right, const Theme& theme,
                         const uifw::Entity<WorkspaceState>& ws, uifw::WeakEntity<RootView> self) {
  // The left caption is cut at 320 px and the right one takes the remaining width, cut with its
  // minimum width of 0. The arrow and the button do not shrink, so long captions cannot push the
  // button out of the row.
  const auto& c = theme.colors;
  const auto& t = i18n::messages().diff;
  return AnyElement(
      header_row(theme)
          .gap(rems(0.5f))
          .items_center()
          .child(uifw::div()
                     .flex_none()
                     .max_w(px(320))
                     .truncate()
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(std::move(left))))
          .child(uifw::div().flex_none().text_color(c.muted_foreground).child(uifw::text("⇄")))
          .child(uifw::div()
                     .id("diff-right-caption")
                     .flex_1()
                     .min_w(px(0))
                     .truncate()
                     .text_size(rems(0.875f))
                     .text_color(c.foreground)
                     .child(uifw::text(std::move(right))))
          .child(uifw::div()
                     .id("diff-unlock")
                     .flex_none()
                     .px(rems(0.5f))
                     .py(rems(0.25f))
                     .rounded(rems(0.375f))
                     .border_1()
                     .border_color(c.border)
                     .cursor_pointer()
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .hover([bg = c.accent_background, fg = c.foreground](auto s) {
                       return s.bg(bg).text_color(fg);
                     })
                     .on_click([ws = ws.downgrade(), self = std::move(self)](
                                   const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                       // The flag lives in the workspace state but the header is drawn by the root
                       // view, so both are notified. Only the lock is cleared: the pair stays as
                       // it is, and the next render_diff draws the two side boxes in place of this
                       // header. The handler holds both entities weakly, so a click handler left
                       // in an element does not keep either of them alive.
                       ws.update(app, [](WorkspaceState& s, WsCx& c) {
                         s.diff_locked = false;
                         c.notify();
                       });
                       self.update(app, [](RootView&, Cx& vc) { vc.notify(); });
                     })
                     .child(uifw::text(std::string(t.custom_comparison)))));
}

// A step-1 row: the worktree's dot, name (with "main" on the main worktree) and branch, and
// "Choose ›".
AnyElement worktree_row(size_t index, const state::workspace::WorktreeInfo& wt, const Theme& theme,
                        uifw::WeakEntity<RootView> self) {
  // `index` is the worktree's position in ws.worktrees. It serves as the element id and is what
  // the click stores through pick_diff_worktree; the code that reads it back later checks it
  // against the list's size again, because the list can change in between.
  const auto& c = theme.colors;
  uifw::Div name_line = h_flex()
                            .gap(rems(0.5f))
                            .items_center()
                            .child(uifw::div()
                                       .min_w(px(0))
                                       .truncate()
                                       .text_size(rems(0.875f))
                                       .text_color(c.foreground)
                                       .child(uifw::text(wt.name)));
  // The result of child() is dropped and name_line is used again below, so this relies on child()
  // changing the object in place. The std::move only selects the overload for temporaries; nothing
  // has been moved out of name_line at this point.
  if (wt.is_main)
    std::move(name_line).child(uifw::div()
                                   .flex_none()
                                   .px(rems(0.25f))
                                   .rounded(rems(0.25f))
                                   .text_size(rems(0.75f))
                                   .bg(c.muted_foreground)
                                   .text_color(c.secondary_background)
                                   .child(uifw::text("main")));
  return AnyElement(
      h_flex()
          .id(uifw::ElementId("pick-wt", index))
          .w_full()
          .py(rems(0.5f))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .items_center()
          .rounded(rems(0.375f))
          .cursor_pointer()
          .hover([bg = c.accent_background](auto s) { return s.bg(bg); })
          .on_click(parts::on_view(std::move(self),
                                   [index](RootView& v, uifw::Window& w, Cx& vc) {
                                     // The window is passed on because choosing a worktree also
                                     // moves the keyboard focus, which toggle_diff_picker and
                                     // pick_diff_branch do not do.
                                     v.pick_diff_worktree(index, w, vc);
                                   }))
          .child(uifw::div().flex_none().text_color(c.primary_background).child(uifw::text("●")))
          .child(v_flex()
                     .flex_1()
                     .min_w(px(0))
                     .child(std::move(name_line))
                     .child(uifw::div()
                                .truncate()
                                .text_size(rems(0.75f))
                                .text_color(c.muted_foreground)
                                .child(uifw::text(wt.branch))))
          .child(h_flex()
                     .flex_none()
                     .gap(rems(0.125f))
                     .items_center()
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(std::string(i18n::messages().diff.choose)))
                     .child(common::box_icon("chevron-right", 0.75f))));
}

// What the step-2 rows of one frame share.
struct BranchFrame {
  std::vector<std::string> names; // the matching branches, in list order
  std::string current;            // the chosen worktree's branch
  // Copies of the theme's colours, so that building a row needs neither the theme nor the view:
  // the list's callback is given only a range, a window and the app.
  Hsla fg, muted, accent_bg, primary_bg;
  // The translated mark at the end of the row whose name equals `current`.
  std::string current_text;
  uifw::WeakEntity<RootView> self;
};

// Builds one step-2 row. `i` counts within f.names, the filtered names, not within the workspace's
// branches, and must be below names.size(); the list's callback checks that. The click handler
// captures a copy of the name instead of the index, so a click picks the branch that was drawn
// even if the filter has since given that index to another one.
AnyElement branch_row(size_t i, const BranchFrame& f) {
  const std::string& name = f.names[i];
  // Compared by name with the branch of the worktree chosen in step 1. The row that matches gets
  // the check icon, the primary colour and the trailing text. If that worktree is no longer in the
  // list, f.current is empty and no named branch is marked.
  const bool current = name == f.current;
  uifw::Div row =
      h_flex()
          .id(uifw::ElementId("diff-branch", i))
          .w_full()
          .h(px(kBranchRowHeight))
          .px(rems(0.75f))
          .gap(rems(0.5f))
          .items_center()
          .cursor_pointer()
          .hover([bg = f.accent_bg](auto s) { return s.bg(bg); })
          .on_click(parts::on_view(
              f.self, [name](RootView& v, uifw::Window&, Cx& vc) { v.pick_diff_branch(name, vc); }))
          .child(uifw::div()
                     .flex_none()
                     .text_color(current ? f.primary_bg : f.muted)
                     .child(common::box_icon(current ? "check" : "git-branch", 0.75f)))
          .child(uifw::div()
                     .flex_1()
                     .min_w(px(0))
                     .truncate()
                     .text_size(rems(0.875f))
                     .text_color(f.fg)
                     .child(uifw::text(name)));
  if (current)
    std::move(row).child(uifw::div()
                             .flex_none()
                             .text_size(rems(0.75f))
                             .text_color(f.muted)
                             .child(uifw::text(f.current_text)));
  return AnyElement(std::move(row));
}

} // namespace compare_tab

// diff_picker_step holds both whether the picker is open and for which side. With kPickFrom
// stored, a call with kPickFrom stores kPickClosed, and a call with kPickTo stores kPickTo, so the
// picker changes sides without closing first.
void RootView::toggle_diff_picker(uint8_t side, Cx& cx) {
  repo.diff_picker_step = repo.diff_picker_step == side ? kPickClosed : side;
  // Cleared in either case: a worktree left here would make the picker open at step 2, since
  // render_diff_picker takes the step from whether this holds a value.
  repo.diff_pick_worktree.reset();
  cx.notify();
}

// Storing the index is what moves the picker on to step 2; there is no separate step counter. The
// focus goes to the branch search input, which only step 2 draws, so that typing filters the
// branches at once.
void RootView::pick_diff_worktree(size_t index, uifw::Window& window, Cx& cx) {
  repo.diff_pick_worktree = index;
  window.focus(fields.diff_branch_input->read(cx).focus_handle);
  cx.notify();
}

// Ends the picker: sets the ref and the label of the side being picked, then has the diff computed
// again. The side is not a parameter but comes from diff_picker_step, so the picker must still be
// open when this is called.
void RootView::pick_diff_branch(const std::string& branch, Cx& cx) {
  // The side and the worktree index are read before the resets below, which would otherwise wipe
  // what the rest of the method needs.
  const uint8_t side = repo.diff_picker_step;
  const WorkspaceState& ws = active(cx);
  const std::optional<size_t> wt = repo.diff_pick_worktree;
  // The index dates from an earlier click, so it is checked against the list as it is now; a
  // worktree that has gone gives an empty name. The name is copied because the workspace it comes
  // from is changed further down.
  const std::string worktree = wt && *wt < ws.worktrees.size() ? ws.worktrees[*wt].name : "";
  repo.diff_picker_step = kPickClosed;
  repo.diff_pick_worktree.reset();
  // With the picker already closed there is no side to set, so the pair is left alone and nothing
  // is computed.
  if (side == kPickFrom || side == kPickTo)
    projects.ws->update(cx, [&](WorkspaceState& s, WsCx& c) {
      // For worktree "app" and branch "main" the label is "app · main", while the ref stored
      // beside it is just "main". The worktree therefore appears only in the text shown, not in
      // the ref.
      std::string label = diff_view::picked_label(worktree, branch);
      if (side == kPickFrom) {
        s.diff_left_ref = branch;
        s.diff_left = std::move(label);
      } else {
        s.diff_right_ref = branch;
        s.diff_right = std::move(label);
      }
      // Called last, and within the same update, so that it finds the new ref and label both in
      // place.
      s.recompute_diff(c);
    });
  cx.notify();
}

AnyElement RootView::render_diff(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().diff;
  // A copy of the handle, which locked_header needs for its unlock button; `ws` below is the state
  // read through it.
  const uifw::Entity<WorkspaceState> ws_entity = *projects.ws;
  const WorkspaceState& ws = ws_entity.read(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();

  // The left side's extra label is shown as stored, while the right side's goes through
  // i18n::core_message first. A missing label becomes an empty one, which side_caption leaves out.
  // The temporary strings live until the call returns, and the result is a string of its own.
  std::string left = diff_view::side_caption(ws.diff_left, ws.diff_left_label.value_or(""));
  std::string right = diff_view::side_caption(
      ws.diff_right, ws.diff_right_label ? i18n::core_message(*ws.diff_right_label) : "");
  // The lock hides the picker without changing diff_picker_step. A step that is still set when the
  // pair is unlocked opens the picker again.
  const uint8_t picking = ws.diff_locked ? kPickClosed : repo.diff_picker_step;

  uifw::Div tab = v_flex().id("diff-tab").size_full().min_h(px(0));
  if (ws.diff_locked)
    std::move(tab).child(
        compare_tab::locked_header(std::move(left), std::move(right), theme, ws_entity, self));
  else
    std::move(tab).child(compare_tab::header_row(theme)
                             .gap(rems(0.75f))
                             .items_end()
                             .child(compare_tab::side_selector(t.from, std::move(left), kPickFrom,
                                                               picking == kPickFrom, theme, self))
                             .child(uifw::div()
                                        .flex_none()
                                        .pb(rems(0.375f))
                                        .text_color(c.muted_foreground)
                                        .child(uifw::text("⇄")))
                             .child(compare_tab::side_selector(t.to, std::move(right), kPickTo,
                                                               picking == kPickTo, theme, self)));

  // An open picker takes the whole space under the header. Returning here also skips diff_rows, so
  // the row memo, the selection and the scroll position it looks after stay untouched until the
  // picker closes.
  if (picking == kPickFrom || picking == kPickTo)
    return AnyElement(std::move(tab).child(render_diff_picker(picking, window, cx)));

  // The rows come from the memo; the entries are rebuilt on every frame.
  diff_view::DiffRows rows = diff_rows(ws.diff_files, ws.diff_selected_file, cx);
  uifw::Div pane = v_flex().flex_1().min_w(px(0)).min_h(px(0));
  // An error does not replace the diff: it is a strip of fixed height at the top of the pane, and
  // whatever rows diff_files gives are still drawn under it.
  if (ws.diff_error)
    std::move(pane).child(uifw::div()
                              .id("diff-error")
                              .w_full()
                              .flex_none()
                              .px(rems(0.75f))
                              .py(rems(0.375f))
                              .border_b_1()
                              .border_color(c.border)
                              .text_size(rems(0.75f))
                              .text_color(tokens::danger())
                              .child(uifw::text(*ws.diff_error)));
  // diff_computing matters here only when there are no rows, where it chooses the text shown in
  // their place. While rows exist they stay visible during a new computation.
  std::move(pane).child(
      render_diff_content(std::move(rows), ws.diff_computing, theme.mono_font_family, window, cx));
  return AnyElement(std::move(tab).child(
      h_flex()
          .flex_1()
          .w_full()
          .min_h(px(0))
          .items_stretch()
          .child(render_diff_file_list(ws.diff_files, ws.diff_selected_file, ws.diff_truncated,
                                       ws.diff_computing, {}, window, cx))
          .child(std::move(pane))));
}

// Draws the picker for `side`, which must be kPickFrom or kPickTo, since anything but kPickFrom is
// titled as the "to" side. Both steps share the frame and its title bar. Step 1 returns early with
// the worktree rows; step 2 adds the back row, the search input, a caption and the filtered
// branches.
AnyElement RootView::render_diff_picker(uint8_t side, uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().diff;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // The step is derived, not stored: no chosen worktree means step 1, a chosen one means step 2.
  // That is why the back button only has to clear the worktree.
  const bool step2 = repo.diff_pick_worktree.has_value();

  uifw::Div title =
      h_flex()
          .w_full()
          .flex_none()
          .px(rems(0.75f))
          .py(rems(0.5f))
          .gap(rems(0.5f))
          .items_center()
          .justify_between()
          .border_b_1()
          .border_color(c.border)
          .child(h_flex()
                     .min_w(px(0))
                     .gap(rems(0.5f))
                     .items_center()
                     .child(uifw::div()
                                .id("diff-picker-title")
                                .text_size(rems(0.875f))
                                .text_color(c.foreground)
                                .child(uifw::text(t.set_side(side == kPickFrom ? t.from : t.to))))
                     .child(uifw::div()
                                .id("diff-picker-step")
                                .text_size(rems(0.75f))
                                .text_color(c.muted_foreground)
                                .child(uifw::text(std::string(step2 ? t.step_2_of_2_choose
                                                                    : t.step_1_of_2_choose)))))
          .child(uifw::div()
                     .id("diff-picker-close")
                     .flex_none()
                     .cursor_pointer()
                     .text_color(c.muted_foreground)
                     .hover([fg = c.foreground](auto s) { return s.text_color(fg); })
                     .on_click(parts::on_view(self,
                                              [](RootView& v, uifw::Window&, Cx& vc) {
                                                // Closes the picker without touching the pair, so
                                                // nothing is computed again. Both fields are
                                                // cleared, as in pick_diff_branch, so no half-made
                                                // choice remains.
                                                v.repo.diff_picker_step = kPickClosed;
                                                v.repo.diff_pick_worktree.reset();
                                                vc.notify();
                                              }))
                     .child(common::box_icon("x", 0.75f)));
  uifw::Div frame = v_flex()
                        .id("diff-picker")
                        .flex_1()
                        .w_full()
                        .min_h(px(0))
                        .bg(c.secondary_background)
                        .child(std::move(title));
  const WorkspaceState& ws = active(cx);

  // All worktree rows are built on each frame, in a plain scrolling column, unlike the branches of
  // step 2, which are built only for the range the list asks for. The column and its scrollbar
  // share the handle scrolls.diff_picker, which keeps the two in step.
  if (!step2) {
    uifw::Div rows = v_flex()
                         .id("picker-wt")
                         .size_full()
                         .p(rems(0.5f))
                         .gap(rems(0.125f))
                         .overflow_y_scroll()
                         .track_scroll(scrolls.diff_picker);
    for (size_t i = 0; i < ws.worktrees.size(); ++i)
      std::move(rows).child(compare_tab::worktree_row(i, ws.worktrees[i], theme, self));
    return AnyElement(
        std::move(frame)
            .child(uifw::div()
                       .flex_none()
                       .px(rems(0.75f))
                       .pt(rems(0.5f))
                       .text_size(rems(0.75f))
                       .text_color(c.muted_foreground)
                       .child(uifw::text(std::string(t.choose_worktree_next_youll_pick))))
            .child(
                uifw::div().flex_1().min_h(px(0)).w_full().child(plume_component::scroll::scrollbar(
                    std::move(rows), plume_base::scrollbar::scrollbar_handle(scrolls.diff_picker),
                    plume_component::scroll::ScrollbarAxis::Vertical))));
  }

  // The optional holds a value here, because step 1 has returned above. The index itself may still
  // be out of date, hence the check on the next line. An unknown worktree leaves name and branch
  // empty, and the branches can still be picked.
  const size_t index = *repo.diff_pick_worktree;
  const bool known = index < ws.worktrees.size();
  const std::string name = known ? ws.worktrees[index].name : "";
  const std::string branch = known ? ws.worktrees[index].branch : "";
  const std::string query = fields.diff_branch_input->read(cx).value();
  // A reference into the filter's own storage, which the next call of matches() may overwrite. It
  // holds positions in ws.branches, so it is turned into names below, before anything can change
  // either list.
  const std::vector<size_t>& matches =
      repo.diff_branch_filter.matches(ws.branches, ws.branches_version, query);
  // Shared with the list's callback, which outlives this method's locals: it is stored in the
  // returned element and called when rows are needed. It therefore owns copies of the names and
  // texts, and holds no references to the workspace or the filter.
  auto rows = std::make_shared<compare_tab::BranchFrame>(compare_tab::BranchFrame{
      .names = {},
      .current = branch,
      .fg = c.foreground,
      .muted = c.muted_foreground,
      .accent_bg = c.accent_background,
      .primary_bg = c.primary_background,
      .current_text = std::string(t.current),
      .self = self,
  });
  rows->names.reserve(matches.size());
  // Maps the matches to row numbers. With the branches "main", "dev" and "dev-ui" and the query
  // "dev", the matches are 1 and 2, so row 0 shows "dev" and row 1 shows "dev-ui".
  for (size_t m : matches)
    rows->names.push_back(ws.branches[m].name);
  const size_t n = rows->names.size();

  uifw::Div back_row =
      h_flex()
          .w_full()
          .flex_none()
          .px(rems(0.75f))
          .py(rems(0.375f))
          .gap(rems(0.75f))
          .items_center()
          .border_b_1()
          .border_color(c.border)
          .child(uifw::div()
                     .id("picker-back")
                     .flex_none()
                     .px(rems(0.375f))
                     .py(rems(0.125f))
                     .rounded(rems(0.375f))
                     .cursor_pointer()
                     .text_size(rems(0.75f))
                     .text_color(c.foreground)
                     .hover([bg = c.accent_background](auto s) { return s.bg(bg); })
                     .on_click(parts::on_view(self,
                                              [](RootView& v, uifw::Window&, Cx& vc) {
                                                // Clears the worktree but not diff_picker_step, so
                                                // the picker returns to step 1 for the same side.
                                                v.repo.diff_pick_worktree.reset();
                                                vc.notify();
                                              }))
                     .child(uifw::text(std::string(t.back))))
          .child(uifw::div()
                     .id("picker-worktree")
                     .flex_1()
                     .min_w(px(0))
                     .truncate()
                     .text_size(rems(0.875f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(t.worktree_current_branch(name, branch))));
  uifw::Div list =
      uifw::div()
          .id("diff-branch-box")
          .relative()
          .flex_1()
          .min_h(px(0))
          .w_full()
          .child(uifw::uniform_list("diff-branch-list", n,
                                    [rows](uifw::ItemRange range, uifw::Window&, uifw::App&) {
                                      // Only the rows in the requested range are built. The second
                                      // test in the loop keeps the index within names, as
                                      // branch_row does not check it.
                                      std::vector<AnyElement> out;
                                      out.reserve(range.size());
                                      for (size_t i = range.start;
                                           i < range.end && i < rows->names.size(); ++i)
                                        out.push_back(compare_tab::branch_row(i, *rows));
                                      return out;
                                    })
                     .size_full()
                     .track_scroll(scrolls.diff_branches));
  // The back row, the input and the caption keep their own heights, and the branch list takes what
  // is left and scrolls. The caption depends on the query alone, so it speaks of matching branches
  // even when none match.
  return AnyElement(
      std::move(frame)
          .child(std::move(back_row))
          .child(
              uifw::div()
                  .w_full()
                  .flex_none()
                  .px(rems(0.75f))
                  .pt(rems(0.5f))
                  .child(AnyElement(plume_component::input::input::Input(*fields.diff_branch_input)
                                        .id("diff-branch-search")
                                        .size(plume_component::sizing::Size::Small))))
          .child(uifw::div()
                     .id("diff-branch-caption")
                     .flex_none()
                     .px(rems(0.75f))
                     .py(rems(0.375f))
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(
                         std::string(query.empty() ? t.choose_branch : t.matching_branches))))
          .child(plume_component::scroll::scrollbar(
              std::move(list), plume_base::scrollbar::scrollbar_handle(scrolls.diff_branches),
              plume_component::scroll::ScrollbarAxis::Vertical)));
}

} // namespace kelmo::views::root

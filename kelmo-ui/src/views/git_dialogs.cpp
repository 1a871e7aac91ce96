// The two modal dialogs of a git operation: the prompt, which asks for a text (a message, a
// name, a revision) or lets the user pick a branch from a filtered list, and the confirmation
// of an operation that rewrites or deletes, which answers Enter and Escape.
#include "kelmo/views/root.h"

#include <utility>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/git_op_table.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::input::input::Input;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

// The confirm buttons of the prompts share this hover.
constexpr float kConfirmHoverOpacity = 0.9f;
// The destructive confirmation's button.
constexpr uint32_t kDangerRed = 0xCF222EFF;
// The branch list is a uniform list, so each row has to keep exactly this height, whether or not
// it carries the remote label.
constexpr float kBranchRowHeight = 30.0f;

// The common frame of the dialogs in this file. It fixes only the width in pixels; the height
// follows the content unless the caller sets one, as the branch list does.
uifw::Div dialog_box(const Theme& theme, std::string_view id, float width) {
  return v_flex()
      .id(std::string(id))
      .w(px(width))
      .p(rems(1.0f))
      .gap(rems(0.75f))
      .bg(theme.colors.secondary_background)
      .rounded(rems(0.5f))
      .border_1()
      .border_color(theme.colors.border);
}

// The handler comes from the caller, because the prompt and the confirmation each clear a
// different piece of overlay state. The label and the look are the same for both.
uifw::Div cancel_button(const Theme& theme, std::string_view id,
                        uifw::Interactivity::Handler<uifw::ClickEvent> on_click) {
  return parts::dialog_button(id)
      .border_1()
      .border_color(theme.colors.border)
      .text_color(theme.colors.foreground)
      .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
      .on_click(std::move(on_click))
      .child(uifw::text(std::string(i18n::messages().common.cancel)));
}

uifw::Div button_row() {
  return h_flex().justify_end().gap(rems(0.5f));
}

// The label follows the button kind in the operation's table row, not the operation itself, so
// several operations can share one. The plain kind leaves the switch and gets the general label,
// as would a value without a case. There is no default, which lets compilers that check enum
// switches point out a new kind.
std::string_view confirm_label(GitOp op) {
  const auto& t = i18n::messages().workspace;
  switch (row_of(op).button) {
  case ConfirmButton::ForcePush:
    return t.confirm_force_push;
  case ConfirmButton::Reset:
    return t.confirm_reset;
  case ConfirmButton::ResetHard:
    return t.confirm_reset_hard;
  case ConfirmButton::Delete:
    return t.confirm_delete;
  case ConfirmButton::Confirm:
    break;
  }
  return t.confirm;
}

} // namespace

// May be called only while a git prompt is set, since it is dereferenced without a test. The
// operation's table row decides between two layouts: a text field with OK and Cancel, or a filter
// field above a list of branches.
AnyElement RootView::render_git_prompt(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  // A reference into the overlay state, good for building this frame only. Handlers that run later
  // must copy what they need, as cancelling or picking a branch destroys the prompt.
  const GitPrompt& prompt = *overlays.git_prompt;
  const auto& ws = i18n::messages().workspace;
  uifw::WeakEntity<RootView> self = cx.weak_entity();
  const bool branch_list = row_of(prompt.op).entry == GitEntry::BranchList;

  // The field and the Cancel button are made once for both layouts. Each is moved into the dialog
  // by whichever layout is used, so neither may be touched after that.
  AnyElement field(Input(*fields.git_prompt_input).id("git-prompt-field"));
  uifw::Div cancel = cancel_button(theme, "git-prompt-cancel",
                                   parts::on_view(self, [](RootView& v, uifw::Window&, Cx& c) {
                                     // Clearing the optional is what closes the prompt; the
                                     // notification then gets the view drawn without it.
                                     v.overlays.git_prompt.reset();
                                     c.notify();
                                   }));
  uifw::Div dialog =
      dialog_box(theme, "git-prompt", branch_list ? 460.0f : 440.0f)
          .child(uifw::div()
                     .text_color(theme.colors.foreground)
                     .child(uifw::text(fmt::format("{} · [{}]", ws.op_label(prompt.op),
                                                   worktree_name(prompt.worktree, cx)))));

  // The text layout returns from inside this block, so everything after it can rely on the prompt
  // being a branch list.
  if (!branch_list) {
    std::move(dialog)
        .child(uifw::div()
                   .text_size(rems(0.75f))
                   .text_color(theme.colors.muted_foreground)
                   .child(uifw::text(std::string(ws.op_hint(prompt.op)))))
        .child(std::move(field))
        .child(
            button_row()
                .child(std::move(cancel))
                .child(parts::dialog_button("git-prompt-ok")
                           .bg(theme.colors.primary_background)
                           .text_color(theme.colors.primary_foreground)
                           .hover([](auto s) { return s.opacity(kConfirmHoverOpacity); })
                           .on_click(parts::on_view(self, [](RootView& v, uifw::Window& w,
                                                             Cx& c) { v.submit_git_prompt(w, c); }))
                           .child(uifw::text(std::string(i18n::messages().root.ok)))));
    return AnyElement(parts::modal_backdrop("git-prompt-backdrop").child(std::move(dialog)));
  }

  // The rows are laid out in the frame the list was drawn in, over the same branch list.
  std::shared_ptr<const std::vector<size_t>> rows = git_prompt_branches(cx);
  // Taken before the closure below moves the pointer out of the local variable. Reading the size
  // inside the same call would depend on the order in which the arguments are evaluated.
  const size_t count = rows->size();
  // The filtered rows are indices into the full branch list, not branches. The closure shares
  // ownership of the indices but only points at the branches, and it copies the worktree index,
  // the operation and the colours so that it does not need the prompt.
  uifw::UniformList list =
      uifw::uniform_list(
          "git-prompt-branches", count,
          [rows = std::move(rows), branches = &active(cx).branches, self, index = prompt.worktree,
           op = prompt.op, fg = theme.colors.foreground, muted = theme.colors.muted_foreground,
           hover = theme.colors.accent_background](uifw::ItemRange range, uifw::Window&,
                                                   uifw::App&) {
            std::vector<AnyElement> out;
            const std::string_view remote_label = i18n::messages().root.remote;
            for (size_t i = range.start; i < range.end && i < rows->size(); ++i) {
              // Two steps of indexing: with filtered rows {0, 3, 4}, row 1 shows branch 3 of the
              // full list.
              const kelmo_core::branch::BranchInfo& b = (*branches)[(*rows)[i]];
              uifw::Div row =
                  h_flex()
                      .id(uifw::ElementId("gp-br", i))
                      .w_full()
                      .h(px(kBranchRowHeight))
                      .px(rems(0.5f))
                      .gap(rems(0.5f))
                      .rounded(rems(0.375f))
                      .items_center()
                      .cursor_pointer()
                      .hover([hover](auto s) { return s.bg(hover); })
                      .on_click(parts::on_view(
                          self,
                          [index, op, name = b.name](RootView& v, uifw::Window& w, Cx& c) {
                            // The prompt goes first, so that clearing it cannot wipe out anything
                            // the request itself might put in its place. The index, operation and
                            // name are the handler's own copies and survive the reset. A click on
                            // a row is the whole answer; there is no separate OK in this layout.
                            v.overlays.git_prompt.reset();
                            v.request_git_op(index, op, name, std::nullopt, w, c);
                            c.notify();
                          }))
                      .child(common::box_icon("git-branch", 0.75f).text_color(muted))
                      .child(uifw::div()
                                 .min_w(px(0))
                                 .text_size(rems(0.875f))
                                 .text_color(fg)
                                 .truncate()
                                 .child(uifw::text(b.name)));
              // The label keeps its full width while the branch name beside it is truncated, so a
              // long name does not hide that the branch is remote.
              if (b.is_remote)
                std::move(row).child(uifw::div()
                                         .flex_none()
                                         .text_size(rems(0.75f))
                                         .text_color(muted)
                                         .child(uifw::text(std::string(remote_label))));
              out.push_back(AnyElement(std::move(row)));
            }
            return out;
          })
          .size_full()
          .track_scroll(scrolls.branch_list);

  // The list takes the height left over by the other parts, so the dialog needs a definite height
  // here. With a height that followed the content, the stretching list would have nothing to fill.
  std::move(dialog)
      .h(px(480))
      .child(std::move(field))
      .child(h_flex()
                 .id("git-prompt-remote")
                 .gap(rems(0.5f))
                 .items_center()
                 .text_size(rems(0.875f))
                 .text_color(theme.colors.muted_foreground)
                 .cursor_pointer()
                 .on_click(parts::on_view(self,
                                          [](RootView& v, uifw::Window&, Cx& c) {
                                            // The flag is kept beside the prompt and not inside
                                            // it, so closing the prompt leaves the choice as it
                                            // was. The redraw fetches the branch rows again and
                                            // shows the other box character.
                                            v.overlays.branch_list_remote =
                                                !v.overlays.branch_list_remote;
                                            c.notify();
                                          }))
                 .child(uifw::text(overlays.branch_list_remote ? "☑" : "☐"))
                 .child(uifw::text(std::string(i18n::messages().root.show_remote_branches))))
      .child(plume_component::scroll::scrollbar(
          uifw::div().relative().flex_1().min_h(px(0)).child(std::move(list)),
          plume_base::scrollbar::scrollbar_handle(scrolls.branch_list),
          plume_component::scroll::ScrollbarAxis::Vertical))
      .child(button_row().child(std::move(cancel)));
  // Cancel is the only button here, since picking a row already carries out the choice.
  return AnyElement(parts::modal_backdrop("git-prompt-backdrop").child(std::move(dialog)));
}

// Needs a pending confirmation to be set, as it is dereferenced without a test. The red button and
// the Enter key go through the same function, and Cancel and Escape both just drop the pending
// operation.
AnyElement RootView::render_git_confirm(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const GitConfirm& pending = *overlays.git_confirm;
  const auto& ws = i18n::messages().workspace;
  uifw::WeakEntity<RootView> self = cx.weak_entity();
  // Captures nothing, so it can be copied into both the key handler and the button's handler. All
  // it needs comes from the view at the time it runs.
  const auto run = [](RootView& v, uifw::Window& w, Cx& c) {
    // Takes the confirmation out of the state before running it. A second Enter or click that
    // arrives before the redraw finds it empty and does nothing, so one confirmation runs its
    // operation at most once.
    std::optional<GitConfirm> taken = std::exchange(v.overlays.git_confirm, std::nullopt);
    c.notify();
    if (taken)
      v.run_git_op(taken->worktree, taken->op, std::move(taken->text), std::move(taken->second), w,
                   c);
  };
  // Puts the worktree's name in brackets before the question, so the user can see which worktree
  // the operation will change.
  const std::string body = fmt::format("[{}]  {}", worktree_name(pending.worktree, cx),
                                       ws.op_confirm(pending.op, pending.text));

  // The keys are handled on the backdrop, which tracks the confirmation's own focus handle. Enter
  // and Escape therefore work only while that handle, or something inside the backdrop, has the
  // focus.
  return AnyElement(
      parts::modal_backdrop("git-confirm-backdrop")
          .track_focus(confirm_focus)
          .on_key_down([self, run](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& a) {
            // Keys other than these two are left alone and do not touch the view.
            const std::string& key = e.keystroke.key;
            if (key != "escape" && key != "enter")
              return;
            self.update(a, [&](RootView& v, Cx& c) {
              if (key == "escape") {
                // Escape discards the pending operation without running it, exactly as the Cancel
                // button does.
                v.overlays.git_confirm.reset();
                c.notify();
              } else {
                run(v, w, c);
              }
            });
          })
          .child(
              dialog_box(theme, "git-confirm", 420.0f)
                  .child(h_flex()
                             .gap(rems(0.375f))
                             .items_center()
                             .text_color(theme.colors.foreground)
                             .child(common::box_icon("triangle-alert", 1.0f))
                             .child(uifw::text(std::string(ws.op_label(pending.op)))))
                  .child(uifw::div()
                             .text_size(rems(0.875f))
                             .text_color(theme.colors.muted_foreground)
                             .child(uifw::text(body)))
                  .child(
                      button_row()
                          .child(
                              cancel_button(theme, "git-confirm-cancel",
                                            parts::on_view(self,
                                                           [](RootView& v, uifw::Window&, Cx& c) {
                                                             // Only the pending confirmation is dropped; nothing
                                                             // has been run at this point, so there is nothing to
                                                             // undo.
                                                             v.overlays.git_confirm.reset();
                                                             c.notify();
                                                           })))
                          .child(parts::dialog_button("git-confirm-ok")
                                     .bg(uifw::rgba(kDangerRed).to_hsla())
                                     .text_color(uifw::rgba(0xFFFFFFFF).to_hsla())
                                     .hover([](auto s) { return s.opacity(kConfirmHoverOpacity); })
                                     .on_click(parts::on_view(self, run))
                                     .child(uifw::text(std::string(confirm_label(pending.op))))))));
}

} // namespace kelmo::views::root

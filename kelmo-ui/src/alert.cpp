/*
 * Asks a yes-or-no question in a dialog and hands the caller a channel on which the answer comes
 * later. The question's texts, tick and channel live in one shared object, and the dialog's
 * callbacks each hold a share of it. Buttons and the dialog's own ok and cancel all end in
 * Question::answer, where the first call wins. When the last share goes unanswered, the destructor
 * closes the channel, so a caller waiting on it is not left hanging. Opening is deferred, so the
 * channel is returned before the dialog exists.
 */
#include "kelmo/alert.h"

#include "app/live_app.h"
#include "kelmo/views/common.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/dialog/dialog.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <memory>
#include <utility>

namespace kelmo::alert {
namespace {

using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::dialog::dialog::Dialog;
using plume_component::window_ext::WindowExt;

// One question: its texts, the box, and the answer given at most once. A dialog that goes
// without an answer closes the channel with it.
struct Question {
  std::string title, text, confirm_label, cancel_label, suppress_label;
  uifw::Channel<Answer> answers;
  // The tick as it stands now; it is read only at the moment of answering.
  bool suppress = false;
  bool answered = false;

  void answer(bool confirmed) {
    // The first call sees false and goes on; a later one sees true and returns before it can send
    // again.
    if (std::exchange(answered, true))
      return;
    // The tick is sent with a cancel as well as with a confirm, so the caller decides whether it
    // counts in both cases.
    answers.send(Answer{confirmed, suppress});
    answers.close();
  }
  ~Question() { answers.close(); }
};

// The box with its label; a click ticks or clears it.
uifw::AnyElement suppress_box(const std::shared_ptr<Question>& q, uifw::App& cx) {
  const plume_component::theme::Theme& theme = plume_component::theme::Theme::global(cx);
  uifw::Div box =
      uifw::div()
          .size(uifw::px(14))
          .flex_none()
          .rounded(uifw::px(3))
          .border_1()
          .border_color(q->suppress ? theme.colors.primary_background : theme.colors.border)
          .flex()
          .items_center()
          .justify_center();
  if (q->suppress)
    std::move(box)
        .bg(theme.colors.primary_background)
        .text_color(theme.colors.primary_foreground)
        .child(views::common::licon("check"));
  return uifw::AnyElement(plume_base::styled::h_flex()
                              .id("suppress-box")
                              .gap(uifw::px(8))
                              .cursor_pointer()
                              .on_click([q](const uifw::ClickEvent&, uifw::Window& w, uifw::App&) {
                                // The state is in the shared question, not in the element, so the
                                // window must be refreshed for the box to be drawn from the new
                                // value.
                                q->suppress = !q->suppress;
                                w.refresh();
                              })
                              .child(std::move(box))
                              .child(uifw::text(q->suppress_label)));
}

// The box, unless the question has none.
std::vector<uifw::AnyElement> suppress_row(const std::shared_ptr<Question>& q, uifw::App& cx) {
  // A list rather than one element, so that a question without a label adds no child at all to the
  // dialog.
  std::vector<uifw::AnyElement> row;
  if (!q->suppress_label.empty())
    row.push_back(suppress_box(q, cx));
  return row;
}

} // namespace

std::optional<uifw::Channel<Answer>> confirm(uifw::App& cx, std::string title, std::string text,
                                             std::string confirm_label, std::string cancel_label) {
  // The empty label leaves the box out, so `suppress` in the answer stays false.
  return confirm_suppressible(cx, std::move(title), std::move(text), std::move(confirm_label),
                              std::move(cancel_label), std::string());
}

std::optional<uifw::Channel<Answer>>
confirm_suppressible(uifw::App& cx, std::string title, std::string text, std::string confirm_label,
                     std::string cancel_label, std::string suppress_label) {
  // Off the UI thread or without a window there is no channel at all, which a caller must tell
  // apart from a channel closed without an answer.
  if (!app::detail::on_ui_thread() || cx.windows().empty())
    return std::nullopt;
  // Made in place: a copy going out of scope would close the channel.
  auto q = std::make_shared<Question>();
  q->title = std::move(title);
  q->text = std::move(text);
  q->confirm_label = std::move(confirm_label);
  q->cancel_label = std::move(cancel_label);
  q->suppress_label = std::move(suppress_label);
  // The caller's handle is taken before the question is handed to the deferred call.
  uifw::Channel<Answer> answers = q->answers;
  // Once the current update is over: the question usually comes from a click in that window.
  cx.defer([q](uifw::App& app) {
    std::optional<uifw::WindowHandle> target = app::detail::target_window(app);
    // The windows may have gone since the check above. Returning lets go of the question, and its
    // destructor then closes the channel the caller already holds.
    if (!target)
      return;
    (void)target->update(app, [&](uifw::Window& window, uifw::App& wcx) {
      WindowExt::open_dialog(window, wcx, [q](Dialog d, uifw::Window&, uifw::App& dcx) {
        // For the dialog's own ok and cancel: these handlers record the answer and return true,
        // but do not close the dialog themselves.
        auto answer_with = [q](bool confirmed) {
          return [q, confirmed](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {
            q->answer(confirmed);
            return true;
          };
        };
        // For the footer buttons, which must close the dialog themselves. The answer is given
        // before that, so if closing led to another answer, such as a cancel, `answered` would
        // turn it away.
        auto press = [q](bool confirmed) {
          return [q, confirmed](const uifw::ClickEvent&, uifw::Window& w, uifw::App& bcx) {
            q->answer(confirmed);
            WindowExt::close_dialog(w, bcx);
          };
        };
        plume_component::dialog::dialog::DialogButtonProps keys;
        keys.on_ok = answer_with(true);
        keys.on_cancel = answer_with(false);
        return std::move(d)
            .alert(dcx)
            .button_props(std::move(keys))
            .title(uifw::AnyElement(uifw::div().child(uifw::text(q->title))))
            .child(plume_base::styled::v_flex()
                       .gap(uifw::px(12))
                       .child(uifw::text(q->text))
                       .children(suppress_row(q, dcx)))
            .footer(uifw::AnyElement(plume_base::styled::h_flex()
                                         .w_full()
                                         .justify_end()
                                         .gap(uifw::px(8))
                                         .child(Button("alert-cancel")
                                                    .label(q->cancel_label)
                                                    .variant(ButtonVariant::Kind::Secondary)
                                                    .on_click(press(false)))
                                         .child(Button("alert-confirm")
                                                    .label(q->confirm_label)
                                                    .variant(ButtonVariant::Kind::Primary)
                                                    .on_click(press(true)))));
      });
    });
  });
  return answers;
}

} // namespace kelmo::alert

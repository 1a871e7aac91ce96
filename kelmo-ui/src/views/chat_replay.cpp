// The read-only replay of an opened conversation: its header with the session's facts and
// actions, the find bar for the words that led there, and the display-only terminal.
#include "kelmo/views/chat.h"

#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/tokens.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::chat {

namespace {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using plume_term::terminal_view::TerminalView;
using root::RootView;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// Both arrows of the find bar come from here and differ in id, icon and step. The step is captured
// by value and handed to replay_step on a click: -1 for the previous match, 1 for the next.
uifw::Div step_button(const char* id, const char* icon, int step, const Theme& theme,
                      const uifw::WeakEntity<RootView>& self) {
  // The hover lambda keeps its own copy of the colour instead of referring to theme, because it
  // runs after this call has returned.
  return uifw::div()
      .id(id)
      .flex_none()
      .p(px(4))
      .rounded(px(6))
      .cursor_pointer()
      .hover([bg = theme.colors.secondary_background](auto s) { return s.bg(bg); })
      .on_click(root::parts::on_view(
          self, [step](RootView& v, uifw::Window&, Cx& c) { v.replay_step(step, c); }))
      .child(common::box_icon(icon, 0.875f).text_color(theme.colors.foreground));
}

} // namespace

// Builds one column from top to bottom: the header, the find bar if there are words to find, then
// the terminal or a centred message. Children show in the order they are added, so moving a block
// here moves it on screen. It decides from values and view alone; render has already gathered the
// loading state and the match counts.
AnyElement replay_pane(ReplayValues values, std::optional<uifw::Entity<TerminalView>> view,
                       Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().ai;
  // The click handlers run later, when cx is gone, so they capture this handle and are given a
  // fresh context by on_view.
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const uifw::Hsla accent = tokens::ai();
  const uifw::Hsla muted = theme.colors.muted_foreground;

  // Truncation needs a bounded width. The line fills its column, and the column's min_w of 0 below
  // lets it shrink under the natural width of the text; without that a long title would push the
  // buttons out of the header.
  const auto line = [](std::string text) {
    return uifw::div().w_full().truncate().child(uifw::text(std::move(text)));
  };
  // The title column is the one part with flex_1, so it takes the spare width and the actions
  // added later sit at the right edge. flex_none on the header itself keeps its height when the
  // pane is short.
  uifw::Div header = h_flex()
                         .id("chat-replay-header")
                         .w_full()
                         .flex_none()
                         .py(px(8))
                         .px(px(16))
                         .gap(px(12))
                         .items_center()
                         .border_b_1()
                         .border_color(theme.colors.border)
                         .child(common::box_icon("history", 1.0f).text_color(muted))
                         .child(v_flex()
                                    .flex_1()
                                    .min_w(px(0))
                                    .gap(px(2))
                                    .child(line(session_title(values.summary))
                                               .id("chat-replay-title")
                                               .text_color(theme.colors.foreground))
                                    .child(line(session_meta(values.summary))
                                               .id("chat-replay-meta")
                                               .text_size(rems(0.75f))
                                               .text_color(muted)));
  // read_only is both the switch and the text: when empty the session can be continued and gets a
  // button, when set its string becomes the tooltip of a plain label, so the dereference in the
  // else branch always has a value. The result of child is dropped and header is used again below,
  // which relies on child changing the element in place.
  if (!values.read_only)
    std::move(header).child(
        h_flex()
            .id("chat-replay-resume")
            .flex_none()
            .py(px(2))
            .px(px(8))
            .gap(px(4))
            .items_center()
            .rounded(px(6))
            .bg(accent)
            .text_size(rems(0.75f))
            .text_color(uifw::white())
            .cursor_pointer()
            .hover([](auto s) { return s.opacity(0.9f); })
            .on_click(root::parts::on_view(
                self, [](RootView& v, uifw::Window& w, Cx& c) { v.continue_history(w, c); }))
            .child(common::box_icon("message-square-text", 0.75f).text_color(uifw::white()))
            .child(uifw::text(std::string(t.continue_this_session))));
  else
    std::move(header).child(common::with_tooltip(uifw::div()
                                                     .id("chat-replay-readonly")
                                                     .flex_none()
                                                     .py(px(2))
                                                     .px(px(8))
                                                     .rounded(px(6))
                                                     .bg(theme.colors.secondary_background)
                                                     .text_size(rems(0.75f))
                                                     .text_color(muted)
                                                     .child(uifw::text(std::string(t.read_only))),
                                                 *values.read_only));
  // The way back is added after either branch, so a read-only session has it too. Passing nullopt
  // to select_history means that no session is chosen.
  std::move(header).child(
      uifw::div()
          .id("chat-replay-back")
          .flex_none()
          .py(px(2))
          .px(px(8))
          .rounded(px(6))
          .text_size(rems(0.75f))
          .text_color(muted)
          .cursor_pointer()
          .hover([bg = theme.colors.secondary_background](auto s) { return s.bg(bg); })
          .on_click(
              root::parts::on_view(self, [](RootView& v, uifw::Window&,
                                            Cx& c) { v.select_history(std::nullopt, false, c); }))
          .child(uifw::text(std::string(t.back_to_current_session))));

  // The header is moved into the pane here, so anything meant for it has to be added above this
  // point.
  uifw::Div pane =
      v_flex().id("chat-replay").size_full().bg(theme.colors.background).child(std::move(header));

  // A conversation opened without search words has empty find_text and gets no bar, even if the
  // terminal reports matches.
  if (!values.find_text.empty()) {
    // The words take the spare width and are cut when too long, while the counter and the arrows
    // keep their full size.
    uifw::Div bar = h_flex()
                        .id("chat-find-bar")
                        .w_full()
                        .flex_none()
                        .py(px(6))
                        .px(px(16))
                        .gap(px(8))
                        .items_center()
                        .border_b_1()
                        .border_color(theme.colors.border)
                        .bg(accent.opacity(0.04f))
                        .child(common::box_icon("search", 0.875f).text_color(accent))
                        .child(uifw::div()
                                   .flex_1()
                                   .min_w(px(0))
                                   .truncate()
                                   .text_size(rems(0.875f))
                                   .text_color(theme.colors.foreground)
                                   .child(uifw::text(values.find_text)))
                        .child(uifw::div()
                                   .id("chat-find-count")
                                   .flex_none()
                                   .text_size(rems(0.75f))
                                   .text_color(muted)
                                   .child(uifw::text(match_counter(values.loading, values.active,
                                                                   values.match_count))));
    // With no match or a single one there is nowhere to step to, so the arrows appear from two
    // matches on.
    if (values.match_count >= 2)
      std::move(bar)
          .child(step_button("chat-find-prev", "chevron-up", -1, theme, self))
          .child(step_button("chat-find-next", "chevron-down", 1, theme, self));
    std::move(pane).child(std::move(bar));
  }

  // A flex child does not normally shrink below its content; min_h of 0 lets the terminal fit the
  // height that is left under the header and the bar.
  if (view) {
    std::move(pane).child(
        uifw::div().id("chat-replay-body").flex_1().min_h(px(0)).pt(px(8)).pl(px(12)).child(*view));
  } else {
    // Loading wins over a message, and a message over the general text for an empty conversation.
    // A message that arrives while loading is still true therefore stays hidden until loading
    // ends.
    std::string text = values.loading   ? std::string(t.loading)
                       : values.message ? *values.message
                                        : std::string(t.this_session_has_no_conversation);
    std::move(pane).child(v_flex()
                              .id("chat-replay-empty")
                              .flex_1()
                              .w_full()
                              .items_center()
                              .justify_center()
                              .text_color(muted)
                              .child(uifw::text(std::move(text))));
  }
  return AnyElement(std::move(pane));
}

// Picks what the chat area shows: the replay first, then the live element, then an empty div. The
// replay needs both the render data and an open transcript; if either is missing, the live element
// is shown.
AnyElement render(std::optional<ReplayRender> replay, const HistoryState& history,
                  std::optional<AnyElement> live, uifw::Window&, Cx& cx) {
  if (replay && history.open_transcript) {
    const state::history::Transcript& open = *history.open_transcript;
    // Either the transcript still loading or the view still being filled counts as loading, so the
    // counter shows its locating text until both are done. Without a view, match_count and active
    // keep their defaults.
    ReplayValues values{.summary = open.summary,
                        .find_text = open.find_text,
                        .message = open.message,
                        .read_only = std::move(replay->read_only),
                        .loading = open.loading || replay->filling};
    // The counts have to be read before replay_pane is called, since the view is moved into that
    // call.
    if (replay->view) {
      const plume_term::terminal::Terminal& term = replay->view->read(cx).terminal().read(cx);
      values.match_count = term.match_count();
      values.active = term.active_match();
    }
    return replay_pane(std::move(values), std::move(replay->view), cx);
  }
  if (live)
    return std::move(*live);
  return AnyElement(uifw::div());
}

} // namespace kelmo::views::chat

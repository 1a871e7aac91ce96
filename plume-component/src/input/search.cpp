/*
 * Builds and drives a find and replace bar for a text input. The panel owns two fields, one for
 * the query and one for the replacement, and reaches the searched input through a weak handle.
 * Search state is held twice: `t.search` on the target, where matching and replacing run, and
 * `session` in the panel, which rendering reads. Searching, stepping and replacing first change
 * the target, then copy `t.search` into `session` and notify. A typed query thus goes from the
 * field's Change event through update_search_query to the target, back into `session` and on to
 * the next render.
 */
#include "plume_component/input/search.h"

#include <string>
#include <utility>

#include "plume_base/input/state.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/i18n.h"
#include "plume_component/icon.h"
#include "plume_component/input/input.h"
#include "plume_component/theme.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace plume_component::input::search {

namespace {

namespace st = plume_base::input::state;
using button::button::Button;
using button::button::ButtonVariant;
using icon::IconName;
using plume_base::input::scroll::ScrollDirection;
using sizing::Size;
using uifw::px;
using uifw::rems;

// Gives the bar's icon buttons one look; callers chain the selected or disabled state and the
// click handler onto the returned value.
Button panel_button(const char* id, IconName name) {
  return Button(id).icon(name).size(Size::XSmall).variant(ButtonVariant::Kind::Text);
}

} // namespace

void register_actions() {
  uifw::register_action<Tab>();
}

// Both fields are made in the initializer list, so `search_input` exists when the body subscribes
// to it. The replacement field has no subscription: its text is read at the moment replace runs.
template <class M>
SearchPanel<M>::SearchPanel(uifw::WeakEntity<Target> target, uifw::Window& window, Cx& cx)
    : input_state(std::move(target)),
      search_input(cx.template new_entity<Field>(
          [&](uifw::Context<Field>& fcx) { return Field(window, fcx); })),
      replace_input(cx.template new_entity<Field>(
          [&](uifw::Context<Field>& fcx) { return Field(window, fcx); })) {
  // The callback receives a context but no window, while update_search_query takes one. The window
  // handle is therefore captured here and turned back into a window through update_window.
  subscriptions.push_back(cx.template subscribe<st::InputEvent>(
      search_input, [handle = window.handle()](SearchPanel& panel, uifw::Entity<Field>,
                                               const st::InputEvent& event, Cx& pcx) {
        // Other input events leave the query text as it was, so they must not start a new search.
        if (!std::holds_alternative<st::input_event::Change>(event))
          return;
        pcx.update_window(handle, [&](uifw::Window& w, uifw::App&) {
          panel.update_search_query(std::nullopt, w, pcx);
        });
      }));
}

// Runs the query field's present text over the target and mirrors the result into `session`.
// Typing and the case button both end up here, without an anchor.
template <class M>
void SearchPanel<M>::update_search_query(std::optional<size_t> anchor, uifw::Window&, Cx& cx) {
  const std::string query = search_input.read(cx).value();
  // Taken from `session`, because toggle_case_insensitive flips the flag there; the target learns
  // of it through update_query.
  const bool case_insensitive = session.case_insensitive;
  input_state.update(cx, [&](Target& t, uifw::Context<Target>& tcx) {
    t.search.active = true;
    // The field's text first, so that a new query is searched over it once.
    t.search.matcher.update(t.text);
    t.search.update_query(query, case_insensitive);
    tcx.notify();
  });
  // This overwrites the whole of `session`, the visible and replace flags included. A flag changed
  // only in `session` would be lost here, so toggle_replace_mode and hide_with_focus write theirs
  // to the target as well.
  input_state.read_with(cx, [&](const Target& t) { session = t.search; });
  if (anchor)
    session.matcher.update_cursor_by_offset(*anchor);
  cx.notify();
}

// Asks the target on each call instead of keeping the answer, so a change in what the target
// allows takes effect at the next click, key or render. The weak handle may yield no value, which
// counts as not replaceable.
template <class M> bool SearchPanel<M>::replaceable(const uifw::App& cx) const {
  return input_state.read_with(cx, [](const Target& t) { return t.replace_allowed(); })
      .value_or(false);
}

// Shows or hides the replacement row and moves the focus with it: switching on focuses the
// replacement field, switching off returns to the query field. It does nothing when the target
// does not allow replacing.
template <class M> void SearchPanel<M>::toggle_replace_mode(uifw::Window& window, Cx& cx) {
  if (!replaceable(cx))
    return;
  session.replace_mode = !session.replace_mode;
  const bool on = session.replace_mode;
  input_state.update(cx, [&](Target& t, uifw::Context<Target>& tcx) {
    // The target gets the same value as `session`; otherwise the next copy of `t.search` would
    // undo the toggle.
    t.search.replace_mode = on && t.replace_allowed();
    tcx.notify();
  });
  (on ? replace_input : search_input).update(cx, [&](Field& f, uifw::Context<Field>& fcx) {
    f.focus(window, fcx);
  });
  cx.notify();
}

// Moves the focus to the other of the two fields. With just two of them, forward and backward are
// the same step, so both the indent and the outdent action use this method. The guard matches the
// condition under which render adds the replacement row, so the focus cannot go to a field that is
// not drawn.
template <class M> void SearchPanel<M>::cycle_focus(uifw::Window& window, Cx& cx) {
  if (!session.replace_mode || !replaceable(cx))
    return;
  // If neither field has the focus, this is false and the query field gets it.
  const bool in_query = search_input.read(cx).focus_handle.is_focused(window);
  (in_query ? replace_input : search_input).update(cx, [&](Field& f, uifw::Context<Field>& fcx) {
    f.focus(window, fcx);
  });
}

// Closes the bar and hands the focus back to the searched input, since the panel's own fields are
// no longer drawn afterwards. Their texts are not cleared, so the last query is still there for
// show_with_focus.
template <class M> void SearchPanel<M>::hide_with_focus(uifw::Window& window, Cx& cx) {
  session.visible = false;
  input_state.update(cx, [&](Target& t, uifw::Context<Target>& tcx) {
    // Visible and active are cleared together on the target; `session.visible` alone would be set
    // again by the next copy.
    t.search.visible = t.search.active = false;
    tcx.notify();
    t.focus(window, tcx);
  });
  cx.notify();
}

// Prepares the query field for typing: focused, with its whole text selected, so that the first
// key replaces it. It works on that field alone and does not touch `session.visible`.
template <class M>
void SearchPanel<M>::show_with_focus(std::string_view query, uifw::Window& window, Cx& cx) {
  search_input.update(cx, [&](Field& f, uifw::Context<Field>& fcx) {
    f.focus(window, fcx);
    // An empty query means that the caller has nothing to offer, and the previous search text
    // stays.
    if (!query.empty())
      f.set_value(plume_base::input::inline_tokens::InputContent(std::string(query)), window, fcx);
    // Ends the grouping of undo steps, so that what is typed next is not merged with the edits
    // before it.
    f.history.break_transaction_coalescing();
    f.selections.remove_all_but_active();
    // The length is read after set_value, so the range fits the new text: for "foo" it is {0, 3}.
    // Extra selections are dropped first, which leaves this one as the only selection.
    f.set_selected_range({0, f.text.len()}, fcx);
    fcx.notify();
  });
}

// Steps to the following match. With no match nothing scrolls, yet the state is still copied and
// both sides are notified.
template <class M> void SearchPanel<M>::next(uifw::Window&, Cx& cx) {
  input_state.update(cx, [&](Target& t, uifw::Context<Target>& tcx) {
    // The target may have been edited since the last search, so the matcher gets the current text
    // before it steps; otherwise its ranges could point at old offsets.
    t.search.matcher.update(t.text);
    // Going forward scrolls to the end of the match, while prev scrolls to its start, so the edge
    // that lies in the direction of travel is brought into view.
    if (std::optional<plume_base::ByteRange> r = t.search.matcher.next())
      t.scroll_to_with_padding(r->end, ScrollDirection::Either, M::kCodeEditor, tcx);
    tcx.notify();
  });
  // The copy brings the matcher's new position into `session`, from which render takes the label.
  input_state.read_with(cx, [&](const Target& t) { session = t.search; });
  cx.notify();
}

// The mirror image of next: it refreshes the matcher in the same way, then steps with next_back.
template <class M> void SearchPanel<M>::prev(uifw::Window&, Cx& cx) {
  input_state.update(cx, [&](Target& t, uifw::Context<Target>& tcx) {
    t.search.matcher.update(t.text);
    if (std::optional<plume_base::ByteRange> r = t.search.matcher.next_back())
      t.scroll_to_with_padding(r->start, ScrollDirection::Either, M::kCodeEditor, tcx);
    tcx.notify();
  });
  input_state.read_with(cx, [&](const Target& t) { session = t.search; });
  cx.notify();
}

// Replaces the current match or all of them, then mirrors the target's search state so that the
// count and label follow the edited text.
template <class M> void SearchPanel<M>::replace(bool all, uifw::Window& window, Cx& cx) {
  // The target may have stopped allowing replacement while the row was open. Leaving replace mode
  // and notifying makes the row disappear instead of leaving buttons that do nothing.
  if (!replaceable(cx)) {
    session.replace_mode = false;
    cx.notify();
    return;
  }
  const std::string with = replace_input.read(cx).value();
  input_state.update(cx, [&](Target& t, uifw::Context<Target>& tcx) {
    if (all)
      t.replace_all_search_matches(with, window, tcx);
    else
      t.replace_current_search_match(with, window, tcx);
  });
  input_state.read_with(cx, [&](const Target& t) { session = t.search; });
  cx.notify();
}

// Fixes the `all` argument, because the click handlers in render take operations with just a
// window and a context.
template <class M> void SearchPanel<M>::replace_next(uifw::Window& window, Cx& cx) {
  replace(false, window, cx);
}

template <class M> void SearchPanel<M>::replace_all(uifw::Window& window, Cx& cx) {
  replace(true, window, cx);
}

// The flag must be flipped before the search runs, since update_search_query reads it from
// `session`.
template <class M> void SearchPanel<M>::toggle_case_insensitive(uifw::Window& window, Cx& cx) {
  session.case_insensitive = !session.case_insensitive;
  update_search_query(std::nullopt, window, cx);
}

// Draws the bar from `session`, or an empty div while it is hidden. Handlers do not touch the
// state directly: each one goes through the weak panel handle and calls one of the operations
// above.
template <class M> uifw::AnyElement SearchPanel<M>::render(uifw::Window& window, Cx& cx) {
  if (!session.visible)
    return uifw::div();
  const theme::Theme& theme = theme::Theme::global(cx);
  const size_t count = session.matcher.len();
  const bool can_replace = replaceable(cx);
  // Rendering also corrects the state: once the target disallows replacing, the mode is switched
  // off here, so it does not come back by itself when replacing is allowed again.
  if (!can_replace)
    session.replace_mode = false;
  // The handlers are stored in the elements, so they hold a weak handle and do not keep the panel
  // alive.
  const uifw::WeakEntity<SearchPanel> self = cx.weak_entity();
  // A click handler running one operation of the panel.
  const auto run = [self](void (SearchPanel::*op)(uifw::Window&, Cx&)) {
    return [self, op](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
      self.update(app, [&](SearchPanel& p, Cx& pcx) { (p.*op)(w, pcx); });
    };
  };
  // An action listener running one operation (Enter's shift flag picks the direction).
  const auto on = [self]<class A>(void (SearchPanel::*op)(uifw::Window&, Cx&)) {
    return [self, op](const A&, uifw::Window& w, uifw::App& app) {
      self.update(app, [&](SearchPanel& p, Cx& pcx) { (p.*op)(w, pcx); });
    };
  };

  // The case button shows the flag inverted: it looks selected while case matters, that is while
  // `case_insensitive` is false.
  uifw::Div query_box =
      plume_base::styled::h_flex()
          .relative()
          .flex_1()
          .gap(rems(0.25f))
          .child(input::Input(search_input)
                     .size(Size::Small)
                     .w_full()
                     .suffix(Button("case-insensitive")
                                 .icon(IconName::CaseSensitive)
                                 .size(Size::XSmall)
                                 .compact(true)
                                 .variant(ButtonVariant::Kind::Text)
                                 .selected(!session.case_insensitive)
                                 .on_click(run(&SearchPanel::toggle_case_insensitive)))
                     .render(window, cx));
  // The query box's width as laid out, for the replacement input below it (used from the next
  // frame on; recording it does not redraw).
  std::move(query_box).child(
      uifw::canvas(
          [self](uifw::Bounds<uifw::Pixels> bounds, uifw::Window&, uifw::App& app) {
            self.update(
                app, [&](SearchPanel& p, Cx&) { p.search_input_width = bounds.size.width.value; });
            // The canvas is used only for measuring. The 0 is a placeholder that is handed to the
            // paint callback, which draws nothing.
            return 0;
          },
          [](uifw::Bounds<uifw::Pixels>, int&, uifw::Window&, uifw::App&) {})
          .absolute()
          .inset_0()
          .size_full());

  uifw::Div first = plume_base::styled::h_flex()
                        .w_full()
                        .gap(rems(0.5f))
                        .items_center()
                        .child(std::move(query_box));
  // The result of the chain is dropped, so this relies on the builder calls changing `first`
  // itself; std::move only picks the overload here, and `first` is used again below.
  if (can_replace)
    std::move(first).child(panel_button("replace-mode", IconName::Replace)
                               .selected(session.replace_mode)
                               .on_click(run(&SearchPanel::toggle_replace_mode)));
  // With no matches both arrows are disabled and the label is muted. The label's minimum width
  // keeps the arrows in place while its text changes, as long as that text fits in 4 rem.
  std::move(first)
      .child(panel_button("prev", IconName::ChevronLeft)
                 .disabled(count == 0)
                 .on_click(run(&SearchPanel::prev)))
      .child(panel_button("next", IconName::ChevronRight)
                 .disabled(count == 0)
                 .on_click(run(&SearchPanel::next)))
      .child(uifw::div()
                 .min_w(rems(4.0f))
                 .text_left()
                 .text_color(count == 0 ? theme.colors.muted_foreground : theme.colors.foreground)
                 .child(uifw::text(session.matcher.label())))
      .child(uifw::div().w(rems(1.75f)))
      .child(panel_button("close", IconName::Close).on_click(run(&SearchPanel::hide_with_focus)));

  // The root does not track the query input's focus handle: the first element that tracks a
  // handle is where its keys go, and they must reach the input itself.
  uifw::Div root = plume_base::styled::v_flex()
                       .id("search-panel")
                       .key_context("SearchPanel")
                       .font_family(theme.font_family)
                       .items_center()
                       .w_full()
                       .py(rems(0.5f))
                       .px(rems(0.75f))
                       .gap(rems(0.25f))
                       .bg(theme.colors.popover_background)
                       .border_b_1()
                       .border_color(theme.colors.border)
                       .rounded(px(theme.radius / 2))
                       .child(std::move(first));
  // Both conditions are needed: the target must allow replacing and the user must have opened the
  // row. As with the arrows, the two buttons are disabled when there is nothing to replace.
  if (can_replace && session.replace_mode)
    std::move(root).child(plume_base::styled::h_flex()
                              .w_full()
                              .gap(rems(0.5f))
                              .items_center()
                              .child(input::Input(replace_input)
                                         .size(Size::Small)
                                         .w(px(search_input_width))
                                         .render(window, cx))
                              .child(Button("replace-one")
                                         .label(std::string(translate("Input.Replace")))
                                         .size(Size::Small)
                                         .disabled(count == 0)
                                         .on_click(run(&SearchPanel::replace_next)))
                              .child(Button("replace-all")
                                         .label(std::string(translate("Input.Replace All")))
                                         .size(Size::Small)
                                         .disabled(count == 0)
                                         .on_click(run(&SearchPanel::replace_all))));
  // One statement per listener: a listener's type depends on M, and a chain would make the
  // next call's name dependent.
  std::move(root).on_action<st::Enter>(
      [self](const st::Enter& enter, uifw::Window& w, uifw::App& app) {
        // Written out instead of using `on`, because `on` drops the action object and the shift
        // flag is needed here.
        self.update(app, [&](SearchPanel& p, Cx& pcx) {
          if (enter.shift)
            p.prev(w, pcx);
          else
            p.next(w, pcx);
        });
      });
  // The action type appears in no argument of `on`, so it cannot be deduced and is named
  // explicitly in these calls.
  std::move(root).on_action<st::Escape>(
      on.template operator()<st::Escape>(&SearchPanel::hide_with_focus));
  std::move(root).on_action<st::IndentInline>(
      on.template operator()<st::IndentInline>(&SearchPanel::cycle_focus));
  std::move(root).on_action<st::OutdentInline>(
      on.template operator()<st::OutdentInline>(&SearchPanel::cycle_focus));
  std::move(root).on_action<st::Replace>(
      on.template operator()<st::Replace>(&SearchPanel::toggle_replace_mode));
  return root;
}

// The member templates are defined in this source file, so other sources can link only against the
// modes instantiated here. A further input mode needs its own line.
template class SearchPanel<plume_base::input::mode::InputMode>;
template class SearchPanel<plume_base::input::mode::TextareaMode>;
template class SearchPanel<plume_base::input::mode::EditorMode>;

} // namespace plume_component::input::search

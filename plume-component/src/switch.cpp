/*
 * Draws a switch as a track with a sliding thumb and an optional label, on top of the plume_base
 * switch that receives its state and change handler. The size picks a fixed geometry, from which
 * the thumb's travel, the corner radius and the label's text size and line height follow. The
 * thumb moves through its left margin, which a spring drives towards the position for the checked
 * state.
 */
#include "plume_component/switch.h"

#include "plume_base/motion.h"
#include "plume_base/switch.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace plume_component::switch_ {

namespace {

using theme::color::fill_opacity;
using theme::color::to_fill;

// The thumb's travel keeps 2 px of the track (its border and padding) clear at each end.
constexpr float kTrackInset = 4.0f;

} // namespace

SwitchGeometry switch_geometry(sizing::Size size) {
  using Kind = sizing::Size::Kind;
  // Thumb and track heights differ by 4 px at every size, the same amount that kTrackInset takes
  // off the travel.
  switch (size.kind) {
  case Kind::XSmall:
    return {28, 16, 12, 0.75f};
  case Kind::Small:
    return {28, 16, 12, 0.875f};
  case Kind::Large:
    return {44, 24, 20, 1.0f};
  case Kind::Medium:
  // A size given in pixels gets the Medium geometry; its value isn't used.
  case Kind::Pixels:
    break;
  }
  return {36, 20, 16, 0.875f};
}

uifw::AnyElement Switch::render(uifw::Window& window, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  const SwitchGeometry g = switch_geometry(size_);

  const theme::color::Background unchecked = theme.tokens.switch_background.fill;
  const theme::color::Background checked = checked_color_
                                               ? theme::color::Background{.solid = *checked_color_}
                                               : theme.tokens.primary_background.fill;
  // Half the opacity of the colour for the current state, so a disabled switch still shows whether
  // it is on.
  const theme::color::Background disabled = fill_opacity(checked_ ? checked : unchecked, 0.5f);
  // A pill when the theme's corners are round enough, else the theme's own radius.
  const float radius = theme.radius >= 4.0f ? g.track_height : theme.radius;

  // At Medium a checked thumb travels 36 - 16 - 4 = 16 px, at Large 44 - 20 - 4 = 20 px.
  const float travel = checked_ ? g.track_width - g.thumb - kTrackInset : 0.0f;
  // The transition is named after the switch's id, so two switches need different ids to move
  // independently.
  const float offset =
      plume_base::motion::spring(plume_base::motion::TransitionId(id_, "thumb"),
                                 theme.motion.spring_underdamped, travel, window, cx);

  plume_base::switch_::Switch base(id_);
  // Kept in a local because the focus test for the ring further down must ask about the same
  // handle the base tracks.
  const uifw::FocusHandle focus = base.focus_handle(window);
  // An explicit accessibility label comes first, then the visible label's text, then an empty
  // string. The text has to be read here, before label_ is moved into the tree below.
  base.track_focus(focus)
      .checked(checked_)
      .disabled(disabled_)
      .tab_index(tab_index_)
      .tab_stop(tab_stop_)
      .accessibility_label(accessibility_label_ ? *accessibility_label_
                           : label_             ? label_->get_text(cx)
                                                : std::string())
      .styles([&](plume_base::switch_::SwitchStyles& s) {
        s.disabled.text.color = theme.colors.muted_foreground;
        s.disabled.mouse_cursor = uifw::CursorStyle::OperationNotAllowed;
      });
  base.flex().items_start().gap(uifw::rems(0.5f));
  // The track is added before the label in both cases. Reversing the row puts the label first
  // without changing the order of the children.
  if (label_after_)
    base.flex_row();
  else
    base.flex_row_reverse();
  base.style().refine(style_);
  if (on_change_) {
    // The closure holds its own copy of the handler pointer, since it is called after this element
    // has been consumed. The click event is dropped because the handler takes only the new state.
    base.on_change([handler = on_change_](bool next, const uifw::ClickEvent&, uifw::Window& w,
                                          uifw::App& app) { (*handler)(next, w, app); });
  }

  uifw::Div thumb = uifw::div()
                        .flex_shrink_0()
                        .size(uifw::px(g.thumb))
                        .rounded(uifw::px(radius))
                        .bg(to_fill(theme.tokens.switch_thumb_background.fill))
                        .ml(uifw::px(offset));
  plume_base::switch_::SwitchTrack track(id_, "track");
  track.checked(checked_)
      .disabled(disabled_)
      .styles([&](plume_base::switch_::SwitchTrackStyles& s) {
        s.checked.background = to_fill(checked);
        s.disabled.background = to_fill(disabled);
      })
      .flex()
      .items_center()
      .flex_shrink_0()
      .w(uifw::px(g.track_width))
      .h(uifw::px(g.track_height))
      .border_1()
      .border_color(theme.transparent)
      .p(uifw::px(1))
      .rounded(uifw::px(radius))
      .bg(to_fill(unchecked));
  track.child(std::move(thumb));
  tooltip_.apply(std::move(track));
  // The ring goes around the track alone and not the label, and must be applied before the track
  // is moved into the base.
  if (focus_ring_ && focus.is_focused(window))
    track = styled::focus_style(std::move(track), styled::FocusRingPlacement::edge(), window, cx);
  base.child(std::move(track));

  // The row aligns its items to the top, so a line height equal to the track's centres the first
  // line of text on the track. The zero minimum width lets a long label shrink and wrap.
  if (label_) {
    base.child(uifw::div()
                   .min_w(uifw::px(0))
                   .flex_shrink()
                   .text_size(uifw::rems(g.label_rems))
                   .line_height(uifw::px(g.track_height))
                   .child(std::move(*label_)));
  }
  return base;
}

} // namespace plume_component::switch_

/*
 * Shows notifications as toasts in a window, as desktop notifications, or as both.
 * NotificationList::push picks the delivery; an in-window toast becomes an entity in a queue, and
 * a timer task calls advance, which moves toasts through their phases until they are removed. A
 * toast never removes itself: it emits a DismissRequest, the list marks it as leaving, and a later
 * tick drops it. Desktop notifications are remembered in a registry under a tag made from their
 * id, by which a response finds its way back to the list and the click handler.
 */
#include "plume_component/notification.h"

#include "plume_base/motion.h"
#include "plume_base/styled.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace plume_component::notification {

namespace {

using plume_base::toast::Toast;
using plume_base::toast::ToastPhase;
using plume_base::toast::ToastStack;
using uifw::AnchorCorner;
using uifw::rems;

// FNV-1a over `text`, from `basis`: two of them make a 128-bit key.
uint64_t fnv1a(std::string_view text, uint64_t basis) {
  uint64_t h = basis;
  for (unsigned char c : text) {
    // The exclusive or comes before the multiplication, as FNV-1a requires; the product wraps at
    // 64 bits. Empty text returns the basis unchanged.
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string uuid_v4() {
  std::random_device device;
  std::array<uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // One draw supplies four bytes, lowest first, so four draws fill the sixteen.
    const uint32_t r = device();
    for (std::size_t j = 0; j < 4; ++j)
      bytes[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  // The low half of the byte stays random: 0xab becomes 0x4b.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
  // The top two bits become 10: 0xff turns into 0xbf, so the digit written here is 8, 9, a or b.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
  std::string out;
  // Two digits and the terminating zero.
  char hex[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      out += '-';
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
  }
  return out;
}

std::string key_text(const NotificationKey& key) {
  // Twice sixteen digits and the terminating zero. The zero padding keeps the width fixed, so
  // different keys cannot yield the same text.
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(key[0]),
                static_cast<unsigned long long>(key[1]));
  return buf;
}

AnchorCorner default_corner(const theme::Theme& theme) {
  return static_cast<AnchorCorner>(theme.notification.placement);
}

bool from_top(AnchorCorner corner) {
  return corner == AnchorCorner::TopLeft || corner == AnchorCorner::TopRight ||
         corner == AnchorCorner::TopCenter;
}
// A toast at a side has neither an upper nor a lower edge to slide from, so render gives it no
// vertical movement.
bool from_side(AnchorCorner corner) {
  return corner == AnchorCorner::LeftCenter || corner == AnchorCorner::RightCenter;
}

icon::IconName type_icon(NotificationType type) {
  switch (type) {
  case NotificationType::Info:
    return icon::IconName::Info;
  case NotificationType::Success:
    return icon::IconName::CircleCheck;
  case NotificationType::Warning:
    return icon::IconName::TriangleAlert;
  case NotificationType::Error:
    return icon::IconName::CircleX;
  }
  // Reached just by a value outside the named types, which is treated as Info; type_color does the
  // same.
  return icon::IconName::Info;
}

uifw::Hsla type_color(NotificationType type, const theme::Theme& theme) {
  switch (type) {
  case NotificationType::Info:
    return theme.colors.info_background;
  case NotificationType::Success:
    return theme.colors.success_background;
  case NotificationType::Warning:
    return theme.colors.warning_background;
  case NotificationType::Error:
    return theme.colors.danger_background;
  }
  return theme.colors.info_background;
}

// Both layers share one shade, so a single alpha fades the whole shadow; the animation in render
// calls this for each step.
std::vector<uifw::BoxShadow> toast_shadow(float alpha) {
  const uifw::Hsla shade = uifw::black().alpha(alpha);
  return {
      uifw::BoxShadow{shade, {uifw::px(0), uifw::px(10)}, uifw::px(7.5f), uifw::px(-3)},
      uifw::BoxShadow{shade, {uifw::px(0), uifw::px(4)}, uifw::px(3), uifw::px(-4)},
  };
}

// Asks the notification behind `weak` to leave.
void request_dismiss(const uifw::WeakEntity<Notification>& weak, uifw::App& cx) {
  // Only emits the request. The subscription made in NotificationList::push turns it into a
  // dismiss, so the queue and the toast change together.
  weak.update(cx,
              [](Notification&, uifw::Context<Notification>& ncx) { ncx.emit(DismissRequest{}); });
}

// The stack of `corner` placed at its window edge; n numbers the corners for the stack's id.
ToastStack place_stack(ToastStack stack, AnchorCorner corner, const theme::Theme& theme) {
  const auto& s = theme.notification;
  // The margins are stored clockwise from the top, as in CSS.
  const float top = s.margins[0], right = s.margins[1], bottom = s.margins[2], left = s.margins[3];
  std::move(stack).absolute().w(uifw::px(s.width));
  switch (corner) {
  case AnchorCorner::TopLeft:
    return std::move(stack).top(uifw::px(top)).left(uifw::px(left));
  case AnchorCorner::TopCenter:
    // The left edge goes to the middle of the window and is then pulled back by half the width: a
    // 400 pixel stack moves 200 to the left.
    return std::move(stack)
        .top(uifw::px(top))
        .left(uifw::relative(0.5f))
        .ml(uifw::px(-s.width / 2));
  case AnchorCorner::TopRight:
    return std::move(stack).top(uifw::px(top)).right(uifw::px(right));
  case AnchorCorner::BottomLeft:
    return std::move(stack).bottom(uifw::px(bottom)).left(uifw::px(left));
  case AnchorCorner::BottomCenter:
    return std::move(stack)
        .bottom(uifw::px(bottom))
        .left(uifw::relative(0.5f))
        .ml(uifw::px(-s.width / 2));
  case AnchorCorner::BottomRight:
    return std::move(stack).bottom(uifw::px(bottom)).right(uifw::px(right));
  case AnchorCorner::LeftCenter:
    // Pinned to both top and bottom, the stack is centred vertically by its automatic margins.
    return std::move(stack).left(uifw::px(left)).top(uifw::px(0)).bottom(uifw::px(0)).my_auto();
  case AnchorCorner::RightCenter:
    return std::move(stack).right(uifw::px(right)).top(uifw::px(0)).bottom(uifw::px(0)).my_auto();
  }
  return stack;
}

// The stack ids' numbers, by corner.
uint64_t corner_number(AnchorCorner corner) {
  // The numbers have to differ, because render may show several stacks at once and each needs an
  // id of its own.
  switch (corner) {
  case AnchorCorner::TopLeft:
    return 0;
  case AnchorCorner::TopCenter:
    return 1;
  case AnchorCorner::TopRight:
    return 2;
  case AnchorCorner::BottomLeft:
    return 3;
  case AnchorCorner::BottomCenter:
    return 4;
  case AnchorCorner::BottomRight:
    return 5;
  case AnchorCorner::LeftCenter:
    return 6;
  case AnchorCorner::RightCenter:
    return 7;
  }
  // Reached only by a value outside the enum, which shares the number of TopRight.
  return 2;
}

} // namespace

// ---- NotificationId

NotificationId NotificationId::key_of(std::string_view type_name) {
  // The same text hashed from two start values gives the two halves of the key, so equal type
  // names yield equal ids without any table.
  return NotificationId(
      Kind::Id, {fnv1a(type_name, 0xcbf29ce484222325ULL), fnv1a(type_name, 0x84222325cbf29ceULL)},
      std::nullopt);
}

// Default id of a notification: the key of the type plus a random element id, which keeps
// notifications apart when their creator names no id.
NotificationId NotificationId::unique() {
  return with_element(of<Notification>().key(), uifw::ElementId(uuid_v4()));
}

NotificationId NotificationId::with_element(NotificationKey key, uifw::ElementId element) {
  return NotificationId(Kind::IdAndElementId, key, std::move(element));
}

// More than a debugging aid: it is part of the desktop tag and names the toast inside its stack,
// so different ids must go on giving different texts. The element is read only for the kind that
// with_element creates, which has one.
std::string NotificationId::debug_text() const {
  if (kind_ == Kind::Id)
    return "Id(" + key_text(key_) + ")";
  return "IdAndElementId(" + key_text(key_) + ", " + element_->to_string() + ")";
}

// handle_response recognises its own notifications by this prefix and ignores other tags.
std::string NotificationId::system_tag() const {
  return std::string(kSystemTagPrefix) + debug_text();
}

bool NotificationId::operator==(const NotificationId& o) const {
  return kind_ == o.kind_ && key_ == o.key_ && element_ == o.element_;
}

// Built from the same three parts that equality compares, so equal ids hash alike, as the
// containers keyed by id require.
std::size_t NotificationId::hash() const {
  std::size_t h = key_[0] ^ (key_[1] * 31) ^ static_cast<std::size_t>(kind_);
  if (element_)
    h ^= element_->hash() * 1099511628211ULL;
  return h;
}

// ---- Notification

Notification::Notification() : id_(NotificationId::unique()) {}

Notification Notification::from(std::string text) {
  return Notification().message(std::move(text));
}

// Like the setters below, it changes the expiring object in place and returns a reference to it
// for chaining.
Notification&& Notification::title(std::string text) && {
  title_ = std::move(text);
  return std::move(*this);
}
Notification&& Notification::message(std::string text) && {
  message_ = std::move(text);
  return std::move(*this);
}
Notification&& Notification::icon(icon::Icon icon) && {
  icon_ = std::move(icon);
  return std::move(*this);
}
// Replaces the random id from the constructor; a known id lets the caller dismiss the notification
// later.
Notification&& Notification::id(NotificationId id) && {
  id_ = std::move(id);
  return std::move(*this);
}
Notification&& Notification::action(ActionBuilder builder) && {
  action_ = std::move(builder);
  return std::move(*this);
}
Notification&& Notification::content(ContentBuilder builder) && {
  content_ = std::move(builder);
  return std::move(*this);
}
Notification&& Notification::on_click(ClickHandler handler) && {
  // Shared, because the click closure in render and the registry entry for the desktop each keep
  // the handler beyond the call that set it.
  on_click_ = std::make_shared<ClickHandler>(std::move(handler));
  return std::move(*this);
}
Notification&& Notification::on_close(CloseHandler handler) && {
  // Called from advance when the toast leaves the queue, not when its closing begins.
  on_close_ = std::make_shared<CloseHandler>(std::move(handler));
  return std::move(*this);
}
Notification&& Notification::autohide(bool on) && {
  autohide_ = on;
  return std::move(*this);
}
Notification&& Notification::delivery(NotificationDelivery delivery) && {
  delivery_ = delivery;
  return std::move(*this);
}
Notification&& Notification::notification_type(NotificationType type) && {
  type_ = type;
  return std::move(*this);
}
Notification&& Notification::anchor(AnchorCorner corner) && {
  anchor_ = corner;
  return std::move(*this);
}

// Starts the exit animation and nothing more; the queue decides when the toast goes. A second call
// returns early, so a toast that is already closing is not redrawn for it.
void Notification::begin_close(uifw::Context<Notification>& cx) {
  if (phase_ == NotificationPhase::Closing)
    return;
  phase_ = NotificationPhase::Closing;
  cx.notify();
}

uifw::AnyElement Notification::render(uifw::Window& window, uifw::Context<Notification>& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  const uifw::WeakEntity<Notification> weak = cx.weak_entity();

  Toast toast("notification");
  std::move(toast)
      .flex()
      .items_center()
      .w_full()
      .border_1()
      .border_color(theme.colors.border)
      .bg(theme::color::to_fill(theme.tokens.popover_background.fill))
      .rounded(uifw::px(theme.radius_lg))
      .relative()
      .py(rems(0.875f))
      .px(rems(1.0f))
      .gap(rems(0.75f))
      .group("");

  // A type's icon and colour take precedence over an icon set by the caller.
  std::optional<icon::Icon> leading;
  if (type_)
    leading = icon::Icon::build(type_icon(*type_)).text_color(type_color(*type_, theme));
  else if (icon_)
    leading = *icon_;
  if (leading)
    std::move(toast).child(std::move(*leading).absolute().top(uifw::px(18)).left(rems(1.0f)));

  uifw::Div column = plume_base::styled::v_flex().flex_1().overflow_hidden();
  // The icon is positioned absolutely and takes up no room, so the text is indented to clear it.
  // The optional still counts as filled after its icon was moved out above.
  if (leading)
    std::move(column).pl(rems(1.5f));
  if (title_)
    std::move(column).child(uifw::div()
                                .text_size(rems(0.875f))
                                .font_weight(uifw::FontWeight::semibold())
                                .child(text::Text(*title_)));
  if (message_)
    std::move(column).child(uifw::div().text_size(rems(0.875f)).child(text::Text(*message_)));
  if (content_)
    std::move(column).child(content_(*this, window, cx));
  std::move(toast).child(std::move(column));
  // The builder runs on each render, and the size is set afterwards, so the button is small
  // whatever the builder chose.
  if (action_)
    std::move(toast).child(action_(*this, window, cx).size(sizing::Size::Small).mr(rems(0.875f)));

  // The button is always in the tree but invisible until the pointer is over the toast.
  std::move(toast).child(
      uifw::div()
          .absolute()
          .top(rems(0.25f))
          .right(rems(0.25f))
          .invisible()
          .group_hover("", [](auto s) { return std::move(s).visible(); })
          .child(button::button::Button("close")
                     .icon(icon::IconName::Close)
                     .variant(button::button::ButtonVariant::Kind::Ghost)
                     .size(sizing::Size::XSmall)
                     .on_click([weak](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
                       // The close button is not a click on the body.
                       w.stop_propagation();
                       request_dismiss(weak, app);
                     })));

  // Without a handler the body takes no clicks, and a plain click does not dismiss the toast.
  if (on_click_)
    std::move(toast).on_click(
        [weak, handler = on_click_](const uifw::ClickEvent& e, uifw::Window& w, uifw::App& app) {
          // The dismissal is requested before the handler runs; the closure's own share of the
          // handler keeps it alive even if the notification goes away.
          request_dismiss(weak, app);
          (*handler)(e, w, app);
        });
  std::move(toast)
      .on_mouse_down(uifw::MouseButton::Middle,
                     [weak](const uifw::MouseDownEvent&, uifw::Window&, uifw::App& app) {
                       weak.update(app, [](Notification& n, uifw::Context<Notification>&) {
                         n.middle_pressed_ = true;
                       });
                     })
      .on_mouse_up(uifw::MouseButton::Middle,
                   [weak](const uifw::MouseUpEvent&, uifw::Window&, uifw::App& app) {
                     // Empty when the notification no longer exists, which then counts as not
                     // pressed.
                     const std::optional<bool> pressed =
                         weak.update(app, [](Notification& n, uifw::Context<Notification>&) {
                           // Reads and clears the mark in one step, so one press allows one
                           // dismissal, and a release with no earlier press on this toast does
                           // nothing.
                           return std::exchange(n.middle_pressed_, false);
                         });
                     if (pressed.value_or(false))
                       request_dismiss(weak, app);
                   });
  // Applied after the built-in styling, so that the caller's style wins.
  toast.style().refine(style_);

  const bool closing = phase_ == NotificationPhase::Closing;
  const AnchorCorner corner = anchor_.value_or(default_corner(theme));
  // The sign points to the edge the toast comes from: -1 starts above its place, 1 below it, and 0
  // leaves only the fade.
  const float direction = from_side(corner) ? 0.0f : from_top(corner) ? -1.0f : 1.0f;
  uifw::Animation animation{closing ? std::chrono::milliseconds(200)
                                    : std::chrono::milliseconds(400)};
  animation.easing = [ease = plume_base::motion::Easing::ease()](float t) {
    return ease.sample(t);
  };
  // The id's number changes when closing starts, so the exit runs as a new animation instead of
  // resuming the finished entrance.
  return uifw::with_animation(
      std::move(toast), uifw::ElementId("slide-down", closing ? 1 : 0), std::move(animation),
      [closing, direction](Toast t, float p) {
        // At p = 0.5 an entering toast at the top is half opaque and 48 pixels above its place; at
        // p = 1 it rests at 0. Closing runs the other way: at p = 0.25 a bottom toast is 24 pixels
        // down at opacity 0.75. The shadow follows the cube of the opacity, so it lags behind: at
        // 0.5 its alpha is 0.0125.
        const float shown = closing ? 1.0f - p : p;
        const float offset = closing ? direction * 96.0f * p : direction * (96.0f - 96.0f * p);
        return std::move(t)
            .opacity(shown)
            .top(uifw::px(offset))
            .shadow(toast_shadow(0.1f * std::clamp(shown * shown * shown, 0.0f, 1.0f)));
      });
}

// ---- NotificationList

NotificationList::NotificationList(uifw::Window& window, uifw::Context<NotificationList>&)
    : window_(window.handle()) {
  focus_handle_.tab_stop(true);
}

void NotificationList::push(Notification note, uifw::Window& window,
                            uifw::Context<NotificationList>& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  // The notification's own choice comes first, then the theme's.
  const NotificationDelivery delivery =
      note.delivery().value_or(static_cast<NotificationDelivery>(theme.notification.delivery));
  // Has to happen before the notification is moved into its entity further down.
  if (delivery != NotificationDelivery::InWindow)
    push_system(note, window, cx);
  if (delivery == NotificationDelivery::SystemOnly)
    return;

  // The id and the flag are read now, because the note is moved away in the next step.
  const NotificationId id = note.id();
  const bool autohide = note.autohides();
  uifw::Entity<Notification> entity = cx.new_entity<Notification>(std::move(note));
  // A reused id overwrites the earlier subscription. The closure holds the id rather than the
  // entity, so it does not keep the toast alive.
  subscriptions_[id] = cx.subscribe<DismissRequest>(
      entity, [id](NotificationList& list, uifw::Entity<Notification>, const DismissRequest&,
                   uifw::Context<NotificationList>& lcx) { list.dismiss(id, lcx); });
  std::optional<uifw::Duration> display;
  if (autohide) {
    autohide_ids_.insert(id);
    display = kDisplay;
  } else {
    // The id may have belonged to a toast that hid itself; left in the set, it would keep the
    // timer running for one that stays.
    autohide_ids_.erase(id);
  }
  toasts_.push(id, std::move(entity), display, cx.now());
  start_advancing(window, cx);
  cx.notify();
}

// Returns false, with nothing else touched, when the queue has nothing to dismiss under this id.
// Otherwise the toast stays queued while its exit plays, and advance removes it.
bool NotificationList::dismiss(const NotificationId& id, uifw::Context<NotificationList>& cx) {
  if (!toasts_.dismiss(id, cx.now()))
    return false;
  if (const uifw::Entity<Notification>* entity = toasts_.get(id))
    entity->update(cx,
                   [](Notification& n, uifw::Context<Notification>& ncx) { n.begin_close(ncx); });
  // Also takes back the desktop copy that this window posted under the same id.
  SystemNotificationRegistry::dismiss(cx, id, window_);
  // The window may be in the middle of an update of its own (a click): start once it is done.
  cx.defer([](NotificationList& list, uifw::Context<NotificationList>& lcx) {
    list.start_advancing(lcx);
  });
  return true;
}

// Only the visible half of a dismissal, for callers whose queue has already marked the toast as
// leaving.
void NotificationList::close(const NotificationId& id, uifw::Context<NotificationList>& cx) {
  if (const uifw::Entity<Notification>* entity = toasts_.get(id))
    entity->update(cx,
                   [](Notification& n, uifw::Context<Notification>& ncx) { n.begin_close(ncx); });
}

// For callers without a window at hand. If the window can no longer be reached, nothing starts and
// the flag stays clear.
void NotificationList::start_advancing(uifw::Context<NotificationList>& cx) {
  if (advancing_)
    return;
  cx.update_window(window_, [&](uifw::Window& w, uifw::App&) { start_advancing(w, cx); });
}

// The flag allows one timer task at a time. It is set here and recomputed by each advance, which
// clears it on the tick that ends the loop, so the next push or dismissal can start a new one.
void NotificationList::start_advancing(uifw::Window& window, uifw::Context<NotificationList>& cx) {
  if (advancing_)
    return;
  advancing_ = true;
  advance_task_ = cx.spawn_in(
      window,
      [](uifw::WeakEntity<NotificationList> self,
         uifw::AsyncWindowContext acx) -> uifw::Async<void> {
        for (;;) {
          co_await acx.foreground_executor().timer(kTick);
          bool keep = false;
          // False once the window is gone. A list that is gone leaves keep false as well, so
          // either one ends the loop.
          const bool open = acx.update([&](uifw::Window& w, uifw::App& app) {
            keep = self.update(app,
                               [&](NotificationList& list, uifw::Context<NotificationList>& lcx) {
                                 return list.advance(w, lcx);
                               })
                       .value_or(false);
          });
          if (!open || !keep)
            co_return;
        }
      });
}

// One tick: moves the queue on, carries its phase changes over to the entities and returns whether
// another tick is needed.
bool NotificationList::advance(uifw::Window& window, uifw::Context<NotificationList>& cx) {
  // A pointer or the focus on one stack pauses the queue for all corners, since they share it.
  const bool paused = std::any_of(stacks_.begin(), stacks_.end(), [](const auto& s) {
    return *s.second.state.hovered || *s.second.state.focused;
  });
  auto step = toasts_.advance(cx.now(), paused);
  for (const NotificationId& id : step.entered)
    if (const uifw::Entity<Notification>* entity = toasts_.get(id))
      entity->update(cx, [](Notification& n, uifw::Context<Notification>& ncx) {
        // A toast that began closing in the meantime must not be set back to Shown.
        if (n.phase() == NotificationPhase::Entering) {
          n.set_phase(NotificationPhase::Shown);
          ncx.notify();
        }
      });
  // The queue has already marked these as leaving, so only their exit has to start. Unlike
  // dismiss, this leaves a desktop copy in place.
  for (const NotificationId& id : step.expired)
    close(id, cx);
  // The bookkeeping is cleared before the close handler runs. The entity comes out of the step
  // itself, so it can still be updated after leaving the queue.
  for (auto& [id, entity] : step.removed) {
    subscriptions_.erase(id);
    autohide_ids_.erase(id);
    entity.update(cx, [&](Notification& n, uifw::Context<Notification>& ncx) {
      ncx.emit(uifw::DismissEvent{});
      if (n.close_handler())
        (*n.close_handler())(window, ncx);
    });
  }
  if (step.changed)
    cx.notify();
  // Ticks go on while a toast is entering, leaving or due to hide itself. With a single resting
  // toast that does not hide, the timer stops until the next push or dismissal.
  advancing_ = std::any_of(toasts_.toasts().begin(), toasts_.toasts().end(), [&](const auto& t) {
    return t.phase != ToastPhase::Visible || autohide_ids_.contains(t.key);
  });
  return advancing_;
}

uifw::AnyElement NotificationList::render(uifw::Window&, uifw::Context<NotificationList>& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  const auto& queue = toasts_.toasts();
  // Leaving toasts do not count towards the limit and are drawn regardless, so that their exit can
  // be seen.
  const std::size_t staying = static_cast<std::size_t>(std::count_if(
      queue.begin(), queue.end(), [](const auto& t) { return t.phase != ToastPhase::Leaving; }));
  // With five staying and a limit of three, the first two in the queue are skipped. The comparison
  // keeps the unsigned subtraction from wrapping.
  std::size_t skip =
      staying > theme.notification.max_items ? staying - theme.notification.max_items : 0;

  std::vector<std::pair<AnchorCorner, std::vector<const NotificationList::ToastItem*>>> groups;
  for (const auto& t : queue) {
    if (t.phase != ToastPhase::Leaving && skip > 0) {
      --skip; // still queued and counting down, just not drawn
      continue;
    }
    // Groups form in the order in which their corners first occur. They hold pointers into the
    // queue, which must not change during this render.
    const AnchorCorner corner = t.value.read(cx).anchor().value_or(default_corner(theme));
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == corner; });
    if (group == groups.end())
      group = groups.insert(groups.end(), {corner, {}});
    group->second.push_back(&t);
  }

  // A stack that is no longer drawn has to go with its state: a hovered mark left behind would
  // keep advance paused.
  std::erase_if(stacks_, [&](const auto& s) {
    return std::none_of(groups.begin(), groups.end(),
                        [&](const auto& g) { return g.first == s.first; });
  });
  for (const auto& [corner, members] : groups) {
    if (std::any_of(stacks_.begin(), stacks_.end(),
                    [&](const auto& s) { return s.first == corner; }))
      continue;
    // The default corner's stack takes the list's own focus handle.
    uifw::FocusHandle focus = focus_handle_;
    // Other corners get a handle of their own, since one handle cannot tell two stacks apart.
    if (corner != default_corner(theme)) {
      focus = uifw::FocusHandle();
      focus.tab_stop(true);
    }
    stacks_.emplace_back(corner, AnchorStack{{}, std::move(focus)});
  }

  uifw::Div root = uifw::div().absolute().inset_0();
  for (const auto& [corner, members] : groups) {
    // Always finds a stack, because the loop above added one for each group that lacked it.
    const AnchorStack& kept = std::find_if(stacks_.begin(), stacks_.end(), [&](const auto& s) {
                                return s.first == corner;
                              })->second;
    // The kept state is handed over on each render, so that hovering and focus outlast the element
    // and advance can read them.
    ToastStack stack(uifw::ElementId("notification-list", corner_number(corner)), kept.state);
    std::move(stack).anchor(corner).focus_handle(kept.focus_handle);
    for (const NotificationList::ToastItem* t : members)
      std::move(stack).item(t->key.debug_text(), t->value);
    std::move(root).child(place_stack(std::move(stack), corner, theme));
  }
  return root;
}

void NotificationList::push_system(const Notification& note, uifw::Window& window,
                                   uifw::Context<NotificationList>& cx) {
  // Without a title the message moves up to take its place and the body stays empty; with neither,
  // nothing is posted or remembered.
  std::string title, body;
  if (note.title()) {
    title = *note.title();
    body = note.message().value_or("");
  } else if (note.message()) {
    title = *note.message();
  } else {
    return;
  }
  const std::string tag = note.id().system_tag();
  // Remembered before posting, so that a response finds its entry however soon it comes.
  SystemNotificationRegistry::global(cx).remember(
      tag,
      SystemNotificationEntry{window.handle(), cx.weak_entity(), note.id(), note.click_handler()});
  // "default" is the click on the notification itself: without it the desktop reports no
  // click back.
  if (uifw::Platform* platform = uifw::try_platform(cx))
    platform->post_notification(uifw::SystemNotification{tag, title, body, {{"default", ""}}});
}

// ---- SystemNotificationRegistry

SystemNotificationRegistry& SystemNotificationRegistry::global(uifw::App& cx) {
  if (!cx.has_global<SystemNotificationRegistry>())
    cx.set_global(SystemNotificationRegistry{});
  return cx.global_mut<SystemNotificationRegistry>();
}

// An entry with the same tag is replaced and counts as the newest; beyond the limit the oldest go
// first. A response to a dropped entry can still bring the application forward, but no longer
// reaches its list or handler.
void SystemNotificationRegistry::remember(std::string tag, SystemNotificationEntry entry) {
  std::erase_if(entries_, [&](const auto& e) { return e.first == tag; });
  entries_.emplace_back(std::move(tag), std::move(entry));
  if (entries_.size() > kMaxEntries)
    entries_.erase(entries_.begin(),
                   entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - kMaxEntries));
}

// Looks for an existing registry rather than creating one, since without it there is nothing to
// withdraw.
void SystemNotificationRegistry::dismiss(uifw::App& cx, const NotificationId& id,
                                         uifw::WindowHandle window) {
  if (!cx.has_global<SystemNotificationRegistry>())
    return;
  auto& entries = cx.global_mut<SystemNotificationRegistry>().entries_;
  const std::string tag = id.system_tag();
  // The window must match too: if another window has since posted the same id, the entry and the
  // desktop notification belong to that one.
  auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
    return e.first == tag && e.second.window == window;
  });
  if (found == entries.end())
    return;
  entries.erase(found);
  if (uifw::Platform* platform = uifw::try_platform(cx))
    platform->withdraw_notification(tag);
}

void SystemNotificationRegistry::handle_response(const std::string& identifier, uifw::App& cx) {
  if (!identifier.starts_with(kSystemTagPrefix))
    return;
  // Done even when the entry is missing, so that a click on an old notification still clears it
  // and raises the application.
  if (uifw::Platform* platform = uifw::try_platform(cx)) {
    platform->withdraw_notification(identifier);
    platform->activate_application();
  }
  auto& entries = global(cx).entries_;
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const auto& e) { return e.first == identifier; });
  if (found == entries.end())
    return;
  // Taken out before any callback runs: a click handler may push or dismiss notifications, which
  // changes this vector and would invalidate the iterator.
  SystemNotificationEntry entry = std::move(found->second);
  entries.erase(found);
  // A window closed since: nothing more to do.
  cx.update_window(entry.window, [&](uifw::Window& window, uifw::App& app) {
    if (uifw::Platform* platform = uifw::try_platform(app))
      platform->activate_window(entry.window);
    entry.list.update(app, [&](NotificationList& list, uifw::Context<NotificationList>& lcx) {
      // False when the toast has already left the queue or was delivered only to the desktop; the
      // click handler below runs all the same.
      if (list.toasts_.dismiss(entry.id, lcx.now())) {
        list.close(entry.id, lcx);
        list.start_advancing(window, lcx);
      }
      lcx.notify();
    });
    if (entry.on_click)
      (*entry.on_click)(uifw::ClickEvent{}, window, app);
  });
}

void SystemNotificationRegistry::install_response_handler(uifw::App& cx) {
  uifw::Platform* platform = uifw::try_platform(cx);
  if (!platform)
    return;
  // The platform may outlive the application: the handler holds it only through a token that
  // goes with the application's globals.
  struct Alive {
    std::shared_ptr<bool> token = std::make_shared<bool>(true);
  };
  // A second installation reuses the existing token, so the handlers share one lifetime.
  if (!cx.has_global<Alive>())
    cx.set_global(Alive{});
  platform->set_notification_response_handler(
      [app = &cx, alive = std::weak_ptr<bool>(cx.global<Alive>().token)](
          const std::string& tag, const std::string& action) {
        // Checked before the captured application pointer is used, which is valid only as long as
        // the token is.
        if (!alive.lock())
          return;
        // Registered routes come before the default handling. The first matching prefix takes the
        // response, and the rest are not asked.
        if (app->has_global<SystemNotificationRegistry>())
          for (const auto& [prefix, f] : app->global<SystemNotificationRegistry>().routes_)
            if (tag.starts_with(prefix)) {
              f(tag, action);
              return;
            }
        handle_response(tag, *app);
      });
}

// A prefix registered again replaces its handler and moves to the end. Order matters when prefixes
// overlap: with "a" registered before "ab", the tag "abc" goes to "a".
void SystemNotificationRegistry::route(uifw::App& cx, std::string prefix,
                                       uifw::NotificationResponseHandler f) {
  auto& routes = global(cx).routes_;
  std::erase_if(routes, [&](const auto& r) { return r.first == prefix; });
  routes.emplace_back(std::move(prefix), std::move(f));
}

} // namespace plume_component::notification

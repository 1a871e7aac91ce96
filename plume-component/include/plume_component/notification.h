// Notifications: short messages that slide into a corner of a window, stack with the others,
// and leave by themselves after a while, on their close button, a click or a middle click. Each
// window's list (`NotificationList`) queues and times them and draws one stack per corner; with
// the system delivery they are also posted to the desktop's notification service, and a click
// there brings the window forward and runs the notification's click handler
// (`SystemNotificationRegistry`).
#pragma once

#include "plume_base/toast.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/sizing.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/executor.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/input.h"
#include "uifw/platform.h"
#include "uifw/style.h"
#include "uifw/window.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace plume_component::notification {

class Notification;
class NotificationList;

// 128 bits that stand for a type of notification.
using NotificationKey = std::array<uint64_t, 2>;

// Which notification this is: one per key (`Id`), or many per key told apart by an element id
// (`IdAndElementId`). Pushing an id that is already shown replaces that notification.
class NotificationId {
public:
  enum class Kind : uint8_t { Id, IdAndElementId };

  // The one-per-type id of T, from the digest of its name.
  template <class T> static NotificationId of() { return key_of(typeid(T).name()); }
  static NotificationId key_of(std::string_view type_name);
  // A fresh identity: the key shared by all of them and a random version-4 UUID.
  static NotificationId unique();
  static NotificationId with_element(NotificationKey key, uifw::ElementId element);

  Kind kind() const { return kind_; }
  const NotificationKey& key() const { return key_; }
  // "Id(…)" or "IdAndElementId(…, …)": the item id in the stack and the tail of the system tag.
  std::string debug_text() const;
  // "plume-component/notification/" and the debug text.
  std::string system_tag() const;

  bool operator==(const NotificationId& o) const;
  std::size_t hash() const;

private:
  NotificationId(Kind kind, NotificationKey key, std::optional<uifw::ElementId> element)
      : kind_(kind), key_(key), element_(std::move(element)) {}
  Kind kind_;
  NotificationKey key_;
  std::optional<uifw::ElementId> element_;
};

inline constexpr std::string_view kSystemTagPrefix = "plume-component/notification/";

// The leading icon and its colour.
enum class NotificationType : uint8_t { Info, Success, Warning, Error };
// Where a notification shows: in its window, only on the desktop, or both.
enum class NotificationDelivery : uint8_t { InWindow, SystemOnly, Both };
// Selects the animation only; the timing lives in the list.
enum class NotificationPhase : uint8_t { Entering, Shown, Closing };

// What a notification emits to ask its list to let it go.
struct DismissRequest {};

using ClickHandler = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;
using CloseHandler = std::function<void(uifw::Window&, uifw::App&)>;
using ActionBuilder = std::function<button::button::Button(Notification&, uifw::Window&,
                                                           uifw::Context<Notification>&)>;
using ContentBuilder =
    std::function<uifw::AnyElement(Notification&, uifw::Window&, uifw::Context<Notification>&)>;

// One notification, built by value and then pushed; once pushed it is an entity that draws
// itself as a toast.
class Notification : public uifw::Styled<Notification> {
public:
  // A fresh identity, hiding by itself, nothing else set.
  Notification();
  // A notification whose message is `text`.
  static Notification from(std::string text);

  Notification&& title(std::string text) &&;
  Notification&& message(std::string text) &&;
  // Shown only when no type is set.
  Notification&& icon(icon::Icon icon) &&;
  Notification&& id(NotificationId id) &&;
  // A button to the right of the text.
  Notification&& action(ActionBuilder builder) &&;
  // An element under the message.
  Notification&& content(ContentBuilder builder) &&;
  // Run when the body is clicked (after the notification was asked to leave).
  Notification&& on_click(ClickHandler handler) &&;
  // Run once after the notification has left its window.
  Notification&& on_close(CloseHandler handler) &&;
  Notification&& autohide(bool on) &&;
  Notification&& delivery(NotificationDelivery delivery) &&;
  Notification&& notification_type(NotificationType type) &&;
  Notification&& anchor(uifw::AnchorCorner corner) &&;
  uifw::StyleRefinement& style() { return style_; }

  const NotificationId& id() const { return id_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& message() const { return message_; }
  NotificationPhase phase() const { return phase_; }
  bool autohides() const { return autohide_; }
  const std::optional<NotificationType>& notification_type() const { return type_; }
  const std::optional<NotificationDelivery>& delivery() const { return delivery_; }
  const std::optional<uifw::AnchorCorner>& anchor() const { return anchor_; }
  const std::shared_ptr<ClickHandler>& click_handler() const { return on_click_; }
  const std::shared_ptr<CloseHandler>& close_handler() const { return on_close_; }

  // Starts leaving (once).
  void begin_close(uifw::Context<Notification>& cx);
  void set_phase(NotificationPhase phase) { phase_ = phase; }

  uifw::AnyElement render(uifw::Window& window, uifw::Context<Notification>& cx);

private:
  uifw::StyleRefinement style_;
  std::optional<icon::Icon> icon_;
  NotificationId id_;
  std::optional<std::string> title_;
  std::optional<std::string> message_;
  ActionBuilder action_;
  ContentBuilder content_;
  std::shared_ptr<ClickHandler> on_click_;
  std::shared_ptr<CloseHandler> on_close_;
  bool autohide_ = true;
  NotificationPhase phase_ = NotificationPhase::Entering;
  std::optional<NotificationDelivery> delivery_;
  std::optional<NotificationType> type_;
  std::optional<uifw::AnchorCorner> anchor_;
  bool middle_pressed_ = false; // a middle press on it waits for its release
};

struct NotificationIdHash {
  std::size_t operator()(const NotificationId& id) const { return id.hash(); }
};

// What one corner's stack keeps between frames.
struct AnchorStack {
  plume_base::toast::ToastStackState state;
  uifw::FocusHandle focus_handle;
};

// The notifications of one window: queued, timed and drawn one stack per corner.
class NotificationList {
public:
  static constexpr uifw::Duration kEnter = std::chrono::milliseconds(400);
  static constexpr uifw::Duration kLeave = std::chrono::milliseconds(200);
  static constexpr uifw::Duration kDisplay = std::chrono::seconds(5);
  static constexpr uifw::Duration kTick = std::chrono::milliseconds(50);

  using Toasts = plume_base::toast::ToastManager<NotificationId, uifw::Entity<Notification>>;
  using ToastItem = plume_base::toast::ManagedToast<NotificationId, uifw::Entity<Notification>>;

  NotificationList(uifw::Window& window, uifw::Context<NotificationList>& cx);

  // Shows `note` (and posts it to the desktop as its delivery says); one with the same id is
  // replaced at once, without leaving and without its close handler.
  void push(Notification note, uifw::Window& window, uifw::Context<NotificationList>& cx);
  // Posts `note` to the desktop's notification service; nothing without title and message.
  void push_system(const Notification& note, uifw::Window& window,
                   uifw::Context<NotificationList>& cx);
  // Starts the 50 ms clock unless it runs.
  void start_advancing(uifw::Window& window, uifw::Context<NotificationList>& cx);
  // One tick of the clock; whether anything is left to time.
  bool advance(uifw::Window& window, uifw::Context<NotificationList>& cx);
  // Sets the notification with `id`, if any, leaving.
  void close(const NotificationId& id, uifw::Context<NotificationList>& cx);
  // Starts the leave of `id` as its close button would; false when it is unknown or leaving.
  bool dismiss(const NotificationId& id, uifw::Context<NotificationList>& cx);

  const Toasts& toasts() const { return toasts_; }
  bool advancing() const { return advancing_; }
  const std::vector<std::pair<uifw::AnchorCorner, AnchorStack>>& stacks() const { return stacks_; }

  uifw::AnyElement render(uifw::Window& window, uifw::Context<NotificationList>& cx);

private:
  friend class SystemNotificationRegistry;
  // The clock, from outside an update of the window.
  void start_advancing(uifw::Context<NotificationList>& cx);

  uifw::WindowHandle window_;
  Toasts toasts_{kEnter, kLeave};
  std::vector<std::pair<uifw::AnchorCorner, AnchorStack>> stacks_;
  uifw::FocusHandle focus_handle_;
  std::unordered_set<NotificationId, NotificationIdHash> autohide_ids_;
  std::unordered_map<NotificationId, uifw::Subscription, NotificationIdHash> subscriptions_;
  bool advancing_ = false;
  uifw::Task<void> advance_task_;
};

// Which window and handler belong to each notification posted to the desktop.
struct SystemNotificationEntry {
  uifw::WindowHandle window;
  uifw::WeakEntity<NotificationList> list;
  NotificationId id;
  std::shared_ptr<ClickHandler> on_click;
};

class SystemNotificationRegistry {
public:
  static constexpr std::size_t kMaxEntries = 100;

  // The application's registry, made empty on first use.
  static SystemNotificationRegistry& global(uifw::App& cx);
  // Replaces any entry with `tag` and keeps the newest kMaxEntries.
  void remember(std::string tag, SystemNotificationEntry entry);
  // Withdraws the desktop notification of `id` posted from `window`, if any.
  static void dismiss(uifw::App& cx, const NotificationId& id, uifw::WindowHandle window);
  // The user clicked the desktop notification `identifier`: bring the application and its
  // window forward, let the in-window twin leave and run the click handler. Foreign
  // identifiers are ignored.
  static void handle_response(const std::string& identifier, uifw::App& cx);
  // Makes handle_response the platform's handler; it does nothing once `cx` is gone.
  static void install_response_handler(uifw::App& cx);
  // Hands the answers to desktop notifications whose tag begins with `prefix`, which the
  // application posts itself, to f(tag, action key) instead; a later call with the same prefix
  // replaces it.
  static void route(uifw::App& cx, std::string prefix, uifw::NotificationResponseHandler f);

  const std::vector<std::pair<std::string, SystemNotificationEntry>>& entries() const {
    return entries_;
  }

private:
  std::vector<std::pair<std::string, SystemNotificationEntry>> entries_;
  std::vector<std::pair<std::string, uifw::NotificationResponseHandler>> routes_;
};

} // namespace plume_component::notification

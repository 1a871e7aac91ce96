// What the desktop offers the application: the clipboard, opening URLs and paths, the
// appearance and motion settings, system notifications, cursors, and the host that shows
// windows. The desktop platform (Qt) and the test platform each install one `Platform` as a
// global of the application; the kit reaches the services through the free functions below.
#pragma once

#include "uifw/app.h"
#include "uifw/style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {

class Renderer;
class WindowHandle;
struct WindowOptions;
enum class WindowId : uint64_t;

// Text on the clipboard, with the JSON metadata the kit attaches (selections, cursors).
struct ClipboardItem {
  std::string text;
  std::optional<std::string> metadata;
  bool operator==(const ClipboardItem&) const = default;
};

enum class WindowAppearance : uint8_t { Light, Dark };

// The desktop's settings the kit follows.
struct DesktopSettings {
  WindowAppearance appearance = WindowAppearance::Light;
  bool enable_animations = true;
  // Scrollbars shown only while scrolling (overlay scrolling).
  bool overlay_scrolling = false;
  bool operator==(const DesktopSettings&) const = default;
};

struct NotificationAction {
  std::string key; // "default" is the click on the notification itself
  std::string label;
  bool operator==(const NotificationAction&) const = default;
};

// A system notification. `tag` names it for withdrawal and in responses.
struct SystemNotification {
  std::string tag;
  std::string title;
  std::string body;
  std::vector<NotificationAction> actions;
  bool operator==(const SystemNotification&) const = default;
};

// f(tag, action key) when the user answers a notification.
using NotificationResponseHandler = std::function<void(const std::string&, const std::string&)>;

class Platform {
public:
  virtual ~Platform() = default;

  virtual void write_to_clipboard(const ClipboardItem& item) = 0;
  virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
  // Hands a checked URL (see open_url) to the desktop.
  virtual void open_checked_url(const std::string& url) = 0;
  virtual DesktopSettings desktop_settings() = 0;
  // f(settings) whenever the desktop's settings change (on the UI thread).
  virtual void on_settings_changed(std::function<void(const DesktopSettings&)> f) = 0;
  virtual void post_notification(const SystemNotification& notification) = 0;
  virtual void withdraw_notification(const std::string& tag) = 0;
  // The one handler of notification responses; a later call replaces it.
  virtual void set_notification_response_handler(NotificationResponseHandler f) = 0;
  virtual void set_cursor_style(CursorStyle style) = 0;
};

// The application's platform; stops when none is installed.
Platform& platform(App& cx);
void install_platform(App& cx, std::shared_ptr<Platform> platform);

// Opens `url` (http, https, mailto or file) or an absolute path with the desktop's handler.
// Another scheme is refused with a logged error; false then.
bool open_url(App& cx, std::string_view url);
// Whether open_url takes `url`.
bool is_openable_url(std::string_view url);

// Runs `argv` detached (no shell; standard streams closed); false with a logged error when it
// cannot be started.
bool spawn_detached(const std::vector<std::string>& argv);

// A platform that remembers instead of acting: clipboard in memory, opened URLs, posted and
// withdrawn notifications, settings set by the test, the cursor last set.
class RecordingPlatform final : public Platform {
public:
  void write_to_clipboard(const ClipboardItem& item) override { clipboard = item; }
  std::optional<ClipboardItem> read_from_clipboard() override { return clipboard; }
  void open_checked_url(const std::string& url) override { opened.push_back(url); }
  DesktopSettings desktop_settings() override { return settings; }
  void on_settings_changed(std::function<void(const DesktopSettings&)> f) override {
    settings_observers.push_back(std::move(f));
  }
  void post_notification(const SystemNotification& n) override { posted.push_back(n); }
  void withdraw_notification(const std::string& tag) override { withdrawn.push_back(tag); }
  void set_notification_response_handler(NotificationResponseHandler f) override {
    response_handler = std::move(f);
  }
  void set_cursor_style(CursorStyle style) override { cursor = style; }

  // Changes the settings as the desktop would, telling the observers.
  void change_settings(const DesktopSettings& s) {
    settings = s;
    for (auto& f : settings_observers)
      f(settings);
  }
  // Answers a notification as the user would.
  void respond(const std::string& tag, const std::string& action) {
    if (response_handler)
      response_handler(tag, action);
  }

  std::optional<ClipboardItem> clipboard;
  std::vector<std::string> opened;
  DesktopSettings settings;
  std::vector<SystemNotification> posted;
  std::vector<std::string> withdrawn;
  std::optional<CursorStyle> cursor;

private:
  std::vector<std::function<void(const DesktopSettings&)>> settings_observers;
  NotificationResponseHandler response_handler;
};

namespace detail {
// The platform's hooks on windows: `opened` right after App::open_window made one, `closed`
// once a removed window is gone.
void set_window_hooks(App& cx, std::function<void(WindowHandle, const WindowOptions&)> opened,
                      std::function<void(WindowId)> closed);
// The renderer the application's windows share.
Renderer& app_renderer(App& cx);
} // namespace detail

} // namespace uifw

// The desktop's services behind `Platform`: QClipboard, QFileDialog, xdg-open, the Settings portal
// (appearance, animations, overlay scrolling), org.freedesktop.Notifications, the file manager's
// org.freedesktop.FileManager1 and the launcher entry's badge (the
// com.canonical.Unity.LauncherEntry signal that docks and task bars read) over the session bus.
// Without a session bus settings stay at their defaults and notifications are dropped quietly:
// neither is worth an error in front of the user.
#pragma once

#include "uifw/platform.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <map>
#include <string>
#include <vector>

namespace uifw::qt {

// The property of a desktop window that holds the id of the framework window it shows.
inline constexpr const char* kWindowIdProperty = "uifw-window-id";

// `text` with &, < and > written as entities, for servers that read notification bodies as
// markup.
std::string escape_body_markup(std::string_view text);

class DesktopServices final : public QObject, public Platform {
  Q_OBJECT

public:
  // Services on `bus` (the session bus unless a test brings its own).
  explicit DesktopServices(QDBusConnection bus = QDBusConnection::sessionBus());

  void write_to_clipboard(const ClipboardItem& item) override;
  std::optional<ClipboardItem> read_from_clipboard() override;
  void open_checked_url(const std::string& url) override;
  DesktopSettings desktop_settings() override { return settings_; }
  void on_settings_changed(std::function<void(const DesktopSettings&)> f) override;
  void post_notification(const SystemNotification& notification) override;
  void withdraw_notification(const std::string& tag) override;
  void set_notification_response_handler(NotificationResponseHandler f) override;
  void check_notifications(std::function<void(bool)> reply) override;
  // Launcher entries are matched by desktop file: the badge reaches a dock only when the
  // application was started from "kelmo.desktop".
  void set_badge_count(std::optional<uint32_t> count) override;
  void set_cursor_style(CursorStyle style) override;
  // Raises the window and asks for the keyboard; a desktop may refuse the focus (Wayland
  // compositors and X11 window managers with focus-stealing prevention only mark it urgent).
  void activate_window(WindowHandle window) override;
  void activate_application() override;
  bool set_app_icon(std::string_view image) override;
  void quit() override;
  void prompt_for_paths(const PathPromptOptions& options, PathsReply reply) override;
  void prompt_for_new_path(const std::filesystem::path& directory, NewPathReply reply) override;
  // Asks the file manager to show the path selected in its folder; without one on the bus
  // (no answer within a second) the folder is opened with xdg-open instead.
  void reveal_path(const std::filesystem::path& path) override;

private Q_SLOTS:
  void setting_changed(const QString& ns, const QString& key, const QDBusVariant& value);
  void action_invoked(uint id, const QString& action);
  void notification_closed(uint id, uint reason);

private:
  bool apply_setting(const QString& ns, const QString& key, const QVariant& value);
  void read_settings();
  bool server_takes_markup();

  QDBusConnection bus_;
  bool connected_ = false;
  DesktopSettings settings_;
  std::vector<std::function<void(const DesktopSettings&)>> settings_observers_;
  std::optional<bool> markup_;
  std::map<std::string, uint> ids_by_tag_;
  NotificationResponseHandler response_handler_;
  bool cursor_overridden_ = false;
  // The application's window that had the focus last.
  QPointer<QWindow> last_active_;
};

} // namespace uifw::qt

/*
 * Carries UI requests to the desktop: clipboard, cursor, icon and file dialogs go through Qt,
 * while settings, notifications, the badge and file reveal go over the session bus. The
 * constructor samples the connection once, reads the settings with blocking calls and then
 * subscribes to signals, so later changes reach the observers from the event loop. Posting,
 * withdrawing, clicks and closings of notifications meet in one map from the caller's tag to the
 * server's id. Without a bus, settings keep their defaults and the bus-backed methods return early
 * or fall back.
 */
#include "qt/desktop_services.h"

#include "log.h"

#include <QClipboard>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QVariant>

#include "uifw/window.h"

namespace uifw::qt {
namespace {

// Written beside the plain text and looked up again on reading, so both sides must use the same
// string.
constexpr const char* kMetadataMime = "application/x-kelmo-clipboard-metadata";
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNotifyService = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kLauncherPath = "/com/canonical/unity/launcherentry/kelmo";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kLauncherApp = "application://kelmo.desktop";

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Portal values come wrapped in one or two variants.
QVariant unwrap(QVariant v) {
  // Stops at the first value that is not a D-Bus variant, so the depth of wrapping does not matter
  // and a bare value passes through unchanged.
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  return v;
}

Qt::CursorShape cursor_shape(CursorStyle style) {
  switch (style) {
  case CursorStyle::Arrow:
    return Qt::ArrowCursor;
  case CursorStyle::IBeam:
    return Qt::IBeamCursor;
  case CursorStyle::Crosshair:
    return Qt::CrossCursor;
  case CursorStyle::PointingHand:
    return Qt::PointingHandCursor;
  case CursorStyle::ResizeUpDown:
    return Qt::SizeVerCursor;
  case CursorStyle::ResizeLeftRight:
    return Qt::SizeHorCursor;
  case CursorStyle::ResizeUpRightDownLeft:
    return Qt::SizeBDiagCursor;
  case CursorStyle::ResizeUpLeftDownRight:
    return Qt::SizeFDiagCursor;
  case CursorStyle::OperationNotAllowed:
    return Qt::ForbiddenCursor;
  case CursorStyle::ClosedHand:
    return Qt::ClosedHandCursor;
  }
  // Reached only by a value outside the cases above. With no default label, a compiler that checks
  // switches can point out a style added later.
  return Qt::ArrowCursor;
}

// Raising changes only the stacking order; keyboard focus is a separate request, which the window
// system may refuse.
void raise_and_activate(QWindow* window) {
  window->raise();
  window->requestActivate();
}

} // namespace

// Works in one pass, so an ampersand it writes is not escaped again: "a<b & c" becomes "a&lt;b
// &amp; c". Text that is already escaped gets a second layer, so call it once per body. UTF-8
// sequences pass through intact, since their bytes never equal these ASCII characters.
std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The application object must exist first: without it the cast gives null and focus is not
// tracked.
DesktopServices::DesktopServices(QDBusConnection bus) : bus_(std::move(bus)) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
      // Qt reports null when focus leaves the application. Skipping it keeps the last focused
      // window for activate_application.
      if (window)
        last_active_ = window;
    });
  connected_ = bus_.isConnected();
  if (!connected_) {
    spdlog::debug("no session bus: desktop settings stay at their defaults, no notifications");
    return;
  }
  // No observer can be registered yet, so these first values are stored without telling anyone.
  read_settings();
  // The slot's QDBusVariant is looked up by its type's name, which Qt knows only once the type
  // has been used: when no portal answered the reads above, it had not been, the connection
  // failed, and a portal started later was never followed.
  qRegisterMetaType<QDBusVariant>();
  if (!bus_.connect(kPortalService, kPortalPath, kSettingsInterface, "SettingChanged", this,
                    SLOT(setting_changed(QString, QString, QDBusVariant))))
    spdlog::warn("the desktop's setting changes cannot be followed: {}",
                 bus_.lastError().message().toStdString());
  // The notification interface has the same name as its service, so one constant fills both
  // arguments.
  bus_.connect(kNotifyService, kNotifyPath, kNotifyService, "ActionInvoked", this,
               SLOT(action_invoked(uint, QString)));
  bus_.connect(kNotifyService, kNotifyPath, kNotifyService, "NotificationClosed", this,
               SLOT(notification_closed(uint, uint)));
}

void DesktopServices::write_to_clipboard(const ClipboardItem& item) {
  auto data = std::make_unique<QMimeData>();
  data->setText(qs(item.text));
  if (item.metadata)
    data->setData(kMetadataMime, QByteArray::fromStdString(*item.metadata));
  // The clipboard takes ownership, hence release(). It also replaces the whole content, so
  // metadata from an earlier copy cannot stay attached to new text.
  QGuiApplication::clipboard()->setMimeData(data.release());
}

std::optional<ClipboardItem> DesktopServices::read_from_clipboard() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Text is required: a clipboard holding only an image counts as empty here.
  if (!data || !data->hasText())
    return std::nullopt;
  ClipboardItem item{data->text().toStdString(), std::nullopt};
  // Testing for the format keeps absent metadata apart from metadata that is present but empty.
  if (data->hasFormat(kMetadataMime))
    item.metadata = data->data(kMetadataMime).toStdString();
  return item;
}

// Does no checking of its own; that has to happen before this call.
void DesktopServices::open_checked_url(const std::string& url) {
  spawn_detached({"xdg-open", url});
}

// The observer hears of later changes only; it is not called with the current settings.
void DesktopServices::on_settings_changed(std::function<void(const DesktopSettings&)> f) {
  settings_observers_.push_back(std::move(f));
}

// Each of the three reads may block for up to 500 ms, so a silent portal can hold the constructor
// for about 1.5 seconds. A key that gets an error or an empty answer keeps its present value.
void DesktopServices::read_settings() {
  struct Key {
    const char* ns;
    const char* key;
  };
  for (Key k : {Key{"org.freedesktop.appearance", "color-scheme"},
                Key{"org.gnome.desktop.interface", "enable-animations"},
                Key{"org.gnome.desktop.interface", "overlay-scrolling"}}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, "Read");
    call << QString(k.ns) << QString(k.key);
    QDBusMessage reply = bus_.call(call, QDBus::Block, 500);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      apply_setting(k.ns, k.key, reply.arguments().front());
  }
}

// Returns whether the stored settings differ afterwards, not whether the key was known. A
// color-scheme going from 0 to 2 stays Light and gives false, as does an unknown key.
bool DesktopServices::apply_setting(const QString& ns, const QString& key, const QVariant& value) {
  QVariant v = unwrap(value);
  DesktopSettings before = settings_;
  if (ns == "org.freedesktop.appearance" && key == "color-scheme")
    // 1 asks for dark; 0 (no preference) and 2 (light) are light.
    settings_.appearance = v.toUInt() == 1 ? WindowAppearance::Dark : WindowAppearance::Light;
  else if (ns == "org.gnome.desktop.interface" && key == "enable-animations")
    settings_.enable_animations = v.toBool();
  else if (ns == "org.gnome.desktop.interface" && key == "overlay-scrolling")
    settings_.overlay_scrolling = v.toBool();
  return !(before == settings_);
}

// Connected by its signature as text, so a change to the name or parameter types must be repeated
// in the SLOT string. The signal covers settings of no interest here too; apply_setting filters
// those out.
void DesktopServices::setting_changed(const QString& ns, const QString& key,
                                      const QDBusVariant& value) {
  if (!apply_setting(ns, key, value.variant()))
    return;
  // An observer must not register another from inside this loop, since growing the vector would
  // invalidate the iteration.
  for (auto& f : settings_observers_)
    f(settings_);
}

// Asks once and keeps the answer. A failed call is kept as false, until check_notifications gets a
// valid answer and overwrites it.
bool DesktopServices::server_takes_markup() {
  if (!markup_) {
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService,
                                                       "GetCapabilities");
    QDBusReply<QStringList> reply = bus_.call(call, QDBus::Block, 500);
    markup_ = reply.isValid() && reply.value().contains("body-markup");
  }
  return *markup_;
}

void DesktopServices::post_notification(const SystemNotification& n) {
  if (!connected_)
    return;
  // The protocol wants one flat list alternating key and label, so two actions become four
  // strings.
  QStringList actions;
  for (const NotificationAction& a : n.actions)
    actions << qs(a.key) << qs(a.label);
  auto known = ids_by_tag_.find(n.tag);
  // Zero asks for a new notification. If the first post of a tag returned id 7, the next post with
  // that tag sends 7 and replaces it in place.
  uint replaces = known == ids_by_tag_.end() ? 0 : known->second;
  // A server without markup would show the entities literally, so it gets the raw body.
  std::string body = server_takes_markup() ? escape_body_markup(n.body) : n.body;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService, "Notify");
  // Order and D-Bus types must match the Notify signature: the id has to be unsigned and the
  // timeout a signed int, where -1 leaves the expiry to the server.
  call << QString("kelmo") << replaces << QString() << qs(n.title) << qs(body) << actions
       << QVariantMap() << int(-1);
  // Waits up to a second, because the id in the answer is needed for later replacement, withdrawal
  // and clicks.
  QDBusReply<uint> reply = bus_.call(call, QDBus::Block, 1000);
  if (!reply.isValid()) {
    spdlog::debug("notification not shown: {}", reply.error().message().toStdString());
    return;
  }
  ids_by_tag_[n.tag] = reply.value();
}

void DesktopServices::withdraw_notification(const std::string& tag) {
  auto it = ids_by_tag_.find(tag);
  if (!connected_ || it == ids_by_tag_.end())
    return;
  QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService,
                                                     "CloseNotification");
  // The id is copied into the message before the entry is erased. With the entry gone, the closing
  // signal that follows finds no match and a new post of this tag starts afresh.
  call << it->second;
  ids_by_tag_.erase(it);
  bus_.call(call, QDBus::NoBlock);
}

void DesktopServices::set_notification_response_handler(NotificationResponseHandler f) {
  response_handler_ = std::move(f);
}

// The reply runs before this returns when there is no bus, and otherwise later from the event
// loop, so callers must cope with both.
void DesktopServices::check_notifications(std::function<void(bool)> reply) {
  if (!connected_) {
    reply(false);
    return;
  }
  // Asked without waiting: a server that hangs must not hold the frame. The capabilities it
  // answers with are kept for the posts that follow.
  QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyService,
                                                     "GetCapabilities");
  // Owned by this object, so destroying the services first drops the pending reply. No answer
  // within a second arrives as an error and reports false.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 1000), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this, reply = std::move(reply)](QDBusPendingCallWatcher* done) {
                     const QDBusPendingReply<QStringList> answer = *done;
                     // Deleted later because its own signal is still being delivered.
                     done->deleteLater();
                     if (answer.isValid())
                       markup_ = answer.value().contains("body-markup");
                     reply(answer.isValid());
                   });
}

// Sent as a broadcast signal, so nothing tells whether a launcher listened. No count hides the
// badge, whereas a count of 0 is sent as a visible 0.
void DesktopServices::set_badge_count(std::optional<uint32_t> count) {
  if (!connected_)
    return;
  QDBusMessage update = QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, "Update");
  QVariantMap properties;
  properties.insert("count", QVariant::fromValue(static_cast<qint64>(count.value_or(0))));
  properties.insert("count-visible", count.has_value());
  update << QString(kLauncherApp) << properties;
  bus_.send(update);
}

// The map is keyed by tag, so the id is found by a scan. Ids not in the map, such as those of
// other programs' notifications, are ignored.
void DesktopServices::action_invoked(uint id, const QString& action) {
  for (auto& [tag, known] : ids_by_tag_) {
    if (known == id) {
      if (response_handler_)
        response_handler_(tag, action.toStdString());
      // The iteration is not resumed after the handler, which may have changed the map.
      return;
    }
  }
}

// Forgets the id whatever the reason for closing, so the next post with this tag creates a
// notification instead of replacing a closed one.
void DesktopServices::notification_closed(uint id, uint) {
  for (auto it = ids_by_tag_.begin(); it != ids_by_tag_.end(); ++it) {
    if (it->second == id) {
      ids_by_tag_.erase(it);
      return;
    }
  }
}

void DesktopServices::activate_window(WindowHandle window) {
  // A window without the property yields an invalid variant, which does not match. An id that no
  // window carries does nothing.
  const QVariant id = QVariant::fromValue(static_cast<qulonglong>(window.window_id()));
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->property(kWindowIdProperty) == id) {
      raise_and_activate(w);
      return;
    }
}

void DesktopServices::activate_application() {
  // Prefers the window that last had focus. Failing that, it takes the first visible one with a
  // window id, which passes over top-level windows lacking that property.
  QWindow* target = last_active_;
  if (!target)
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->isVisible() && w->property(kWindowIdProperty).isValid()) {
        target = w;
        break;
      }
  if (target)
    raise_and_activate(target);
}

// The format is detected from the bytes. Undecodable data returns false and leaves the current
// icon in place.
bool DesktopServices::set_app_icon(std::string_view image) {
  QImage decoded;
  if (!decoded.loadFromData(reinterpret_cast<const uchar*>(image.data()),
                            static_cast<int>(image.size())))
    return false;
  QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(decoded)));
  return true;
}

void DesktopServices::quit() {
  // Queued, so that a quit asked for before the loop runs (or from inside a handler of the
  // loop) still ends it.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void DesktopServices::set_cursor_style(CursorStyle style) {
  QCursor cursor(cursor_shape(style));
  // Qt keeps override cursors on a stack. Pushing once and then changing the top keeps it one
  // deep, however often the style changes.
  if (cursor_overridden_) {
    QGuiApplication::changeOverrideCursor(cursor);
  } else {
    QGuiApplication::setOverrideCursor(cursor);
    cursor_overridden_ = true;
  }
}

void DesktopServices::prompt_for_paths(const PathPromptOptions& options, PathsReply reply) {
  auto* dialog = new QFileDialog(nullptr, QString::fromStdString(options.prompt));
  // Nobody else keeps the dialog, so it frees itself once closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (!options.confirm_label.empty())
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(options.confirm_label));
  // Only a request for directories alone gives a directory dialog; files and directories together
  // give a file dialog. The multiple option counts in file mode only.
  if (options.directories && !options.files) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  // Captures the dialog and the reply but not this object. The dialog still exists while finished
  // is delivered, so its selection can be read; cancelling replies with nullopt.
  QObject::connect(dialog, &QFileDialog::finished, [dialog, reply](int result) {
    if (result != QDialog::Accepted) {
      reply(std::nullopt);
      return;
    }
    std::vector<std::filesystem::path> paths;
    for (const QString& f : dialog->selectedFiles())
      paths.emplace_back(f.toStdString());
    reply(std::move(paths));
  });
  // Returns at once; the reply comes later from the event loop.
  dialog->open();
}

void DesktopServices::prompt_for_new_path(const std::filesystem::path& directory,
                                          NewPathReply reply) {
  auto* dialog = new QFileDialog(nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Save mode lets the user name a file that does not exist yet.
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDirectory(QString::fromStdString(directory.string()));
  QObject::connect(dialog, &QFileDialog::finished, [dialog, reply](int result) {
    QStringList chosen = dialog->selectedFiles();
    // The emptiness test protects front() below, even after an accepted dialog.
    if (result != QDialog::Accepted || chosen.isEmpty()) {
      reply(std::nullopt);
      return;
    }
    reply(std::filesystem::path(chosen.front().toStdString()));
  });
  dialog->open();
}

void DesktopServices::reveal_path(const std::filesystem::path& path) {
  if (!connected_) {
    Platform::reveal_path(path);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                     kFileManagerService, "ShowItems");
  const QString uri =
      QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(path.string())).toEncoded());
  call << QStringList{uri} << QString();
  // The path is captured by value because the answer comes after this method has returned. A
  // timeout of one second counts as an error too and leads to the fallback.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 1000), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this, path](QDBusPendingCallWatcher* done) {
                     if (done->isError()) {
                       spdlog::debug("no file manager answered ShowItems ({}): xdg-open instead",
                                     done->error().message().toStdString());
                       Platform::reveal_path(path);
                     }
                     done->deleteLater();
                   });
}

} // namespace uifw::qt

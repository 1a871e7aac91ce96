// The desktop services on a private session bus (a dbus-daemon the test starts) against a
// stand-in notification server and settings portal: posting, replacing and withdrawing by tag,
// escaping bodies for markup servers, routing answers to the one handler, asking whether
// notifications are shown, the launcher badge, reading and following the settings; and a quiet
// no-op without a bus; revealing a path through the file manager, else xdg-open. The application
// icon needs no bus.
#include "../src/qt/desktop_services.h"
#include "../src/qt/qt_text_system.h"
#include "kelmo_test/dbus_desktop.h"
#include "kelmo_test/fixture.h"
#include "uifw/platform.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <cstdio>
#include <mutex>
#include <optional>
#include <signal.h>
#include <string>
#include <tuple>
#include <vector>

using namespace uifw;
using kelmo_test::PrivateBus;
using kelmo_test::pump_until;
using kelmo_test::Stand;

// The launcher entry updates a dock would receive: (application, count, count visible).
class LauncherSpy final : public QObject {
  Q_OBJECT

public:
  std::vector<std::tuple<std::string, qlonglong, bool>> updates;

public Q_SLOTS:
  // Qt finds this slot by its signature text, so its parameters must keep matching the SLOT()
  // string used to connect it. A property absent from the map reads as 0 or false.
  void update(const QString& app, const QVariantMap& properties) {
    updates.emplace_back(app.toStdString(), properties.value("count").toLongLong(),
                         properties.value("count-visible").toBool());
  }
};

// The ShowItems calls a file manager receives, answered on its own thread.
class FileManagerSpy final : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return {}; }
  // Returning false leaves any other method to Qt's own handling. ShowItems carries the list of
  // URIs and then a startup id, and is given an empty reply so that a waiting caller can go on.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.member() != "ShowItems")
      return false;
    std::lock_guard lock(mu);
    const QList<QVariant> args = m.arguments();
    for (const QString& uri : args[0].toStringList())
      shown.push_back(uri.toStdString());
    startup_ids.push_back(args[1].toString().toStdString());
    bus.send(m.createReply());
    return true;
  }
  // Counts calls, not paths: a call adds one startup id but may add several URIs to shown.
  size_t count() {
    std::lock_guard lock(mu);
    return startup_ids.size();
  }

  // Guards both lists, which are filled on the spy's thread and read on the test's.
  std::mutex mu;
  std::vector<std::string> shown;
  std::vector<std::string> startup_ids;
};

namespace {

// Signals arrive through the event loop of the application every test shares.
void ensure_app() {
  qt::ensure_gui_application();
}

// The service has to remember which server id belongs to which tag. Here "push" gets 41 and
// "other" 42, so an action on 41 is answered as "push", and posting "push" again replaces 41
// instead of adding a notification.
TEST(DesktopServices, NotificationsArePostedReplacedAnsweredAndWithdrawnByTag) {
  ensure_app();
  for (bool markup : {true, false}) {
    SCOPED_TRACE(markup ? "markup server" : "plain server");
    Stand stand(markup);
    if (!stand.bus.ok())
      GTEST_SKIP() << "dbus-daemon could not be started";
    // The flag becomes part of the name, client-1 and then client-0, so the two passes do not
    // share a connection name.
    qt::DesktopServices services(stand.bus.connect("client-" + QString::number(markup)));
    std::vector<std::pair<std::string, std::string>> answers;
    services.set_notification_response_handler(
        [&](const std::string& tag, const std::string& action) {
          answers.emplace_back(tag, action);
        });

    services.post_notification(
        {"push", "Pushed", "main <- feature & fix > 2", {{"default", "Open"}, {"retry", "Retry"}}});
    services.post_notification({"other", "Other", "plain", {}});
    services.post_notification({"push", "Pushed again", "second", {}});
    {
      // Held for this block alone, so the lock is free again before signals are sent and the event
      // loop is pumped.
      std::lock_guard lock(stand.desktop->mu);
      auto& posted = stand.desktop->posted;
      ASSERT_EQ(posted.size(), 3u);
      // Escaping depends on what the server supports. A markup server would read the raw "<" as a
      // tag, while a plain one would show "&lt;" literally.
      EXPECT_EQ(posted[0].body,
                markup ? "main &lt;- feature &amp; fix &gt; 2" : "main <- feature & fix > 2");
      // Actions travel as one flat list, alternating key and label.
      EXPECT_EQ(posted[0].actions, (std::vector<std::string>{"default", "Open", "retry", "Retry"}));
      EXPECT_EQ(posted[0].replaces, 0u);
      // The same tag replaces the notification it names.
      EXPECT_EQ(posted[2].replaces, 41u);
    }
    stand.signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                 {QVariant(uint(41)), QVariant(QString("default"))});
    stand.signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                 {QVariant(uint(42)), QVariant(QString("retry"))});
    // An id the application never posted is not answered.
    stand.signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                 {QVariant(uint(7)), QVariant(QString("default"))});
    // Signals reach the handler through the event loop, so the test has to pump it instead of
    // checking straight away.
    ASSERT_TRUE(pump_until([&] { return answers.size() >= 2; }));
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, std::string>>{{"push", "default"},
                                                                         {"other", "retry"}}));

    services.withdraw_notification("push");
    // A tag with no known id must not produce a close request, so the list checked below holds 41
    // alone.
    services.withdraw_notification("never-posted");
    ASSERT_TRUE(pump_until([&] {
      std::lock_guard lock(stand.desktop->mu);
      return !stand.desktop->closed.empty();
    }));
    std::lock_guard lock(stand.desktop->mu);
    // The replacement kept id 41, so withdrawing the tag closes one notification although it was
    // posted twice.
    EXPECT_EQ(stand.desktop->closed, std::vector<uint>{41});
  }
}

TEST(DesktopServices, NotificationsAreShownWhenTheServerAnswers) {
  ensure_app();
  Stand stand(true);
  if (!stand.bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  qt::DesktopServices services(stand.bus.connect("check-client"));
  // Empty until the callback runs, which separates "no answer yet" from an answer of false.
  std::optional<bool> shown;
  services.check_notifications([&](bool answer) { shown = answer; });
  ASSERT_TRUE(pump_until([&] { return shown.has_value(); }));
  EXPECT_TRUE(*shown);

  // A bus on which no notification server runs.
  PrivateBus empty;
  ASSERT_TRUE(empty.ok());
  qt::DesktopServices alone(empty.connect("alone-client"));
  std::optional<bool> none;
  // The bus itself works but no one owns the notification service, and this must still end in an
  // answer of false, not in silence.
  alone.check_notifications([&](bool answer) { none = answer; });
  ASSERT_TRUE(pump_until([&] { return none.has_value(); }));
  EXPECT_FALSE(*none);
}

TEST(DesktopServices, TheLauncherBadgeIsSignalledForTheDesktopFile) {
  ensure_app();
  Stand stand(false);
  if (!stand.bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  LauncherSpy spy;
  // The empty service and path match the signal from any sender and object. The connection is made
  // before the badge is set, since a signal sent earlier would be lost.
  ASSERT_TRUE(stand.server->connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                    "Update", &spy, SLOT(update(QString, QVariantMap))));
  qt::DesktopServices services(stand.bus.connect("badge-client"));
  services.set_badge_count(3);
  // Clearing the badge is sent as count 0 with the visible flag off, so a dock hides it instead of
  // showing a zero.
  services.set_badge_count(std::nullopt);
  ASSERT_TRUE(pump_until([&] { return spy.updates.size() >= 2; }));
  using Update = std::tuple<std::string, qlonglong, bool>;
  EXPECT_EQ(spy.updates, (std::vector<Update>{{"application://kelmo.desktop", 3, true},
                                              {"application://kelmo.desktop", 0, false}}));
}

TEST(DesktopServices, SettingsAreReadFromThePortalAndFollowed) {
  ensure_app();
  Stand stand(false);
  if (!stand.bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  qt::DesktopServices services(stand.bus.connect("settings-client"));
  // The values are checked without pumping the event loop, so the portal must have been read by
  // the time this returns.
  DesktopSettings read = services.desktop_settings();
  EXPECT_EQ(read.appearance, WindowAppearance::Dark);
  EXPECT_FALSE(read.enable_animations);
  EXPECT_TRUE(read.overlay_scrolling);

  std::vector<DesktopSettings> seen;
  services.on_settings_changed([&](const DesktopSettings& s) { seen.push_back(s); });
  // The new value is wrapped in a QDBusVariant because the signal declares its third argument as a
  // variant. The color-scheme value 2 maps to Light, a visible change from the Dark read above.
  stand.signal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
               "SettingChanged",
               {QVariant(QString("org.freedesktop.appearance")), QVariant(QString("color-scheme")),
                QVariant::fromValue(QDBusVariant(QVariant(uint(2))))});
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.back().appearance, WindowAppearance::Light);
  // The change must reach later reads as well as the callback.
  EXPECT_EQ(services.desktop_settings().appearance, WindowAppearance::Light);
}

TEST(DesktopServices, APortalThatStartsLaterIsFollowed) {
  ensure_app();
  Stand stand(false, false);
  if (!stand.bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  // Nothing answers the reads: the defaults stand.
  qt::DesktopServices services(stand.bus.connect("settings-client"));
  EXPECT_EQ(services.desktop_settings().appearance, WindowAppearance::Light);
  std::vector<DesktopSettings> seen;
  services.on_settings_changed([&](const DesktopSettings& s) { seen.push_back(s); });
  // Served only after the client has connected and registered its callback, so following the
  // portal can't depend on it being there at startup.
  stand.serve();
  stand.signal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
               "SettingChanged",
               {QVariant(QString("org.freedesktop.appearance")), QVariant(QString("color-scheme")),
                QVariant::fromValue(QDBusVariant(QVariant(uint(1))))});
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }));
  // The color-scheme value 1 maps to Dark, which differs from the default Light and so proves that
  // the signal was applied.
  EXPECT_EQ(services.desktop_settings().appearance, WindowAppearance::Dark);
}

TEST(DesktopServices, WithoutABusSettingsStayAtDefaultsAndNotificationsAreDropped) {
  ensure_app();
  qt::DesktopServices services(
      QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus"));
  EXPECT_EQ(services.desktop_settings(), DesktopSettings{});
  // These three calls have nothing to deliver to; the test needs them to return without failing.
  services.post_notification({"t", "Title", "Body", {}});
  services.withdraw_notification("t");
  services.set_badge_count(2);
  std::optional<bool> shown;
  services.check_notifications([&](bool answer) { shown = answer; });
  // Checked without pumping: with no connection to wait on, the callback runs before
  // check_notifications returns.
  EXPECT_EQ(shown, false);
}

TEST(DesktopServices, AnImageBecomesTheApplicationIconAndOtherBytesLeaveItAlone) {
  ensure_app();
  qt::DesktopServices services(
      QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "icon-client"));
  // Unequal sides make the icon recognizable by its size and would expose swapped width and
  // height.
  QImage drawn(24, 16, QImage::Format_RGBA8888);
  drawn.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  // The image writer needs an open, writable device; the encoded bytes land in png.
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(drawn.save(&buffer, "PNG"));

  // The length is passed explicitly because PNG data contains zero bytes, at which a plain C
  // string would end.
  EXPECT_TRUE(services.set_app_icon(std::string_view(png.constData(), png.size())));
  const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
  ASSERT_EQ(sizes.size(), 1);
  EXPECT_EQ(sizes.front(), QSize(24, 16));

  // A cut-off file is no image: the icon set before stays.
  EXPECT_FALSE(services.set_app_icon(std::string_view(png.constData(), 20)));
  EXPECT_FALSE(services.set_app_icon(""));
  // Both rejected inputs must leave the earlier icon in place. The 20-byte piece stops inside the
  // PNG header chunk, before the image height.
  EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), sizes);
}

TEST(DesktopServices, ARevealedPathGoesToTheFileManagerElseItsFolderToXdgOpen) {
  ensure_app();
  PrivateBus bus;
  if (!bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  // xdg-open stand-in: writes its arguments, one a line.
  kelmo_test::TempDir bin;
  // The script writes to a temporary name and then renames it, so once "opened" exists its content
  // is complete and the polling test can't read half a file.
  kelmo_test::write_file(bin / "xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                         "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  kelmo_test::ScopedEnv path("PATH", bin.str() + ":" + std::getenv("PATH"));

  QDBusConnection server = bus.connect("file-manager");
  FileManagerSpy spy;
  QThread thread;
  // Moved before the thread starts and before the object is registered, so calls are handled on
  // that thread from the first one. The spy can then reply even while the test thread is blocked
  // waiting.
  spy.moveToThread(&thread);
  thread.start();
  ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
  ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/FileManager1", &spy));
  {
    qt::DesktopServices services(bus.connect("reveal-client"));
    services.reveal_path("/tmp/a folder/kelmo");
    ASSERT_TRUE(pump_until([&] { return spy.count() == 1; }));
    std::lock_guard lock(spy.mu);
    EXPECT_EQ(spy.shown, std::vector<std::string>{"file:///tmp/a%20folder/kelmo"});
    EXPECT_EQ(spy.startup_ids, std::vector<std::string>{""});
  }
  // The object is unregistered before its thread stops. quit() ends the event loop and wait()
  // blocks until the thread has finished, which has to happen before the QThread is destroyed.
  server.unregisterObject("/org/freedesktop/FileManager1");
  thread.quit();
  thread.wait();

  // No file manager on the bus, and no bus at all: the folder holding the path is opened.
  PrivateBus empty;
  ASSERT_TRUE(empty.ok());
  qt::DesktopServices alone(empty.connect("reveal-alone"));
  qt::DesktopServices unconnected(
      QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "reveal-no-bus"));
  // Two ways to lack a file manager, a bus without the service and no connection at all, must both
  // fall back to xdg-open.
  for (qt::DesktopServices* services : {&alone, &unconnected}) {
    // Removes the previous pass's result; otherwise the wait below would succeed at once on the
    // old file.
    std::filesystem::remove(bin / "opened");
    services->reveal_path("/tmp/a folder/kelmo");
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(bin / "opened"); }));
    // The fallback passes the parent folder as a plain path. The single output line shows that the
    // space did not split it into two arguments.
    EXPECT_EQ(kelmo_test::read_file(bin / "opened"), "/tmp/a folder\n");
  }
}

} // namespace

#include "dbus_test.moc"

// The desktop services on a private session bus (a dbus-daemon the test starts) against a
// stand-in notification server and settings portal: posting, replacing and withdrawing by tag,
// escaping bodies for markup servers, routing answers to the one handler, asking whether
// notifications are shown, the launcher badge, reading and following the settings; and a quiet
// no-op without a bus. The application icon needs no bus.
#include "../src/qt/desktop_services.h"
#include "../src/qt/qt_text_system.h"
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

// The launcher entry updates a dock would receive: (application, count, count visible).
class LauncherSpy final : public QObject {
  Q_OBJECT

public:
  std::vector<std::tuple<std::string, qlonglong, bool>> updates;

public Q_SLOTS:
  void update(const QString& app, const QVariantMap& properties) {
    updates.emplace_back(app.toStdString(), properties.value("count").toLongLong(),
                         properties.value("count-visible").toBool());
  }
};

namespace {

struct Posted {
  uint replaces;
  std::string title;
  std::string body;
  std::vector<std::string> actions;
};

// The notification server and settings portal of a desktop, answering on its own thread.
class FakeDesktop final : public QDBusVirtualObject {
public:
  explicit FakeDesktop(bool markup) : markup_(markup) {}

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    std::lock_guard lock(mu);
    QList<QVariant> args = m.arguments();
    if (m.member() == "GetCapabilities") {
      QStringList caps{"actions", "body"};
      if (markup_)
        caps << "body-markup";
      bus.send(m.createReply(QVariant(caps)));
    } else if (m.member() == "Notify") {
      Posted p{
          args[1].toUInt(), args[3].toString().toStdString(), args[4].toString().toStdString(), {}};
      for (const QString& a : args[5].toStringList())
        p.actions.push_back(a.toStdString());
      posted.push_back(p);
      uint id = p.replaces ? p.replaces : next_id++;
      bus.send(m.createReply(QVariant(id)));
    } else if (m.member() == "CloseNotification") {
      closed.push_back(args[0].toUInt());
      bus.send(m.createReply());
    } else if (m.member() == "Read") {
      QString key = args[0].toString() + "/" + args[1].toString();
      QVariant value = key == "org.freedesktop.appearance/color-scheme"         ? QVariant(uint(1))
                       : key == "org.gnome.desktop.interface/enable-animations" ? QVariant(false)
                                                                                : QVariant(true);
      QVariant inner = QVariant::fromValue(QDBusVariant(value));
      bus.send(m.createReply(QVariant::fromValue(QDBusVariant(inner))));
    } else {
      return false;
    }
    return true;
  }

  std::mutex mu;
  std::vector<Posted> posted;
  std::vector<uint> closed;
  uint next_id = 41;

private:
  bool markup_;
};

// A dbus-daemon of the test's own, stopped at the end.
class PrivateBus {
public:
  PrivateBus() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out)
      return;
    char line[512];
    if (fgets(line, sizeof line, out))
      address_ = QString::fromUtf8(line).trimmed();
    if (fgets(line, sizeof line, out))
      pid_ = std::stoi(line);
    pclose(out);
  }
  ~PrivateBus() {
    if (pid_ > 0)
      kill(pid_, SIGTERM);
  }
  bool ok() const { return !address_.isEmpty() && pid_ > 0; }
  // A new connection (names are never reused: Qt hands back an open connection of that name).
  QDBusConnection connect(const QString& name) {
    static int serial = 0;
    return QDBusConnection::connectToBus(address_, name + "-" + QString::number(++serial));
  }

private:
  QString address_;
  int pid_ = 0;
};

template <class Done> bool pump_until(Done done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

struct Stand {
  PrivateBus bus;
  QThread thread;
  std::unique_ptr<FakeDesktop> desktop;
  std::optional<QDBusConnection> server;

  explicit Stand(bool markup) {
    if (!bus.ok())
      return;
    server = bus.connect("fake-desktop-" + QString::number(markup));
    desktop = std::make_unique<FakeDesktop>(markup);
    desktop->moveToThread(&thread);
    thread.start();
    server->registerService("org.freedesktop.Notifications");
    server->registerService("org.freedesktop.portal.Desktop");
    server->registerVirtualObject("/org/freedesktop/Notifications", desktop.get());
    server->registerVirtualObject("/org/freedesktop/portal/desktop", desktop.get());
  }
  ~Stand() {
    if (server) {
      server->unregisterObject("/org/freedesktop/Notifications");
      server->unregisterObject("/org/freedesktop/portal/desktop");
    }
    thread.quit();
    thread.wait();
  }
  void signal(const char* path, const char* iface, const char* name, QList<QVariant> args) {
    QDBusMessage s = QDBusMessage::createSignal(path, iface, name);
    s.setArguments(args);
    server->send(s);
  }
};

// Signals arrive through the event loop of the application every test shares.
void ensure_app() {
  qt::ensure_gui_application();
}

TEST(DesktopServices, NotificationsArePostedReplacedAnsweredAndWithdrawnByTag) {
  ensure_app();
  for (bool markup : {true, false}) {
    SCOPED_TRACE(markup ? "markup server" : "plain server");
    Stand stand(markup);
    if (!stand.bus.ok())
      GTEST_SKIP() << "dbus-daemon could not be started";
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
      std::lock_guard lock(stand.desktop->mu);
      auto& posted = stand.desktop->posted;
      ASSERT_EQ(posted.size(), 3u);
      EXPECT_EQ(posted[0].body,
                markup ? "main &lt;- feature &amp; fix &gt; 2" : "main <- feature & fix > 2");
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
    ASSERT_TRUE(pump_until([&] { return answers.size() >= 2; }));
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, std::string>>{{"push", "default"},
                                                                         {"other", "retry"}}));

    services.withdraw_notification("push");
    services.withdraw_notification("never-posted");
    ASSERT_TRUE(pump_until([&] {
      std::lock_guard lock(stand.desktop->mu);
      return !stand.desktop->closed.empty();
    }));
    std::lock_guard lock(stand.desktop->mu);
    EXPECT_EQ(stand.desktop->closed, std::vector<uint>{41});
  }
}

TEST(DesktopServices, NotificationsAreShownWhenTheServerAnswers) {
  ensure_app();
  Stand stand(true);
  if (!stand.bus.ok())
    GTEST_SKIP() << "dbus-daemon could not be started";
  qt::DesktopServices services(stand.bus.connect("check-client"));
  std::optional<bool> shown;
  services.check_notifications([&](bool answer) { shown = answer; });
  ASSERT_TRUE(pump_until([&] { return shown.has_value(); }));
  EXPECT_TRUE(*shown);

  // A bus on which no notification server runs.
  PrivateBus empty;
  ASSERT_TRUE(empty.ok());
  qt::DesktopServices alone(empty.connect("alone-client"));
  std::optional<bool> none;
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
  ASSERT_TRUE(stand.server->connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                    "Update", &spy, SLOT(update(QString, QVariantMap))));
  qt::DesktopServices services(stand.bus.connect("badge-client"));
  services.set_badge_count(3);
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
  DesktopSettings read = services.desktop_settings();
  EXPECT_EQ(read.appearance, WindowAppearance::Dark);
  EXPECT_FALSE(read.enable_animations);
  EXPECT_TRUE(read.overlay_scrolling);

  std::vector<DesktopSettings> seen;
  services.on_settings_changed([&](const DesktopSettings& s) { seen.push_back(s); });
  stand.signal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
               "SettingChanged",
               {QVariant(QString("org.freedesktop.appearance")), QVariant(QString("color-scheme")),
                QVariant::fromValue(QDBusVariant(QVariant(uint(2))))});
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen.back().appearance, WindowAppearance::Light);
  EXPECT_EQ(services.desktop_settings().appearance, WindowAppearance::Light);
}

TEST(DesktopServices, WithoutABusSettingsStayAtDefaultsAndNotificationsAreDropped) {
  ensure_app();
  qt::DesktopServices services(
      QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "no-bus"));
  EXPECT_EQ(services.desktop_settings(), DesktopSettings{});
  services.post_notification({"t", "Title", "Body", {}});
  services.withdraw_notification("t");
  services.set_badge_count(2);
  std::optional<bool> shown;
  services.check_notifications([&](bool answer) { shown = answer; });
  EXPECT_EQ(shown, false);
}

TEST(DesktopServices, AnImageBecomesTheApplicationIconAndOtherBytesLeaveItAlone) {
  ensure_app();
  qt::DesktopServices services(
      QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "icon-client"));
  QImage drawn(24, 16, QImage::Format_RGBA8888);
  drawn.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(drawn.save(&buffer, "PNG"));

  EXPECT_TRUE(services.set_app_icon(std::string_view(png.constData(), png.size())));
  const QList<QSize> sizes = QGuiApplication::windowIcon().availableSizes();
  ASSERT_EQ(sizes.size(), 1);
  EXPECT_EQ(sizes.front(), QSize(24, 16));

  // A cut-off file is no image: the icon set before stays.
  EXPECT_FALSE(services.set_app_icon(std::string_view(png.constData(), 20)));
  EXPECT_FALSE(services.set_app_icon(""));
  EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), sizes);
}

} // namespace

#include "dbus_test.moc"

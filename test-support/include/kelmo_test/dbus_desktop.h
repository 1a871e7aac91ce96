// A desktop of the test's own on a private session bus: a dbus-daemon the test starts and a
// stand-in notification server and settings portal answering on their own thread, for the tests
// of what the application says over D-Bus. Needs Qt's D-Bus module and a Qt application object
// before the first connection.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <string>
#include <vector>

namespace kelmo_test {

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
  // What DBUS_SESSION_BUS_ADDRESS names it by.
  std::string address() const { return address_.toStdString(); }
  // A new connection (names are never reused: Qt hands back an open connection of that name).
  QDBusConnection connect(const QString& name) {
    static int serial = 0;
    return QDBusConnection::connectToBus(address_, name + "-" + QString::number(++serial));
  }

private:
  QString address_;
  int pid_ = 0;
};

// Runs the Qt event loop until done() or three seconds have passed; done() then.
template <class Done> bool pump_until(Done done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The bus with the stand-in desktop on it, serving at once unless `serve_now` is false (a
// client that finds the bus through the environment is made first, then serve()).
struct Stand {
  PrivateBus bus;
  QThread thread;
  std::unique_ptr<FakeDesktop> desktop;
  std::optional<QDBusConnection> server;
  bool markup;

  explicit Stand(bool markup_bodies, bool serve_now = true) : markup(markup_bodies) {
    if (serve_now)
      serve();
  }
  void serve() {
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

} // namespace kelmo_test

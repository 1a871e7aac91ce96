/*
 * Acts on another program's window by running xdotool as a child process, and reads its pixels
 * through a Qt connection held by the test process. XWindow::open() starts the program and polls
 * until its window appears; the id found there is what later calls hand to xdotool and to the
 * pixel grab. Pointer actions extend the argument list from move_to(), so that moving and pressing
 * happen in one xdotool run. The program's output is collected only while wait_for_line() reads
 * it, so output() grows with those waits.
 */
#include "kelmo_test/x_window.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "keel/text.h"

namespace kelmo_test {
namespace {

using namespace std::chrono_literals;
using keel::Error;
using keel::Result;

// A non-zero exit becomes an error carrying what xdotool wrote to standard error, so callers check
// one Result for both a failed start and a failed command.
Result<std::string> xdotool(std::vector<std::string> args) {
  auto out = keel::process::run(
      {.program = "xdotool", .args = std::move(args), .timeout = std::chrono::seconds(30)});
  if (!out)
    return std::move(out).error().context("xdotool");
  if (!out->success())
    return Error::format("xdotool: {}", keel::text::trim(out->err));
  return std::string(keel::text::trim(out->out));
}

// `s` as a regular expression that matches only itself.
std::string exact(std::string_view s) {
  std::string out;
  for (char c : s) {
    // A backslash goes before each special character: "Save (1)" becomes "Save \(1\)".
    if (std::string_view(".^$*+?()[]{}|\\").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// This process's own connection to the X server, for reading windows back.
QGuiApplication& gui() {
  // Qt allows one application object per process, so one the test already made is used as it is.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return *app;
  // QGuiApplication keeps referring to argc and argv for its whole life, hence the statics. The
  // platform variable has to be set before the constructor, which reads it.
  static int argc = 1;
  static char name[] = "kelmo-test";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  static QGuiApplication app(argc, argv);
  return app;
}

} // namespace

Result<void> WindowShot::save_png(const std::string& path) const {
  // The image wraps argb without copying it, with rows of width * 4 bytes.
  QImage image(reinterpret_cast<const uchar*>(argb.data()), width, height,
               static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32);
  if (!image.save(QString::fromStdString(path), "PNG"))
    return Error::format("cannot write {}", path);
  return keel::ok();
}

std::optional<std::string> XWindow::unavailable() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display)
    return "no X server: $DISPLAY is not set (scripts/test runs these tests under xvfb-run)";
  if (!keel::process::find_program("xdotool", std::getenv("PATH") ? std::getenv("PATH") : ""))
    return "xdotool is not installed (scripts/setup installs it)";
  // Asking for the pointer's place needs a working server connection, so this catches a $DISPLAY
  // that is set but dead.
  auto probe = xdotool({"getmouselocation"});
  if (!probe)
    return "the X server in $DISPLAY does not answer: " + probe.error().to_string();
  return std::nullopt;
}

Result<XWindow> XWindow::open(keel::process::Command cmd, const std::string& title,
                              std::chrono::milliseconds timeout) {
  cmd.env_set.emplace_back("QT_QPA_PLATFORM", "xcb");
  auto program = keel::process::Stream::start(cmd);
  if (!program)
    return std::move(program).error().context("start " + cmd.program);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // xdotool exits with 1 when no window matches yet.
    auto found = xdotool({"search", "--onlyvisible", "--name", "^" + exact(title) + "$"});
    // Any xdotool error counts as "not yet" here; the loop ends only by a match, the program's
    // exit or the deadline.
    if (found && !found->empty()) {
      // xdotool prints one id per line when several windows match; the first is taken.
      std::string id = found->substr(0, found->find('\n'));
      return XWindow(std::move(*program), std::move(id));
    }
    if (auto exited = program->exited(); exited && *exited)
      return Error::format("{} ended before showing a window titled \"{}\"", cmd.program, title);
    if (std::chrono::steady_clock::now() > deadline)
      return Error::format("{} showed no window titled \"{}\"", cmd.program, title);
    std::this_thread::sleep_for(50ms);
  }
}

std::vector<std::string> XWindow::move_to(int x, int y) const {
  // xdotool's --sync waits until the pointer has left where it was, up to 15 s: a move to the
  // point it is already at would wait all that time. A step to the next pixel first makes the
  // waited move a real one wherever the pointer was.
  const int beside = x > 0 ? x - 1 : x + 1;
  // For (10, 5) the pointer goes to (9, 5), then with --sync to (10, 5); at x = 0 the step aside
  // is to x = 1.
  return {"mousemove", "--window", id_,      std::to_string(beside), std::to_string(y), "mousemove",
          "--window",  id_,        "--sync", std::to_string(x),      std::to_string(y)};
}

Result<void> XWindow::click(int x, int y) {
  std::vector<std::string> args = move_to(x, y);
  args.insert(args.end(), {"click", "1"});
  auto done = xdotool(std::move(args));
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

Result<void> XWindow::hover(int x, int y) {
  auto done = xdotool(move_to(x, y));
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

Result<void> XWindow::key(const std::string& keys) {
  std::vector<std::string> args = {"windowfocus", "--sync", id_, "key", "--clearmodifiers"};
  std::string_view rest = keys;
  // "ctrl+s Return" gives "ctrl+s" and then "Return". Repeated blanks give an empty piece (end is
  // 0), which is skipped, and the min keeps the last removal within the text.
  while (!rest.empty()) {
    size_t end = std::min(rest.find(' '), rest.size());
    if (end > 0)
      args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  auto done = xdotool(std::move(args));
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

Result<void> XWindow::type(const std::string& text) {
  // The "--" lets text that begins with a dash be typed instead of being read as an option.
  auto done = xdotool(
      {"windowfocus", "--sync", id_, "type", "--clearmodifiers", "--delay", "20", "--", text});
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

Result<void> XWindow::scroll(int x, int y, int clicks) {
  if (clicks == 0)
    return keel::ok();
  std::vector<std::string> args = move_to(x, y);
  // X reports the wheel as buttons, 4 for up and 5 for down: clicks = -3 presses button 4 three
  // times.
  args.insert(args.end(), {"click", "--repeat", std::to_string(std::abs(clicks)), "--delay", "2",
                           clicks > 0 ? "5" : "4"});
  auto done = xdotool(std::move(args));
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

Result<void> XWindow::resize(int width, int height) {
  auto done = xdotool({"windowsize", "--sync", id_, std::to_string(width), std::to_string(height)});
  if (!done)
    return std::move(done).error();
  return keel::ok();
}

Result<WindowShot> XWindow::shot() {
  QScreen* screen = gui().primaryScreen();
  if (!screen)
    return Error("no screen on the X server");
  QImage image = screen->grabWindow(static_cast<WId>(std::stoull(id_))).toImage();
  if (image.isNull())
    return Error::format("cannot read window {}", id_);
  image = image.convertToFormat(QImage::Format_ARGB32);
  WindowShot out{image.width(), image.height(), {}};
  out.argb.reserve(static_cast<size_t>(out.width) * out.height);
  // Rows are packed without gaps, as WindowShot::at() expects when it computes y * width + x.
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    out.argb.insert(out.argb.end(), row, row + out.width);
  }
  return out;
}

bool XWindow::wait_for_line(std::string_view needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  // Text already collected is searched before reading more, so a line that came in with an earlier
  // read is found without waiting. A line still lacking its newline stays in out_ until the rest
  // arrives.
  while (true) {
    // Complete lines after the last match.
    size_t line_start = matched_;
    for (size_t nl; (nl = out_.find('\n', line_start)) != std::string::npos; line_start = nl + 1)
      if (std::string_view(out_).substr(line_start, nl - line_start).find(needle) !=
          std::string_view::npos) {
        // Lines before the match are passed over too: after "a\nb\n" matched "b", matched_ is 4
        // and a later wait for "a" needs a new line.
        matched_ = nl + 1;
        return true;
      }
    if (!program_.wait_readable(std::chrono::steady_clock::time_point(deadline)))
      return false;
    auto n = program_.read(buf, sizeof buf);
    if (!n || *n == 0)
      return false;
    out_.append(buf, *n);
  }
}

bool XWindow::ended(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto exited = program_.exited();
    if (exited && *exited)
      return true;
    // The deadline is tested after the exit check, so even a zero timeout looks once. A failed
    // check also gives false.
    if (!exited || std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
}

} // namespace kelmo_test

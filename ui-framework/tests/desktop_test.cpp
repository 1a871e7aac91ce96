// The desktop platform headless: the example window through the Qt host (frames, idling, the
// snapshot of the example program), opening URLs, and the platform services' recording stand-in.
#include "../src/qt/qt_text_system.h"
#include "overlay_demo.h"
#include "text_field.h"
#include "uifw/desktop.h"
#include "uifw/elements/canvas.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;

namespace {

// Drives the framework's desktop host on Qt's offscreen platform. Tests open windows through a
// DesktopApp, feed them by sending Qt events to the host QWindow or by calling the platform
// services, run the event loop, and read the outcome back through the window handle or a recorder
// the view writes to. Each test that builds a DesktopApp declares a Headless first, because Qt
// reads the variable when its application object is created; the zero passed to setenv keeps a
// value already set in the environment. The URL, path and spawning tests need no Qt window.
struct Headless {
  Headless() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
};

std::shared_ptr<RecordingPlatform> recording() {
  return std::make_shared<RecordingPlatform>();
}

// The count only means something as a difference between two readings. The result of the update is
// dereferenced unchecked, so the window must still be open.
uint64_t frames(DesktopApp& desktop, WindowHandle w) {
  return *w.update(desktop.app(), [](Window& win, App&) { return win.frames_drawn(); });
}

// Runs the event loop for `d`.
void run_for(DesktopApp& desktop, Duration d) {
  // Spawned before run(), which blocks until something quits the loop. The reference to `desktop`
  // stays valid because this function does not return until run() has; `d` is copied into the
  // coroutine.
  Task<void> stop = desktop.app().spawn([&, d](AsyncApp acx) -> Async<void> {
    co_await acx.foreground_executor().timer(d);
    desktop.quit();
  });
  desktop.run();
}

TEST(Desktop, TheExampleWindowAnimatesSettlesAndThenDrawsNoFrames) {
  Headless headless;
  // The first option asks for client-side decorations, the second replaces the desktop's own
  // services with the recording ones.
  DesktopApp desktop(DesktopOptions{false, recording()});
  WindowHandle w = uifw_example::open_overlay_demo(desktop.app(), {px(1280), px(800)});
  // The 300 ms fade runs on the wall clock, so a loaded machine draws it in fewer frames: wait
  // until the window stops asking for frames rather than for a fixed time.
  auto needs_frame = [&] {
    return *w.update(desktop.app(), [](Window& win, App&) { return win.needs_frame(); });
  };
  run_for(desktop, 600ms);
  // Waits at most 20 x 500 ms = 10 s more, and leaves at once when the window is already still. A
  // window that never settles fails the check below instead of hanging the test.
  for (int i = 0; i < 20 && needs_frame(); ++i)
    run_for(desktop, 500ms);
  // The baseline for every later count in this test: idling and glyph warming must leave it
  // unchanged, a refresh must raise it by one.
  uint64_t settled = frames(desktop, w);
  // The fade asked for frames after the first one; then nothing asks for one.
  EXPECT_GE(settled, 2u);
  EXPECT_FALSE(needs_frame());
  // Long enough for a leftover timer or animation to show itself as an extra frame.
  run_for(desktop, 2s);
  EXPECT_EQ(frames(desktop, w), settled);
  // The host presented the last frame, and its whole time counts the present.
  w.update(desktop.app(), [](Window& win, App&) {
    // The whole may exceed the sum of its stages, since work between them counts too, hence an
    // inequality. Index 0 of the frame history is the last frame.
    const Window::FrameTimings& t = win.last_frame_timings();
    EXPECT_GT(t.present, Duration{});
    EXPECT_GE(t.whole, t.present + t.request_layout + t.layout + t.prepaint + t.paint);
    EXPECT_EQ(win.whole_frame_time(0), t.whole);
  });

  // A line laid out between frames (ahead of the frame that shows it) has its glyphs
  // rasterised while the window is still, though the idle wait had ended, and draws no frame.
  auto* text = dynamic_cast<qt::QtTextSystem*>(&desktop.app().text_system().platform());
  // The cast yields null if the host uses another text system, and everything below calls through
  // the pointer.
  ASSERT_NE(text, nullptr);
  const std::string ahead = "設定を開く";
  TextRun run;
  // The run length is in UTF-8 bytes, not characters: five characters of three bytes each make 15.
  run.len = ahead.size();
  (void)desktop.app().text_system().layout_line(ahead, px(13.0f), {&run, 1});
  EXPECT_TRUE(text->warming());
  // Warming happens while the event loop runs, so the loop is turned for up to 20 x 100 ms = 2 s.
  for (int i = 0; i < 20 && text->warming(); ++i)
    run_for(desktop, 100ms);
  EXPECT_FALSE(text->warming());
  EXPECT_EQ(frames(desktop, w), settled);

  // A change draws exactly one more frame.
  w.update(desktop.app(), [](Window& win, App&) { win.refresh(); });
  run_for(desktop, 200ms);
  // Equality matters here: a refresh that kept asking for frames would give more than one within
  // the 200 ms.
  EXPECT_EQ(frames(desktop, w), settled + 1);
  auto viewport = w.update(desktop.app(), [](Window& win, App&) { return win.viewport_size(); });
  EXPECT_EQ(*viewport, (Size<Pixels>{px(1280), px(800)}));
}

TEST(Desktop, WindowsAreFoundByHandleUntilClosed) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  WindowHandle a = uifw_example::open_overlay_demo(desktop.app(), {px(300), px(200)});
  WindowHandle b = uifw_example::open_overlay_demo(desktop.app(), {px(300), px(200)});
  // These calls return an error text, so nullopt stands for success.
  EXPECT_EQ(desktop.activate_window(a), std::nullopt);
  EXPECT_EQ(desktop.close_window(a), std::nullopt);
  // Lets the close be processed before the same handle is looked up again.
  desktop.run_until_idle();
  EXPECT_EQ(desktop.activate_window(a), "window not found");
  EXPECT_EQ(desktop.close_window(a), "window not found");
  EXPECT_EQ(desktop.app().windows(), std::vector<WindowHandle>{b});
  // Closing the last window ends the event loop.
  EXPECT_EQ(desktop.close_window(b), std::nullopt);
  // The last window is gone before run() starts, so run() has to notice that by itself and return
  // the exit code 0; otherwise the test would never end.
  EXPECT_EQ(desktop.run(), 0);
}

TEST(Desktop, ThePlatformBringsAWindowForward) {
  Headless headless;
  DesktopApp desktop;
  WindowHandle a = uifw_example::open_overlay_demo(desktop.app(), {px(300), px(200)});
  WindowHandle b = uifw_example::open_overlay_demo(desktop.app(), {px(300), px(200)});
  auto active = [&](WindowHandle w) {
    return *w.update(desktop.app(), [](Window& win, App&) { return win.is_window_active(); });
  };
  // Going a, b, a brings each window forward from behind the other at least once, and leaves `a`
  // as the last active one, which the check after the loop relies on.
  for (WindowHandle w : {a, b, a}) {
    platform(desktop.app()).activate_window(w);
    desktop.run_until_idle();
    EXPECT_TRUE(active(w));
    EXPECT_FALSE(active(w == a ? b : a));
  }
  // The application comes forward with the window that was active last.
  platform(desktop.app()).activate_application();
  desktop.run_until_idle();
  EXPECT_TRUE(active(a));
}

TEST(Desktop, TheExampleProgramWritesItsWindowAsAPng) {
  // The process id in the name keeps test processes running at the same time from writing the same
  // file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("uifw-example-" + std::to_string(::getpid()) + ".png"))
                         .string();
  // The program is a separate process, so it gets the platform variable on its command line. The
  // single quotes keep a path with spaces as one argument.
  std::string command =
      std::string("QT_QPA_PLATFORM=offscreen '") + UIFW_EXAMPLE_BIN + "' --snapshot '" + path + "'";
  int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only when
  // WIFEXITED holds, so a program killed by a signal fails on the first half.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  ASSERT_TRUE(std::filesystem::exists(path));
  // Measured before the file is removed; the check on the size comes last so that a small image
  // leaves no file behind either.
  std::uintmax_t size = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  // 1280 x 800 of page, cards and overlays: far more than an empty image.
  EXPECT_GT(size, 10000u);
}

TEST(Desktop, ASnapshotShowsTheTooltipAboveThePopoverAboveThePage) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  WindowHandle w = uifw_example::open_overlay_demo(desktop.app(), {px(1280), px(800)});
  // The demo fades in, so a picture taken before the window is idle could hold blended colours.
  desktop.run_until_idle(5000);
  Image image = *w.update(desktop.app(), [](Window& win, App&) { return win.capture_image(); });
  // One image pixel per window pixel: the samples below use window coordinates, and the one at x =
  // 1270 needs the full width.
  ASSERT_EQ(image.width, 1280u);
  // The tooltip (dark) at (200, 90) overlaps the popover (pale yellow, from (40, 60)).
  Rgba tooltip = image.pixel(203, 93), popover = image.pixel(45, 65), page = image.pixel(1270, 790);
  // The samples lie a few pixels inside each box: (203, 93) is 3 in from the tooltip's corner,
  // (45, 65) is 5 in from the popover's. The page is sampled near the far corner, away from both.
  EXPECT_LT(tooltip.r, 0.2f);
  EXPECT_GT(popover.r, 0.95f);
  // High red alone would also fit plain white; the lower blue tells the pale yellow apart.
  EXPECT_LT(popover.b, 0.95f);
  // 0xF4 is 244, so about 0.957. The tolerance of 0.01 is some 2.5 steps of 255, enough for
  // rounding only.
  EXPECT_NEAR(page.r, 0xF4 / 255.0f, 0.01f);
}

TEST(Platform, OnlyWebMailAndFileUrlsAndAbsolutePathsAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  };
  // The scheme is compared without regard to case, so HTTP passes. An absolute path passes without
  // a scheme, while a relative path or something shaped like an option does not, and a line break
  // spoils an otherwise good web address.
  for (const Case& c :
       {Case{"https://example.com/a?b=c", true}, Case{"HTTP://example.com", true},
        Case{"mailto:someone@example.com", true}, Case{"file:///tmp/x", true},
        Case{"/home/user/repo", true}, Case{"javascript:alert(1)", false},
        Case{"ssh://host/repo", false}, Case{"--help", false}, Case{"relative/path", false},
        Case{"", false}, Case{"https://example.com/\nsecond", false}}) {
    SCOPED_TRACE(c.url);
    TestApp t;
    auto platform = recording();
    install_platform(t.app(), platform);
    // The answer and the recorded call are checked separately: a refused URL must not reach the
    // platform at all.
    EXPECT_EQ(open_url(t.app(), c.url), c.opened);
    EXPECT_EQ(platform->opened.size(), c.opened ? 1u : 0u);
  }
}

TEST(Platform, OnlyAbsolutePathsAreRevealedAndAsTheirNormalForm) {
  struct Case {
    const char* path;
    // Holds the path the platform should be given, or nullopt when the request must be refused.
    std::optional<std::string> revealed;
  };
  // Normalising is by the text of the path: in /home/user/./x/../repo the dot goes, x and ..
  // cancel, and /home/user/repo remains. A trailing slash is dropped, but the root keeps its only
  // one.
  for (const Case& c : {Case{"/home/user/a folder", "/home/user/a folder"},
                        Case{"/home/user/repo/", "/home/user/repo"},
                        Case{"/home/user/./x/../repo", "/home/user/repo"}, Case{"/", "/"},
                        Case{"relative/path", std::nullopt}, Case{"--help", std::nullopt},
                        Case{"", std::nullopt}}) {
    SCOPED_TRACE(c.path);
    TestApp t;
    auto platform = recording();
    install_platform(t.app(), platform);
    EXPECT_EQ(reveal_path(t.app(), c.path), c.revealed.has_value());
    if (c.revealed)
      EXPECT_EQ(platform->revealed, std::vector<std::filesystem::path>{*c.revealed});
    else
      EXPECT_TRUE(platform->revealed.empty());
  }
}

TEST(Platform, SpawnDetachedPassesEachArgumentAsIsWithoutAShell) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("uifw-spawn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string marker = (dir / "out").string();
  // A shell would expand the `$(...)` and split on the space.
  std::string arg = "a b $(touch " + (dir / "injected").string() + ")";
  // The shell here is the program under test's child, not a layer in between: the word after the
  // script becomes $0, so `arg` is $1 and `marker` is $2. The script quotes both, so the file
  // receives `arg` byte for byte.
  ASSERT_TRUE(spawn_detached({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", arg, marker}));
  // A detached child cannot be waited for, so its output file is polled for up to 200 x 10 ms = 2
  // s.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    usleep(10000);
  // The redirection creates the file before printf writes to it, so its existence does not yet
  // mean that the text is there.
  usleep(50000);
  std::ifstream in(marker);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, arg);
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
  // A program that cannot be started is reported to the caller, although the child is detached.
  EXPECT_FALSE(spawn_detached({"/nonexistent/program"}));
  std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// The desktop window showing `w` (one window open).
QWindow* host_of(DesktopApp& desktop) {
  // Idling first lets the host create its QWindow. With none or several open the answer is null
  // rather than a guess, so callers assert on it before sending events.
  desktop.run_until_idle();
  QList<QWindow*> windows = QGuiApplication::topLevelWindows();
  return windows.size() == 1 ? windows.front() : nullptr;
}

TEST(Desktop, QtKeysAndMouseButtonsArriveAsTheFrameworksEvents) {
  Headless headless;
  auto services = recording();
  DesktopApp desktop(DesktopOptions{false, services});
  WindowHandle w = uifw_example::open_overlay_demo(desktop.app(), {px(400), px(300)});
  QWindow* host = host_of(desktop);
  ASSERT_NE(host, nullptr);
  std::vector<std::string> keys;
  Subscription intercept =
      intercept_keystrokes(desktop.app(), [&](const KeyDownEvent& e, Window&, App&) {
        // Joins the keystroke and the text it types with a bar, so one string shows both; nothing
        // after the bar means that the key types no text.
        keys.push_back(e.keystroke.to_string() + "|" + e.keystroke.key_char);
      });
  struct Key {
    int code;
    Qt::KeyboardModifiers mods;
    const char* text;
  };
  // Control characters that Qt reports as text, \x01 for Ctrl+A and \r for Return, must not come
  // through as typed text, while the A of Shift+A must. Backtab is Qt's own key for Shift+Tab and
  // becomes tab with the shift modifier.
  for (Key k : {Key{Qt::Key_A, Qt::ControlModifier, "\x01"}, Key{Qt::Key_A, Qt::ShiftModifier, "A"},
                Key{Qt::Key_Return, Qt::NoModifier, "\r"}, Key{Qt::Key_F5, Qt::AltModifier, ""},
                Key{Qt::Key_Backtab, Qt::ShiftModifier, ""}}) {
    QKeyEvent press(QEvent::KeyPress, k.code, k.mods, QString::fromUtf8(k.text));
    // sendEvent delivers before it returns, so the keys can be compared without running the loop.
    QCoreApplication::sendEvent(host, &press);
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ctrl-a|", "shift-a|A", "enter|", "alt-f5|", "shift-tab|"}));

  // The toolbar counts clicks: a press and release on it is a click.
  QPointF at(100, 20);
  // The pointer must be over the toolbar first, since the cursor follows from what it hovers.
  QMouseEvent move(QEvent::MouseMove, at, host->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(host, &move);
  // Over the toolbar, the pointing hand it asks for.
  EXPECT_EQ(services->cursor, CursorStyle::PointingHand);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // As in Qt's own events, the held buttons include the left one on the press and no longer on
    // the release.
    QMouseEvent e(type, at, host->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host, &e);
  }
  desktop.run_until_idle();
  auto mouse = w.update(desktop.app(), [](Window& win, App&) { return win.mouse_position(); });
  EXPECT_EQ(*mouse, (Point<Pixels>{px(100), px(20)}));
  auto clicks = w.update(desktop.app(), [](Window& win, App& cx) {
    return win.root_view()->downcast<uifw_example::OverlayDemo>()->read(cx).clicks;
  });
  EXPECT_EQ(*clicks, 1);
}

// A window that records the touch phase of every wheel event it gets.
struct WheelWindow {
  std::vector<TouchPhase> phases;
  struct View {
    WheelWindow* owner;
    AnyElement render(Window&, Context<View>&) {
      // The first callback's result is handed to the second as its int and is not used. The second
      // one registers the listener, and captures the recorder's pointer instead of the view.
      return canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                    [o = owner](Bounds<Pixels>, int, Window& w, App&) {
                      w.on_mouse_event<ScrollWheelEvent>(
                          [o](const ScrollWheelEvent& e, DispatchPhase phase, Window&, App&) {
                            // The listener runs in more than one dispatch phase; keeping just the
                            // bubble phase records each event once.
                            if (phase == DispatchPhase::Bubble)
                              o->phases.push_back(e.touch_phase);
                          });
                    })
          .size_full();
    }
  };
};

TEST(Desktop, APlainWheelStepIsNoGestureWhileATouchpadGestureHasItsPhases) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  WheelWindow recorder;
  desktop.app().open_window(WindowOptions{{px(300), px(200)}, "wheel"}, [&](Window&, App& app) {
    return app.new_entity<WheelWindow::View>(WheelWindow::View{&recorder});
  });
  QWindow* host = host_of(desktop);
  ASSERT_NE(host, nullptr);
  QPointF at(50, 50);
  // A mouse wheel notch, then a touchpad gesture from its beginning to its end.
  for (Qt::ScrollPhase phase :
       {Qt::NoScrollPhase, Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollMomentum, Qt::ScrollEnd}) {
    // A notch carries only an angle, -120 in eighths of a degree, which is 15 degrees. The
    // touchpad steps carry a pixel distance as well.
    const bool wheel = phase == Qt::NoScrollPhase;
    QWheelEvent e(at, host->mapToGlobal(at), wheel ? QPoint() : QPoint(0, -12),
                  wheel ? QPoint(0, -120) : QPoint(0, -12), Qt::NoButton, Qt::NoModifier, phase,
                  false);
    QCoreApplication::sendEvent(host, &e);
  }
  desktop.run_until_idle();
  // Momentum has no phase of its own here: it arrives as Moved, just like an update, which
  // explains the two in a row.
  EXPECT_EQ(recorder.phases,
            (std::vector<TouchPhase>{TouchPhase::None, TouchPhase::Started, TouchPhase::Moved,
                                     TouchPhase::Moved, TouchPhase::Ended}));
}

// A window that records every pinch it gets in the bubble phase.
struct PinchWindow {
  std::vector<PinchEvent> pinches;
  struct View {
    PinchWindow* owner;
    AnyElement render(Window&, Context<View>&) {
      return canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                    [o = owner](Bounds<Pixels>, int, Window& w, App&) {
                      w.on_mouse_event<PinchEvent>(
                          [o](const PinchEvent& e, DispatchPhase phase, Window&, App&) {
                            // Without this check the same pinch would be recorded again in the
                            // other phase.
                            if (phase == DispatchPhase::Bubble)
                              o->pinches.push_back(e);
                          });
                    })
          .size_full();
    }
  };
};

TEST(Desktop, TouchpadPinchesArriveAsPinchEventsWithTheirScaleSteps) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  PinchWindow recorder;
  desktop.app().open_window(WindowOptions{{px(300), px(200)}, "pinch"}, [&](Window&, App& app) {
    return app.new_entity<PinchWindow::View>(PinchWindow::View{&recorder});
  });
  QWindow* host = host_of(desktop);
  ASSERT_NE(host, nullptr);
  const QPointF at(40, 60);
  struct Step {
    Qt::NativeGestureType type;
    // The scale step for a zoom, degrees for a rotation.
    qreal value;
  };
  // A rotation is no pinch and is left to Qt.
  for (Step step : {Step{Qt::BeginNativeGesture, 0}, Step{Qt::ZoomNativeGesture, 0.25},
                    Step{Qt::RotateNativeGesture, 15}, Step{Qt::ZoomNativeGesture, -0.1},
                    Step{Qt::EndNativeGesture, 0}}) {
    QNativeGestureEvent e(step.type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                          host->mapToGlobal(at), step.value, QPointF());
    QCoreApplication::sendEvent(host, &e);
  }
  desktop.run_until_idle();
  // Five gestures went in and the rotation is missing. The count is asserted because the loop
  // below indexes the list.
  ASSERT_EQ(recorder.pinches.size(), 4u);
  const std::vector<GesturePhase> phases = {GesturePhase::Began, GesturePhase::Moved,
                                            GesturePhase::Moved, GesturePhase::Ended};
  // Each delta is the step of its own event, not a running total: the second zoom gives -0.1, not
  // 0.15.
  const std::vector<float> deltas = {0.0f, 0.25f, -0.1f, 0.0f};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recorder.pinches[i].phase, phases[i]) << i;
    EXPECT_FLOAT_EQ(recorder.pinches[i].delta, deltas[i]) << i;
    EXPECT_EQ(recorder.pinches[i].position, (Point<Pixels>{px(40), px(60)})) << i;
  }
}

TEST(Desktop, DecorationsAreTheDesktopsUnlessClientSideWindowsAreAskedFor) {
  Headless headless;
  for (bool client : {false, true}) {
    DesktopApp desktop(DesktopOptions{client, recording()});
    WindowHandle w = uifw_example::open_overlay_demo(desktop.app(), {px(200), px(100)});
    auto d = *w.update(desktop.app(), [](Window& win, App&) { return win.window_decorations(); });
    EXPECT_EQ(d.kind, client ? WindowDecorations::Kind::Client : WindowDecorations::Kind::Server);
    // The inset is zero in both modes, so asking for client decorations does not by itself shrink
    // the content.
    EXPECT_EQ(*w.update(desktop.app(), [](Window& win, App&) { return win.client_inset(); }),
              px(0));
  }
}

TEST(Desktop, TheClipboardCarriesTextAndMetadata) {
  Headless headless;
  DesktopApp desktop;
  Platform& p = platform(desktop.app());
  p.write_to_clipboard({"copied text", std::string(R"({"cursors":[1,2]})")});
  EXPECT_EQ(p.read_from_clipboard(),
            (ClipboardItem{"copied text", std::string(R"({"cursors":[1,2]})")}));
  // The second write replaces the whole item: metadata from the first must not cling to the new
  // text.
  p.write_to_clipboard({"plain", std::nullopt});
  EXPECT_EQ(p.read_from_clipboard(), (ClipboardItem{"plain", std::nullopt}));
}

// A window holding one focused text field and, below it, a drop zone for files.
struct FieldWindow {
  // Shared with the element, so a test can read the text and change the content type from outside.
  std::shared_ptr<text_field::Field> field = std::make_shared<text_field::Field>();
  FocusHandle focus;
  std::vector<std::filesystem::path> dropped;
  struct View {
    FieldWindow* owner;
    // The field's box takes the top 100 pixels of the 300 and the drop zone the remaining 200, so
    // a drop at (200, 200) lands in the zone.
    AnyElement render(Window&, Context<View>&) {
      return div()
          .size_full()
          .flex()
          .flex_col()
          .child(div().h(px(100)).child(text_field::field_element(owner->focus, owner->field)))
          .child(div().id("drop").flex_1().on_drop<ExternalPaths>(
              [o = owner](const ExternalPaths& p, Window&, App&) { o->dropped = p.paths; }));
    }
  };
  // The view keeps a pointer to this object, so it must not move while the window is in use. Focus
  // is set once the window exists, as input method events go to the focused field.
  WindowHandle open(App& cx) {
    WindowHandle w =
        cx.open_window(WindowOptions{{px(400), px(300)}, "field"},
                       [this](Window&, App& app) { return app.new_entity<View>(View{this}); });
    w.update(cx, [&](Window& win, App&) { win.focus(focus); });
    return w;
  }
};

TEST(Desktop, QtInputMethodEventsComposeAndCommitInTheFocusedField) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  FieldWindow f;
  f.open(desktop.app());
  QWindow* host = host_of(desktop);
  ASSERT_NE(host, nullptr);
  QInputMethodQueryEvent enabled(Qt::ImEnabled);
  QCoreApplication::sendEvent(host, &enabled);
  EXPECT_TRUE(enabled.value(Qt::ImEnabled).toBool());

  // Each preedit replaces the one before it, so the field ends with 日本 and not with に日本.
  for (const char16_t* preedit : {u"に", u"日本"}) {
    QInputMethodEvent compose(QString::fromStdU16String(preedit), {});
    QCoreApplication::sendEvent(host, &compose);
  }
  EXPECT_EQ(f.field->text, "日本");
  // The composed text is already part of the field's text; the mark is what tells it from
  // committed text, and the commit replaces the marked part and clears it.
  EXPECT_TRUE(f.field->marked.has_value());
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromStdU16String(u"日本😀"));
  QCoreApplication::sendEvent(host, &commit);
  EXPECT_EQ(f.field->text, "日本😀");
  EXPECT_FALSE(f.field->marked.has_value());

  f.field->type = InputContentType::Password;
  // One query event can ask for several values at once.
  QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImHints);
  QCoreApplication::sendEvent(host, &query);
  EXPECT_EQ(query.value(Qt::ImSurroundingText).toString().toStdU16String(), u"日本😀");
  // 日 and 本 take one unit each and the emoji a surrogate pair: 1 + 1 + 2 = 4. Counted in UTF-8
  // bytes it would be 10.
  EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), 4) << "UTF-16 units";
  EXPECT_TRUE(query.value(Qt::ImHints).toInt() & Qt::ImhHiddenText);
}

TEST(Desktop, FilesDroppedFromTheDesktopReachTheTargetUnderThePointer) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  FieldWindow f;
  f.open(desktop.app());
  QWindow* host = host_of(desktop);
  ASSERT_NE(host, nullptr);
  // Both events only borrow the data, so it has to outlive them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/one file.txt"), QUrl::fromLocalFile("/tmp/two")});
  QPointF at(200, 200);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(host, &enter);
  // Qt goes on to offer a drop only to a window that accepted the drag on entry.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(host, &drop);
  desktop.run_until_idle();
  EXPECT_EQ(f.dropped, (std::vector<std::filesystem::path>{"/tmp/one file.txt", "/tmp/two"}));
}

// The picker the desktop services showed, once it is up.
QFileDialog* shown_picker(DesktopApp& desktop) {
  // The dialog comes up from within the event loop, so the loop is turned until it shows. Only a
  // visible one counts: a dialog answered earlier may still exist when the next is awaited.
  for (int i = 0; i < 100; ++i) {
    desktop.run_until_idle(20);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
        return dialog;
  }
  return nullptr;
}

// Gives up after 100 rounds, so callers assert that the task is ready before they take its value.
template <class T> void run_until_ready(DesktopApp& desktop, Task<T>& task) {
  for (int i = 0; i < 100 && !task.is_ready(); ++i)
    desktop.run_until_idle(20);
}

TEST(Desktop, ThePickersAnswerWhatTheDialogChoseOrNothingWhenCancelled) {
  Headless headless;
  DesktopApp desktop;
  // The temporary directory may be reached through a symbolic link; the resolved form is what the
  // answer is compared with.
  std::filesystem::path dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  auto chosen =
      prompt_for_paths(desktop.app(), {false, true, false, "Open Git Repository Folder", "Choose"});
  QFileDialog* dialog = shown_picker(desktop);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Open Git Repository Folder");
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept).toStdString(), "Choose");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  // In a folder picker, Open with nothing selected chooses the folder shown.
  dialog->setDirectory(QString::fromStdString(dir.string()));
  // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so the
  // file dialog's own version still runs.
  static_cast<QDialog*>(dialog)->accept(); // as the Open button does
  run_until_ready(desktop, chosen);
  ASSERT_TRUE(chosen.is_ready());
  EXPECT_EQ(chosen.get(), std::vector<std::filesystem::path>{dir});

  auto cancelled = prompt_for_new_path(desktop.app(), dir);
  dialog = shown_picker(desktop);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  dialog->reject();
  run_until_ready(desktop, cancelled);
  ASSERT_TRUE(cancelled.is_ready());
  EXPECT_EQ(cancelled.get(), std::nullopt);
}

TEST(Desktop, TheDesktopsCloseRequestClosesTheWindowOnlyWhenItsHandlerAgrees) {
  Headless headless;
  DesktopApp desktop(DesktopOptions{false, recording()});
  WindowHandle w = uifw_example::open_overlay_demo(desktop.app(), {px(300), px(200)});
  desktop.run_until_idle();
  QWindow* host = host_of(desktop);
  ASSERT_NE(host, nullptr);
  int asked = 0;
  bool agree = false;
  (void)w.update(desktop.app(), [&](Window& win, App&) {
    // The handler reads `agree` by reference, so the test changes its answer between the two
    // closes without installing another.
    win.on_close_request([&](Window&, App&) {
      ++asked;
      return agree;
    });
  });
  // The close button: Qt sends the window a close event.
  host->close();
  desktop.run_until_idle();
  EXPECT_EQ(asked, 1);
  // After a refusal the window is still listed and its QWindow still usable, as the second close
  // goes through the same `host`.
  EXPECT_EQ(desktop.app().windows(), std::vector<WindowHandle>{w});
  agree = true;
  host->close();
  desktop.run_until_idle();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(desktop.app().windows().empty());
}

TEST(Desktop, AWindowWithoutACloseHandlerClosesOnRequest) {
  TestApp t;
  WindowHandle w = t.app().open_window(WindowOptions{});
  (void)w.update(t.app(), [](Window& win, App& cx) { win.request_close(cx); });
  // The request was made from inside the window's own update, so pending work is run before the
  // list of windows is checked.
  t.run_until_parked();
  EXPECT_TRUE(t.app().windows().empty());
}

} // namespace

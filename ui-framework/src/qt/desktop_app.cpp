// The desktop application and its windows: a QWindow per open window drawing into a
// QBackingStore, Qt's events translated into the framework's, and the Qt event loop as the UI
// thread's executor.
#include "uifw/desktop.h"

#include "log.h"
#include "qt/desktop_services.h"
#include "qt/frame_painter.h"
#include "qt/qt_text_system.h"
#include "uifw/check.h"
#include "uifw/headless.h"
#include "uifw/renderer.h"

#include <QBackingStore>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

namespace uifw {
namespace {

// UI work and timers on the Qt event loop; background work on a thread pool.
class QtDispatcher final : public Dispatcher {
public:
  QtDispatcher() : ui_thread_(std::this_thread::get_id()) {}

  void dispatch(Runnable r) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(r), Qt::QueuedConnection);
  }
  void dispatch_background(Runnable r) override { pool_.submit(std::move(r)); }
  void dispatch_after(Instant deadline, Runnable r) override {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, deadline, r = std::move(r)]() mutable {
          auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
          QTimer::singleShot(std::max<int64_t>(0, left.count()), Qt::PreciseTimer,
                             QCoreApplication::instance(), std::move(r));
        },
        Qt::QueuedConnection);
  }
  Instant now() const override { return std::chrono::steady_clock::now(); }
  bool is_main_thread() const override { return std::this_thread::get_id() == ui_thread_; }

private:
  std::thread::id ui_thread_;
  ThreadPool pool_;
};

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
          m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier), false};
}

std::optional<MouseButton> button_of(Qt::MouseButton b) {
  switch (b) {
  case Qt::LeftButton:
    return MouseButton::Left;
  case Qt::RightButton:
    return MouseButton::Right;
  case Qt::MiddleButton:
    return MouseButton::Middle;
  case Qt::BackButton:
    return MouseButton::Back;
  case Qt::ForwardButton:
    return MouseButton::Forward;
  default:
    return std::nullopt;
  }
}

std::optional<MouseButton> held_button(Qt::MouseButtons b) {
  for (Qt::MouseButton one :
       {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton})
    if (b.testFlag(one))
      return button_of(one);
  return std::nullopt;
}

// The framework's name of a key, or empty for keys it does not name (lone modifiers).
std::string key_name(int key) {
  static const std::map<int, const char*> kNamed{
      {Qt::Key_Return, "enter"},
      {Qt::Key_Enter, "enter"},
      {Qt::Key_Escape, "escape"},
      {Qt::Key_Tab, "tab"},
      {Qt::Key_Backtab, "tab"},
      {Qt::Key_Space, "space"},
      {Qt::Key_Backspace, "backspace"},
      {Qt::Key_Delete, "delete"},
      {Qt::Key_Insert, "insert"},
      {Qt::Key_Up, "up"},
      {Qt::Key_Down, "down"},
      {Qt::Key_Left, "left"},
      {Qt::Key_Right, "right"},
      {Qt::Key_Home, "home"},
      {Qt::Key_End, "end"},
      {Qt::Key_PageUp, "pageup"},
      {Qt::Key_PageDown, "pagedown"},
  };
  if (auto it = kNamed.find(key); it != kNamed.end())
    return it->second;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return "f" + std::to_string(key - Qt::Key_F1 + 1);
  if (key > 0x20 && key < 0x7F)
    return std::string(1, static_cast<char>(std::tolower(key)));
  return {};
}

std::optional<Keystroke> keystroke_of(const QKeyEvent& e) {
  Keystroke k;
  k.modifiers = modifiers_of(e.modifiers());
  k.key = key_name(e.key());
  if (k.key.empty()) {
    // A key Qt has no code for: its text names it.
    QString text = e.text();
    if (text.isEmpty() || !text.at(0).isPrint())
      return std::nullopt;
    k.key = text.toLower().toStdString();
  }
  if (e.key() == Qt::Key_Backtab)
    k.modifiers.shift = true;
  QString text = e.text();
  bool named = k.key.size() > 1;
  if (!named && !text.isEmpty() && text.at(0).isPrint() && !k.modifiers.control)
    k.key_char = text.toStdString();
  return k;
}

Point<Pixels> point_of(QPointF p) {
  return {px(static_cast<float>(p.x())), px(static_cast<float>(p.y()))};
}

} // namespace

namespace qt {
class HostWindow;
} // namespace qt

struct DesktopApp::Impl {
  std::shared_ptr<QtDispatcher> dispatcher;
  std::unique_ptr<Application> application;
  std::shared_ptr<Platform> platform;
  DesktopOptions options;
  std::map<WindowId, std::unique_ptr<qt::HostWindow>> hosts;
  int exit_code = 0;
  bool quitting = false;
  // Work for the time the windows wait for input, a slice a turn of the event loop: the text
  // system makes the font engines the next lines may ask for, which a frame would otherwise
  // make. It starts a while after the last frame and stops for any frame a window wants. The
  // fonts the application named as coming (expect_text) do not wait for the windows to be
  // still: those of a window's first frame are made as it is shown, the others between frames.
  QTimer idle;
  QElapsedTimer since_frame;

  void open_host(WindowHandle handle, const WindowOptions& options);
  void close_host(WindowId id);
  // After a frame: the idle work waits for the windows to be still again.
  void after_frame();
  void idle_slice();
  qt::QtTextSystem* qt_text_system();
};

namespace qt {

// The desktop window showing one framework window.
class HostWindow final : public QWindow {
public:
  // f(Window&, App&) on the framework window: its result, or a default one when it is closed.
  template <class F> auto update(F&& f) {
    using R = std::invoke_result_t<F&, uifw::Window&, App&>;
    auto result = handle_.update(app_.application->app(), std::forward<F>(f));
    if constexpr (std::is_void_v<R>)
      return;
    else
      return result.value_or(R{});
  }

  HostWindow(DesktopApp::Impl& app, WindowHandle handle, const WindowOptions& options)
      : app_(app), handle_(handle), backing_(this) {
    setSurfaceType(QSurface::RasterSurface);
    setProperty(qt::kWindowIdProperty,
                QVariant::fromValue(static_cast<qulonglong>(handle.window_id())));
    setTitle(QString::fromStdString(options.title));
    resize(static_cast<int>(options.size.width.value), static_cast<int>(options.size.height.value));
    if (options.minimum_size)
      setMinimumSize(QSize(static_cast<int>(options.minimum_size->width.value),
                           static_cast<int>(options.minimum_size->height.value)));
    if (options.position) {
      setPosition(static_cast<int>(options.position->x.value),
                  static_cast<int>(options.position->y.value));
    } else if (QScreen* s = screen()) {
      QRect free = s->availableGeometry();
      setPosition(free.center() - QPoint(width() / 2, height() / 2));
    }
    if (app.options.client_decorations)
      setFlag(Qt::FramelessWindowHint);
    update([&](uifw::Window& w, App&) {
      WindowDecorations d;
      d.kind = app.options.client_decorations ? WindowDecorations::Kind::Client
                                              : WindowDecorations::Kind::Server;
      w.set_window_decorations(d);
      w.set_scale_factor(static_cast<float>(devicePixelRatio()));
      w.set_frame_requester([this] { requestUpdate(); });
      w.set_resize_starter([this](ResizeEdge edge) { startSystemResize(qt_edges(edge)); });
      w.set_move_starter([this] { startSystemMove(); });
      w.set_window_state_requester([this](bool minimize) {
        if (minimize)
          showMinimized();
        else if (windowStates() & Qt::WindowMaximized)
          showNormal();
        else
          showMaximized();
      });
    });
    // The desktop decides: it may refuse a state, or change it itself (a double click on the
    // title bar, a keyboard shortcut of the window manager).
    QObject::connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
      const Qt::WindowStates states = windowStates();
      update([states](uifw::Window& w, App&) {
        w.set_window_state(states.testFlag(Qt::WindowMinimized),
                           states.testFlag(Qt::WindowMaximized));
      });
    });
  }

  // Draws a frame when the window wants one and shows it; false when it wanted none.
  bool draw_frame() {
    if (!isExposed())
      return false;
    bool drawn = update([](uifw::Window& w, App& cx) {
      if (!w.needs_frame())
        return false;
      w.draw(cx);
      return true;
    });
    if (drawn) {
      const auto presenting = std::chrono::steady_clock::now();
      present();
      const Duration presented = std::chrono::steady_clock::now() - presenting;
      update([presented](uifw::Window& w, App&) { w.set_present_time(presented); });
      tell_input_method();
      app_.after_frame();
    }
    return drawn;
  }

  bool wants_frame() {
    return update([](uifw::Window& w, App&) { return w.needs_frame(); });
  }

  // Brings the kept picture up to the last frame and shows what changed of it.
  void present() {
    if (size().isEmpty())
      return;
    const float scale = static_cast<float>(devicePixelRatio());
    std::vector<QRect> changed = update([&](uifw::Window& w, App& cx) {
      return picture_.paint(detail::app_renderer(cx), w.scene(), scale);
    });
    show_picture(changed);
  }

  // Copies the parts of the picture (device pixels) to the backing store and the screen; all of
  // it when the backing store's pixels are not the last ones shown (new, resized, exposed) or
  // when parts would not fall on whole device pixels (a fractional scale).
  void show_picture(const std::vector<QRect>& parts) {
    const QSize logical = size();
    const qreal scale = devicePixelRatio();
    const bool all = !shown_ || backing_.size() != logical || scale != std::floor(scale);
    QRegion region;
    if (all) {
      region = QRect(QPoint(0, 0), logical);
    } else {
      for (const QRect& r : parts) {
        const int s = static_cast<int>(scale);
        region += QRect(QPoint(r.left() / s, r.top() / s),
                        QPoint((r.right() + s) / s - 1, (r.bottom() + s) / s - 1));
      }
      region &= QRect(QPoint(0, 0), logical);
    }
    if (region.isEmpty())
      return;
    backing_.resize(logical);
    backing_.beginPaint(region);
    {
      QPainter painter(backing_.paintDevice());
      // The picture replaces the backing store's pixels, alpha included.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      // The picture at its pixel ratio, over the same pixels.
      const QImage& pixels = picture_.picture();
      QImage picture(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(),
                     pixels.format());
      picture.setDevicePixelRatio(scale);
      if (all) {
        painter.drawImage(QPointF(0, 0), picture);
      } else {
        for (const QRect& l : region)
          painter.drawImage(
              QRectF(l), picture,
              QRectF(l.x() * scale, l.y() * scale, l.width() * scale, l.height() * scale));
      }
    }
    backing_.endPaint();
    backing_.flush(region);
    shown_ = true;
  }

protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
    case QEvent::UpdateRequest:
      draw_frame();
      return true;
    case QEvent::Expose:
      if (isExposed()) {
        // What the screen showed of the window may be gone: all of it is shown again.
        shown_ = false;
        update([](uifw::Window& w, App&) { w.refresh(); });
        draw_frame();
      }
      return true;
    case QEvent::Resize:
      update([this](uifw::Window& w, App&) {
        w.set_viewport_size({px(static_cast<float>(width())), px(static_cast<float>(height()))});
      });
      return QWindow::event(e);
    case QEvent::ScreenChangeInternal:
      update([this](uifw::Window& w, App&) {
        w.set_scale_factor(static_cast<float>(devicePixelRatio()));
      });
      return QWindow::event(e);
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      bool active = e->type() == QEvent::FocusIn;
      update([active](uifw::Window& w, App& cx) { w.set_window_active(active, cx); });
      return QWindow::event(e);
    }
    case QEvent::Close:
      // The framework closes the window if its close handler agrees; Qt's window goes with it.
      update([](uifw::Window& w, App& cx) { w.request_close(cx); });
      e->ignore();
      return true;
    case QEvent::Leave:
      dispatch(MouseExitEvent{last_mouse_, modifiers_of(QGuiApplication::keyboardModifiers())});
      return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      drop_event(static_cast<QDropEvent*>(e));
      return true;
    case QEvent::DragLeave:
      dispatch(FileDropEvent{FileDropEvent::Kind::Exited, last_mouse_, {}});
      return true;
    case QEvent::InputMethod:
      input_method_event(static_cast<QInputMethodEvent*>(e));
      return true;
    case QEvent::InputMethodQuery:
      input_method_query(static_cast<QInputMethodQueryEvent*>(e));
      return true;
    case QEvent::NativeGesture:
      return native_gesture_event(static_cast<QNativeGestureEvent*>(e)) || QWindow::event(e);
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      touch_event(static_cast<QTouchEvent*>(e));
      return true;
    default:
      return QWindow::event(e);
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    auto button = button_of(e->button());
    if (!button)
      return;
    click_count_ = e->type() == QEvent::MouseButtonDblClick ? click_count_ + 1 : 1;
    last_mouse_ = point_of(e->position());
    dispatch(
        MouseDownEvent{*button, last_mouse_, modifiers_of(e->modifiers()), click_count_, false});
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    auto button = button_of(e->button());
    if (!button)
      return;
    last_mouse_ = point_of(e->position());
    dispatch(MouseUpEvent{*button, last_mouse_, modifiers_of(e->modifiers()), click_count_, false});
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    last_mouse_ = point_of(e->position());
    dispatch(MouseMoveEvent{last_mouse_, held_button(e->buttons()), modifiers_of(e->modifiers()),
                            false});
  }
  void wheelEvent(QWheelEvent* e) override {
    ScrollWheelEvent w;
    w.position = point_of(e->position());
    w.modifiers = modifiers_of(e->modifiers());
    if (!e->pixelDelta().isNull()) {
      w.delta = ScrollDelta::of_pixels(point_of(e->pixelDelta()));
    } else {
      // 120 units to a wheel step.
      QPoint a = e->angleDelta();
      w.delta = ScrollDelta::of_lines(
          {static_cast<float>(a.x()) / 120.0f * 3.0f, static_cast<float>(a.y()) / 120.0f * 3.0f});
    }
    // A plain wheel reports no phase: taking it for a gesture's move would start a gesture that
    // never ends.
    switch (e->phase()) {
    case Qt::ScrollBegin:
      w.touch_phase = TouchPhase::Started;
      break;
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum:
      w.touch_phase = TouchPhase::Moved;
      break;
    case Qt::ScrollEnd:
      w.touch_phase = TouchPhase::Ended;
      break;
    case Qt::NoScrollPhase:
      w.touch_phase = TouchPhase::None;
      break;
    }
    dispatch(w);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->modifiers() != last_modifiers_) {
      last_modifiers_ = e->modifiers();
      dispatch(ModifiersChangedEvent{modifiers_of(e->modifiers())});
    }
    if (auto k = keystroke_of(*e))
      dispatch(KeyDownEvent{*k, e->isAutoRepeat()});
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (e->modifiers() != last_modifiers_) {
      last_modifiers_ = e->modifiers();
      dispatch(ModifiersChangedEvent{modifiers_of(e->modifiers())});
    }
    if (auto k = keystroke_of(*e))
      dispatch(KeyUpEvent{*k});
  }

private:
  void dispatch(PlatformInput input) {
    CursorStyle cursor = update([&](uifw::Window& w, App& cx) {
      w.dispatch_input(input, cx);
      return w.cursor_style();
    });
    // The desktop shows the cursor the hovered element asks for.
    if (cursor != cursor_) {
      cursor_ = cursor;
      app_.platform->set_cursor_style(cursor);
    }
  }

  // Touchpad pinches (Wayland, and X11 with XInput 2.4) come as a begin, zoom steps and an
  // end; other native gestures are left to Qt.
  bool native_gesture_event(QNativeGestureEvent* e) {
    PinchEvent pinch{point_of(e->position()), 0.0f, GesturePhase::Moved,
                     modifiers_of(e->modifiers())};
    switch (e->gestureType()) {
    case Qt::BeginNativeGesture:
      pinch.phase = GesturePhase::Began;
      break;
    case Qt::EndNativeGesture:
      pinch.phase = GesturePhase::Ended;
      break;
    case Qt::ZoomNativeGesture:
      pinch.delta = static_cast<float>(e->value());
      break;
    default:
      return false;
    }
    last_mouse_ = pinch.position;
    dispatch(pinch);
    return true;
  }

  void drop_event(QDropEvent* e) {
    last_mouse_ = point_of(e->position());
    FileDropEvent drop{FileDropEvent::Kind::Pending, last_mouse_, {}};
    if (e->type() == QEvent::DragEnter) {
      drop.kind = FileDropEvent::Kind::Entered;
      for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
          drop.paths.emplace_back(url.toLocalFile().toStdString());
      if (drop.paths.empty())
        return;
    } else if (e->type() == QEvent::Drop) {
      drop.kind = FileDropEvent::Kind::Submit;
    }
    e->acceptProposedAction();
    dispatch(drop);
  }

  void input_method_event(QInputMethodEvent* e) {
    InputMethodEvent event;
    event.commit = e->commitString().toStdU16String();
    event.preedit = e->preeditString().toStdU16String();
    event.replacement_start = e->replacementStart();
    event.replacement_length = static_cast<std::size_t>(std::max(0, e->replacementLength()));
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
      if (a.type == QInputMethodEvent::Cursor && a.start >= 0) {
        auto at = static_cast<std::size_t>(a.start);
        event.preedit_selection = Utf16Range{at, at};
      }
    }
    update([&](uifw::Window& w, App& cx) { w.dispatch_input_method(event, cx); });
    e->accept();
  }

  void input_method_query(QInputMethodQueryEvent* e) {
    auto state = update([](uifw::Window& w, App& cx) { return w.input_method_state(cx); });
    Qt::InputMethodQueries asked = e->queries();
    if (asked & Qt::ImEnabled)
      e->setValue(Qt::ImEnabled, state.has_value());
    if (state) {
      const Bounds<Pixels>& r = state->cursor_rectangle;
      QVariant answers[] = {
          QRectF(r.origin.x.value, r.origin.y.value, r.size.width.value, r.size.height.value),
          QString::fromStdU16String(state->surrounding_text),
          static_cast<int>(state->cursor_position),
          static_cast<int>(state->anchor_position),
          QString::fromStdU16String(state->current_selection),
          static_cast<int>(hints_of(state->content_type)),
      };
      const Qt::InputMethodQuery queries[] = {Qt::ImCursorRectangle,  Qt::ImSurroundingText,
                                              Qt::ImCursorPosition,   Qt::ImAnchorPosition,
                                              Qt::ImCurrentSelection, Qt::ImHints};
      for (std::size_t i = 0; i < std::size(queries); ++i)
        if (asked & queries[i])
          e->setValue(queries[i], answers[i]);
    }
    e->accept();
  }

  static Qt::InputMethodHints hints_of(InputContentType type) {
    switch (type) {
    case InputContentType::Text:
      return Qt::ImhNone;
    case InputContentType::MultilineText:
      return Qt::ImhMultiLine;
    case InputContentType::Url:
      return Qt::ImhUrlCharactersOnly;
    case InputContentType::Email:
      return Qt::ImhEmailCharactersOnly;
    case InputContentType::Number:
      return Qt::ImhFormattedNumbersOnly;
    case InputContentType::Password:
      return Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    case InputContentType::Phone:
      return Qt::ImhDialableCharactersOnly;
    case InputContentType::Digits:
      return Qt::ImhDigitsOnly;
    }
    return Qt::ImhNone;
  }

  // After a frame: the input method learns whether a text field has the focus and where its
  // caret went.
  void tell_input_method() {
    if (QGuiApplication::focusWindow() != this)
      return;
    bool has = update([](uifw::Window& w, App&) { return w.focused_input_handler() != nullptr; });
    if (has != had_input_handler_) {
      had_input_handler_ = has;
      QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    } else if (has) {
      QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    }
  }

  void touch_event(QTouchEvent* e) {
    for (const QEventPoint& p : e->points()) {
      TouchPoint t;
      t.position = point_of(p.position());
      switch (p.state()) {
      case QEventPoint::Pressed:
        t.state = TouchPoint::State::Pressed;
        break;
      case QEventPoint::Released:
        t.state = TouchPoint::State::Released;
        break;
      default:
        t.state = e->type() == QEvent::TouchCancel ? TouchPoint::State::Cancelled
                                                   : TouchPoint::State::Moved;
      }
      update([&](uifw::Window& w, App& cx) { w.dispatch_touch(t, cx); });
    }
  }

  static Qt::Edges qt_edges(ResizeEdge edge) {
    switch (edge) {
    case ResizeEdge::Top:
      return Qt::TopEdge;
    case ResizeEdge::TopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case ResizeEdge::Right:
      return Qt::RightEdge;
    case ResizeEdge::BottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    case ResizeEdge::Bottom:
      return Qt::BottomEdge;
    case ResizeEdge::BottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case ResizeEdge::Left:
      return Qt::LeftEdge;
    case ResizeEdge::TopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    }
    return Qt::BottomEdge | Qt::RightEdge;
  }

  DesktopApp::Impl& app_;
  WindowHandle handle_;
  QBackingStore backing_;
  qt::FramePainter picture_;
  bool shown_ = false;
  Point<Pixels> last_mouse_{};
  uint32_t click_count_ = 1;
  Qt::KeyboardModifiers last_modifiers_{};
  CursorStyle cursor_ = CursorStyle::Arrow;
  bool had_input_handler_ = false;
};

} // namespace qt

namespace {

// Ends the event loop once it runs: a quit asked for before run() (or while closing) still ends
// it.
void exit_loop(int code) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

} // namespace

void DesktopApp::Impl::open_host(WindowHandle handle, const WindowOptions& window_options) {
  auto host = std::make_unique<qt::HostWindow>(*this, handle, window_options);
  host->show();
  hosts.emplace(handle.window_id(), std::move(host));
  // While the desktop maps the window, before its first frame.
  if (qt::QtTextSystem* text = qt_text_system()) {
    text->prepare_first_frame_fonts();
    if (text->expecting())
      idle.start(0);
  }
}

namespace {
// Frames of an animation or of typing come closer together than this.
constexpr int kStillMs = 150;
} // namespace

qt::QtTextSystem* DesktopApp::Impl::qt_text_system() {
  return dynamic_cast<qt::QtTextSystem*>(&application->app().text_system().platform());
}

void DesktopApp::Impl::after_frame() {
  since_frame.start();
  const qt::QtTextSystem* text = qt_text_system();
  idle.start(text && text->expecting() ? 0 : kStillMs);
}

void DesktopApp::Impl::idle_slice() {
  qt::QtTextSystem* text = qt_text_system();
  if (!text)
    return;
  // The fonts named as coming are made even while a window wants a frame: the frame waits for
  // the platform's next update (a few milliseconds) anyway, and each is one engine.
  if (text->prepare_expected_font()) {
    idle.start(0);
    return;
  }
  // The rest waits for the windows to be still after a frame (a window's first included).
  Pixels default_size = px(16.0f);
  std::vector<float> scales;
  for (auto& [id, host] : hosts) {
    if (host->isExposed() && host->wants_frame())
      return; // its frame starts the wait again
    host->update([&](uifw::Window& w, App&) {
      default_size = w.rem_size();
      if (std::find(scales.begin(), scales.end(), w.scale_factor()) == scales.end())
        scales.push_back(w.scale_factor());
    });
  }
  // The glyphs of lines laid out between frames are rasterised as soon as the windows are
  // still, without the wait: the frame that shows them may be the next one (a language laid out
  // ahead, clicked). After a frame they wait with the rest (its lines' glyphs are cached).
  if (text->warm_next_glyphs(scales)) {
    idle.start(0);
    return;
  }
  if (!since_frame.isValid())
    return;
  if (since_frame.elapsed() < kStillMs) {
    idle.start(static_cast<int>(kStillMs - since_frame.elapsed()));
    return;
  }
  if (text->prepare_next_font(default_size))
    idle.start(0);
}

void DesktopApp::Impl::close_host(WindowId id) {
  auto it = hosts.find(id);
  if (it == hosts.end())
    return;
  // The close may come from inside the window's own event handler.
  it->second.release()->deleteLater();
  hosts.erase(it);
  if (hosts.empty() && !quitting)
    exit_loop(exit_code);
}

DesktopApp::DesktopApp(DesktopOptions options) : impl_(std::make_unique<Impl>()) {
  qt::ensure_gui_application();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  impl_->options = std::move(options);
  impl_->idle.setSingleShot(true);
  QObject::connect(&impl_->idle, &QTimer::timeout, [impl = impl_.get()] { impl->idle_slice(); });
  impl_->dispatcher = std::make_shared<QtDispatcher>();
  impl_->application = std::make_unique<Application>(impl_->dispatcher);
  App& cx = impl_->application->app();
  impl_->platform =
      impl_->options.platform ? impl_->options.platform : std::make_shared<qt::DesktopServices>();
  install_platform(cx, impl_->platform);
  Impl* impl = impl_.get();
  detail::set_window_hooks(
      cx, [impl](WindowHandle h, const WindowOptions& o) { impl->open_host(h, o); },
      [impl](WindowId id) { impl->close_host(id); });
  // Lines laid out between frames (ahead of them) leave glyphs to warm at once; a frame's
  // lines wait with the rest, as the frame's end starts the wait again.
  if (qt::QtTextSystem* text = impl->qt_text_system())
    text->on_glyphs_to_warm([impl] { impl->idle.start(0); });
}

DesktopApp::~DesktopApp() {
  impl_->quitting = true;
  App& cx = impl_->application->app();
  detail::set_window_hooks(cx, {}, {});
  if (qt::QtTextSystem* text = impl_->qt_text_system())
    text->on_glyphs_to_warm({});
  impl_->hosts.clear();
  impl_->application.reset();
}

App& DesktopApp::app() {
  return impl_->application->app();
}

int DesktopApp::run() {
  return QCoreApplication::exec();
}

void DesktopApp::run_until_idle(int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
    bool waiting = false;
    for (auto& [id, host] : impl_->hosts)
      waiting |= host->isExposed() && host->wants_frame();
    if (!waiting || timer.elapsed() > timeout_ms)
      return;
  }
}

void DesktopApp::quit(int exit_code) {
  impl_->exit_code = exit_code;
  exit_loop(exit_code);
}

bool DesktopApp::draw_window(WindowHandle window) {
  auto it = impl_->hosts.find(window.window_id());
  return it != impl_->hosts.end() && it->second->draw_frame();
}

std::optional<std::string> DesktopApp::activate_window(WindowHandle window) {
  auto it = impl_->hosts.find(window.window_id());
  if (it == impl_->hosts.end() || !window.update(app(), [](Window&, App&) {}))
    return "window not found";
  it->second->raise();
  it->second->requestActivate();
  return std::nullopt;
}

std::optional<std::string> DesktopApp::close_window(WindowHandle window) {
  if (!window.update(app(), [](uifw::Window& w, App&) { w.remove_window(); }))
    return "window not found";
  return std::nullopt;
}

} // namespace uifw

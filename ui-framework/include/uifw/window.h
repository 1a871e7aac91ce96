// Windows of the application and the work bound to them. A window's tasks and deferred calls
// end silently once the window is closed.
#pragma once

#include "uifw/app.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <string>

namespace uifw {

enum class WindowId : uint64_t {};

struct WindowOptions {
  Size<Pixels> size{px(1280.0f), px(800.0f)};
  std::string title{};
};

// Names a window; stays valid (and harmless) after the window is closed.
class WindowHandle {
public:
  WindowId window_id() const { return id_; }
  bool operator==(const WindowHandle&) const = default;
  // App::update_window on this window.
  template <class F> auto update(App& cx, F&& f) const {
    return cx.update_window(*this, std::forward<F>(f));
  }

private:
  friend class App;
  friend class Window;
  friend class detail::AppState;
  explicit WindowHandle(WindowId id) : id_(id) {}
  WindowId id_;
};

class Window {
public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId window_id() const { return id_; }
  WindowHandle handle() const { return WindowHandle(id_); }
  Size<Pixels> viewport_size() const { return viewport_size_; }

  // Runs f(AsyncWindowContext) -> Async<R> as a task on the UI thread, cancelled when this
  // window closes.
  template <class F> auto spawn(App& cx, F f);
  // Runs f(Window&, App&) at the end of the current effect cycle, if this window is still open.
  template <class F> void defer(App& cx, F f) {
    cx.defer([h = handle(), f = std::move(f)](App& inner) mutable { inner.update_window(h, f); });
  }
  // Closes this window at the end of the current effect cycle; from now on it is not found.
  void remove_window() { removed_ = true; }
  bool is_removed() const { return removed_; }

private:
  friend class App;
  friend class detail::AppState;
  Window(WindowId id, const WindowOptions& options);

  WindowId id_;
  Size<Pixels> viewport_size_;
  bool leased_ = false;
  bool removed_ = false;
};

// The App a window task holds, with the window it is bound to.
class AsyncWindowContext : public AsyncApp {
public:
  WindowHandle window_handle() const { return window_; }
  // f(Window&, App&) on this task's window: its result (true for a void f), or nullopt (false)
  // when the window is gone.
  template <class F> auto update(F&& f) { return update_window(window_, std::forward<F>(f)); }

private:
  friend class Window;
  template <class T> friend class Context;
  AsyncWindowContext(const AsyncApp& app, WindowHandle window) : AsyncApp(app), window_(window) {}
  WindowHandle window_;
};

// ---------------------------------------------------------------------------------------------
// Template definitions.

template <class F> auto App::update_window(WindowHandle handle, F&& f) {
  using R = std::invoke_result_t<F&, Window&, App&>;
  Window* window = find_window(handle.window_id());
  struct WindowLease {
    Window& w;
    explicit WindowLease(Window& window) : w(window) {
      check(!w.leased_, "nested update of a window that is already being updated");
      w.leased_ = true;
    }
    ~WindowLease() { w.leased_ = false; }
  };
  if constexpr (std::is_void_v<R>) {
    if (!window)
      return false;
    UpdateScope scope(*this);
    WindowLease lease(*window);
    f(*window, *this);
    return true;
  } else {
    if (!window)
      return std::optional<std::decay_t<R>>();
    UpdateScope scope(*this);
    WindowLease lease(*window);
    return std::optional<std::decay_t<R>>(f(*window, *this));
  }
}

template <class F> auto Window::spawn(App& cx, F f) {
  auto task = cx.foreground_executor().spawn(
      [f = std::move(f), acx = AsyncWindowContext(AsyncApp(*cx.state_), handle())]() mutable {
        return f(acx);
      });
  cx.bind_task_to_window(id_, detail::TaskAccess::core(task));
  return task;
}

template <class T> template <class F> auto Context<T>::spawn_in(Window& window, F f) {
  auto task = foreground_executor().spawn(
      [f = std::move(f), self = weak_entity(),
       acx = AsyncWindowContext(AsyncApp(*state_), window.handle())]() mutable {
        return f(self, acx);
      });
  bind_task_to_entity(entity_id(), detail::TaskAccess::core(task));
  bind_task_to_window(window.window_id(), detail::TaskAccess::core(task));
  return task;
}

} // namespace uifw

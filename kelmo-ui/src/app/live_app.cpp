#include "live_app.h"

#include "uifw/app.h"
#include "uifw/window.h"

#include <atomic>
#include <memory>

namespace kelmo::app::detail {
namespace {

std::atomic<uifw::App*> g_live{nullptr};
std::atomic<std::thread::id> g_ui_thread{};

// Clears the mark when the application's globals go, unless another application took it.
struct LiveMark {
  uifw::App* app;
  ~LiveMark() {
    uifw::App* expected = app;
    g_live.compare_exchange_strong(expected, nullptr);
  }
};
struct LiveAppHold {
  std::shared_ptr<LiveMark> mark;
};

} // namespace

void set_live_app(uifw::App& cx) {
  g_ui_thread.store(std::this_thread::get_id());
  if (g_live.load() == &cx && cx.has_global<LiveAppHold>())
    return;
  g_live.store(&cx);
  // Made in place: a moved-from mark would clear the mark on its way out.
  cx.set_global(LiveAppHold{std::make_shared<LiveMark>(&cx)});
}

uifw::App* live_app() {
  return g_live.load();
}

bool on_ui_thread() {
  return g_live.load() && std::this_thread::get_id() == g_ui_thread.load();
}

std::optional<uifw::WindowHandle> target_window(uifw::App& cx) {
  const std::vector<uifw::WindowHandle> windows = cx.windows();
  for (const uifw::WindowHandle& handle : windows)
    if (handle.update(cx, [](uifw::Window& w, uifw::App&) { return w.is_window_active(); })
            .value_or(false))
      return handle;
  if (windows.empty())
    return std::nullopt;
  return windows.front();
}

} // namespace kelmo::app::detail

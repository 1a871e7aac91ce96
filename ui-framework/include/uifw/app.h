// The application: entities, typed globals, notifications and events delivered through an
// effect queue, and tasks on the foreground and background executors. UI thread only.
//
// Effects: `notify()`, `emit()`, global changes and `defer()` queue an effect. Effects are
// delivered in the order they were queued, after the outermost update returns (an update is
// `Entity::update`, `App::update`, `update_global`, `update_window`, `new_entity`, `set_global`);
// effects queued by a callback are delivered after the current one. A registration made during
// an update sees only effects queued after it. Effects queued outside any update are delivered
// on the next turn of the UI thread's executor.
#pragma once

#include "uifw/entity.h"
#include "uifw/executor.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace uifw {

// Emitted by overlay entities (popup menus, notifications, popovers) when they close themselves;
// their owner subscribes to drop its open state.
struct DismissEvent {};

class AsyncApp;
class AsyncWindowContext;
class Window;
class TextSystem;
class WindowHandle;
struct WindowOptions;
enum class WindowId : uint64_t;

namespace detail {
class AppState;
} // namespace detail

// A handle to the application state, handed to every callback. `Context<T>` (an update of an
// entity) and `AsyncApp` (held by tasks) are Apps too.
class App {
public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- Entities
  // A new entity holding a T built from `arg`: either a T, or a callable f(Context<T>&) -> T
  // that may register observers and subscriptions for the entity being built.
  template <class T, class Arg> Entity<T> new_entity(Arg&& arg);
  // f(Entity<E>, App&) after each notify of `e`.
  template <class E, class F> Subscription observe(const Entity<E>& e, F f);
  // f(Entity<E>, const Evt&, App&) for each event of type Evt that `e` emits.
  template <class Evt, class E, class F> Subscription subscribe(const Entity<E>& e, F f);
  // f(E&, App&) once, when `e` is released, before its value is destroyed.
  template <class E, class F> Subscription observe_release(const Entity<E>& e, F f);
  // Queues a notification of the entity's observers.
  void notify(EntityId id);
  // Runs f(App&) as one update: the effects it queues are delivered when it returns.
  template <class F> decltype(auto) update(F&& f);

  // ---- Globals: one value per type, owned by the application.
  // Installs or replaces the global of type G; its observers are notified.
  template <class G> void set_global(G value);
  // The global of type G; stops with "no global of the requested type" when it is missing.
  template <class G> const G& global() const;
  // The global of type G, or null.
  template <class G> const G* try_global() const;
  template <class G> bool has_global() const;
  // Removes the global of type G, if any (never one being updated); its observers are notified.
  template <class G> void remove_global();
  // Mutable access, creating a default G when missing; its observers are notified at the end of
  // the current update.
  template <class G> G& global_mut();
  // Runs f(G&, App&) with exclusive access (creating a default G when missing) and notifies the
  // global's observers.
  template <class G, class F> decltype(auto) update_global(F&& f);
  // f(App&) whenever the global of type G is set or changed.
  template <class G, class F> Subscription observe_global(F f);

  // ---- Effects and tasks
  // Runs f(App&) at the end of the current effect cycle.
  template <class F> void defer(F f);
  // Runs f(AsyncApp) -> Async<R> as a task on the UI thread.
  template <class F> auto spawn(F f);
  ForegroundExecutor foreground_executor() const;
  BackgroundExecutor background_executor() const;
  // The framework's clock.
  Instant now() const;
  // The application's text system (fonts, shaping without a window's cache).
  TextSystem& text_system() const;

  // ---- Windows (window.h)
  WindowHandle open_window(const WindowOptions& options);
  // A window whose root view is build(Window&, App&), an entity of a view type.
  template <class F> WindowHandle open_window(const WindowOptions& options, F&& build);
  std::vector<WindowHandle> windows() const;
  // f(Window&, App&) when the window is open: its result (true for a void f), or nullopt (false).
  template <class F> auto update_window(WindowHandle handle, F&& f);

protected:
  explicit App(detail::AppState& state) : state_(&state) {}

  // One update: effects queued inside are delivered when the outermost one ends.
  class UpdateScope {
  public:
    explicit UpdateScope(App& cx);
    ~UpdateScope();
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

  private:
    App& cx_;
  };

  // Exclusive access to an entity's value for the length of an update.
  class Lease {
  public:
    Lease(App& cx, detail::EntityCell* cell);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

  private:
    detail::EntityCell* cell_;
  };

  detail::EntityCell* adopt_cell(std::unique_ptr<detail::EntityCell> cell);
  EntityId next_entity_id();
  const std::shared_ptr<detail::EntityRegistry>& entity_registry() const;
  void check_readable(const detail::EntityCell* cell) const;

  Subscription observe_erased(EntityId id, std::function<void(App&)> f);
  Subscription subscribe_erased(EntityId id, std::type_index event,
                                std::function<void(const void*, App&)> f);
  Subscription observe_release_erased(EntityId id, std::function<void(void*, App&)> f);
  Subscription observe_global_erased(std::type_index type, std::function<void(App&)> f);
  void emit_erased(EntityId id, std::type_index type, std::shared_ptr<const void> event);
  void defer_erased(std::function<void(App&)> f);

  void* find_global(std::type_index type) const;
  void* insert_global(std::type_index type, std::shared_ptr<void> value);
  void erase_global(std::type_index type);
  void lease_global(std::type_index type);
  void unlease_global(std::type_index type);
  void notify_global(std::type_index type);
  template <class G> G* ensure_global();

  void bind_task_to_entity(EntityId id, std::shared_ptr<detail::TaskCore> core);
  void bind_task_to_window(WindowId window, std::shared_ptr<detail::TaskCore> core);
  // The open window with that id; null when it is closed or closing.
  Window* find_window(WindowId window) const;

  template <class T, class F> decltype(auto) update_entity(detail::TypedCell<T>* cell, F&& f);

  detail::AppState* state_;

private:
  friend class Application;
  friend class AsyncApp;
  friend class Window;
  friend class WindowHandle;
  template <class T> friend class Entity;
  template <class T> friend class WeakEntity;
  template <class T> friend class Context;
  friend class detail::AppState;
};

// The App a task holds across suspensions. Valid while the application lives; every task is
// cancelled before the application goes.
class AsyncApp : public App {
public:
  AsyncApp(const AsyncApp& o) : App(*o.state_) {}
  AsyncApp& operator=(const AsyncApp& o) {
    state_ = o.state_;
    return *this;
  }

private:
  friend class App;
  friend class Window;
  friend class detail::AppState;
  template <class T> friend class Context;
  friend class Application;
  explicit AsyncApp(detail::AppState& state) : App(state) {}
};

// The App inside an update of an entity holding a T: access to that entity and registrations
// tied to it (they end when it is released).
template <class T> class Context : public App {
public:
  Entity<T> entity() const {
    cell_->retain_strong();
    cell_->retain_ref();
    return Entity<T>(AnyEntity(cell_, AnyEntity::Adopt{}));
  }
  WeakEntity<T> weak_entity() const { return entity().downgrade(); }
  EntityId entity_id() const { return cell_->id(); }

  // Queues a notification of this entity's observers.
  void notify() { App::notify(entity_id()); }
  // Queues an event for this entity's subscribers of type Evt.
  template <class Evt> void emit(Evt event) {
    emit_erased(entity_id(), typeid(Evt), std::make_shared<const Evt>(std::move(event)));
  }
  // f(T&, Entity<E>, Context<T>&) after each notify of `e`, while this entity lives.
  template <class E, class F> Subscription observe(const Entity<E>& e, F f);
  // f(T&, Entity<E>, const Evt&, Context<T>&) for each Evt that `e` emits, while this entity
  // lives.
  template <class Evt, class E, class F> Subscription subscribe(const Entity<E>& e, F f);
  // f(T&, App&) once, when this entity is released.
  template <class F> Subscription on_release(F f);
  // f(T&, Context<T>&) whenever the global of type G is set or changed, while this entity lives.
  template <class G, class F> Subscription observe_global(F f);
  // Runs f(WeakEntity<T>, AsyncApp) -> Async<R> as a task on the UI thread, cancelled when this
  // entity is released (the task then ends silently).
  template <class F> auto spawn(F f);
  // Like spawn, with f(WeakEntity<T>, AsyncWindowContext); also cancelled when the window closes
  // (window.h).
  template <class F> auto spawn_in(Window& window, F f);
  // Runs f(T&, Context<T>&) at the end of the current effect cycle, if this entity still lives.
  template <class F> void defer(F f);

private:
  friend class App;
  Context(detail::AppState& state, detail::TypedCell<T>* cell) : App(state), cell_(cell) {}
  detail::TypedCell<T>* cell_;
};

// Owns the application state; the platform's entry point creates one on the UI thread.
// Destroying it cancels every task, closes every window and releases globals and entities.
class Application {
public:
  explicit Application(std::shared_ptr<Dispatcher> dispatcher);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  App& app() { return *app_; }
  Dispatcher& dispatcher() const;

private:
  std::shared_ptr<detail::AppState> state_;
  std::unique_ptr<AsyncApp> app_;
};

// ---------------------------------------------------------------------------------------------
// Template definitions.

template <class T, class Arg> Entity<T> App::new_entity(Arg&& arg) {
  UpdateScope scope(*this);
  auto* cell = static_cast<detail::TypedCell<T>*>(adopt_cell(std::make_unique<detail::TypedCell<T>>(
      next_entity_id(), std::type_index(typeid(T)), entity_registry())));
  Entity<T> handle(AnyEntity(cell, AnyEntity::Adopt{}));
  if constexpr (std::is_invocable_v<Arg&, Context<T>&>) {
    Context<T> cx(*state_, cell);
    // Builds the value in place, so T need not be movable.
    struct Build {
      Arg& f;
      Context<T>& cx;
      operator T() { return std::invoke(f, cx); }
    };
    cell->value_.emplace(Build{arg, cx});
  } else {
    cell->value_.emplace(std::forward<Arg>(arg));
  }
  return handle;
}

template <class T, class F> decltype(auto) App::update_entity(detail::TypedCell<T>* cell, F&& f) {
  UpdateScope scope(*this);
  Lease lease(*this, cell);
  Context<T> cx(*state_, cell);
  return std::invoke(std::forward<F>(f), *cell->get(), cx);
}

template <class T> const T& Entity<T>::read(const App& cx) const {
  cx.check_readable(cell());
  return *cell()->get();
}

template <class T> template <class F> decltype(auto) Entity<T>::update(App& cx, F&& f) const {
  return cx.update_entity(cell(), std::forward<F>(f));
}

template <class T> template <class F> auto WeakEntity<T>::update(App& cx, F&& f) const {
  using R = std::invoke_result_t<F&, T&, Context<T>&>;
  auto strong = upgrade();
  if constexpr (std::is_void_v<R>) {
    if (!strong)
      return false;
    strong->update(cx, f);
    return true;
  } else {
    if (!strong)
      return std::optional<std::decay_t<R>>();
    return std::optional<std::decay_t<R>>(strong->update(cx, f));
  }
}

template <class T> template <class F> auto WeakEntity<T>::read_with(const App& cx, F&& f) const {
  using R = std::invoke_result_t<F&, const T&>;
  auto strong = upgrade();
  if constexpr (std::is_void_v<R>) {
    if (!strong)
      return false;
    f(strong->read(cx));
    return true;
  } else {
    if (!strong)
      return std::optional<std::decay_t<R>>();
    return std::optional<std::decay_t<R>>(f(strong->read(cx)));
  }
}

template <class E, class F> Subscription App::observe(const Entity<E>& e, F f) {
  return observe_erased(e.entity_id(), [weak = e.downgrade(), f = std::move(f)](App& cx) mutable {
    if (auto observed = weak.upgrade())
      f(*observed, cx);
  });
}

template <class Evt, class E, class F> Subscription App::subscribe(const Entity<E>& e, F f) {
  return subscribe_erased(
      e.entity_id(), typeid(Evt),
      [weak = e.downgrade(), f = std::move(f)](const void* event, App& cx) mutable {
        if (auto emitter = weak.upgrade())
          f(*emitter, *static_cast<const Evt*>(event), cx);
      });
}

template <class E, class F> Subscription App::observe_release(const Entity<E>& e, F f) {
  return observe_release_erased(e.entity_id(), [f = std::move(f)](void* value, App& cx) mutable {
    f(*static_cast<E*>(value), cx);
  });
}

template <class F> decltype(auto) App::update(F&& f) {
  UpdateScope scope(*this);
  return std::invoke(std::forward<F>(f), *this);
}

template <class G> void App::set_global(G value) {
  UpdateScope scope(*this);
  insert_global(typeid(G), std::make_shared<G>(std::move(value)));
}

template <class G> const G& App::global() const {
  void* p = find_global(typeid(G));
  if (!p)
    invariant_failed("no global of the requested type");
  return *static_cast<const G*>(p);
}

template <class G> const G* App::try_global() const {
  return static_cast<const G*>(find_global(typeid(G)));
}

template <class G> bool App::has_global() const {
  return find_global(typeid(G)) != nullptr;
}

template <class G> void App::remove_global() {
  UpdateScope scope(*this);
  erase_global(typeid(G));
}

template <class G> G* App::ensure_global() {
  if (void* p = find_global(typeid(G)))
    return static_cast<G*>(p);
  if constexpr (std::is_default_constructible_v<G>) {
    return static_cast<G*>(insert_global(typeid(G), std::make_shared<G>()));
  } else {
    invariant_failed("no global of the requested type");
  }
}

template <class G> G& App::global_mut() {
  G* p = ensure_global<G>();
  notify_global(typeid(G));
  return *p;
}

template <class G, class F> decltype(auto) App::update_global(F&& f) {
  UpdateScope scope(*this);
  G* p = ensure_global<G>();
  struct GlobalLease {
    App& cx;
    ~GlobalLease() { cx.unlease_global(typeid(G)); }
  };
  lease_global(typeid(G));
  GlobalLease lease{*this};
  notify_global(typeid(G));
  return std::invoke(std::forward<F>(f), *p, static_cast<App&>(*this));
}

template <class G, class F> Subscription App::observe_global(F f) {
  return observe_global_erased(typeid(G), std::function<void(App&)>(std::move(f)));
}

template <class F> void App::defer(F f) {
  defer_erased(std::function<void(App&)>(std::move(f)));
}

template <class F> auto App::spawn(F f) {
  return foreground_executor().spawn(
      [f = std::move(f), cx = AsyncApp(*state_)]() mutable { return f(cx); });
}

template <class T>
template <class E, class F>
Subscription Context<T>::observe(const Entity<E>& e, F f) {
  return observe_erased(e.entity_id(), [self = weak_entity(), weak = e.downgrade(),
                                        f = std::move(f)](App& cx) mutable {
    auto observed = weak.upgrade();
    if (!observed)
      return;
    self.update(cx, [&](T& value, Context<T>& inner) { f(value, *observed, inner); });
  });
}

template <class T>
template <class Evt, class E, class F>
Subscription Context<T>::subscribe(const Entity<E>& e, F f) {
  return subscribe_erased(e.entity_id(), typeid(Evt),
                          [self = weak_entity(), weak = e.downgrade(),
                           f = std::move(f)](const void* event, App& cx) mutable {
                            auto emitter = weak.upgrade();
                            if (!emitter)
                              return;
                            self.update(cx, [&](T& value, Context<T>& inner) {
                              f(value, *emitter, *static_cast<const Evt*>(event), inner);
                            });
                          });
}

template <class T> template <class F> Subscription Context<T>::on_release(F f) {
  return observe_release_erased(entity_id(), [f = std::move(f)](void* value, App& cx) mutable {
    f(*static_cast<T*>(value), cx);
  });
}

template <class T> template <class G, class F> Subscription Context<T>::observe_global(F f) {
  return observe_global_erased(
      typeid(G), [self = weak_entity(), f = std::move(f)](App& cx) { self.update(cx, f); });
}

template <class T> template <class F> auto Context<T>::spawn(F f) {
  auto task =
      foreground_executor().spawn([f = std::move(f), self = weak_entity(),
                                   cx = AsyncApp(*state_)]() mutable { return f(self, cx); });
  bind_task_to_entity(entity_id(), detail::TaskAccess::core(task));
  return task;
}

template <class T> template <class F> void Context<T>::defer(F f) {
  defer_erased([self = weak_entity(), f = std::move(f)](App& cx) mutable { self.update(cx, f); });
}

} // namespace uifw

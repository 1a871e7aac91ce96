/*
 * Runs the application's state: entities, globals, windows, tasks and the callbacks that connect
 * them. A change is not reported at once but queued as a numbered effect, and the queue is drained
 * when the outermost update ends, or by a runnable posted to the dispatcher when nothing is being
 * updated. Draining alternates between delivering effects, releasing entities whose last handle
 * went and closing removed windows, until none of these has work left. The effect numbers also
 * decide who hears of a change: callbacks compare them with their time of registration, windows
 * with the time they last rendered a view. Application sets this state up in two steps and takes
 * it down in a fixed order.
 */
#include "uifw/app.h"

#include "uifw/platform.h"
#include "uifw/window.h"
#include "view_renders.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <variant>

namespace uifw {
namespace detail {
namespace {

// Given as the effect number when an entity is released, so that the age of a registration never
// excludes it.
constexpr uint64_t kAllEffects = std::numeric_limits<uint64_t>::max();

// Callbacks registered under a key (an entity or a global type). Each remembers the effect
// sequence number current at its registration and sees only effects queued from then on. Safe
// against callbacks that add or remove registrations while being called.
template <class Key, class Fn> class SubscriberMap {
public:
  struct Entry {
    uint64_t since;
    std::type_index tag;
    std::shared_ptr<Fn> fn;
  };

  // Ids only rise and the inner map is ordered by them, so callbacks run in the order they were
  // registered.
  uint64_t insert(const Key& key, uint64_t since, std::type_index tag, Fn fn) {
    uint64_t id = next_id_++;
    map_[key].emplace(id, Entry{since, tag, std::make_shared<Fn>(std::move(fn))});
    return id;
  }
  void remove(const Key& key, uint64_t id) {
    auto it = map_.find(key);
    if (it == map_.end())
      return;
    it->second.erase(id);
    if (it->second.empty())
      map_.erase(it);
  }
  void remove_key(const Key& key) { map_.erase(key); }

  // Calls visit(fn) for each entry of `key` with a matching tag that was registered before
  // effect `seq` and is still registered when its turn comes.
  template <class Visit>
  void each(const Key& key, uint64_t seq, std::type_index tag, Visit&& visit) {
    auto it = map_.find(key);
    if (it == map_.end())
      return;
    if (it->second.size() == 1) {
      auto& [id, entry] = *it->second.begin();
      // With next_seq at 5 on registration, effect 4, already queued, is skipped and effect 5, the
      // next one queued, is delivered.
      if (entry.since > seq || entry.tag != tag)
        return;
      std::shared_ptr<Fn> fn = entry.fn; // keeps it alive if it unsubscribes itself
      visit(*fn);
      // The callback may have erased this entry or the whole key, so nothing of the map is touched
      // after the call.
      return;
    }
    // A snapshot of ids and callbacks: registrations added during the calls are not in it, and the
    // map can change without disturbing the walk.
    std::vector<std::pair<uint64_t, std::shared_ptr<Fn>>> due;
    for (auto& [id, entry] : it->second) {
      if (entry.since <= seq && entry.tag == tag)
        due.emplace_back(id, entry.fn);
    }
    for (auto& [id, fn] : due) {
      // Looked up afresh at each turn, since the previous callback may have removed the key or
      // made the table rehash. Ids are not reused, so finding the id means the same registration
      // is still there.
      auto again = map_.find(key);
      if (again == map_.end())
        return;
      if (!again->second.contains(id))
        continue;
      visit(*fn);
    }
  }

private:
  std::unordered_map<Key, std::map<uint64_t, Entry>> map_;
  uint64_t next_id_ = 1;
};

struct NotifyEffect {
  EntityId id;
};
struct EmitEffect {
  EntityId id;
  std::type_index type;
  // Type-erased: subscribers get a bare pointer and rely on the type tag having matched theirs.
  // The shared pointer keeps the event alive while it waits in the queue.
  std::shared_ptr<const void> event;
};
struct GlobalEffect {
  std::type_index type;
};
struct DeferEffect {
  std::function<void(App&)> fn;
};
struct Effect {
  uint64_t seq;
  std::variant<NotifyEffect, EmitEffect, GlobalEffect, DeferEffect> kind;
};

struct GlobalSlot {
  std::shared_ptr<void> value;
  // Set while the value is lent out for an update; replacing, removing or lending it again is
  // refused until then.
  bool leased = false;
};

// Globals are looked up by type many times a frame (icons ask for their assets, views for the
// theme). The standard hash of a type runs a byte hash over its whole mangled name at every
// lookup, and, being noexcept, keeps the table from storing hashes, so a bucket walk hashed the
// names it passed again. Equal types have equal names: their length and last sixteen bytes
// (where the names of types in one namespace differ) hash them; a collision costs a compare.
struct TypeHash {
  std::size_t operator()(std::type_index type) const {
    const char* name = type.name();
    const std::size_t size = std::strlen(name);
    // Zeroed because a short name fills only part of it: a 5-byte name leaves 11 zero bytes, while
    // a 40-byte name supplies its bytes 24 to 39.
    uint64_t tail[2] = {0, 0};
    const std::size_t n = std::min(size, sizeof tail);
    std::memcpy(tail, name + size - n, n);
    return ((tail[0] * 0x9e3779b97f4a7c15ULL) ^ tail[1] ^ size) * 0xbf58476d1ce4e5b9ULL;
  }
};

// The tag for maps whose callbacks are not told apart by event type. Registration and delivery
// must both use it, or nothing matches.
const std::type_index kNoTag = typeid(void);

// Drops finished tasks only when the size is a power of two from 16 up, which keeps the average
// cost of adding a task low. If all 16 are still alive, the next sweep comes at 32; if 10 have
// expired, the list shrinks to 6 and is swept at 16 again.
void prune(std::vector<std::weak_ptr<TaskCore>>& tasks) {
  if (tasks.size() < 16 || (tasks.size() & (tasks.size() - 1)) != 0)
    return;
  std::erase_if(tasks, [](const std::weak_ptr<TaskCore>& t) { return t.expired(); });
}

void cancel_all(std::vector<std::weak_ptr<TaskCore>>& tasks) {
  for (auto& weak : tasks) {
    if (auto core = weak.lock())
      core->cancel();
  }
}

} // namespace

// Held through shared pointers so that posted flushes and subscriptions can keep weak references
// and do nothing once it is gone.
class AppState : public std::enable_shared_from_this<AppState> {
public:
  explicit AppState(std::shared_ptr<Dispatcher> d)
      : dispatcher(std::move(d)), executors(std::make_shared<ExecutorState>(*dispatcher)),
        registry(std::make_shared<EntityRegistry>()) {}

  // Separate from the constructor because weak_from_this() yields nothing until a shared pointer
  // owns the object.
  void init() {
    std::weak_ptr<AppState> weak = weak_from_this();
    Dispatcher* d = dispatcher.get();
    registry->request_flush = [weak, d] { d->dispatch(flush_runnable(weak)); };
  }

  static Dispatcher::Runnable flush_runnable(std::weak_ptr<AppState> weak) {
    return [weak] {
      auto self = weak.lock();
      if (!self)
        return;
      // Cleared before the test below, so that a later effect can post a new runnable even when
      // this one leaves the work to an update or flush in progress.
      self->flush_posted = false;
      if (self->depth == 0 && !self->flushing) {
        AsyncApp cx(*self);
        self->flush(cx);
      }
    };
  }

  void queue(decltype(Effect::kind) kind) {
    // The number is taken before the increment, so next_seq is the number the next effect will
    // get. Registrations and view renders record it in that sense.
    effects.push_back(Effect{next_seq++, std::move(kind)});
    // Inside an update or a flush nothing is posted, as end_update() or the running loop will
    // reach the effect. Otherwise one posted runnable serves all effects queued before it runs.
    if (depth == 0 && !flushing && !flush_posted) {
      flush_posted = true;
      dispatcher->dispatch(flush_runnable(weak_from_this()));
    }
  }

  void end_update(App& cx) {
    // An update nested in another leaves the flush to the outer one, and an update made by a
    // callback during a flush leaves its effects to the loop already running.
    if (--depth == 0 && !flushing)
      flush(cx);
  }

  void flush(App& cx) {
    flushing = true;
    // Clears the flag also when a callback throws; left set, it would stop all later flushes.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{flushing};
    for (;;) {
      // Releases wait until the queue is empty, so effects already queued for an entity are
      // delivered while it still exists. Windows are closed only in a round that released nothing.
      // Either kind of work starts the loop again, since it may have queued effects.
      if (!effects.empty()) {
        Effect effect = std::move(effects.front());
        effects.pop_front();
        deliver(cx, effect);
      } else if (!release_dropped(cx) && !close_removed_windows()) {
        break;
      }
    }
  }

  void deliver(App& cx, Effect& effect) {
    uint64_t seq = effect.seq;
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, NotifyEffect>) {
            // A window that has rendered the view since the change already shows it and needs no
            // new frame for it.
            for (auto& [id, window] : windows)
              if (!rendered_since(id, e.id, seq))
                window->entity_notified(e.id);
            observers.each(e.id, seq, kNoTag, [&](auto& fn) { fn(cx); });
          } else if constexpr (std::is_same_v<E, EmitEffect>) {
            const void* event = e.event.get();
            subscribers.each(e.id, seq, e.type, [&](auto& fn) { fn(event, cx); });
          } else if constexpr (std::is_same_v<E, GlobalEffect>) {
            global_observers.each(e.type, seq, kNoTag, [&](auto& fn) { fn(cx); });
          } else {
            e.fn(cx);
          }
        },
        effect.kind);
  }

  // Whether the window's last frame rendered the view after the effect `seq` was queued.
  bool rendered_since(WindowId window, EntityId view, uint64_t seq) const {
    auto frame = view_renders.find(window);
    if (frame == view_renders.end())
      return false;
    auto it = frame->second.find(view);
    // Effect 7 moves next_seq to 8. A view rendered after that recorded 8, and 8 > 7 means it saw
    // the change; one rendered before recorded at most 7, so its window is told.
    return it != frame->second.end() && it->second > seq;
  }

  static AppState& of(App& cx) { return *cx.state_; }

  // Releases the entities whose last strong handle went; false when there were none.
  bool release_dropped(App& cx) {
    std::vector<EntityCell*> cells;
    {
      std::lock_guard lock(registry->mu);
      // Taken out under the lock but released outside it, because release observers and
      // destructors may drop further handles. Those land in the emptied list for the next round.
      cells.swap(registry->dropped);
      registry->flush_requested = false;
    }
    for (EntityCell* cell : cells) {
      release(cx, cell);
      cell->release_ref(); // the reference the dropped list held
    }
    return !cells.empty();
  }

  // The order matters: tasks stop first, release observers then see the value intact, and only
  // after them are the registrations and the value removed. The released flag makes a second call
  // do nothing.
  void release(App& cx, EntityCell* cell) {
    if (cell->released)
      return;
    EntityId id = cell->id();
    if (auto it = entity_tasks.find(id); it != entity_tasks.end()) {
      // Moved out and erased from the map before cancelling, so that the list being walked is not
      // one that other code can reach and change.
      auto tasks = std::move(it->second);
      entity_tasks.erase(it);
      cancel_all(tasks);
    }
    // Null for an entity whose value was never built; its release observers are then not called.
    if (void* value = cell->value()) {
      release_observers.each(id, kAllEffects, kNoTag, [&](auto& fn) { fn(value, cx); });
    }
    release_observers.remove_key(id);
    observers.remove_key(id);
    subscribers.remove_key(id);
    // Set before the value is destroyed, so that a destructor using a handle to its own entity
    // meets the checks for released entities.
    cell->released = true;
    live_cells.erase(id);
    cell->destroy_value();
    cell->release_ref(); // the application's own reference
  }

  bool close_removed_windows() {
    bool any = false;
    for (auto it = windows.begin(); it != windows.end();) {
      if (!it->second->removed_) {
        ++it;
        continue;
      }
      any = true;
      std::unique_ptr<Window> window = std::move(it->second);
      // Out of the map before the hook runs, so lookups no longer find the window, while the
      // object lives to the end of this pass. Map iterators survive insertions, so the hook may
      // open another window.
      it = windows.erase(it);
      view_renders.erase(window->window_id());
      cancel_window_tasks(window->window_id());
      if (window_closed)
        window_closed(window->window_id());
    }
    return any;
  }

  void cancel_window_tasks(WindowId id) {
    if (auto it = window_tasks.find(id); it != window_tasks.end()) {
      auto tasks = std::move(it->second);
      window_tasks.erase(it);
      cancel_all(tasks);
    }
  }

  void shutdown(App& cx) {
    executors->shutdown();
    // Keeps updates and effects caused by the destructors below from starting or posting a flush
    // while windows and globals are half gone; the loop further down delivers them.
    ++depth;
    for (auto& [id, window] : windows)
      cancel_window_tasks(id);
    windows.clear();
    view_renders.clear();
    globals.clear();
    --depth;
    // Entities still held outside the application are released here as well; handles that
    // outlive it stop with a message when used.
    for (;;) {
      flush(cx);
      if (live_cells.empty())
        break;
      // One at a time, starting from the map anew, because a release can run code that adds or
      // drops other entities.
      release(cx, live_cells.begin()->second);
    }
    std::vector<EntityCell*> dropped;
    {
      std::lock_guard lock(registry->mu);
      registry->closed = true;
      registry->request_flush = nullptr;
      dropped.swap(registry->dropped);
    }
    // With live_cells empty, these have been released already; only the reference held by the list
    // remains to be given back.
    for (EntityCell* cell : dropped)
      cell->release_ref();
  }

  // Members are initialised in the order of declaration: the executors are built from the
  // dispatcher, so it must stay ahead of them.
  std::shared_ptr<Dispatcher> dispatcher;
  std::shared_ptr<ExecutorState> executors;
  std::shared_ptr<EntityRegistry> registry;

  // The number of open update scopes; effects are flushed when it returns to zero.
  int depth = 0;
  bool flushing = false;
  bool flush_posted = false;
  uint64_t next_seq = 0;
  std::deque<Effect> effects;

  // Each entry stands for one reference owned by the application, taken over in adopt_cell() and
  // given back in release().
  std::unordered_map<EntityId, EntityCell*> live_cells;
  SubscriberMap<EntityId, std::function<void(App&)>> observers;
  SubscriberMap<EntityId, std::function<void(const void*, App&)>> subscribers;
  SubscriberMap<EntityId, std::function<void(void*, App&)>> release_observers;
  SubscriberMap<std::type_index, std::function<void(App&)>> global_observers;
  std::unordered_map<std::type_index, GlobalSlot, TypeHash> globals;
  std::unordered_map<EntityId, std::vector<std::weak_ptr<TaskCore>>> entity_tasks;

  std::map<WindowId, std::unique_ptr<Window>> windows;
  // Per window, the effect sequence number current when each view of its last frame rendered
  // (its first render, for a view shown twice).
  std::unordered_map<WindowId, std::unordered_map<EntityId, uint64_t>> view_renders;
  // Shared by the windows; their platform parts are made on first use.
  std::shared_ptr<TextSystem> text_system = std::make_shared<TextSystem>();
  // Built from text_system, which must therefore be declared before it.
  std::shared_ptr<Renderer> renderer = std::make_shared<Renderer>(text_system);
  std::unordered_map<WindowId, std::vector<std::weak_ptr<TaskCore>>> window_tasks;
  std::function<void(WindowHandle, const WindowOptions&)> window_opened;
  std::function<void(WindowId)> window_closed;
  uint64_t next_window_id = 1;
};

void begin_view_renders(App& cx, WindowId window) {
  // Forgets the previous frame, so a view that is not rendered in the new one counts as not up to
  // date.
  AppState::of(cx).view_renders[window].clear();
}

void note_view_render(App& cx, WindowId window, EntityId view) {
  AppState& state = AppState::of(cx);
  // Keeps the first render's number. If a view recorded 8, effect 8 was queued and the view then
  // rendered again, storing 9 would hide the change from the place drawn first.
  state.view_renders[window].try_emplace(view, state.next_seq);
}

} // namespace detail

// ---- Updates and leases

App::UpdateScope::UpdateScope(App& cx) : cx_(cx) {
  ++cx_.state_->depth;
}

App::UpdateScope::~UpdateScope() {
  // Callbacks can run here, when the outermost scope closes.
  cx_.state_->end_update(cx_);
}

App::Lease::Lease(App&, detail::EntityCell* cell) : cell_(cell) {
  check(!cell->released, "update of a released entity");
  check(!cell->leased, "nested update of an entity that is already being updated");
  check(cell->value() != nullptr, "update of an entity that is still being built");
  // Set after the checks, and cleared by the destructor. The lease holds a plain pointer, so the
  // cell must outlive it.
  cell->leased = true;
}

App::Lease::~Lease() {
  cell_->leased = false;
}

// ---- Entities

detail::EntityCell* App::adopt_cell(std::unique_ptr<detail::EntityCell> cell) {
  detail::EntityCell* raw = cell.release();
  state_->live_cells.emplace(raw->id(), raw);
  return raw;
}

EntityId App::next_entity_id() {
  // Relaxed order is enough: ids have to be unique, and no other memory depends on the counter.
  return EntityId{state_->registry->next_id.fetch_add(1, std::memory_order_relaxed)};
}

const std::shared_ptr<detail::EntityRegistry>& App::entity_registry() const {
  return state_->registry;
}

void App::check_readable(const detail::EntityCell* cell) const {
  check(!cell->released, "read of a released entity");
  check(const_cast<detail::EntityCell*>(cell)->value() != nullptr,
        "read of an entity that is still being built");
}

void App::notify(EntityId id) {
  state_->queue(detail::NotifyEffect{id});
}

namespace {

template <class Map, class Key>
Subscription make_subscription(detail::AppState& state, Map& map, const Key& key, uint64_t id) {
  std::weak_ptr<detail::AppState> weak = state.weak_from_this();
  // The map is a member of the state, so its reference may be used only after the lock succeeds,
  // which also keeps the state alive during the removal. If the entity went first, its key is gone
  // and remove() does nothing.
  return Subscription([weak, &map, key, id] {
    if (auto alive = weak.lock())
      map.remove(key, id);
  });
}

} // namespace

Subscription App::observe_erased(EntityId id, std::function<void(App&)> f) {
  auto& map = state_->observers;
  uint64_t sub = map.insert(id, state_->next_seq, detail::kNoTag, std::move(f));
  return make_subscription(*state_, map, id, sub);
}

Subscription App::subscribe_erased(EntityId id, std::type_index event,
                                   std::function<void(const void*, App&)> f) {
  auto& map = state_->subscribers;
  uint64_t sub = map.insert(id, state_->next_seq, event, std::move(f));
  return make_subscription(*state_, map, id, sub);
}

Subscription App::observe_release_erased(EntityId id, std::function<void(void*, App&)> f) {
  auto& map = state_->release_observers;
  // The recorded number has no effect for this map, as release() delivers with kAllEffects.
  uint64_t sub = map.insert(id, state_->next_seq, detail::kNoTag, std::move(f));
  return make_subscription(*state_, map, id, sub);
}

Subscription App::observe_global_erased(std::type_index type, std::function<void(App&)> f) {
  auto& map = state_->global_observers;
  uint64_t sub = map.insert(type, state_->next_seq, detail::kNoTag, std::move(f));
  return make_subscription(*state_, map, type, sub);
}

void App::emit_erased(EntityId id, std::type_index type, std::shared_ptr<const void> event) {
  state_->queue(detail::EmitEffect{id, type, std::move(event)});
}

void App::defer_erased(std::function<void(App&)> f) {
  // Takes its place in the queue, so it runs after the effects queued before it.
  state_->queue(detail::DeferEffect{std::move(f)});
}

// ---- Globals

void* App::find_global(std::type_index type) const {
  auto it = state_->globals.find(type);
  return it == state_->globals.end() ? nullptr : it->second.value.get();
}

void* App::insert_global(std::type_index type, std::shared_ptr<void> value) {
  auto& slot = state_->globals[type];
  check(!slot.leased, "replacing a global that is being updated");
  slot.value = std::move(value);
  notify_global(type);
  return slot.value.get();
}

void App::erase_global(std::type_index type) {
  auto it = state_->globals.find(type);
  if (it == state_->globals.end())
    return;
  check(!it->second.leased, "removing a global that is being updated");
  // The value goes after the map entry, so its destructor may reach the globals.
  std::shared_ptr<void> value = std::move(it->second.value);
  state_->globals.erase(it);
  notify_global(type);
}

void App::lease_global(std::type_index type) {
  // Throws std::out_of_range when the global does not exist, so callers must make sure of it
  // first.
  auto& slot = state_->globals.at(type);
  check(!slot.leased, "nested update of a global that is already being updated");
  slot.leased = true;
}

void App::unlease_global(std::type_index type) {
  // Uses find() because the entry may be gone by the time the lease ends, for instance after
  // shutdown() cleared the globals; at() would throw and [] would create an empty slot.
  if (auto it = state_->globals.find(type); it != state_->globals.end())
    it->second.leased = false;
}

void App::notify_global(std::type_index type) {
  state_->queue(detail::GlobalEffect{type});
}

// ---- Tasks

ForegroundExecutor App::foreground_executor() const {
  return ForegroundExecutor(state_->executors);
}

TextSystem& App::text_system() const {
  return *state_->text_system;
}

BackgroundExecutor App::background_executor() const {
  return BackgroundExecutor(state_->executors);
}

Instant App::now() const {
  return state_->dispatcher->now();
}

void App::bind_task_to_entity(EntityId id, std::shared_ptr<detail::TaskCore> core) {
  auto& tasks = state_->entity_tasks[id];
  detail::prune(tasks);
  // Stored as a weak reference: the binding cancels the task with its entity but does not keep it
  // alive.
  tasks.push_back(std::move(core));
}

void App::bind_task_to_window(WindowId window, std::shared_ptr<detail::TaskCore> core) {
  auto& tasks = state_->window_tasks[window];
  detail::prune(tasks);
  tasks.push_back(std::move(core));
}

// ---- Windows

WindowHandle App::open_window(const WindowOptions& options) {
  // Effects queued while the window is built and announced are flushed when this scope closes,
  // after the window is in the map.
  UpdateScope scope(*this);
  WindowId id{state_->next_window_id++};
  state_->windows.emplace(
      id, std::unique_ptr<Window>(new Window(id, options, state_->text_system, state_->renderer)));
  if (state_->window_opened)
    state_->window_opened(WindowHandle(id), options);
  return WindowHandle(id);
}

namespace {

// The state of any App, for the platform hooks below (not members of App, whose header stays
// free of the platform).
struct StateOf : App {
  // A derived class may not name a protected member through a plain App, but the member pointer
  // formed here has App's own type and applies to any App.
  static detail::AppState& get(App& cx) { return *(cx.*(&StateOf::state_)); }
};

} // namespace

void detail::set_window_hooks(App& cx,
                              std::function<void(WindowHandle, const WindowOptions&)> opened,
                              std::function<void(WindowId)> closed) {
  // Replaces both hooks. Either may be empty and is then skipped, and windows opened earlier are
  // not reported.
  StateOf::get(cx).window_opened = std::move(opened);
  StateOf::get(cx).window_closed = std::move(closed);
}

Renderer& detail::app_renderer(App& cx) {
  return *StateOf::get(cx).renderer;
}

std::vector<WindowHandle> App::windows() const {
  std::vector<WindowHandle> out;
  for (auto& [id, window] : state_->windows) {
    // A removed window stays in the map until a flush closes it, but is hidden from callers from
    // the moment it is marked.
    if (!window->removed_)
      out.push_back(WindowHandle(id));
  }
  return out;
}

// The pointer is valid until the flush that closes the window, so keep the id rather than the
// pointer.
Window* App::find_window(WindowId id) const {
  auto it = state_->windows.find(id);
  if (it == state_->windows.end() || it->second->removed_)
    return nullptr;
  return it->second.get();
}

// ---- Application

Application::Application(std::shared_ptr<Dispatcher> dispatcher)
    : state_(std::make_shared<detail::AppState>(std::move(dispatcher))) {
  state_->init();
  app_.reset(new AsyncApp(*state_));
}

Application::~Application() {
  // Runs in the destructor's body, while the state and the App handed to the last callbacks both
  // still exist.
  state_->shutdown(*app_);
}

Dispatcher& Application::dispatcher() const {
  return *state_->dispatcher;
}

} // namespace uifw

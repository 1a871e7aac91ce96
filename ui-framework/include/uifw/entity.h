// Entities: application state owned by the `App` and reached through handles.
//
// `Entity<T>` is a counted strong handle; the value lives while a strong handle does. When the
// last one goes the entity is released at the end of the current effect cycle: its release
// callbacks run once, the tasks bound to it are cancelled, its value is destroyed. A
// `WeakEntity<T>` does not keep it alive; `upgrade` fails once the last strong handle is gone.
// Handles may be copied and dropped on any thread; the value is touched only on the UI thread,
// through `read` and `update` (defined in app.h, which includes this header).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace uifw {

class App;
template <class T> class Context;
template <class T> class Entity;
template <class T> class WeakEntity;
class AnyWeakEntity;

enum class EntityId : uint64_t {};

namespace detail {

class EntityCell;

// Shared by an application and every entity handle: collects entities whose last strong handle
// went, for the application to release on the UI thread.
struct EntityRegistry {
  std::mutex mu;
  std::vector<EntityCell*> dropped;
  // Asks the application to process `dropped` soon; cleared when the application shuts down.
  std::function<void()> request_flush;
  bool flush_requested = false;
  bool closed = false;
  std::atomic<uint64_t> next_id{1};
};

class EntityCell {
public:
  EntityCell(EntityId id, std::type_index type, std::shared_ptr<EntityRegistry> registry)
      : id_(id), type_(type), registry_(std::move(registry)) {}
  virtual ~EntityCell() = default;
  EntityCell(const EntityCell&) = delete;
  EntityCell& operator=(const EntityCell&) = delete;

  EntityId id() const { return id_; }
  std::type_index type() const { return type_; }
  // The value; null before it is built and after the entity is released.
  virtual void* value() = 0;
  virtual void destroy_value() = 0;

  void retain_strong() { strong_.fetch_add(1, std::memory_order_relaxed); }
  bool try_retain_strong();
  void release_strong();
  void retain_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release_ref();

  // UI thread only.
  bool leased = false;
  bool released = false;

private:
  EntityId id_;
  std::type_index type_;
  std::shared_ptr<EntityRegistry> registry_;
  // Strong handles; starts with the handle that creation returns.
  std::atomic<uint32_t> strong_{1};
  // Every handle plus the application's own reference, dropped when it releases the entity.
  std::atomic<uint32_t> refs_{2};
};

template <class T> class TypedCell final : public EntityCell {
public:
  using EntityCell::EntityCell;
  void* value() override { return value_ ? &*value_ : nullptr; }
  void destroy_value() override { value_.reset(); }
  T* get() { return value_ ? &*value_ : nullptr; }
  std::optional<T> value_;
};

} // namespace detail

// A type-erased strong handle.
class AnyEntity {
public:
  AnyEntity(const AnyEntity& o) : cell_(o.cell_) { retain(); }
  AnyEntity(AnyEntity&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  AnyEntity& operator=(AnyEntity o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~AnyEntity() {
    if (cell_) {
      cell_->release_strong();
      cell_->release_ref();
    }
  }

  EntityId entity_id() const { return cell_->id(); }
  std::type_index type() const { return cell_->type(); }
  // The typed handle when the entity holds a T.
  template <class T> std::optional<Entity<T>> downcast() const {
    if (cell_->type() != std::type_index(typeid(T)))
      return std::nullopt;
    return Entity<T>(*this);
  }
  AnyWeakEntity downgrade() const;
  bool operator==(const AnyEntity& o) const { return cell_ == o.cell_; }

private:
  friend class AnyWeakEntity;
  template <class T> friend class Entity;
  template <class T> friend class Context;
  friend class App;
  struct Adopt {};
  // Takes over a strong count already held.
  AnyEntity(detail::EntityCell* cell, Adopt) : cell_(cell) {}
  void retain() const {
    cell_->retain_strong();
    cell_->retain_ref();
  }
  detail::EntityCell* cell_;
};

// A type-erased weak handle.
class AnyWeakEntity {
public:
  explicit AnyWeakEntity(detail::EntityCell* cell) : cell_(cell) { cell_->retain_ref(); }
  AnyWeakEntity(const AnyWeakEntity& o) : AnyWeakEntity(o.cell_) {}
  AnyWeakEntity(AnyWeakEntity&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  AnyWeakEntity& operator=(AnyWeakEntity o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~AnyWeakEntity() {
    if (cell_)
      cell_->release_ref();
  }

  EntityId entity_id() const { return cell_->id(); }
  std::optional<AnyEntity> upgrade() const {
    if (!cell_->try_retain_strong())
      return std::nullopt;
    cell_->retain_ref();
    return AnyEntity(cell_, AnyEntity::Adopt{});
  }
  bool operator==(const AnyWeakEntity& o) const { return cell_ == o.cell_; }

private:
  template <class T> friend class WeakEntity;
  detail::EntityCell* cell_;
};

inline AnyWeakEntity AnyEntity::downgrade() const {
  return AnyWeakEntity(cell_);
}

// A strong handle to an entity holding a T.
template <class T> class Entity {
public:
  EntityId entity_id() const { return any_.entity_id(); }
  WeakEntity<T> downgrade() const { return WeakEntity<T>(any_.downgrade()); }
  const AnyEntity& as_any() const { return any_; }
  bool operator==(const Entity& o) const { return any_ == o.any_; }

  // The value. Allowed while the entity is being updated (a child reads its parent's state
  // during the same frame).
  const T& read(const App& cx) const;
  // Runs f(T&, Context<T>&) with exclusive access and returns its result. Effects it queues are
  // delivered when the outermost update returns. Updating an entity that is already being
  // updated is a programming error.
  template <class F> decltype(auto) update(App& cx, F&& f) const;

private:
  friend class AnyEntity;
  friend class App;
  friend class Context<T>;
  template <class U> friend class WeakEntity;
  explicit Entity(AnyEntity any) : any_(std::move(any)) {}
  detail::TypedCell<T>* cell() const { return static_cast<detail::TypedCell<T>*>(any_.cell_); }
  AnyEntity any_;
};

// A weak handle: does not keep the entity alive.
template <class T> class WeakEntity {
public:
  EntityId entity_id() const { return any_.entity_id(); }
  std::optional<Entity<T>> upgrade() const {
    auto strong = any_.upgrade();
    if (!strong)
      return std::nullopt;
    return Entity<T>(std::move(*strong));
  }
  bool operator==(const WeakEntity& o) const { return any_ == o.any_; }

  // Like Entity::update when the entity is alive: f's result (true for a void f), or nullopt
  // (false) when it is gone.
  template <class F> auto update(App& cx, F&& f) const;
  // f(const T&) when the entity is alive: its result (true for a void f), or nullopt (false).
  template <class F> auto read_with(const App& cx, F&& f) const;

private:
  friend class Entity<T>;
  explicit WeakEntity(AnyWeakEntity any) : any_(std::move(any)) {}
  AnyWeakEntity any_;
};

// Ends a registration (observer, subscriber, release callback) when destroyed.
class [[nodiscard]] Subscription {
public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& o) noexcept : unsubscribe_(std::exchange(o.unsubscribe_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      unsubscribe_ = std::exchange(o.unsubscribe_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  // Keeps the registration for as long as its target lives.
  void detach() { unsubscribe_ = nullptr; }

private:
  void reset() {
    if (auto f = std::exchange(unsubscribe_, nullptr))
      f();
  }
  std::function<void()> unsubscribe_;
};

} // namespace uifw

template <> struct std::hash<uifw::AnyEntity> {
  std::size_t operator()(const uifw::AnyEntity& e) const noexcept {
    return std::hash<uint64_t>()(static_cast<uint64_t>(e.entity_id()));
  }
};

// Elements: what a view renders each frame. An element goes through three phases, in order:
//
//   request_layout(id, window, cx) -> (layout node, RequestLayoutState)
//   prepaint(id, bounds, request_layout_state, window, cx) -> PrepaintState
//   paint(id, bounds, request_layout_state, prepaint_state, window, cx)
//
// `id` is the element's global id (the path of element ids from the root) when the element has
// an id, else null. Bounds are in window coordinates. A parent runs its children's phases inside
// its own. `AnyElement` erases the element type; during a frame elements live in the window's
// per-frame arena and must not outlive the frame.
//
// Views are entities whose type has `render(Window&, Context<V>&)` returning an element; an
// `Entity<V>` (or `AnyView`) is itself an element that renders the view when laid out.
// Render-once components are values with `render(Window&, App&) &&`.
#pragma once

#include "uifw/app.h"
#include "uifw/geometry.h"
#include "uifw/layout.h"
#include "uifw/pool.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace uifw {

class Window;
class AnyElement;
using LayoutId = layout::NodeId;
using layout::AvailableSpace;

// ---- Element ids

namespace detail {

// The name inside an element id. Ids are copied several times per element every frame (out of
// `id()`, onto the id path, into state keys), so a name too long to keep inline is shared
// between its copies instead: copying a name never allocates.
class IdName {
public:
  explicit IdName(std::string_view s);
  IdName(const IdName& o) noexcept : size_(o.size_) {
    if (shared()) {
      shared_ = o.shared_;
      shared_->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
      std::memcpy(inline_, o.inline_, size_);
    }
  }
  IdName(IdName&& o) noexcept : size_(o.size_) {
    if (shared())
      shared_ = o.shared_;
    else
      std::memcpy(inline_, o.inline_, size_);
    o.size_ = 0;
  }
  IdName& operator=(const IdName& o) noexcept {
    if (this != &o) {
      IdName copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  IdName& operator=(IdName&& o) noexcept {
    if (this != &o) {
      if (shared())
        release();
      size_ = o.size_;
      if (shared())
        shared_ = o.shared_;
      else
        std::memcpy(inline_, o.inline_, size_);
      o.size_ = 0;
    }
    return *this;
  }
  ~IdName() {
    if (shared())
      release();
  }

  std::string_view view() const {
    return shared() ? std::string_view(shared_->chars(), size_) : std::string_view(inline_, size_);
  }
  bool operator==(const IdName& o) const { return view() == o.view(); }

private:
  static constexpr std::size_t kInline = 24;
  struct Shared {
    std::atomic<std::size_t> refs{1};
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
  };
  bool shared() const { return size_ > kInline; }
  void release() noexcept;

  union {
    char inline_[kInline];
    Shared* shared_;
  };
  std::size_t size_ = 0;
};

} // namespace detail

// Names an element among its siblings: a string, an integer, a (name, integer) pair, a named
// child of another id, or a place in the source code.
class ElementId {
public:
  ElementId(const std::string& name) : v_(detail::IdName(name)), hash_(compute_hash()) {}
  ElementId(const char* name) : v_(detail::IdName(name)), hash_(compute_hash()) {}
  template <std::integral I>
  ElementId(I index) : v_(static_cast<uint64_t>(index)), hash_(compute_hash()) {}
  ElementId(const std::string& name, uint64_t index)
      : v_(Indexed{detail::IdName(name), index}), hash_(compute_hash()) {}
  ElementId(const std::source_location& loc)
      : v_(Location{loc.file_name(), loc.line(), loc.column()}), hash_(compute_hash()) {}
  // `name` under `parent`, as one id.
  static ElementId named_child(const ElementId& parent, std::string_view name);
  // The id a view's element has.
  static ElementId view(EntityId entity);

  bool operator==(const ElementId& o) const;
  std::size_t hash() const { return hash_; }
  std::string to_string() const;
  // Whether this is the id of a view's element.
  bool is_view() const { return std::holds_alternative<EntityId>(v_); }

private:
  struct Indexed {
    detail::IdName name;
    uint64_t index;
    bool operator==(const Indexed&) const = default;
  };
  struct NamedChild {
    std::shared_ptr<const ElementId> parent;
    detail::IdName name;
  };
  struct Location {
    const char* file;
    uint32_t line;
    uint32_t column;
  };
  explicit ElementId(EntityId entity) : v_(entity), hash_(compute_hash()) {}
  std::size_t compute_hash() const;
  std::variant<detail::IdName, uint64_t, Indexed, NamedChild, Location, EntityId> v_;
  // Computed once: ids are hashed along every path they are part of, in every state lookup.
  std::size_t hash_;
};

// The path of element ids from the window's root to an element.
struct GlobalElementId {
  std::vector<ElementId> path;
  bool operator==(const GlobalElementId&) const = default;
  // The ids' hashes folded in order, starting from `kEmptyHash`: a path one id longer hashes as
  // extend_hash(the shorter path's hash, id), which lets a walk keep its path's hash as it goes.
  std::size_t hash() const;
  static constexpr std::size_t kEmptyHash = 0x2545f4914f6cdd1dULL;
  static std::size_t extend_hash(std::size_t path_hash, const ElementId& id);
};

// ---- The element protocol

template <class E>
concept Element = requires(E& e, const GlobalElementId* id, Bounds<Pixels> bounds,
                           typename E::RequestLayoutState& layout_state,
                           typename E::PrepaintState& prepaint_state, Window& window, App& cx) {
  { e.id() } -> std::convertible_to<std::optional<ElementId>>;
  {
    e.request_layout(id, window, cx)
    } -> std::same_as<std::pair<LayoutId, typename E::RequestLayoutState>>;
  { e.prepaint(id, bounds, layout_state, window, cx) } -> std::same_as<typename E::PrepaintState>;
  e.paint(id, bounds, layout_state, prepaint_state, window, cx);
};

// A value rendered once into an element tree when its layout is requested.
template <class C>
concept RenderOnce = !Element<C> && requires(C c, Window& window, App& cx) {
  { std::move(c).render(window, cx) } -> std::convertible_to<AnyElement>;
};

// A view type: an entity holding it renders an element tree.
template <class V>
concept Render = requires(V& v, Window& window, Context<V>& cx) {
  { v.render(window, cx) } -> std::convertible_to<AnyElement>;
};

// The empty state of a phase that keeps nothing.
struct NoState {};

namespace detail {

// Memory for the elements of one frame, reclaimed at once when the frame ends.
class ElementArena {
public:
  ElementArena() = default;
  ElementArena(const ElementArena&) = delete;
  ElementArena& operator=(const ElementArena&) = delete;

  void* allocate(std::size_t size, std::size_t align);
  // Reclaims everything; elements of the ended frame must all be gone.
  void clear();
  uint64_t generation() const { return generation_; }

private:
  struct Chunk {
    std::unique_ptr<std::byte[]> data;
    std::size_t size;
  };
  std::vector<Chunk> chunks_;
  std::size_t chunk_ = 0;
  std::size_t used_ = 0;
  uint64_t generation_ = 1;
};

// The arena new elements are allocated from (the drawing window's), or null outside a frame.
ElementArena*& current_element_arena();

// What type-erased elements need from the window.
const GlobalElementId* push_element_id(Window& window, const std::optional<ElementId>& id);
void pop_element_id(Window& window, const std::optional<ElementId>& id);
Bounds<Pixels> layout_bounds(Window& window, LayoutId id);
// Notes where an element with an id was prepainted (the window's test lookups read it).
void record_bounds(Window& window, const GlobalElementId* id, Bounds<Pixels> bounds);

class ElementBox {
public:
  virtual ~ElementBox() = default;
  virtual LayoutId request_layout(Window& window, App& cx) = 0;
  virtual void prepaint(Window& window, App& cx) = 0;
  virtual void paint(Window& window, App& cx) = 0;
  LayoutId layout_id() const { return layout_id_; }
  const Bounds<Pixels>& bounds() const { return bounds_; }

protected:
  enum class Phase : uint8_t { Start, LayoutRequested, Prepainted, Painted };
  void advance(Phase from, Phase to);

  Phase phase_ = Phase::Start;
  LayoutId layout_id_{};
  Bounds<Pixels> bounds_{};
};

template <Element E> class ElementHolder final : public ElementBox {
public:
  // Builds the element in place: elements are large, and each move would copy their styles.
  template <class... Args>
  explicit ElementHolder(std::in_place_t, Args&&... args) : element_(std::forward<Args>(args)...) {}

  LayoutId request_layout(Window& window, App& cx) override {
    advance(Phase::Start, Phase::LayoutRequested);
    std::optional<ElementId> id = element_.id();
    const GlobalElementId* gid = push_element_id(window, id);
    layout_.emplace(Returned{[&] { return element_.request_layout(gid, window, cx); }});
    pop_element_id(window, id);
    layout_id_ = layout_->first;
    return layout_id_;
  }
  void prepaint(Window& window, App& cx) override {
    advance(Phase::LayoutRequested, Phase::Prepainted);
    bounds_ = layout_bounds(window, layout_id_);
    std::optional<ElementId> id = element_.id();
    const GlobalElementId* gid = push_element_id(window, id);
    record_bounds(window, gid, bounds_);
    prepaint_state_.emplace(
        Returned{[&] { return element_.prepaint(gid, bounds_, layout_->second, window, cx); }});
    pop_element_id(window, id);
  }
  void paint(Window& window, App& cx) override {
    advance(Phase::Prepainted, Phase::Painted);
    std::optional<ElementId> id = element_.id();
    const GlobalElementId* gid = push_element_id(window, id);
    element_.paint(gid, bounds_, layout_->second, *prepaint_state_, window, cx);
    pop_element_id(window, id);
  }

private:
  // Converts to what `f` returns, so that an optional emplaced from it holds the returned value
  // itself: a phase's state (a div's holds its whole style) is then built where it is kept
  // instead of being moved there, for every element of every frame.
  template <class F> struct Returned {
    F f;
    operator std::invoke_result_t<F&>() { return f(); }
  };
  template <class F> Returned(F) -> Returned<F>;

  E element_;
  std::optional<std::pair<LayoutId, typename E::RequestLayoutState>> layout_;
  std::optional<typename E::PrepaintState> prepaint_state_;
};

template <RenderOnce C> class Component;

} // namespace detail

class AnyView;

// A type-erased element, owned by its parent for one frame.
class AnyElement {
public:
  // Elements and components are taken by forwarding, so that an element is moved once, into
  // its holder (an lvalue is copied).
  template <class E>
  requires Element<std::remove_cvref_t<E>>
  AnyElement(E&& element) {
    emplace<std::remove_cvref_t<E>>(std::forward<E>(element));
  }
  template <class C>
  requires RenderOnce<std::remove_cvref_t<C>>
  AnyElement(C&& component);
  template <Render V> AnyElement(Entity<V> view);
  AnyElement(AnyElement&& o) noexcept
      : box_(std::exchange(o.box_, nullptr)), arena_(o.arena_), generation_(o.generation_) {}
  AnyElement& operator=(AnyElement&& o) noexcept;
  AnyElement(const AnyElement&) = delete;
  AnyElement& operator=(const AnyElement&) = delete;
  ~AnyElement() { reset(); }

  LayoutId request_layout(Window& window, App& cx) { return box().request_layout(window, cx); }
  // Prepaints at the bounds the layout gave it (plus the window's current element offset).
  void prepaint(Window& window, App& cx) { box().prepaint(window, cx); }
  void paint(Window& window, App& cx) { box().paint(window, cx); }

  // Lays this element out as the root of its own layout tree in `space`; returns its size.
  Size<Pixels> layout_as_root(Size<AvailableSpace> space, Window& window, App& cx);
  // Prepaints an element laid out as a root with its origin at `origin`.
  void prepaint_at(Point<Pixels> origin, Window& window, App& cx);
  // layout_as_root, then prepaint_at.
  Size<Pixels> prepaint_as_root(Point<Pixels> origin, Size<AvailableSpace> space, Window& window,
                                App& cx);

  // The layout node, once the layout was requested.
  LayoutId layout_id() { return box().layout_id(); }
  // The bounds it was prepainted at.
  Bounds<Pixels> bounds() { return box().bounds(); }

private:
  template <class E, class... Args> void emplace(Args&&... args) {
    detail::ElementArena* arena = detail::current_element_arena();
    if (arena) {
      void* mem =
          arena->allocate(sizeof(detail::ElementHolder<E>), alignof(detail::ElementHolder<E>));
      box_ = new (mem) detail::ElementHolder<E>(std::in_place, std::forward<Args>(args)...);
      arena_ = arena;
      generation_ = arena->generation();
    } else {
      box_ = new detail::ElementHolder<E>(std::in_place, std::forward<Args>(args)...);
    }
  }
  detail::ElementBox& box();
  void reset();

  detail::ElementBox* box_ = nullptr;
  detail::ElementArena* arena_ = nullptr; // null when heap-allocated
  uint64_t generation_ = 0;
};

template <class T>
concept IntoElement = std::constructible_from<AnyElement, T>;

// A type-erased view: an entity that renders an element tree. As an element it renders the
// view when its layout is requested; its element id is the view's entity.
class AnyView {
public:
  template <Render V> AnyView(Entity<V> view) : entity_(view.as_any()), render_(&render_view<V>) {}

  EntityId entity_id() const { return entity_.entity_id(); }
  const AnyEntity& entity() const { return entity_; }
  template <class V> std::optional<Entity<V>> downcast() const { return entity_.downcast<V>(); }
  bool operator==(const AnyView& o) const { return entity_ == o.entity_; }

  using RequestLayoutState = std::optional<AnyElement>;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return ElementId::view(entity_id()); }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  NoState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& element,
                   Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& element,
             NoState& state, Window& window, App& cx);

private:
  template <class V>
  static AnyElement render_view(const AnyEntity& entity, Window& window, App& cx) {
    Entity<V> view = *entity.downcast<V>();
    return view.update(cx,
                       [&](V& v, Context<V>& vcx) { return AnyElement(v.render(window, vcx)); });
  }

  AnyEntity entity_;
  AnyElement (*render_)(const AnyEntity&, Window&, App&);
};

namespace detail {

// Runs a render-once component when its layout is requested.
template <RenderOnce C> class Component {
public:
  template <class T>
  explicit Component(std::in_place_t, T&& component)
      : component_(std::in_place, std::forward<T>(component)) {}

  using RequestLayoutState = std::optional<AnyElement>;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId*, Window& window,
                                                         App& cx) {
    AnyElement element(std::move(*component_).render(window, cx));
    component_.reset();
    LayoutId id = element.request_layout(window, cx);
    return {id, std::move(element)};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& element,
                   Window& window, App& cx) {
    element->prepaint(window, cx);
    return {};
  }
  void paint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& element, NoState&,
             Window& window, App& cx) {
    element->paint(window, cx);
  }

private:
  std::optional<C> component_;
};

} // namespace detail

template <class C>
requires RenderOnce<std::remove_cvref_t<C>>
AnyElement::AnyElement(C&& component) {
  emplace<detail::Component<std::remove_cvref_t<C>>>(std::in_place, std::forward<C>(component));
}

template <Render V> AnyElement::AnyElement(Entity<V> view) {
  emplace<AnyView>(std::move(view));
}

// Children of an element. `D` derives from ParentElement<D>.
template <class D> class ParentElement {
public:
  template <IntoElement E> D&& child(E&& element) {
    children_.emplace_back(std::forward<E>(element));
    return std::move(static_cast<D&>(*this));
  }
  template <std::ranges::input_range R> D&& children(R&& elements) {
    for (auto&& e : elements)
      children_.emplace_back(std::move(e));
    return std::move(static_cast<D&>(*this));
  }
  detail::PooledVector<AnyElement>& child_elements() { return children_; }

protected:
  detail::PooledVector<AnyElement> children_;
};

} // namespace uifw

template <> struct std::hash<uifw::ElementId> {
  std::size_t operator()(const uifw::ElementId& id) const noexcept { return id.hash(); }
};
template <> struct std::hash<uifw::GlobalElementId> {
  std::size_t operator()(const uifw::GlobalElementId& id) const noexcept { return id.hash(); }
};

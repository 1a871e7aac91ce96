/*
 * Gives elements their identity, their memory and their checked life cycle. An id keeps a hash
 * beside its value, and a path of ids folds those hashes in order. Elements live either in an
 * arena, whose generation changes at each clear, or on the heap; the handle remembers which, and
 * refuses use after its arena has moved on. Pooled blocks are recycled through per-thread free
 * lists by size class. As a root, an element goes through layout request, computation and prepaint
 * in that order.
 */
#include "uifw/element.h"

#include "uifw/check.h"
#include "uifw/window.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace uifw {
namespace {

// Depends on order, so that the path a/b normally hashes unlike b/a.
std::size_t combine(std::size_t seed, std::size_t v) {
  return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

// ---- Element ids

namespace detail {

IdName::IdName(std::string_view s) : size_(s.size()) {
  if (shared()) {
    // When shared, the characters sit right behind the Shared header in one allocation, so a
    // single delete frees both.
    void* block = ::operator new(sizeof(Shared) + s.size());
    shared_ = new (block) Shared;
    std::memcpy(static_cast<char*>(block) + sizeof(Shared), s.data(), s.size());
  } else {
    std::memcpy(inline_, s.data(), s.size());
  }
}

void IdName::release() noexcept {
  // Release publishes this holder's writes, and acquire lets the last one see them before it
  // destroys the block.
  if (shared_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    shared_->~Shared();
    ::operator delete(shared_);
  }
}

} // namespace detail

ElementId ElementId::named_child(const ElementId& parent, std::string_view name) {
  ElementId id(uint64_t{0});
  id.v_ = NamedChild{std::make_shared<const ElementId>(parent), detail::IdName(name)};
  // The id was built around a placeholder 0, so the hash has to be taken again from the new value;
  // equality compares hashes first.
  id.hash_ = id.compute_hash();
  return id;
}

ElementId ElementId::view(EntityId entity) {
  return ElementId(entity);
}

bool ElementId::operator==(const ElementId& o) const {
  if (hash_ != o.hash_ || v_.index() != o.v_.index())
    return false;
  return std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(o.v_);
        if constexpr (std::is_same_v<T, NamedChild>) {
          // Parents compare by value up the chain, so separately built copies are equal.
          return a.name == b.name && *a.parent == *b.parent;
        } else if constexpr (std::is_same_v<T, Location>) {
          return a.line == b.line && a.column == b.column &&
                 std::string_view(a.file) == std::string_view(b.file);
        } else {
          return a == b;
        }
      },
      v_);
}

std::size_t ElementId::compute_hash() const {
  std::size_t seed = v_.index();
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, detail::IdName>) {
          seed = combine(seed, std::hash<std::string_view>()(a.view()));
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          seed = combine(seed, std::hash<uint64_t>()(a));
        } else if constexpr (std::is_same_v<T, Indexed>) {
          seed = combine(combine(seed, std::hash<std::string_view>()(a.name.view())), a.index);
        } else if constexpr (std::is_same_v<T, NamedChild>) {
          seed = combine(combine(seed, a.parent->hash()),
                         std::hash<std::string_view>()(a.name.view()));
        } else if constexpr (std::is_same_v<T, Location>) {
          seed = combine(combine(seed, std::hash<std::string_view>()(a.file)),
                         (static_cast<std::size_t>(a.line) << 20) ^ a.column);
        } else {
          seed = combine(seed, static_cast<std::size_t>(a));
        }
      },
      v_);
  return seed;
}

std::string ElementId::to_string() const {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, detail::IdName>) {
          return std::string(a.view());
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          return std::to_string(a);
        } else if constexpr (std::is_same_v<T, Indexed>) {
          return std::string(a.name.view()) + "-" + std::to_string(a.index);
        } else if constexpr (std::is_same_v<T, NamedChild>) {
          return a.parent->to_string() + "/" + std::string(a.name.view());
        } else if constexpr (std::is_same_v<T, Location>) {
          return std::string(a.file) + ":" + std::to_string(a.line) + ":" +
                 std::to_string(a.column);
        } else {
          return "view-" + std::to_string(static_cast<uint64_t>(a));
        }
      },
      v_);
}

std::size_t GlobalElementId::hash() const {
  std::size_t seed = kEmptyHash;
  for (const ElementId& id : path)
    seed = combine(seed, id.hash());
  return seed;
}

// Adds one id to a path's hash without walking the path again: started from kEmptyHash and applied
// id by id, it gives the same value as hash().
std::size_t GlobalElementId::extend_hash(std::size_t path_hash, const ElementId& id) {
  return combine(path_hash, id.hash());
}

// ---- Arena

namespace detail {

ElementArena*& current_element_arena() {
  thread_local ElementArena* arena = nullptr;
  return arena;
}

// Bump allocation: takes the next bytes of the current chunk, moves to the next chunk when they
// don't fit, and adds one when none is left. The tail of a skipped chunk stays unused until
// clear().
void* ElementArena::allocate(std::size_t size, std::size_t align) {
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    if (chunk_ < chunks_.size()) {
      Chunk& c = chunks_[chunk_];
      // Rounds up to the alignment, which must be a power of two: 13 with an alignment of 8
      // becomes 20 & ~7 = 16.
      std::size_t start = (used_ + align - 1) & ~(align - 1);
      if (start + size <= c.size) {
        used_ = start + size;
        return c.data.get() + start;
      }
      ++chunk_;
      used_ = 0;
      continue;
    }
    std::size_t bytes = std::max(kChunk, size + align);
    chunks_.push_back(Chunk{std::make_unique<std::byte[]>(bytes), bytes});
  }
}

// Keeps the chunks for reuse and runs no destructors; the new generation is what makes handles
// into the old contents fail their checks.
void ElementArena::clear() {
  chunk_ = 0;
  used_ = 0;
  ++generation_;
}

// ---- Pool

namespace {

// Blocks up to this size are kept, in classes 16 bytes apart up to 512 bytes and 512 apart
// above (a frame's long lists: a root view's fifty actions, a list's rows).
constexpr std::size_t kPooledBlock = 8192;
constexpr std::size_t kSmallGrain = 16, kSmallLimit = 512, kLargeGrain = 512;
// 32 small classes and 15 large ones, 47 in all.
constexpr std::size_t kPoolClasses =
    kSmallLimit / kSmallGrain + (kPooledBlock - kSmallLimit) / kLargeGrain;

// The class of a block of `size` bytes (at most kPooledBlock) and the size of its blocks.
std::pair<std::size_t, std::size_t> pool_class(std::size_t size) {
  // 40 bytes fall in class 2 with 48-byte blocks; 513 bytes fall in class 32, the first large one,
  // with 1024-byte blocks.
  if (size <= kSmallLimit) {
    const std::size_t c = size == 0 ? 0 : (size - 1) / kSmallGrain;
    return {c, (c + 1) * kSmallGrain};
  }
  const std::size_t c = (size - kSmallLimit - 1) / kLargeGrain;
  return {kSmallLimit / kSmallGrain + c, kSmallLimit + (c + 1) * kLargeGrain};
}

// The link is stored in the freed block itself, so even the smallest block must hold a pointer.
struct FreeBlock {
  FreeBlock* next;
};

// This thread's free lists, plain data: every element of every frame reaches them, and a
// thread-local with a destructor is reached through a check that it was made. A thread's lists
// are emptied at its exit by a `PoolReaper`, made when the thread first keeps a block.
struct Pool {
  FreeBlock* free[kPoolClasses];
  bool reaper_made;
  // The lists were emptied at the thread's exit: blocks freed later, by the destructors of
  // other thread-locals and statics, go to the system.
  bool gone;
};
thread_local Pool thread_pool{};

struct PoolReaper {
  PoolReaper() = default;
  PoolReaper(const PoolReaper&) = delete;
  PoolReaper& operator=(const PoolReaper&) = delete;
  ~PoolReaper() {
    thread_pool.gone = true;
    for (FreeBlock*& head : thread_pool.free) {
      while (head)
        ::operator delete(std::exchange(head, head->next));
    }
  }
};

void make_pool_reaper() {
  thread_local PoolReaper reaper;
  (void)reaper;
  thread_pool.reaper_made = true;
}

} // namespace

void* pool_allocate(std::size_t size) {
  if (size > kPooledBlock)
    return ::operator new(size);
  // Always the class's whole size: a block may be freed onto another thread's list of its class.
  const auto [c, block] = pool_class(size);
  // Once the thread's lists are gone they stay empty, so nothing here needs to ask.
  FreeBlock*& head = thread_pool.free[c];
  if (FreeBlock* b = head) {
    head = b->next;
    return b;
  }
  return ::operator new(block);
}

// The size must fall in the same class as at allocation, because it alone picks the list, and with
// it the size the next user may count on.
void pool_deallocate(void* block, std::size_t size) noexcept {
  if (!block)
    return;
  Pool& p = thread_pool;
  if (size > kPooledBlock || p.gone) {
    ::operator delete(block);
    return;
  }
  if (!p.reaper_made)
    make_pool_reaper();
  FreeBlock*& head = p.free[pool_class(size).first];
  head = ::new (block) FreeBlock{head};
}

void ElementBox::advance(Phase from, Phase to) {
  check(phase_ == from, "element phases out of order");
  phase_ = to;
}

} // namespace detail

// ---- AnyElement

AnyElement& AnyElement::operator=(AnyElement&& o) noexcept {
  if (this != &o) {
    reset();
    box_ = std::exchange(o.box_, nullptr);
    arena_ = o.arena_;
    generation_ = o.generation_;
  }
  return *this;
}

detail::ElementBox& AnyElement::box() {
  check(box_ != nullptr, "use of a moved-from element");
  // A cleared arena may have handed these bytes to another element, so the generation is compared
  // before the box is touched.
  check(!arena_ || arena_->generation() == generation_, "element used after its frame ended");
  return *box_;
}

void AnyElement::reset() {
  if (!box_)
    return;
  if (arena_) {
    check(arena_->generation() == generation_, "element outlived its frame");
    // Only the destructor runs here: the bytes belong to the arena and come back with its clear().
    box_->~ElementBox();
  } else {
    delete box_;
  }
  box_ = nullptr;
}

Size<Pixels> AnyElement::layout_as_root(Size<AvailableSpace> space, Window& window, App& cx) {
  LayoutId id = request_layout(window, cx);
  window.compute_layout(id, space);
  return window.layout(id).size;
}

// Layout must already be computed, since the offset is the gap between the wanted origin and the
// one laid out: 100 wanted and 30 laid out shift the element by 70.
void AnyElement::prepaint_at(Point<Pixels> origin, Window& window, App& cx) {
  Bounds<Pixels> laid_out = window.layout_bounds(box().layout_id());
  window.with_element_offset(origin - laid_out.origin, [&] { prepaint(window, cx); });
}

Size<Pixels> AnyElement::prepaint_as_root(Point<Pixels> origin, Size<AvailableSpace> space,
                                          Window& window, App& cx) {
  Size<Pixels> size = layout_as_root(space, window, cx);
  prepaint_at(origin, window, cx);
  return size;
}

} // namespace uifw

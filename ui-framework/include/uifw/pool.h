// Small blocks kept for reuse, for what every element of every frame allocates and frees: its
// children lists, listener lists and state styles. A frame builds and drops thousands of such
// blocks of the same few sizes, more than the system allocator keeps at hand per size, so most
// of them went the allocator's slow way (sorting, merging and splitting free chunks). Here a
// freed block goes onto a list of its size on the freeing thread and is handed out again as it
// is; large blocks (over 8 KB) go to the system allocator.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace uifw::detail {

void* pool_allocate(std::size_t size);
void pool_deallocate(void* block, std::size_t size) noexcept;

// An allocator over the pool, for the standard containers (all of them share the pool).
template <class T> struct PoolAllocator {
  using value_type = T;
  static_assert(alignof(T) <= alignof(std::max_align_t), "pooled blocks are 16-byte aligned");

  PoolAllocator() noexcept = default;
  template <class U> PoolAllocator(const PoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(pool_allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { pool_deallocate(p, n * sizeof(T)); }
  template <class U> bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
};

// A vector whose room comes from the pool.
template <class T> using PooledVector = std::vector<T, PoolAllocator<T>>;

// Deletes an object made by make_pooled.
template <class T> struct PoolDelete {
  void operator()(T* p) const noexcept {
    p->~T();
    pool_deallocate(p, sizeof(T));
  }
};
template <class T> using PooledPtr = std::unique_ptr<T, PoolDelete<T>>;

template <class T, class... Args> PooledPtr<T> make_pooled(Args&&... args) {
  void* block = pool_allocate(sizeof(T));
  try {
    return PooledPtr<T>(new (block) T(std::forward<Args>(args)...));
  } catch (...) {
    pool_deallocate(block, sizeof(T));
    throw;
  }
}

} // namespace uifw::detail

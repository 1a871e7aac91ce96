// The memory of one markdown read: cmark-gfm's nodes and buffers taken from a few large blocks
// and given back all at once. The reader makes a node and a buffer or two for every piece of
// markup and walks its whole tree several times after parsing; from the heap, node by node,
// those walks spend most of their time on missed address translations (a 1 MB document's tree
// spans thousands of pages), and freeing the nodes one by one costs a walk more. In large
// blocks backed by huge pages a walk costs half as much, and freeing the tree costs nothing.
#pragma once

#include <cmark-gfm.h>

#include <array>
#include <cstddef>
#include <memory_resource>
#include <vector>

namespace plume_base::text::format::mdast {

// While one lives, `cmark_arena_mem()` allocates in it on this thread; a tree made with that
// allocator must not outlive it (freeing the tree is then unnecessary: it goes with it). Small
// allocations freed before are reused. Scopes nest, the inner one serving until it ends.
class CmarkArena {
public:
  CmarkArena();
  ~CmarkArena();
  CmarkArena(const CmarkArena&) = delete;
  CmarkArena& operator=(const CmarkArena&) = delete;

  void* allocate(size_t size);
  void* reallocate(void* p, size_t size);
  void release(void* p);

private:
  struct Block {
    std::byte* bytes = nullptr;
    size_t size = 0;
  };
  // Free space at the end of a region's latest block. Nodes have a region of their own: the
  // walks over the tree then read node after node rather than buffers between them.
  struct Region {
    std::byte* next = nullptr;
    std::byte* end = nullptr;
    size_t block = 0; // the size of its latest block
  };
  void* take(size_t size, Region& region);

  // Freed small allocations by size class, reused first: the reader's inline parser makes and
  // frees a few records for every delimiter and bracket it meets, which would otherwise spread
  // the nodes over some 40% more memory.
  static constexpr size_t kClasses = 32;
  std::array<void*, kClasses> freed_{};
  std::vector<Block> blocks_;
  Region nodes_;
  Region others_;
  std::byte* last_ = nullptr; // the latest of the others, which can grow in place
  CmarkArena* outer_;
};

// The memory of a large document's syntax tree, in blocks like the arena's, given back all at
// once when it goes (the thread keeps the blocks of its latest trees for the next one): the
// tree's lists are never freed one by one (a list grown or dropped leaves its old room unused
// until then). From the heap, a 1 MB document's lists are some
// 45,000 allocations spread over the pages the document's runs are made in, so the walks over
// the tree and the conversion reading it miss address translations at nearly every node.
class TreeMemory : public std::pmr::memory_resource {
public:
  TreeMemory() = default;
  ~TreeMemory() override;
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;

private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::vector<std::pair<std::byte*, size_t>> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

// The allocator for cmark-gfm that takes from the innermost arena of this thread.
cmark_mem* cmark_arena_mem();

} // namespace plume_base::text::format::mdast

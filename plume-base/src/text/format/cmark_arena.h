// The memory of one markdown read: cmark-gfm's nodes and buffers taken from a few large blocks
// and given back all at once. The reader makes a node and a buffer or two for every piece of
// markup and walks its whole tree several times after parsing; from the heap, node by node,
// those walks spend most of their time on missed address translations (a 1 MB document's tree
// spans thousands of pages), and freeing the nodes one by one costs a walk more. In large
// blocks backed by huge pages a walk costs half as much, and freeing costs nothing.
#pragma once

#include <cmark-gfm.h>

#include <cstddef>
#include <vector>

namespace plume_base::text::format::mdast {

// While one lives, `cmark_arena_mem()` allocates in it on this thread; a tree made with that
// allocator must not outlive it (freeing its nodes is then unnecessary: they go with it).
// Scopes nest, the inner one serving until it ends.
class CmarkArena {
public:
  CmarkArena();
  ~CmarkArena();
  CmarkArena(const CmarkArena&) = delete;
  CmarkArena& operator=(const CmarkArena&) = delete;

  void* allocate(size_t size);
  void* reallocate(void* p, size_t size);

private:
  struct Block {
    std::byte* bytes = nullptr;
    size_t size = 0;
  };
  void* take(size_t size);

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr; // free space of the last block
  std::byte* end_ = nullptr;
  std::byte* last_ = nullptr; // the latest allocation, which can grow in place
  CmarkArena* outer_;
};

// The allocator for cmark-gfm that takes from the innermost arena of this thread.
cmark_mem* cmark_arena_mem();

} // namespace plume_base::text::format::mdast

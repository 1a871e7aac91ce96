#include "cmark_arena.h"

#include <cmark-gfm/node.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace plume_base::text::format::mdast {

namespace {

// Each allocation is led by its size, which growing it needs; both keep the alignment of
// `malloc`.
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kHeader = kAlign;
// The first block holds a small piece's tree; each next one is twice as large, up to the
// largest, so that a large document takes few blocks and a small one little memory. Blocks
// from the huge page size up are aligned to it and asked to be backed by huge pages.
constexpr size_t kFirstBlock = size_t{64} << 10;
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargestBlock = size_t{4} << 20;

// What the reader allocates for each node.
constexpr size_t kNodeSize = (sizeof(cmark_node) + kAlign - 1) & ~(kAlign - 1);

thread_local CmarkArena* t_current = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "markdown reader: %s\n", what);
  std::abort();
}

// At least room for the link of a freed allocation.
size_t rounded(size_t size) {
  if (size > SIZE_MAX / 2)
    fail("allocation too large");
  return std::max((size + kAlign - 1) & ~(kAlign - 1), kAlign);
}

size_t& size_of(void* p) {
  return *reinterpret_cast<size_t*>(static_cast<std::byte*>(p) - kHeader);
}

// `size` bytes of fresh zeroed memory, aligned to `align` (a multiple of the page size).
std::byte* map_block(size_t size, size_t align) {
  const size_t reserved = size + align;
  void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    fail("out of memory");
  auto* start = static_cast<std::byte*>(p);
  const auto skip = (align - reinterpret_cast<uintptr_t>(start) % align) % align;
  if (skip > 0)
    munmap(start, skip);
  if (reserved - skip > size)
    munmap(start + skip + size, reserved - skip - size);
  start += skip;
  if (align == kHugePage)
    madvise(start, size, MADV_HUGEPAGE); // a hint: without huge pages the block still serves
  return start;
}

// The size of the block after one of `latest` bytes (none yet: 0) that must hold `need` bytes.
size_t next_block(size_t latest, size_t need) {
  const size_t grown = latest == 0 ? kFirstBlock : std::min(latest * 2, kLargestBlock);
  const size_t page = grown >= kHugePage ? kHugePage : size_t{4096};
  return (std::max(grown, need) + page - 1) / page * page;
}

std::byte* map_sized_block(size_t size) {
  return map_block(size, size >= kHugePage ? kHugePage : size_t{4096});
}

CmarkArena& current() {
  if (!t_current)
    fail("allocation outside its arena");
  return *t_current;
}

void* arena_calloc(size_t count, size_t size) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes))
    fail("allocation too large");
  return current().allocate(bytes);
}

void* arena_realloc(void* p, size_t size) {
  return current().reallocate(p, size);
}

void arena_free(void* p) {
  current().release(p);
}

cmark_mem g_mem{arena_calloc, arena_realloc, arena_free};

} // namespace

CmarkArena::CmarkArena() : outer_(t_current) {
  t_current = this;
}

CmarkArena::~CmarkArena() {
  t_current = outer_;
  for (const Block& b : blocks_)
    munmap(b.bytes, b.size);
}

void* CmarkArena::take(size_t size, Region& region) {
  const size_t need = kHeader + size;
  if (static_cast<size_t>(region.end - region.next) < need) {
    const size_t block = next_block(region.block, need);
    blocks_.push_back(Block{map_sized_block(block), block});
    region.next = blocks_.back().bytes;
    region.end = region.next + block;
    region.block = std::min(block, kLargestBlock);
  }
  std::byte* p = region.next + kHeader;
  region.next += need;
  if (&region == &others_)
    last_ = p;
  size_of(p) = size;
  return p;
}

// Zeroed memory: fresh memory from the system is, a reused allocation is cleared.
void* CmarkArena::allocate(size_t size) {
  const size_t want = rounded(size);
  if (const size_t c = want / kAlign; c < kClasses && freed_[c]) {
    void* p = freed_[c];
    freed_[c] = *static_cast<void**>(p);
    std::memset(p, 0, want);
    return p;
  }
  return take(want, want == kNodeSize ? nodes_ : others_);
}

// Small allocations are kept for reuse; larger ones go with the arena.
void CmarkArena::release(void* p) {
  if (!p)
    return;
  if (const size_t c = size_of(p) / kAlign; c < kClasses) {
    *static_cast<void**>(p) = freed_[c];
    freed_[c] = p;
  }
}

void* CmarkArena::reallocate(void* p, size_t size) {
  if (!p)
    return allocate(size);
  const size_t want = rounded(size), had = size_of(p);
  if (want <= had)
    return p;
  // The latest allocation grows in place while its block has room: a buffer filled in one go
  // costs no copies.
  if (p == last_ && static_cast<size_t>(others_.end - others_.next) >= want - had) {
    others_.next += want - had;
    size_of(p) = want;
    return p;
  }
  void* moved = take(want, others_);
  std::memcpy(moved, p, had);
  release(p);
  return moved;
}

namespace {

// The blocks of this thread's latest trees, up to about what a 1 MB document's tree takes, kept
// for the next tree: a document read again builds its tree in memory already mapped, as it
// would from the heap, instead of clearing fresh pages. They are marked free to the kernel,
// which takes their pages back when it runs short (such a page reads as zeroes again).
class SpareBlocks {
public:
  ~SpareBlocks() {
    for (const auto& [bytes, size] : blocks_)
      munmap(bytes, size);
  }

  // A kept block of `size` bytes, or a new one.
  std::byte* take(size_t size) {
    for (size_t i = blocks_.size(); i-- > 0;) {
      if (blocks_[i].second != size)
        continue;
      std::byte* bytes = blocks_[i].first;
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
      kept_ -= size;
      return bytes;
    }
    return map_sized_block(size);
  }

  void give(std::byte* bytes, size_t size) {
    if (kept_ + size > kLimit) {
      munmap(bytes, size);
      return;
    }
    madvise(bytes, size, MADV_FREE);
    blocks_.emplace_back(bytes, size);
    kept_ += size;
  }

private:
  static constexpr size_t kLimit = size_t{16} << 20;
  std::vector<std::pair<std::byte*, size_t>> blocks_;
  size_t kept_ = 0;
};

thread_local SpareBlocks t_spare;

} // namespace

TreeMemory::~TreeMemory() {
  for (const auto& [bytes, size] : blocks_)
    t_spare.give(bytes, size);
}

void* TreeMemory::do_allocate(size_t bytes, size_t alignment) {
  const auto misaligned = [&] { return reinterpret_cast<uintptr_t>(next_) % alignment; };
  size_t skip = next_ && misaligned() ? alignment - misaligned() : 0;
  if (!next_ || static_cast<size_t>(end_ - next_) < skip + bytes) {
    const size_t block =
        next_block(blocks_.empty() ? 0 : std::min(blocks_.back().second, kLargestBlock), bytes);
    blocks_.emplace_back(t_spare.take(block), block);
    next_ = blocks_.back().first;
    end_ = next_ + block;
    skip = 0; // a block starts on a page
  }
  std::byte* p = next_ + skip;
  next_ = p + bytes;
  return p;
}

cmark_mem* cmark_arena_mem() {
  return &g_mem;
}

} // namespace plume_base::text::format::mdast

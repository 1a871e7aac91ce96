// A parsed rich text: its source and its shared list of top-level blocks, and the text
// questions asked of the whole document.
#pragma once

#include "plume_base/text/node.h"

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plume_base::text::document {

// The top-level blocks of a document, read as a vector is. They are held in a few shared runs,
// so that a document grown by an append shares the blocks of the one it grew from instead of
// copying them: a streamed document would otherwise copy all its blocks on every append.
class BlockList {
public:
  using Blocks = std::vector<node::BlockNode>;

  BlockList() = default;
  explicit BlockList(Blocks blocks);
  explicit BlockList(std::shared_ptr<const Blocks> blocks);

  // The first `keep` blocks of `base` (shared, not copied) followed by `more`.
  static BlockList grown(const BlockList& base, size_t keep, Blocks more);
  // How many leading blocks `a` and `b` hold in the same shared runs: the very same blocks.
  static size_t shared_prefix(const BlockList& a, const BlockList& b);

  size_t size() const { return ends_.empty() ? 0 : ends_.back(); }
  bool empty() const { return size() == 0; }
  const node::BlockNode& operator[](size_t i) const;
  const node::BlockNode& front() const { return (*this)[0]; }
  const node::BlockNode& back() const { return (*this)[size() - 1]; }
  // How many shared runs hold the blocks (few: runs are merged as they pile up).
  size_t runs() const { return runs_.size(); }

  class const_iterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = node::BlockNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const node::BlockNode*;
    using reference = const node::BlockNode&;

    const_iterator() = default;
    const_iterator(const BlockList* list, size_t i) : list_(list), i_(i) {}
    reference operator*() const { return (*list_)[i_]; }
    pointer operator->() const { return &(*list_)[i_]; }
    reference operator[](difference_type n) const { return (*list_)[i_ + n]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return {list_, i_++}; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator--(int) { return {list_, i_--}; }
    const_iterator& operator+=(difference_type n) { return i_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= n, *this; }
    const_iterator operator+(difference_type n) const { return {list_, i_ + n}; }
    const_iterator operator-(difference_type n) const { return {list_, i_ - n}; }
    difference_type operator-(const const_iterator& o) const {
      return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

  private:
    const BlockList* list_ = nullptr;
    size_t i_ = 0;
  };
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
  // The first `count` blocks of a shared vector.
  struct Run {
    std::shared_ptr<const Blocks> blocks;
    size_t count = 0;
  };
  void push(Run run);

  std::vector<Run> runs_;
  std::vector<size_t> ends_; // past the last block of each run
};

struct ParsedDocument {
  SharedString source = empty_shared();
  // Shared between copies.
  std::shared_ptr<const BlockList> blocks = std::make_shared<const BlockList>();

  // The plain text of every top-level block, in order.
  std::string text() const;
  // The selection from the first to the last top-level block holding one, or over `range`
  // (first and last block index, each capped at the last block): as markdown source when
  // `as_source`, else as plain text. Blocks of the range holding no selection give all their
  // text. Without a range, empty when no block holds a selection.
  std::string selected_text(bool as_source,
                            std::optional<std::pair<size_t, size_t>> range = std::nullopt) const;
};

} // namespace plume_base::text::document

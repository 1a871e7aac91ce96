// A persistent B-tree of items that keeps, for every node, the summary of everything below it.
//
// Items are combined left to right into summaries; any quantity that can be accumulated from
// summaries (a dimension: bytes, lines, rows, ...) can be used to find an item in logarithmic
// time. Nodes hold at most 12 entries and are shared between trees with atomic reference counts:
// copying a tree copies one pointer, and a copy handed to another thread can be read there while
// the original is edited. An edit copies the nodes on its path (a node that no other tree shares
// is updated in place, since nobody else can observe it), so the other trees never change.
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace plume_base::sum_tree {

// Which item a seek lands on when the target falls exactly between two items.
enum class Bias {
  Left,  // the item that ends at the target
  Right, // the item that starts at the target
};

// A summary: default-constructed it is the empty summary; `a += b` appends b's items after a's.
template <class S>
concept Summary = std::default_initializable<S> && std::copyable<S> && requires(S a, const S& b) {
  a += b;
};

// An item stored in the tree: `using Summary = ...;` and `summary()`.
template <class T>
concept Item = std::default_initializable<T> && std::copyable<T> && Summary<typename T::Summary> &&
    requires(const T& t) {
  { t.summary() } -> std::convertible_to<typename T::Summary>;
};

// A dimension of summary S: default-constructed it is zero; `add_summary` moves it past the items
// the summary describes. Seeks compare a target with the dimension through `<=>`.
template <class D, class S>
concept Dimension = std::default_initializable<D> && std::copyable<D> && requires(D d, const S& s) {
  d.add_summary(s);
};

inline constexpr int kMaxItems = 12;
inline constexpr int kMaxHeight = 32;

// Stops the process on a broken invariant of the tree (a programming error).
[[noreturn]] inline void invariant_failed(const char* what) {
  std::fprintf(stderr, "sum_tree: %s\n", what);
  std::abort();
}

template <Item T> class SumTree {
public:
  using Summary = typename T::Summary;

private:
  struct Node;
  // An owning, counted reference to a node.
  class Ptr {
  public:
    Ptr() = default;
    explicit Ptr(Node* n) : n_(n) {} // adopts the reference the node was created with
    Ptr(const Ptr& o) : n_(o.n_) {
      if (n_)
        n_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Ptr(Ptr&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
    Ptr& operator=(Ptr o) noexcept {
      std::swap(n_, o.n_);
      return *this;
    }
    ~Ptr() {
      if (n_ && n_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy(n_);
    }
    Node* get() const { return n_; }
    Node* operator->() const { return n_; }
    explicit operator bool() const { return n_ != nullptr; }
    bool unique() const { return n_->refs.load(std::memory_order_acquire) == 1; }

  private:
    Node* n_ = nullptr;
  };

  struct Node {
    std::atomic<uint32_t> refs{1};
    uint8_t height = 0; // 0 for a leaf, which holds items; otherwise it holds nodes
    uint8_t count = 0;
    Summary summary{};
    std::array<Summary, kMaxItems> summaries{};
    Node() = default;
    Node(const Node& o)
        : height(o.height), count(o.count), summary(o.summary), summaries(o.summaries) {}
    Node& operator=(const Node&) = delete;
  };
  struct Leaf : Node {
    std::array<T, kMaxItems> items;
    std::array<T, kMaxItems>& items_or_children() { return items; }
  };
  struct Internal : Node {
    std::array<Ptr, kMaxItems> children;
    std::array<Ptr, kMaxItems>& items_or_children() { return children; }
  };

public:
  SumTree() = default;

  // Builds a tree bottom-up, in time linear in the number of items.
  class Builder {
  public:
    void push(T item) {
      push_with([&](T& slot) {
        slot = std::move(item);
        return slot.summary();
      });
    }
    // Fills the next item in place: `fill(T& slot)` writes it and returns its summary.
    template <class Fill> void push_with(Fill&& fill) {
      if (!current_ || current_->count == kMaxItems) {
        if (current_)
          nodes_.emplace_back(current_);
        current_ = new Leaf;
      }
      current_->summaries[current_->count] = fill(current_->items[current_->count]);
      current_->count++;
    }
    SumTree finish() {
      if (current_) {
        nodes_.emplace_back(current_);
        current_ = nullptr;
        balance_last_leaves();
      }
      SumTree tree;
      for (Ptr& n : nodes_)
        refresh(n.get());
      tree.root_ = build_levels(std::move(nodes_));
      nodes_.clear();
      return tree;
    }
    Builder() = default;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder() {
      if (current_)
        destroy(current_);
    }

  private:
    // Greedy filling leaves only the last leaf short; share items with the one before it.
    void balance_last_leaves() {
      size_t n = nodes_.size();
      if (n < 2)
        return;
      Leaf& last = leaf(nodes_[n - 1].get());
      Leaf& prev = leaf(nodes_[n - 2].get());
      int total = prev.count + last.count;
      int keep = total / 2;
      if (prev.count - keep <= 0 || last.count >= kMaxItems / 2)
        return;
      int move = prev.count - keep;
      for (int i = last.count - 1; i >= 0; --i) {
        last.items[i + move] = std::move(last.items[i]);
        last.summaries[i + move] = last.summaries[i];
      }
      for (int i = 0; i < move; ++i) {
        last.items[i] = std::move(prev.items[keep + i]);
        last.summaries[i] = prev.summaries[keep + i];
      }
      last.count = static_cast<uint8_t>(last.count + move);
      prev.count = static_cast<uint8_t>(keep);
    }

    std::vector<Ptr> nodes_;
    Leaf* current_ = nullptr;
  };

  static SumTree from_items(std::vector<T> items) {
    Builder b;
    for (T& item : items)
      b.push(std::move(item));
    return b.finish();
  }

  bool empty() const { return !root_; }
  // The summary of all items (the empty summary for an empty tree).
  Summary summary() const { return root_ ? root_->summary : Summary{}; }
  // Levels of nodes above the items: 1 for a tree of up to 12 items, 0 when empty.
  int height() const { return root_ ? root_->height + 1 : 0; }
  // True when both trees share their root (a copy that neither has edited since).
  bool same_root(const SumTree& other) const { return root_.get() == other.root_.get(); }

  // Appends the items of `other` after this tree's items. Both trees stay valid.
  void append(const SumTree& other) {
    if (!other.root_)
      return;
    if (!root_) {
      root_ = other.root_;
      return;
    }
    auto [a, b] = join(root_, other.root_);
    if (b) {
      std::array<Ptr, 2 * kMaxItems> buf{a, b};
      root_ = make_internal(buf.data(), 2);
    } else {
      root_ = std::move(a);
    }
    collapse();
  }
  void push_back(T item) {
    Builder b;
    b.push(std::move(item));
    append(b.finish());
  }

  // The first item whose accumulated summary (all items before it plus itself) satisfies
  // `pred`, with the summary of the items before it. `pred` must be monotone along the items
  // (false, ..., false, true, ..., true). When no item satisfies it, the last item. An empty
  // tree gives no item.
  struct Found {
    const T* item = nullptr;
    Summary before{};  // of the items before it
    Summary summary{}; // of the item itself
  };
  template <class Pred> Found find(Pred&& pred) const {
    Found found;
    const Node* n = root_.get();
    while (n) {
      int i = choose(n, found.before, pred);
      if (n->height == 0) {
        found.item = &leaf(n).items[i];
        found.summary = n->summaries[i];
      }
      n = n->height == 0 ? nullptr : internal(n).children[i].get();
    }
    return found;
  }

  // Edits the item that `find(pred)` selects: `edit(item, summary_before, item_summary)` changes
  // it and returns its new summary, then the summaries on its path are recomputed. Nodes shared
  // with other trees are copied first.
  template <class Pred, class Edit> void update(Pred&& pred, Edit&& edit) {
    Path path = descend_unique(pred);
    Leaf& l = leaf(path.node[path.depth - 1]);
    int i = path.index[path.depth - 1];
    l.summaries[i] = edit(l.items[i], static_cast<const Summary&>(path.before),
                          static_cast<const Summary&>(l.summaries[i]));
    refresh(&l);
    rise(path, Ptr{});
  }

  // Inserts an item right after the one that `find(pred)` selects; nodes that overflow split in
  // two. Nodes shared with other trees are copied first.
  template <class Pred> void insert_after(Pred&& pred, T item, const Summary& summary) {
    Path path = descend_unique(pred);
    Leaf& l = leaf(path.node[path.depth - 1]);
    Ptr split = insert_entry(l, path.index[path.depth - 1] + 1, std::move(item), summary);
    rise(path, std::move(split));
  }

  // Walks the items in order while tracking the dimension D at the start of the current item.
  template <Dimension<Summary> D> class Cursor {
  public:
    // Starts on the first item (past the end for an empty tree).
    explicit Cursor(const SumTree& tree) : tree_(&tree) { descend_first(tree.root_.get(), D{}); }

    // Moves to the first item whose end lies beyond the target (Bias::Right) or at or beyond
    // it (Bias::Left); past the end when the target lies beyond every item.
    template <class Target> void seek(const Target& target, Bias bias) {
      depth_ = 0;
      state_ = State::End;
      position_ = D{};
      const Node* n = tree_->root_.get();
      if (!n)
        return;
      while (n) {
        push_frame(n, 0, position_);
        Frame& f = stack_[depth_ - 1];
        for (; f.index < n->count; ++f.index) {
          D after = position_;
          after.add_summary(n->summaries[f.index]);
          auto c = target <=> after;
          bool skip = bias == Bias::Right ? c >= 0 : c > 0;
          if (!skip)
            break;
          position_ = after;
        }
        if (f.index == n->count) { // only possible at the root: the target lies past the end
          depth_ = 0;
          return;
        }
        n = n->height == 0 ? nullptr : internal(n).children[f.index].get();
      }
      state_ = State::Item;
    }

    // The current item; null past the end or before the first item.
    const T* item() const {
      return state_ == State::Item ? &leaf(stack_[depth_ - 1].node).items[stack_[depth_ - 1].index]
                                   : nullptr;
    }
    const Summary* item_summary() const {
      return state_ == State::Item ? &stack_[depth_ - 1].node->summaries[stack_[depth_ - 1].index]
                                   : nullptr;
    }
    // The dimension at the start of the current item (the total past the end).
    const D& start() const { return position_; }
    // The dimension at the end of the current item.
    D end() const {
      D e = position_;
      if (const Summary* s = item_summary())
        e.add_summary(*s);
      return e;
    }

    void next() {
      if (state_ == State::End)
        return;
      if (state_ == State::BeforeStart) {
        descend_first(tree_->root_.get(), D{});
        return;
      }
      position_.add_summary(*item_summary());
      while (depth_ > 0) {
        Frame& f = stack_[depth_ - 1];
        if (f.index + 1 < f.node->count) {
          f.index++;
          if (f.node->height > 0)
            descend_first(internal(f.node).children[f.index].get(), position_);
          return;
        }
        depth_--;
      }
      state_ = State::End;
    }

    void prev() {
      if (state_ == State::BeforeStart)
        return;
      if (state_ == State::End) {
        descend_last(tree_->root_.get(), D{});
        return;
      }
      while (depth_ > 0) {
        Frame& f = stack_[depth_ - 1];
        if (f.index > 0) {
          f.index--;
          D start = f.node_start;
          for (int i = 0; i < f.index; ++i)
            start.add_summary(f.node->summaries[i]);
          if (f.node->height > 0)
            descend_last(internal(f.node).children[f.index].get(), start);
          else
            position_ = start;
          return;
        }
        depth_--;
      }
      state_ = State::BeforeStart;
      position_ = D{};
    }

    // The items before the current one, as a tree sharing this tree's nodes.
    SumTree prefix() const {
      if (state_ == State::End)
        return *tree_;
      SumTree out;
      if (state_ == State::BeforeStart)
        return out;
      const Frame& lf = stack_[depth_ - 1];
      Ptr lower = lf.index > 0 ? copy_leaf_range(leaf(lf.node), 0, lf.index) : Ptr{};
      for (int d = depth_ - 2; d >= 0; --d) {
        const Frame& f = stack_[d];
        std::array<Ptr, 2 * kMaxItems> buf;
        int n = 0;
        for (int i = 0; i < f.index; ++i)
          buf[n++] = internal(f.node).children[i];
        if (lower)
          buf[n++] = std::move(lower);
        lower = n > 0 ? make_internal(buf.data(), n) : Ptr{};
      }
      out.root_ = std::move(lower);
      out.collapse();
      return out;
    }

    // The current item and everything after it, as a tree sharing this tree's nodes.
    SumTree suffix() const {
      if (state_ == State::BeforeStart)
        return *tree_;
      SumTree out;
      if (state_ == State::End)
        return out;
      const Frame& lf = stack_[depth_ - 1];
      Ptr lower = copy_leaf_range(leaf(lf.node), lf.index, lf.node->count);
      for (int d = depth_ - 2; d >= 0; --d) {
        const Frame& f = stack_[d];
        std::array<Ptr, 2 * kMaxItems> buf;
        int n = 0;
        buf[n++] = std::move(lower);
        for (int i = f.index + 1; i < f.node->count; ++i)
          buf[n++] = internal(f.node).children[i];
        lower = make_internal(buf.data(), n);
      }
      out.root_ = std::move(lower);
      out.collapse();
      return out;
    }

  private:
    enum class State { BeforeStart, Item, End };
    struct Frame {
      const Node* node = nullptr;
      int index = 0;
      D node_start{}; // the dimension at the start of the node
    };

    void push_frame(const Node* n, int index, const D& start) {
      if (depth_ == kMaxHeight)
        invariant_failed("tree too deep");
      stack_[depth_++] = Frame{n, index, start};
    }
    void descend_first(const Node* n, D start) {
      position_ = start;
      while (n) {
        push_frame(n, 0, start);
        n = n->height == 0 ? nullptr : internal(n).children[0].get();
      }
      state_ = depth_ > 0 ? State::Item : State::End;
    }
    void descend_last(const Node* n, D start) {
      while (n) {
        push_frame(n, n->count - 1, start);
        for (int i = 0; i < n->count - 1; ++i)
          start.add_summary(n->summaries[i]);
        n = n->height == 0 ? nullptr : internal(n).children[n->count - 1].get();
      }
      position_ = start;
      state_ = depth_ > 0 ? State::Item : State::BeforeStart;
    }

    const SumTree* tree_;
    std::array<Frame, kMaxHeight> stack_{};
    int depth_ = 0;
    State state_ = State::End;
    D position_{};
  };

  template <Dimension<Summary> D> Cursor<D> cursor() const { return Cursor<D>(*this); }

  // Walks a tree's entries in order (or, reversed, from the last to the first) from the top
  // down: at each step the walk stands on a subtree (or a single item) that it may either skip
  // whole or open. Two walks side by side compare trees while skipping the subtrees they share.
  class NodeWalk {
  public:
    explicit NodeWalk(const SumTree& tree, bool reverse = false)
        : root_(tree.root_.get()), reverse_(reverse) {}

    bool done() const { return !root_ && depth_ == 0; }
    // The current entry is one item (true) or a subtree of items (false).
    bool is_item() const { return !root_ && stack_[depth_ - 1].node->height == 0; }
    // Identity of the current subtree (equal in two trees when they share it); not for items.
    const void* id() const { return node(); }
    // Levels of the current subtree above its items (0 for a leaf).
    int height() const { return node()->height; }
    const Summary& summary() const {
      return root_ ? root_->summary : stack_[depth_ - 1].node->summaries[stack_[depth_ - 1].index];
    }
    const T& item() const { return leaf(stack_[depth_ - 1].node).items[stack_[depth_ - 1].index]; }

    // Moves past the current entry.
    void skip() {
      if (root_) {
        root_ = nullptr;
        return;
      }
      if (reverse_) {
        while (depth_ > 0 && --stack_[depth_ - 1].index < 0)
          --depth_;
        return;
      }
      while (depth_ > 0 && ++stack_[depth_ - 1].index == stack_[depth_ - 1].node->count)
        --depth_;
    }
    // Moves to the first (reversed: the last) entry of the current subtree.
    void open() {
      const Node* n = node();
      root_ = nullptr;
      if (depth_ == kMaxHeight)
        invariant_failed("tree too deep");
      stack_[depth_++] = Frame{n, reverse_ ? n->count - 1 : 0};
    }

  private:
    struct Frame {
      const Node* node = nullptr;
      int index = 0;
    };
    const Node* node() const {
      return root_ ? root_
                   : internal(stack_[depth_ - 1].node).children[stack_[depth_ - 1].index].get();
    }

    const Node* root_; // the whole tree, while the walk stands on it
    bool reverse_;
    std::array<Frame, kMaxHeight> stack_{};
    int depth_ = 0;
  };

private:
  static Leaf& leaf(Node* n) { return *static_cast<Leaf*>(n); }
  static const Leaf& leaf(const Node* n) { return *static_cast<const Leaf*>(n); }
  static Internal& internal(Node* n) { return *static_cast<Internal*>(n); }
  static const Internal& internal(const Node* n) { return *static_cast<const Internal*>(n); }

  static void destroy(Node* n) {
    if (n->height == 0)
      delete static_cast<Leaf*>(n);
    else
      delete static_cast<Internal*>(n);
  }
  static void refresh(Node* n) {
    Summary s{};
    for (int i = 0; i < n->count; ++i)
      s += n->summaries[i];
    n->summary = s;
  }
  static void make_unique(Ptr& p) {
    if (!p.unique())
      p = p->height == 0 ? Ptr(new Leaf(leaf(p.get()))) : Ptr(new Internal(internal(p.get())));
  }
  // The nodes from the root down to the item that `find(pred)` selects, each made unshared.
  struct Path {
    std::array<Node*, kMaxHeight> node{};
    std::array<int, kMaxHeight> index{};
    int depth = 0;
    Summary before{};
  };
  template <class Pred> Path descend_unique(Pred& pred) {
    if (!root_)
      invariant_failed("editing an empty tree");
    Path path;
    make_unique(root_);
    Node* n = root_.get();
    while (true) {
      if (path.depth == kMaxHeight)
        invariant_failed("tree too deep");
      int i = choose(n, path.before, pred);
      path.node[path.depth] = n;
      path.index[path.depth] = i;
      path.depth++;
      if (n->height == 0)
        return path;
      Ptr& child = internal(n).children[i];
      make_unique(child);
      n = child.get();
    }
  }
  // After the bottom node of the path changed: refreshes the summaries above it and inserts
  // `split`, a new right sibling of the bottom node, into its parent (splitting upwards).
  void rise(Path& path, Ptr split) {
    for (int d = path.depth - 2; d >= 0; --d) {
      Internal& n = internal(path.node[d]);
      n.summaries[path.index[d]] = path.node[d + 1]->summary;
      if (split) {
        Summary s = split->summary;
        split = insert_entry(n, path.index[d] + 1, std::move(split), s);
      }
      refresh(&n);
    }
    if (split) {
      std::array<Ptr, 2 * kMaxItems> buf{root_, std::move(split)};
      root_ = make_internal(buf.data(), 2);
    }
  }
  // Inserts an entry (an item of a leaf or a child of an internal node) at `at`. A full node
  // keeps six entries and moves the rest to a new right sibling, which is returned.
  template <class N, class Entry>
  static Ptr insert_entry(N& n, int at, Entry entry, const Summary& summary) {
    auto& entries = n.items_or_children();
    N* target = &n;
    Ptr sibling;
    if (n.count == kMaxItems) {
      N* right = new N;
      right->height = n.height;
      int keep = kMaxItems / 2;
      for (int i = keep; i < kMaxItems; ++i) {
        right->items_or_children()[i - keep] = std::move(entries[i]);
        right->summaries[i - keep] = n.summaries[i];
      }
      right->count = static_cast<uint8_t>(kMaxItems - keep);
      n.count = static_cast<uint8_t>(keep);
      if (at > keep) {
        target = right;
        at -= keep;
      }
      sibling = Ptr(right);
    }
    auto& dst = target->items_or_children();
    for (int i = target->count; i > at; --i) {
      dst[i] = std::move(dst[i - 1]);
      target->summaries[i] = target->summaries[i - 1];
    }
    dst[at] = std::move(entry);
    target->summaries[at] = summary;
    target->count++;
    refresh(&n);
    if (sibling)
      refresh(sibling.get());
    return sibling;
  }

  template <class Pred> static int choose(const Node* n, Summary& before, Pred& pred) {
    int i = 0;
    for (; i < n->count - 1; ++i) {
      Summary after = before;
      after += n->summaries[i];
      if (pred(static_cast<const Summary&>(after)))
        break;
      before = after;
    }
    return i;
  }

  static Ptr copy_leaf_range(const Leaf& from, int begin, int end) {
    Leaf* l = new Leaf;
    for (int i = begin; i < end; ++i) {
      l->items[i - begin] = from.items[i];
      l->summaries[i - begin] = from.summaries[i];
    }
    l->count = static_cast<uint8_t>(end - begin);
    refresh(l);
    return Ptr(l);
  }
  // One internal node over nodes[0..n) (n <= kMaxItems), all of the same height.
  static Ptr make_internal(Ptr* nodes, int n) {
    Internal* in = new Internal;
    in->height = static_cast<uint8_t>(nodes[0]->height + 1);
    for (int i = 0; i < n; ++i) {
      if (nodes[i]->height + 1 != in->height)
        invariant_failed("children of unequal height");
      in->summaries[i] = nodes[i]->summary;
      in->children[i] = std::move(nodes[i]);
    }
    in->count = static_cast<uint8_t>(n);
    refresh(in);
    return Ptr(in);
  }
  // Packs up to 2 * kMaxItems nodes into one node, or two nodes of balanced size.
  static std::pair<Ptr, Ptr> pack_internal(Ptr* nodes, int n) {
    if (n <= kMaxItems)
      return {make_internal(nodes, n), Ptr{}};
    int half = n / 2;
    Ptr a = make_internal(nodes, half);
    return {std::move(a), make_internal(nodes + half, n - half)};
  }
  // The items of two leaves in one leaf, or two leaves of balanced size.
  static std::pair<Ptr, Ptr> pack_leaves(const Leaf& a, const Leaf& b) {
    int total = a.count + b.count;
    int first = total <= kMaxItems ? total : total / 2;
    Leaf* out[2] = {new Leaf, total > first ? new Leaf : nullptr};
    for (int i = 0; i < total; ++i) {
      Leaf& dst = *out[i < first ? 0 : 1];
      int j = i < first ? i : i - first;
      const Leaf& src = i < a.count ? a : b;
      int k = i < a.count ? i : i - a.count;
      dst.items[j] = src.items[k];
      dst.summaries[j] = src.summaries[k];
    }
    out[0]->count = static_cast<uint8_t>(first);
    refresh(out[0]);
    if (out[1]) {
      out[1]->count = static_cast<uint8_t>(total - first);
      refresh(out[1]);
    }
    return {Ptr(out[0]), out[1] ? Ptr(out[1]) : Ptr{}};
  }

  // Concatenates two subtrees into one or two nodes of the greater height. The nodes along
  // the seam are merged with their neighbours, so slices that left them short fill up again.
  static std::pair<Ptr, Ptr> join(const Ptr& a, const Ptr& b) {
    if (a->height == 0 && b->height == 0)
      return pack_leaves(leaf(a.get()), leaf(b.get()));
    std::array<Ptr, 2 * kMaxItems> buf;
    int n = 0;
    if (a->height == b->height) {
      const Internal& x = internal(a.get());
      const Internal& y = internal(b.get());
      auto [m1, m2] = join(x.children[x.count - 1], y.children[0]);
      for (int i = 0; i + 1 < x.count; ++i)
        buf[n++] = x.children[i];
      buf[n++] = std::move(m1);
      if (m2)
        buf[n++] = std::move(m2);
      for (int i = 1; i < y.count; ++i)
        buf[n++] = y.children[i];
    } else if (a->height > b->height) {
      const Internal& x = internal(a.get());
      auto [m1, m2] = join(x.children[x.count - 1], b);
      for (int i = 0; i + 1 < x.count; ++i)
        buf[n++] = x.children[i];
      buf[n++] = std::move(m1);
      if (m2)
        buf[n++] = std::move(m2);
    } else {
      const Internal& y = internal(b.get());
      auto [m1, m2] = join(a, y.children[0]);
      buf[n++] = std::move(m1);
      if (m2)
        buf[n++] = std::move(m2);
      for (int i = 1; i < y.count; ++i)
        buf[n++] = y.children[i];
    }
    return pack_internal(buf.data(), n);
  }

  // Builds the levels above a row of nodes of equal height, spreading children evenly.
  static Ptr build_levels(std::vector<Ptr> row) {
    if (row.empty())
      return Ptr{};
    while (row.size() > 1) {
      size_t parents = (row.size() + kMaxItems - 1) / kMaxItems;
      std::vector<Ptr> up;
      up.reserve(parents);
      size_t at = 0;
      for (size_t p = 0; p < parents; ++p) {
        size_t take = row.size() / parents + (p < row.size() % parents ? 1 : 0);
        up.push_back(make_internal(row.data() + at, static_cast<int>(take)));
        at += take;
      }
      row = std::move(up);
    }
    return std::move(row[0]);
  }

  // A root with a single child is replaced by that child.
  void collapse() {
    while (root_ && root_->height > 0 && root_->count == 1) {
      Ptr child = internal(root_.get()).children[0];
      root_ = std::move(child);
    }
  }

  Ptr root_;
};

} // namespace plume_base::sum_tree

// The flex layout algorithm (css-flexbox-1, section 9) with border-box sizing. Step numbers in
// the comments are those of that algorithm.
#include "uifw/layout.h"

#include "uifw/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace uifw::layout {
namespace {

using OptPx = std::optional<Pixels>;
using OptSize = Size<OptPx>;

constexpr Pixels kZero{0.0f};

struct CacheKey {
  OptSize known;
  OptSize parent;
  Size<AvailableSpace> available;
  bool operator==(const CacheKey&) const = default;
};

struct Inputs {
  OptSize known;  // border-box sizes fixed by the parent
  OptSize parent; // the containing block's size, for percentages
  Size<AvailableSpace> available;
  bool perform = false; // place the children too, not just find the size
};

// Where a full layout put one child, and with which inputs the child was laid out.
struct Placement {
  uint32_t child = 0; // index among the parent's children
  Point<Pixels> location;
  Inputs in;
};

struct Output {
  Size<Pixels> size;
  Size<Pixels> content;
  std::vector<Placement> placements; // of a full layout
};

struct CacheEntry {
  CacheKey key;
  Size<Pixels> size;
  Size<Pixels> content;
};

// A full layout: enough to place the node's subtree again without running the algorithm.
struct FinalEntry {
  CacheKey key;
  Size<Pixels> size;
  Size<Pixels> content;
  Edges<Pixels> padding, border;
  std::vector<Placement> placements;
};

// The cached results of a node, or of every node of one shape: a few recent full layouts
// (children placed; equal nodes may be placed at several sizes) and size-only computations.
struct Results {
  std::array<std::optional<FinalEntry>, 4> final_cache;
  std::array<std::optional<CacheEntry>, 4> measure_cache;
  uint8_t next_final = 0;
  uint8_t next_slot = 0;

  const FinalEntry* final_for(const CacheKey& key) const {
    for (const auto& e : final_cache) {
      if (e && e->key == key)
        return &*e;
    }
    return nullptr;
  }
  void clear() {
    for (auto& e : final_cache)
      e.reset();
    for (auto& e : measure_cache)
      e.reset();
  }
};

// How many slots and flag bits a layout field takes in a `StyleKey`, so that the key's size
// follows the field list.
template <class T> struct KeyCount {
  static_assert(std::is_enum_v<T>, "a layout field of a type the style key does not know");
  static constexpr std::size_t slots = 1, flags = 0;
};
template <class E> struct KeyCount<std::optional<E>> {
  static constexpr std::size_t slots = 1, flags = 0;
};
template <> struct KeyCount<std::optional<float>> {
  static constexpr std::size_t slots = 1, flags = 1;
};
template <> struct KeyCount<float> { static constexpr std::size_t slots = 1, flags = 0; };
template <> struct KeyCount<AbsoluteLength> { static constexpr std::size_t slots = 1, flags = 1; };
template <> struct KeyCount<DefiniteLength> { static constexpr std::size_t slots = 2, flags = 2; };
template <> struct KeyCount<Length> { static constexpr std::size_t slots = 2, flags = 3; };
template <class T> struct KeyCount<Edges<T>> {
  static constexpr std::size_t slots = 4 * KeyCount<T>::slots, flags = 4 * KeyCount<T>::flags;
};
template <class T> struct KeyCount<Size<T>> {
  static constexpr std::size_t slots = 2 * KeyCount<T>::slots, flags = 2 * KeyCount<T>::flags;
};
template <class T> struct KeyCount<Point<T>> {
  static constexpr std::size_t slots = 2 * KeyCount<T>::slots, flags = 2 * KeyCount<T>::flags;
};

#define UIFW_COUNT_SLOTS_(type, name, value) +KeyCount<decltype(LayoutStyle::name)>::slots
#define UIFW_COUNT_FLAGS_(type, name, value) +KeyCount<decltype(LayoutStyle::name)>::flags
constexpr std::size_t kStyleSlots = 0 UIFW_LAYOUT_FIELDS(UIFW_COUNT_SLOTS_, UIFW_COUNT_SLOTS_,
                                                         UIFW_COUNT_SLOTS_, UIFW_COUNT_SLOTS_);
constexpr std::size_t kStyleFlags = 0 UIFW_LAYOUT_FIELDS(UIFW_COUNT_FLAGS_, UIFW_COUNT_FLAGS_,
                                                         UIFW_COUNT_FLAGS_, UIFW_COUNT_FLAGS_);
#undef UIFW_COUNT_SLOTS_
#undef UIFW_COUNT_FLAGS_
static_assert(kStyleFlags <= 64, "the flags of a layout style fill one word");

// A layout style as canonical words: equal styles give equal words (-0 and 0 alike), so that
// two styles compare as one block of memory and hash as a run of words. Every node of every
// frame is interned, and walking each field's optionals and flags, once to hash and again to
// compare, was most of that. Each float takes a slot, each enum a slot (an optional one 0 when
// unset, else its value plus 1), and each flag of a length, or set flag of an optional, a bit.
class StyleKey {
public:
  StyleKey() : slots_{} {}
  // Every slot is written.
  explicit StyleKey(const LayoutStyle& s) {
    Writer w{slots_.data()};
#define UIFW_KEY_(type, name, value) w.put(s.name);
    UIFW_LAYOUT_FIELDS(UIFW_KEY_, UIFW_KEY_, UIFW_KEY_, UIFW_KEY_)
#undef UIFW_KEY_
    check(w.out == slots_.data() + kStyleSlots && w.next_flag == kStyleFlags,
          "the style key's counts disagree with what it writes");
    slots_[kStyleSlots] = static_cast<uint32_t>(w.flags);
    slots_[kStyleSlots + 1] = static_cast<uint32_t>(w.flags >> 32);
  }

  bool operator==(const StyleKey& o) const {
    return std::memcmp(slots_.data(), o.slots_.data(), sizeof slots_) == 0;
  }
  uint64_t hash() const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    std::size_t i = 0;
    for (; i + 1 < slots_.size(); i += 2) {
      h = (h ^ (slots_[i] | uint64_t{slots_[i + 1]} << 32)) * 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
    if (i < slots_.size())
      h = (h ^ slots_[i]) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
  }

private:
  struct Writer {
    uint32_t* out;
    uint64_t flags = 0;
    unsigned next_flag = 0;

    // Adding zero turns -0 into 0 and keeps every other value.
    static uint32_t bits(float v) {
      const float canonical = v + 0.0f;
      uint32_t b;
      std::memcpy(&b, &canonical, sizeof b);
      return b;
    }
    void slot(uint32_t v) { *out++ = v; }
    void flag(bool v) { flags |= uint64_t{v} << next_flag++; }

    void put(float v) { slot(bits(v)); }
    template <class E>
    requires std::is_enum_v<E>
    void put(E v) { slot(static_cast<uint32_t>(v)); }
    template <class E>
    requires std::is_enum_v<E>
    void put(const std::optional<E>& v) { slot(v ? static_cast<uint32_t>(*v) + 1 : 0); }
    void put(const std::optional<float>& v) {
      slot(v ? bits(*v) : 0);
      flag(v.has_value());
    }
    void put(const AbsoluteLength& v) {
      slot(bits(v.value));
      flag(v.is_rems);
    }
    void put(const DefiniteLength& v) {
      put(v.absolute);
      slot(bits(v.fraction));
      flag(v.is_fraction);
    }
    void put(const Length& v) {
      put(v.definite);
      flag(v.is_auto);
    }
    template <class T> void put(const Edges<T>& v) {
      put(v.top);
      put(v.right);
      put(v.bottom);
      put(v.left);
    }
    template <class T> void put(const Size<T>& v) {
      put(v.width);
      put(v.height);
    }
    template <class T> void put(const Point<T>& v) {
      put(v.x);
      put(v.y);
    }
  };

  std::array<uint32_t, kStyleSlots + 2> slots_;
};

// What decides a subtree's layout: nodes of equal shape lay out alike.
struct Shape {
  uint64_t serial = 0; // never reused, so a child's serial names one shape
  uint64_t hash = 0;
  StyleKey style;
  uint64_t style_hash = 0; // the style's own, which a node of the same style takes from here
  std::optional<std::string> measure_key;
  std::optional<Size<Pixels>> content_override;
  std::vector<uint64_t> children;
  Results results;
  uint64_t used = 0; // the generation that last used it
};

// A node's sizes resolved against its containing size: the size its style asks for (clamped by
// min and max), min and max (never below padding plus border), padding and border.
struct Sizing {
  OptSize size, min, max;
  Edges<Pixels> padding, border;
  Size<Pixels> pb;
};

struct Node {
  LayoutStyle style;
  std::vector<NodeId> children;
  std::optional<NodeId> parent;
  MeasureFn measure;
  std::optional<std::string> measure_key;
  std::optional<Size<Pixels>> content_override;
  Layout layout;
  Results own;
  // The shared shape once interned; none for a node that keeps results of its own.
  Shape* shape = nullptr;
  bool interned = false;
  uint64_t shape_generation = 0; // when `shape` was given
  // The shape this node's slot had in the tree before, and when it was given: a tree built
  // anew every frame mostly puts the same node in the same slot, and finding its shape there
  // spares hashing the node and looking the hash up.
  Shape* last_shape = nullptr;
  uint64_t last_generation = 0;
  // Whether `style` is, byte for byte, the style `last_shape` was given for: its key is then
  // that shape's, and interning the node does not build it.
  bool style_is_last_shapes = false;
  std::optional<OptSize> sizing_parent;
  Sizing sizing;

  Results& results() { return shape ? shape->results : own; }

  // Makes a node of an earlier tree new, keeping the room of its children list and the shape
  // its slot had. A node that got no shape (one only measured, or keeping results of its own)
  // leaves the slot the shape it had before, for the tree after it.
  void reuse() {
    style_is_last_shapes = shape != nullptr;
    if (shape) {
      last_shape = shape;
      last_generation = shape_generation;
    }
    children.clear();
    parent.reset();
    measure = nullptr;
    measure_key.reset();
    content_override.reset();
    layout = Layout{};
    own.clear();
    own.next_final = 0;
    own.next_slot = 0;
    shape = nullptr;
    interned = false;
    shape_generation = 0;
    sizing_parent.reset();
    sizing = Sizing{};
  }

  // Drops the node's results; shared ones too, as the node's content may have changed under
  // the same shape (a measure function whose content changed).
  void clear_cache() {
    own.clear();
    if (shape)
      shape->results.clear();
    shape = nullptr;
    interned = false;
    sizing_parent.reset();
  }
};

// Hashing of what else makes a shape (the style's own hash, the content key and size, the
// children's serials), consistent with their equality (-0 and 0 hash alike).
struct Hasher {
  uint64_t h = 0xcbf29ce484222325ull;

  void add(uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0x100000001b3ull;
  }
  void add(bool v) { add(uint64_t{v}); }
  void add(Pixels v) {
    uint32_t b = 0;
    if (v.value != 0.0f)
      std::memcpy(&b, &v.value, sizeof b);
    add(uint64_t{b});
  }
  template <class T> void add(const std::optional<T>& v) {
    add(v.has_value());
    if (v)
      add(*v);
  }
  template <class T> void add(const Size<T>& v) {
    add(v.width);
    add(v.height);
  }
  void add(const std::string& v) { add(static_cast<uint64_t>(std::hash<std::string>{}(v))); }
};

// CSS clamping: min wins over max.
Pixels clamp_px(Pixels v, OptPx lo, OptPx hi) {
  if (hi)
    v = v.min(*hi);
  if (lo)
    v = v.max(*lo);
  return v;
}

OptPx clamp_opt(OptPx v, OptPx lo, OptPx hi) {
  if (!v)
    return v;
  return clamp_px(*v, lo, hi);
}

// Measure functions are outside code: a size that is not a finite, non-negative number counts
// as zero.
Size<Pixels> sanitized(Size<Pixels> s) {
  auto fix = [](Pixels v) { return std::isfinite(v.value) && v.value > 0.0f ? v : kZero; };
  return {fix(s.width), fix(s.height)};
}

// A negative flex factor is invalid and counts as zero.
float factor(float f) {
  return f > 0.0f ? f : 0.0f;
}

OptPx minus(OptPx v, Pixels d) {
  if (!v)
    return v;
  return (*v - d).max(kZero);
}

bool is_row(FlexDirection d) {
  return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}
bool is_reverse(FlexDirection d) {
  return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse;
}

template <class T> T& main_of(Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T> const T& main_of(const Size<T>& s, bool row) {
  return row ? s.width : s.height;
}
template <class T> T& cross_of(Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T> const T& cross_of(const Size<T>& s, bool row) {
  return row ? s.height : s.width;
}
template <class T> T& main_start(Edges<T>& e, bool row) {
  return row ? e.left : e.top;
}
template <class T> T& main_end(Edges<T>& e, bool row) {
  return row ? e.right : e.bottom;
}
template <class T> T& cross_start(Edges<T>& e, bool row) {
  return row ? e.top : e.left;
}
template <class T> T& cross_end(Edges<T>& e, bool row) {
  return row ? e.bottom : e.right;
}
template <class T> T main_sum(const Edges<T>& e, bool row) {
  return row ? e.left + e.right : e.top + e.bottom;
}
template <class T> T cross_sum(const Edges<T>& e, bool row) {
  return row ? e.top + e.bottom : e.left + e.right;
}

// Splits free space along an axis into the offset before the first item and the extra space
// between neighbours, as justify-content and align-content do. Start/End have already been
// mapped to FlexStart/FlexEnd.
struct Distribution {
  Pixels leading{};
  Pixels between{};
};

Distribution distribute(AlignContent mode, Pixels free, std::size_t count) {
  Distribution d;
  auto n = static_cast<float>(count);
  switch (mode) {
  case AlignContent::FlexEnd:
    d.leading = free;
    break;
  case AlignContent::Center:
    d.leading = free / 2.0f;
    break;
  case AlignContent::SpaceBetween:
    if (free > kZero && count > 1)
      d.between = free / (n - 1.0f);
    break;
  case AlignContent::SpaceAround:
    if (free > kZero && count > 0) {
      d.between = free / n;
      d.leading = d.between / 2.0f;
    } else {
      d.leading = free / 2.0f;
    }
    break;
  case AlignContent::SpaceEvenly:
    if (free > kZero) {
      d.between = free / (n + 1.0f);
      d.leading = d.between;
    } else {
      d.leading = free / 2.0f;
    }
    break;
  default:
    break;
  }
  return d;
}

// Maps the container-relative Start/End onto the flex-relative values: in a reversed axis the
// container's start is the flex end.
AlignContent flex_relative(AlignContent mode, bool reversed) {
  if (mode == AlignContent::Start)
    return reversed ? AlignContent::FlexEnd : AlignContent::FlexStart;
  if (mode == AlignContent::End)
    return reversed ? AlignContent::FlexStart : AlignContent::FlexEnd;
  if (mode == AlignContent::Stretch)
    return AlignContent::FlexStart;
  return mode;
}

AlignItems flex_relative(AlignItems mode, bool reversed) {
  if (mode == AlignItems::Start)
    return reversed ? AlignItems::FlexEnd : AlignItems::FlexStart;
  if (mode == AlignItems::End)
    return reversed ? AlignItems::FlexStart : AlignItems::FlexEnd;
  return mode;
}

struct Item {
  NodeId id;
  uint32_t index = 0; // among the container's children
  const LayoutStyle* style = nullptr;
  OptSize size, min_size, max_size;
  Edges<Pixels> margin;
  Edges<bool> margin_auto;
  Size<Pixels> pb; // padding + border
  AlignItems align = AlignItems::Stretch;
  Pixels flex_basis;
  Pixels hypothetical_main;
  std::optional<Pixels> auto_min_main; // computed on demand
  bool content_based_basis = false;
  Pixels target_main;
  bool frozen = false;
  Pixels violation;
  Pixels hypothetical_cross;
  Pixels target_cross;
  Pixels offset_main;
  Pixels offset_cross;
};

struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  Pixels cross;
  Pixels offset_cross;
};

// What the steps of one flex container share.
struct Flex {
  bool row = true;
  bool reverse = false;
  bool wrap = false;
  bool wrap_reverse = false;
  OptSize inner;              // the container's content-box size, where known
  Size<AvailableSpace> space; // the space for the items
  OptPx stretch_cross;        // the cross size stretched items get, when known up front
};

// Which part of the free space goes before a box: none, half or all.
float leading_share(AlignContent mode) {
  switch (mode) {
  case AlignContent::FlexEnd:
    return 1.0f;
  case AlignContent::Center:
  case AlignContent::SpaceAround:
  case AlignContent::SpaceEvenly:
    return 0.5f;
  default:
    return 0.0f;
  }
}

} // namespace

struct Engine::Impl {
  // The first `live` nodes are the tree's. The rest are kept from earlier trees, so that a tree
  // built anew every frame finds its nodes, and their children lists, already allocated.
  std::vector<Node> nodes;
  std::size_t live = 0;
  Pixels rem{16.0f};
  uint64_t computations = 0;
  std::deque<std::vector<Item>> item_lists; // a deque: growing it keeps outer lists in place
  std::size_t depth = 0;
  // Shapes by hash, when results are shared.
  bool shared = false;
  std::unordered_map<uint64_t, std::vector<std::unique_ptr<Shape>>> shapes;
  // Dropped shapes kept for new ones: a shape is large, and allocating one costs more than
  // the rest of interning a node. Beyond what new shapes are likely to take, they go back to
  // the allocator a few at a time: a long document's first frame measures every block once,
  // and freeing all their shapes in the next clear() stalled that frame while the allocator
  // merged the freed chunks.
  std::vector<std::unique_ptr<Shape>> spare_shapes;
  uint64_t last_serial = 0;
  // Advanced each time unused shapes are dropped; a slot's last shape is alive while the
  // generation it was given in is the one before.
  uint64_t generation = 1;

  Node& at(NodeId id) {
    auto i = static_cast<uint32_t>(id);
    check(i < live, "layout node out of range");
    return nodes[i];
  }

  void invalidate(NodeId id) {
    for (std::optional<NodeId> n = id; n; n = at(*n).parent)
      at(*n).clear_cache();
  }

  // Makes `children` the node's children, taking them from any other parent (whose results
  // are dropped); the node's own results are the caller's to drop.
  void adopt(NodeId node, std::span<const NodeId> children) {
    for (NodeId old : at(node).children)
      at(old).parent.reset();
    for (NodeId c : children) {
      check(c != node, "a layout node cannot be its own child");
      if (auto p = at(c).parent; p && *p != node) {
        auto& siblings = at(*p).children;
        std::erase(siblings, c);
        invalidate(*p);
      }
      at(c).parent = node;
    }
    at(node).children.assign(children.begin(), children.end());
  }

  OptPx resolve(const Length& l, OptPx base) const { return l.resolve(base, rem); }
  OptPx resolve(const DefiniteLength& l, OptPx base) const { return l.resolve(base, rem); }
  // For padding, borders and gaps, where negative values are invalid and count as zero.
  Pixels resolve_or_zero(const DefiniteLength& l, OptPx base) const {
    return l.resolve(base, rem).value_or(kZero).max(kZero);
  }

  OptSize resolve_size(const Size<Length>& s, const OptSize& base) const {
    return {resolve(s.width, base.width), resolve(s.height, base.height)};
  }

  // Padding and border; percentages refer to the containing block's width.
  Edges<Pixels> resolve_padding(const LayoutStyle& s, OptPx width) const {
    return {resolve_or_zero(s.padding.top, width), resolve_or_zero(s.padding.right, width),
            resolve_or_zero(s.padding.bottom, width), resolve_or_zero(s.padding.left, width)};
  }
  Edges<Pixels> resolve_border(const LayoutStyle& s) const {
    return {s.border_widths.top.to_pixels(rem).max(kZero),
            s.border_widths.right.to_pixels(rem).max(kZero),
            s.border_widths.bottom.to_pixels(rem).max(kZero),
            s.border_widths.left.to_pixels(rem).max(kZero)};
  }

  static OptSize apply_aspect_ratio(OptSize s, std::optional<float> ratio) {
    if (!ratio || *ratio <= 0.0f)
      return s;
    if (s.width && !s.height)
      s.height = *s.width / *ratio;
    if (s.height && !s.width)
      s.width = *s.height * *ratio;
    return s;
  }

  // The size a node's style asks for, clamped by its min and max sizes; percentages against
  // `parent`.
  // The node's resolved sizes, kept while the containing size stays the same.
  const Sizing& sizing(Node& n, const OptSize& parent) const {
    if (!n.sizing_parent || *n.sizing_parent != parent) {
      n.sizing = resolve_sizing(n.style, parent);
      n.sizing_parent = parent;
    }
    return n.sizing;
  }
  Sizing resolve_sizing(const LayoutStyle& s, const OptSize& parent) const {
    Sizing z;
    z.min = resolve_size(s.min_size, parent);
    z.max = resolve_size(s.max_size, parent);
    z.size = apply_aspect_ratio(resolve_size(s.size, parent), s.aspect_ratio);
    z.padding = resolve_padding(s, parent.width);
    z.border = resolve_border(s);
    z.pb = {z.padding.left + z.padding.right + z.border.left + z.border.right,
            z.padding.top + z.padding.bottom + z.border.top + z.border.bottom};
    // The border box never gets smaller than its padding and border.
    z.min = {z.min.width ? z.min.width->max(z.pb.width) : z.pb.width,
             z.min.height ? z.min.height->max(z.pb.height) : z.pb.height};
    z.size = {clamp_opt(z.size.width, z.min.width, z.max.width),
              clamp_opt(z.size.height, z.min.height, z.max.height)};
    return z;
  }

  // The space for a node's content along one axis.
  static AvailableSpace content_space(OptPx known, AvailableSpace available, Pixels pb, OptPx max) {
    if (known)
      return AvailableSpace::definite((*known - pb).max(kZero));
    if (available.is_definite()) {
      Pixels v = available.value;
      if (max)
        v = v.min(*max);
      return AvailableSpace::definite((v - pb).max(kZero));
    }
    return available;
  }

  Output compute(NodeId id, const Inputs& in) {
    Node& n = at(id);
    if (n.style.display == Display::None) {
      if (in.perform)
        hide(id);
      return {};
    }
    CacheKey key{in.known, in.parent, in.available};
    Results& cached = n.results();
    if (const FinalEntry* done = cached.final_for(key)) {
      // Another node of this shape, or this node before a clear, was placed so: place this
      // node's children the same way.
      if (in.perform)
        replay(id, *done);
      return {done->size, done->content, {}};
    }
    if (!in.perform) {
      for (auto& e : cached.measure_cache) {
        if (e && e->key == key)
          return {e->size, e->content, {}};
      }
    }
    ++computations;
    Output out;
    if (n.measure || n.children.empty()) {
      out = compute_leaf(n, in);
    } else {
      out = compute_flex(id, in);
    }
    Node& done = at(id);
    Results& results = done.results();
    if (in.perform) {
      done.layout.size = out.size;
      done.layout.content_size = out.content;
      results.final_cache[results.next_final] = FinalEntry{key,
                                                           out.size,
                                                           out.content,
                                                           done.layout.padding,
                                                           done.layout.border,
                                                           std::move(out.placements)};
      results.next_final =
          static_cast<uint8_t>((results.next_final + 1) % results.final_cache.size());
      out.placements.clear();
    } else {
      results.measure_cache[results.next_slot] = CacheEntry{key, out.size, out.content};
      results.next_slot =
          static_cast<uint8_t>((results.next_slot + 1) % results.measure_cache.size());
    }
    return out;
  }

  // Places a node's subtree as a cached full layout says.
  void replay(NodeId id, const FinalEntry& entry) {
    Node& n = at(id);
    n.layout.size = entry.size;
    n.layout.content_size = entry.content;
    n.layout.padding = entry.padding;
    n.layout.border = entry.border;
    // Placing the children touches only their own results, never this entry.
    for (const Placement& p : entry.placements) {
      NodeId c = at(id).children[p.child];
      compute(c, p.in);
      at(c).layout.location = p.location;
    }
    for (NodeId c : at(id).children) {
      if (at(c).style.display == Display::None)
        hide(c);
    }
  }

  // A hidden subtree takes no space.
  void hide(NodeId id) {
    Node& n = at(id);
    n.layout = Layout{};
    for (NodeId c : n.children)
      hide(c);
  }

  // Gives the node and its subtree their shapes, sharing results with equal nodes; a measured
  // leaf without a content key, and every node above it, keeps results of its own.
  Shape* intern(NodeId id) {
    if (at(id).interned)
      return at(id).shape;
    bool shareable = !at(id).measure || at(id).measure_key;
    for (NodeId c : at(id).children)
      shareable = intern(c) != nullptr && shareable;
    Node& n = at(id);
    n.interned = true;
    n.shape = nullptr;
    if (!shareable)
      return nullptr;
    const bool last_alive = n.last_shape && n.last_generation + 1 >= generation;
    std::optional<StyleKey> built;
    if (!last_alive || !n.style_is_last_shapes)
      built.emplace(n.style);
    const StyleKey& key = built ? *built : n.last_shape->style;
    auto same_children = [&](const Shape& s) {
      if (s.children.size() != n.children.size())
        return false;
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        if (s.children[i] != at(n.children[i]).shape->serial)
          return false;
      }
      return s.measure_key == n.measure_key && s.content_override == n.content_override;
    };
    // A slot that now holds another row (a list scrolled by one) mostly keeps its style and
    // differs in its text: the style's hash is then the last shape's.
    std::optional<uint64_t> style_hash;
    if (last_alive && (!built || n.last_shape->style == key)) {
      if (same_children(*n.last_shape))
        return give_shape(n, n.last_shape);
      style_hash = n.last_shape->style_hash;
    }
    if (!style_hash)
      style_hash = key.hash();
    Hasher h;
    h.add(*style_hash);
    h.add(n.measure_key);
    h.add(n.content_override);
    for (NodeId c : n.children)
      h.add(at(c).shape->serial);
    std::vector<std::unique_ptr<Shape>>& bucket = shapes[h.h];
    auto found = std::find_if(bucket.begin(), bucket.end(), [&](const auto& s) {
      return s->hash == h.h && s->style_hash == *style_hash && same_children(*s) && s->style == key;
    });
    if (found != bucket.end())
      return give_shape(n, found->get());
    std::unique_ptr<Shape> made;
    if (spare_shapes.empty()) {
      made = std::make_unique<Shape>();
    } else {
      made = std::move(spare_shapes.back());
      spare_shapes.pop_back();
      made->children.clear();
      made->results.clear();
      made->results.next_final = 0;
      made->results.next_slot = 0;
    }
    made->serial = ++last_serial;
    made->hash = h.h;
    made->style = key;
    made->style_hash = *style_hash;
    made->measure_key = n.measure_key;
    made->content_override = n.content_override;
    for (NodeId c : n.children)
      made->children.push_back(at(c).shape->serial);
    Shape* shape = made.get();
    bucket.push_back(std::move(made));
    return give_shape(n, shape);
  }

  Shape* give_shape(Node& n, Shape* shape) {
    shape->used = generation;
    n.shape = shape;
    n.shape_generation = generation;
    return shape;
  }

  // Drops the shapes no node used since the last call.
  void drop_unused_shapes() {
    constexpr std::size_t kSpareShapes = 1024;
    constexpr std::size_t kFreedPerDrop = 512;
    for (auto it = shapes.begin(); it != shapes.end();) {
      std::vector<std::unique_ptr<Shape>>& bucket = it->second;
      for (std::unique_ptr<Shape>& s : bucket) {
        if (s->used != generation)
          spare_shapes.push_back(std::move(s));
      }
      std::erase_if(bucket, [&](const auto& s) { return !s; });
      it = bucket.empty() ? shapes.erase(it) : std::next(it);
    }
    if (spare_shapes.size() > kSpareShapes)
      spare_shapes.resize(
          spare_shapes.size() - std::min(spare_shapes.size() - kSpareShapes, kFreedPerDrop));
    ++generation;
  }

  void lay_out(NodeId root, Size<AvailableSpace> available, Pixels rem_size, bool share) {
    if (rem_size != rem) {
      rem = rem_size;
      for (std::size_t i = 0; i < live; ++i)
        nodes[i].clear_cache();
      drop_all_shapes();
    }
    if (share)
      intern(root);
    OptSize parent{available.width.is_definite() ? OptPx(available.width.value) : std::nullopt,
                   available.height.is_definite() ? OptPx(available.height.value) : std::nullopt};
    compute(root, Inputs{{}, parent, available, true});
    at(root).layout.location = {};
  }

  // Drops every shape; the generation moves on by two, so that no slot's last shape is taken.
  void drop_all_shapes() {
    shapes.clear();
    generation += 2;
  }

  Output compute_leaf(Node& n, const Inputs& in) {
    Sizing z = sizing(n, in.parent);
    OptSize known = {in.known.width ? in.known.width : z.size.width,
                     in.known.height ? in.known.height : z.size.height};
    known = apply_aspect_ratio(known, n.style.aspect_ratio);
    Size<Pixels> size;
    if (known.width && known.height) {
      size = {*known.width, *known.height};
    } else if (n.measure) {
      OptSize content_known{minus(known.width, z.pb.width), minus(known.height, z.pb.height)};
      Size<AvailableSpace> space{
          content_space(known.width, in.available.width, z.pb.width, z.max.width),
          content_space(known.height, in.available.height, z.pb.height, z.max.height)};
      Size<Pixels> measured = sanitized(n.measure(content_known, space));
      size.width =
          known.width.value_or(clamp_px(measured.width + z.pb.width, z.min.width, z.max.width));
      size.height = known.height.value_or(
          clamp_px(measured.height + z.pb.height, z.min.height, z.max.height));
    } else {
      size.width = known.width.value_or(clamp_px(z.pb.width, z.min.width, z.max.width));
      size.height = known.height.value_or(clamp_px(z.pb.height, z.min.height, z.max.height));
    }
    size = size.max(z.pb);
    if (in.perform) {
      n.layout.padding = z.padding;
      n.layout.border = z.border;
    }
    return {size, n.content_override.value_or(Size<Pixels>{}), {}};
  }

  // The size of a child for the given inputs, without placing its children.
  Size<Pixels> measure_child(NodeId id, OptSize known, OptSize parent, Size<AvailableSpace> space) {
    return compute(id, Inputs{known, parent, space, false}).size;
  }

  Output compute_flex(NodeId id, const Inputs& in) {
    const LayoutStyle& s = at(id).style;
    const bool row = is_row(s.flex_direction);
    const bool reverse = is_reverse(s.flex_direction);
    const bool wrap = s.flex_wrap != FlexWrap::NoWrap;
    const bool wrap_reverse = s.flex_wrap == FlexWrap::WrapReverse;

    Sizing z = sizing(at(id), in.parent);
    OptSize node_size = {in.known.width ? in.known.width : z.size.width,
                         in.known.height ? in.known.height : z.size.height};
    node_size = apply_aspect_ratio(node_size, s.aspect_ratio);

    // Without placing children, a node whose size is fixed needs no further work.
    if (!in.perform && node_size.width && node_size.height) {
      return {{*node_size.width, *node_size.height}, {}, {}};
    }

    OptSize inner{minus(node_size.width, z.pb.width), minus(node_size.height, z.pb.height)};
    // Step 2: the space available to the items.
    Size<AvailableSpace> space{
        content_space(node_size.width, in.available.width, z.pb.width, z.max.width),
        content_space(node_size.height, in.available.height, z.pb.height, z.max.height)};
    OptSize space_px{space.width.is_definite() ? OptPx(space.width.value) : std::nullopt,
                     space.height.is_definite() ? OptPx(space.height.value) : std::nullopt};

    Flex f;
    f.row = row;
    f.reverse = reverse;
    f.wrap = wrap;
    f.wrap_reverse = wrap_reverse;
    f.inner = inner;
    f.space = space;
    if (!wrap)
      f.stretch_cross = cross_of(inner, row);

    const Pixels main_gap = resolve_or_zero(main_of(s.gap, row), main_of(inner, row));
    const Pixels cross_gap = resolve_or_zero(cross_of(s.gap, row), cross_of(inner, row));
    const AlignItems align_items = s.align_items.value_or(AlignItems::Stretch);

    // Items: in-flow children. Hidden children take no space; absolute ones are placed last.
    // Item lists are reused: one per nesting depth.
    if (item_lists.size() <= depth)
      item_lists.emplace_back();
    std::vector<Item>& items = item_lists[depth];
    items.clear();
    ++depth;
    struct Leave {
      std::size_t& depth;
      ~Leave() { --depth; }
    } leave{depth};
    std::vector<std::pair<NodeId, uint32_t>> absolutes;
    const std::vector<NodeId>& children = at(id).children;
    for (uint32_t index = 0; index < children.size(); ++index) {
      const NodeId c = children[index];
      const LayoutStyle& cs = at(c).style;
      if (cs.display == Display::None) {
        if (in.perform)
          hide(c);
        continue;
      }
      if (cs.position == Position::Absolute) {
        absolutes.emplace_back(c, index);
        continue;
      }
      items.push_back(make_item(c, index, cs, inner, align_items));
    }

    // Step 3: flex base size and hypothetical main size of each item.
    for (Item& it : items)
      determine_flex_base_size(it, f);

    // Step 5: collect the items into lines (the container's main size, if known, limits them).
    OptPx line_limit = main_of(inner, row) ? main_of(inner, row) : main_of(space_px, row);
    std::vector<Line> lines;
    {
      Line line;
      Pixels used{};
      for (std::size_t i = 0; i < items.size(); ++i) {
        Pixels outer = items[i].hypothetical_main + main_sum(items[i].margin, row);
        if (wrap && line_limit && i > line.begin && used + main_gap + outer > *line_limit) {
          line.end = i;
          lines.push_back(line);
          line = Line{};
          line.begin = i;
          used = kZero;
        }
        used += (i > line.begin ? main_gap : kZero) + outer;
      }
      line.end = items.size();
      lines.push_back(line);
    }

    // Step 4: the container's inner main size.
    Pixels inner_main;
    if (main_of(inner, row)) {
      inner_main = *main_of(inner, row);
    } else {
      Pixels longest{};
      for (const Line& l : lines)
        longest = longest.max(line_outer_hypothetical(items, l, row, main_gap));
      if (lines.size() > 1 && main_of(space_px, row))
        longest = longest.max(*main_of(space_px, row));
      Pixels outer =
          clamp_px(longest + main_of(z.pb, row), main_of(z.min, row), main_of(z.max, row));
      inner_main = (outer - main_of(z.pb, row)).max(kZero);
    }

    // Step 6: resolve the flexible lengths of each line.
    for (const Line& l : lines)
      resolve_flexible_lengths(items, l, f, inner_main, main_gap);

    // Step 7: hypothetical cross sizes.
    const OptPx definite_cross = cross_of(inner, row);
    for (Item& it : items) {
      bool stretched_to_known_line = !wrap && definite_cross && it.align == AlignItems::Stretch &&
                                     !cross_of(it.size, row) && !has_auto_cross_margin(it, row);
      if (stretched_to_known_line)
        continue; // its line's cross size is known; no need to measure
      it.hypothetical_cross = hypothetical_cross_size(it, f);
    }

    // Step 8: the cross size of each line.
    if (!wrap && definite_cross) {
      lines[0].cross = *definite_cross;
    } else {
      for (Line& l : lines) {
        Pixels largest{};
        for (std::size_t i = l.begin; i < l.end; ++i) {
          largest = largest.max(items[i].hypothetical_cross + cross_sum(items[i].margin, row));
        }
        l.cross = largest;
      }
      if (!wrap) {
        Pixels outer = clamp_px(lines[0].cross + cross_of(z.pb, row), cross_of(z.min, row),
                                cross_of(z.max, row));
        lines[0].cross = (outer - cross_of(z.pb, row)).max(kZero);
      }
    }

    // Step 9: align-content: stretch grows the lines to fill a definite cross size.
    const AlignContent align_content = s.align_content.value_or(AlignContent::Stretch);
    if (wrap && definite_cross && align_content == AlignContent::Stretch) {
      Pixels total = lines_cross(lines, cross_gap);
      if (total < *definite_cross) {
        Pixels extra = (*definite_cross - total) / static_cast<float>(lines.size());
        for (Line& l : lines)
          l.cross += extra;
      }
    }

    // Step 11: the used cross size of each item.
    for (const Line& l : lines) {
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.align == AlignItems::Stretch && !cross_of(it.size, row) &&
            !has_auto_cross_margin(it, row)) {
          it.target_cross = clamp_px(l.cross - cross_sum(it.margin, row),
                                     cross_of(it.min_size, row), cross_of(it.max_size, row));
        } else {
          it.target_cross = it.hypothetical_cross;
        }
      }
    }

    // Step 15: the container's inner cross size.
    Pixels inner_cross;
    if (definite_cross) {
      inner_cross = *definite_cross;
    } else {
      Pixels outer = clamp_px(lines_cross(lines, cross_gap) + cross_of(z.pb, row),
                              cross_of(z.min, row), cross_of(z.max, row));
      inner_cross = (outer - cross_of(z.pb, row)).max(kZero);
    }

    Size<Pixels> size;
    main_of(size, row) = inner_main + main_of(z.pb, row);
    cross_of(size, row) = inner_cross + cross_of(z.pb, row);
    if (!in.perform)
      return {size, {}, {}};

    // Steps 12 and 13: main-axis placement (auto margins, then justify-content).
    const AlignContent justify =
        flex_relative(s.justify_content.value_or(AlignContent::FlexStart), reverse);
    for (const Line& l : lines)
      place_main(items, l, f, inner_main, main_gap, justify);

    // Step 16: align-content places the lines; steps 13 and 14 place each item in its line.
    {
      Pixels free = inner_cross - lines_cross(lines, cross_gap);
      Distribution d{};
      if (wrap)
        d = distribute(flex_relative(align_content, wrap_reverse), free, lines.size());
      Pixels pos = d.leading;
      for (Line& l : lines) {
        l.offset_cross = pos;
        pos += l.cross + cross_gap + d.between;
        for (std::size_t i = l.begin; i < l.end; ++i)
          place_cross(items[i], l, f);
      }
    }

    // Lay out each item at its final size and place it.
    Node& self = at(id);
    self.layout.padding = z.padding;
    self.layout.border = z.border;
    const Point<Pixels> content_origin{z.border.left + z.padding.left,
                                       z.border.top + z.padding.top};
    const OptSize item_parent{row ? OptPx(inner_main) : OptPx(inner_cross),
                              row ? OptPx(inner_cross) : OptPx(inner_main)};
    Size<Pixels> content{};
    std::vector<Placement> placements;
    placements.reserve(items.size() + absolutes.size());
    for (Item& it : items) {
      Size<Pixels> item_size;
      main_of(item_size, row) = it.target_main;
      cross_of(item_size, row) = it.target_cross;
      const Inputs item_in{
          {item_size.width, item_size.height},
          item_parent,
          {AvailableSpace::definite(item_size.width), AvailableSpace::definite(item_size.height)},
          true};
      compute(it.id, item_in);
      // Offsets count from the flex start; reversed axes count from the other side.
      Pixels main_pos = reverse ? inner_main - it.offset_main - it.target_main : it.offset_main;
      Pixels cross_pos =
          wrap_reverse ? inner_cross - it.offset_cross - it.target_cross : it.offset_cross;
      Point<Pixels> rel =
          row ? Point<Pixels>{main_pos, cross_pos} : Point<Pixels>{cross_pos, main_pos};
      // A relatively positioned item is drawn moved by its insets; the flow keeps its place.
      at(it.id).layout.location =
          content_origin + rel + relative_offset(at(it.id).style, item_parent);
      placements.push_back({it.index, at(it.id).layout.location, item_in});
      content = content.max(extent(it.id, rel, it.margin));
    }

    Size<Pixels> padding_box{size.width - z.border.left - z.border.right,
                             size.height - z.border.top - z.border.bottom};
    for (auto [c, index] : absolutes) {
      Placement p = place_absolute(c, padding_box, z, s, row);
      p.child = index;
      content = content.max(extent(c, p.location - content_origin, Edges<Pixels>{}));
      placements.push_back(p);
    }
    return {size, at(id).content_override.value_or(content), std::move(placements)};
  }

  // The far corner of a placed child (and of what overflows it visibly), from the content-box
  // origin.
  Size<Pixels> extent(NodeId c, Point<Pixels> rel, const Edges<Pixels>& margin) {
    const Node& n = at(c);
    Size<Pixels> box = n.layout.size;
    if (n.style.overflow.x == Overflow::Visible) {
      box.width =
          box.width.max(n.layout.content_size.width + n.layout.padding.left + n.layout.border.left);
    }
    if (n.style.overflow.y == Overflow::Visible) {
      box.height =
          box.height.max(n.layout.content_size.height + n.layout.padding.top + n.layout.border.top);
    }
    return {rel.x + box.width + margin.right, rel.y + box.height + margin.bottom};
  }

  static Pixels lines_cross(const std::vector<Line>& lines, Pixels gap) {
    Pixels total{};
    for (const Line& l : lines)
      total += l.cross;
    return total + gap * static_cast<float>(lines.size() - 1);
  }

  static Pixels line_outer_hypothetical(const std::vector<Item>& items, const Line& l, bool row,
                                        Pixels gap) {
    Pixels sum{};
    for (std::size_t i = l.begin; i < l.end; ++i) {
      sum += items[i].hypothetical_main + main_sum(items[i].margin, row);
    }
    return sum + gap * static_cast<float>(l.end - l.begin > 0 ? l.end - l.begin - 1 : 0);
  }

  Item make_item(NodeId c, uint32_t index, const LayoutStyle& cs, const OptSize& inner,
                 AlignItems align_items) {
    Item it;
    it.id = c;
    it.index = index;
    it.style = &cs;
    Sizing z = sizing(at(c), inner);
    it.size = z.size;
    it.min_size = z.min;
    it.max_size = z.max;
    it.pb = z.pb;
    auto margin = [&](const Length& l, bool& is_auto) {
      is_auto = l.is_auto;
      return resolve(l, inner.width).value_or(kZero);
    };
    it.margin = {margin(cs.margin.top, it.margin_auto.top),
                 margin(cs.margin.right, it.margin_auto.right),
                 margin(cs.margin.bottom, it.margin_auto.bottom),
                 margin(cs.margin.left, it.margin_auto.left)};
    it.align = cs.align_self.value_or(align_items);
    if (it.align == AlignItems::Baseline)
      it.align = AlignItems::FlexStart;
    return it;
  }

  static bool has_auto_cross_margin(const Item& it, bool row) {
    return row ? (it.margin_auto.top || it.margin_auto.bottom)
               : (it.margin_auto.left || it.margin_auto.right);
  }

  // The cross size an item is measured with: its own, or its line's when it will be stretched
  // to a line of known size.
  static OptPx known_cross(const Item& it, const Flex& f) {
    if (cross_of(it.size, f.row))
      return cross_of(it.size, f.row);
    if (it.align == AlignItems::Stretch && !has_auto_cross_margin(it, f.row) && f.stretch_cross) {
      return clamp_opt((*f.stretch_cross - cross_sum(it.margin, f.row)).max(kZero),
                       cross_of(it.min_size, f.row), cross_of(it.max_size, f.row));
    }
    return std::nullopt;
  }

  Size<Pixels> measure_item(const Item& it, const Flex& f, OptPx main_known,
                            AvailableSpace main_space) {
    OptSize known;
    main_of(known, f.row) = main_known;
    cross_of(known, f.row) = known_cross(it, f);
    Size<AvailableSpace> child_space;
    main_of(child_space, f.row) = main_space;
    AvailableSpace cross = cross_of(f.space, f.row);
    if (cross_of(known, f.row)) {
      cross = AvailableSpace::definite(*cross_of(known, f.row));
    } else if (cross.is_definite()) {
      cross.value = (cross.value - cross_sum(it.margin, f.row)).max(kZero);
    }
    cross_of(child_space, f.row) = cross;
    return measure_child(it.id, known, f.inner, child_space);
  }

  void determine_flex_base_size(Item& it, const Flex& f) {
    OptPx basis = resolve(it.style->flex_basis, main_of(f.inner, f.row));
    if (!basis)
      basis = main_of(it.size, f.row);
    if (basis) {
      it.flex_basis = basis->max(main_of(it.pb, f.row));
    } else {
      // Size the item's content, treating it as max-content (min-content in a min-content
      // sized container).
      AvailableSpace main_space = main_of(f.space, f.row).kind == AvailableSpace::Kind::MinContent
                                      ? AvailableSpace::min_content()
                                      : AvailableSpace::max_content();
      it.flex_basis = main_of(measure_item(it, f, std::nullopt, main_space), f.row);
      it.content_based_basis = true;
    }
    // A content-sized basis is never below the content's minimum, so only a definite basis needs
    // the automatic minimum to clamp it.
    OptPx min = it.content_based_basis ? main_of(it.min_size, f.row) : min_main(it, f);
    it.hypothetical_main = clamp_px(it.flex_basis, min, main_of(it.max_size, f.row));
  }

  // The used minimum main size: the style's, else the automatic minimum of css-flexbox-1 4.5
  // (the content's min-content size, limited by a definite size) for items whose content is
  // not clipped; never below padding and border.
  Pixels min_main(Item& it, const Flex& f) {
    const Length& style_min = main_of(it.style->min_size, f.row);
    if (!style_min.is_auto)
      return *main_of(it.min_size, f.row);
    Overflow overflow = f.row ? it.style->overflow.x : it.style->overflow.y;
    if (overflow != Overflow::Visible)
      return main_of(it.pb, f.row);
    if (!it.auto_min_main) {
      Pixels content =
          main_of(measure_item(it, f, std::nullopt, AvailableSpace::min_content()), f.row);
      if (main_of(it.size, f.row))
        content = content.min(*main_of(it.size, f.row));
      if (main_of(it.max_size, f.row))
        content = content.min(*main_of(it.max_size, f.row));
      it.auto_min_main = content.max(main_of(it.pb, f.row));
    }
    return *it.auto_min_main;
  }

  // css-flexbox-1 9.7.
  void resolve_flexible_lengths(std::vector<Item>& items, const Line& l, const Flex& f,
                                Pixels inner_main, Pixels gap) {
    const bool row = f.row;
    const Pixels gaps = gap * static_cast<float>(l.end - l.begin > 0 ? l.end - l.begin - 1 : 0);
    Pixels hypothetical_sum{};
    for (std::size_t i = l.begin; i < l.end; ++i) {
      hypothetical_sum += items[i].hypothetical_main + main_sum(items[i].margin, row);
    }
    // 1. Grow when the items do not fill the line, else shrink.
    const bool growing = hypothetical_sum + gaps < inner_main;
    // 2. Items that cannot flex keep their hypothetical size.
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      it.target_main = it.hypothetical_main;
      float f = factor(growing ? it.style->flex_grow : it.style->flex_shrink);
      it.frozen = f == 0.0f || (growing && it.flex_basis > it.hypothetical_main) ||
                  (!growing && it.flex_basis < it.hypothetical_main);
    }
    // 3. Initial free space.
    auto free_space = [&] {
      Pixels used = gaps;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const Item& it = items[i];
        used += (it.frozen ? it.target_main : it.flex_basis) + main_sum(it.margin, row);
      }
      return inner_main - used;
    };
    const Pixels initial_free = free_space();
    // 4. Loop until every item is frozen.
    for (;;) {
      bool all_frozen = true;
      float factor_sum = 0.0f;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        if (items[i].frozen)
          continue;
        all_frozen = false;
        factor_sum += factor(growing ? items[i].style->flex_grow : items[i].style->flex_shrink);
      }
      if (all_frozen)
        break;
      // b. Remaining free space, limited when the factors sum to less than one.
      Pixels remaining = free_space();
      if (factor_sum < 1.0f) {
        Pixels scaled = initial_free * factor_sum;
        if (scaled.abs() < remaining.abs())
          remaining = scaled;
      }
      // c. Distribute it in proportion to the flex factors.
      if (remaining != kZero) {
        if (growing) {
          for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (!it.frozen) {
              it.target_main =
                  it.flex_basis + remaining * (factor(it.style->flex_grow) / factor_sum);
            }
          }
        } else {
          float scaled_sum = 0.0f;
          for (std::size_t i = l.begin; i < l.end; ++i) {
            const Item& it = items[i];
            if (!it.frozen)
              scaled_sum += factor(it.style->flex_shrink) * inner_basis(it, row).value;
          }
          for (std::size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.frozen)
              continue;
            float scaled = factor(it.style->flex_shrink) * inner_basis(it, row).value;
            it.target_main = scaled_sum > 0.0f
                                 ? it.flex_basis - remaining.abs() * (scaled / scaled_sum)
                                 : it.flex_basis;
          }
        }
      } else {
        for (std::size_t i = l.begin; i < l.end; ++i) {
          if (!items[i].frozen)
            items[i].target_main = items[i].flex_basis;
        }
      }
      // d. Clamp to min and max, remembering the violations.
      Pixels total_violation{};
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen)
          continue;
        // Growing from a content-sized basis never goes below the content's minimum.
        OptPx min = growing && it.content_based_basis ? main_of(it.min_size, row) : min_main(it, f);
        Pixels clamped = clamp_px(it.target_main, min, main_of(it.max_size, row));
        it.violation = clamped - it.target_main;
        it.target_main = clamped;
        total_violation += it.violation;
      }
      // e. Freeze what is settled. Each round freezes at least one item, so the loop ends (if
      // nothing qualifies, which only bad numbers can cause, everything is frozen).
      bool froze = false;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen)
          continue;
        if (total_violation == kZero || (total_violation > kZero && it.violation > kZero) ||
            (total_violation < kZero && it.violation < kZero)) {
          it.frozen = froze = true;
        }
      }
      if (!froze) {
        for (std::size_t i = l.begin; i < l.end; ++i)
          items[i].frozen = true;
      }
    }
  }

  static Pixels inner_basis(const Item& it, bool row) {
    return (it.flex_basis - main_of(it.pb, row)).max(kZero);
  }

  Pixels hypothetical_cross_size(Item& it, const Flex& f) {
    const bool row = f.row;
    OptPx cross = cross_of(it.size, row);
    if (!cross && it.style->aspect_ratio && *it.style->aspect_ratio > 0.0f) {
      cross =
          row ? it.target_main / *it.style->aspect_ratio : it.target_main * *it.style->aspect_ratio;
    }
    if (!cross) {
      cross = cross_of(
          measure_item(it, f, it.target_main, AvailableSpace::definite(it.target_main)), row);
    }
    return clamp_px(*cross, cross_of(it.min_size, row), cross_of(it.max_size, row));
  }

  // Steps 12 and 13 along the main axis: auto margins take positive free space, otherwise
  // justify-content distributes it. Offsets count from the flex-start edge.
  static void place_main(std::vector<Item>& items, const Line& l, const Flex& f, Pixels inner_main,
                         Pixels gap, AlignContent justify) {
    const bool row = f.row;
    const std::size_t count = l.end - l.begin;
    Pixels used = gap * static_cast<float>(count > 0 ? count - 1 : 0);
    int auto_margins = 0;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      const Item& it = items[i];
      used += it.target_main + main_sum(it.margin, row);
      auto_margins += (row ? it.margin_auto.left : it.margin_auto.top) ? 1 : 0;
      auto_margins += (row ? it.margin_auto.right : it.margin_auto.bottom) ? 1 : 0;
    }
    Pixels free = inner_main - used;
    Distribution d{};
    Pixels per_auto_margin{};
    if (free > kZero && auto_margins > 0) {
      per_auto_margin = free / static_cast<float>(auto_margins);
    } else {
      d = distribute(justify, free, count);
    }
    Pixels pos = d.leading;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      Edges<Pixels> m = it.margin;
      bool start_auto = row ? it.margin_auto.left : it.margin_auto.top;
      bool end_auto = row ? it.margin_auto.right : it.margin_auto.bottom;
      Pixels lead = main_start(m, row) + (start_auto ? per_auto_margin : kZero);
      Pixels trail = main_end(m, row) + (end_auto ? per_auto_margin : kZero);
      // In a reversed direction the flex-start edge is the physical end.
      if (f.reverse)
        std::swap(lead, trail);
      it.offset_main = pos + lead;
      pos += lead + it.target_main + trail + gap + d.between;
    }
  }

  // Steps 13 and 14: auto margins, then align-self, inside the item's line. Offsets count
  // from the cross-start edge.
  static void place_cross(Item& it, const Line& l, const Flex& f) {
    const bool row = f.row;
    Pixels free = l.cross - it.target_cross - cross_sum(it.margin, row);
    bool start_auto = row ? it.margin_auto.top : it.margin_auto.left;
    bool end_auto = row ? it.margin_auto.bottom : it.margin_auto.right;
    Edges<Pixels> m = it.margin;
    Pixels lead = cross_start(m, row);
    if (f.wrap_reverse) {
      std::swap(start_auto, end_auto);
      lead = cross_end(m, row);
    }
    if (start_auto || end_auto) {
      Pixels share = free > kZero ? free / ((start_auto && end_auto) ? 2.0f : 1.0f) : kZero;
      if (start_auto)
        lead += share;
    } else {
      switch (flex_relative(it.align, f.wrap_reverse)) {
      case AlignItems::FlexEnd:
        lead += free;
        break;
      case AlignItems::Center:
        lead += free / 2.0f;
        break;
      default:
        break;
      }
    }
    it.offset_cross = l.offset_cross + lead;
  }

  // How far a relatively positioned box moves from its place in the flow: left wins over right
  // and top over bottom, percentages of the containing block.
  Point<Pixels> relative_offset(const LayoutStyle& cs, OptSize cb) const {
    OptPx left = resolve(cs.inset.left, cb.width), right = resolve(cs.inset.right, cb.width);
    OptPx top = resolve(cs.inset.top, cb.height), bottom = resolve(cs.inset.bottom, cb.height);
    return {left ? *left : right ? -*right : kZero, top ? *top : bottom ? -*bottom : kZero};
  }

  // Places an absolutely positioned child inside the padding box; returns its placement (the
  // child's index left to the caller).
  Placement place_absolute(NodeId c, Size<Pixels> padding_box, const Sizing& parent,
                           const LayoutStyle& ps, bool row) {
    const LayoutStyle& cs = at(c).style;
    OptSize cb{padding_box.width, padding_box.height};
    Sizing z = sizing(at(c), cb);
    Edges<Pixels> margin{resolve(cs.margin.top, cb.width).value_or(kZero),
                         resolve(cs.margin.right, cb.width).value_or(kZero),
                         resolve(cs.margin.bottom, cb.width).value_or(kZero),
                         resolve(cs.margin.left, cb.width).value_or(kZero)};
    OptPx left = resolve(cs.inset.left, cb.width), right = resolve(cs.inset.right, cb.width);
    OptPx top = resolve(cs.inset.top, cb.height), bottom = resolve(cs.inset.bottom, cb.height);

    OptSize known = z.size;
    if (!known.width && left && right) {
      known.width =
          clamp_opt((padding_box.width - *left - *right - margin.left - margin.right).max(kZero),
                    z.min.width, z.max.width);
    }
    if (!known.height && top && bottom) {
      known.height =
          clamp_opt((padding_box.height - *top - *bottom - margin.top - margin.bottom).max(kZero),
                    z.min.height, z.max.height);
    }
    known = apply_aspect_ratio(known, cs.aspect_ratio);
    Size<AvailableSpace> space{
        AvailableSpace::definite((padding_box.width - left.value_or(kZero) - right.value_or(kZero) -
                                  margin.left - margin.right)
                                     .max(kZero)),
        AvailableSpace::definite((padding_box.height - top.value_or(kZero) -
                                  bottom.value_or(kZero) - margin.top - margin.bottom)
                                     .max(kZero))};
    Size<Pixels> size = measure_child(c, known, cb, space);
    const Inputs child_in{
        {size.width, size.height},
        cb,
        {AvailableSpace::definite(size.width), AvailableSpace::definite(size.height)},
        true};
    compute(c, child_in);

    // Without insets on an axis the child stays where the container's alignment puts a lone
    // item: justify-content on the main axis, align-self on the cross axis.
    Size<Pixels> content_box{padding_box.width - parent.padding.left - parent.padding.right,
                             padding_box.height - parent.padding.top - parent.padding.bottom};
    auto static_offset = [&](bool horizontal) {
      Pixels free = horizontal ? content_box.width - size.width - margin.left - margin.right
                               : content_box.height - size.height - margin.top - margin.bottom;
      Pixels lead =
          horizontal ? parent.padding.left + margin.left : parent.padding.top + margin.top;
      float share;
      if (horizontal == row) {
        bool reversed = is_reverse(ps.flex_direction);
        share = leading_share(
            flex_relative(ps.justify_content.value_or(AlignContent::FlexStart), reversed));
        if (reversed && share != 0.5f)
          share = 1.0f - share;
      } else {
        bool reversed = ps.flex_wrap == FlexWrap::WrapReverse;
        AlignItems a = flex_relative(
            cs.align_self.value_or(ps.align_items.value_or(AlignItems::Stretch)), reversed);
        share = a == AlignItems::FlexEnd ? 1.0f : a == AlignItems::Center ? 0.5f : 0.0f;
        if (reversed && share != 0.5f)
          share = 1.0f - share;
      }
      return lead + free * share;
    };
    Pixels x = left    ? *left + margin.left
               : right ? padding_box.width - *right - margin.right - size.width
                       : static_offset(true);
    Pixels y = top      ? *top + margin.top
               : bottom ? padding_box.height - *bottom - margin.bottom - size.height
                        : static_offset(false);
    Point<Pixels> location{parent.border.left + x, parent.border.top + y};
    at(c).layout.location = location;
    return {0, location, child_in};
  }
};

static_assert(std::is_trivially_copyable_v<LayoutStyle>, "a node's style is compared as bytes");

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

NodeId Engine::new_node(const LayoutStyle& style, std::span<const NodeId> children) {
  NodeId id{static_cast<uint32_t>(impl_->live)};
  if (impl_->live < impl_->nodes.size()) {
    // A node of an earlier tree, made new but for the room its children list has.
    impl_->nodes[impl_->live].reuse();
  } else {
    // Built in place: a node is large, and a new one has no results to drop.
    impl_->nodes.emplace_back();
  }
  Node& n = impl_->nodes[impl_->live++];
  // A tree built anew every frame mostly gives a slot the very style it had: the same bytes
  // mean the same key, which the node then need not build. Comparing the bytes is a fraction
  // of building the key (or of comparing field by field), and any difference, padding
  // included, only means building it.
  if (!n.style_is_last_shapes || std::memcmp(&n.style, &style, sizeof style) != 0) {
    n.style = style;
    n.style_is_last_shapes = false;
  }
  // A new node has no results to drop.
  impl_->adopt(id, children);
  return id;
}

void Engine::set_shared_results(bool shared) {
  impl_->shared = shared;
  for (std::size_t i = 0; i < impl_->live; ++i)
    impl_->nodes[i].clear_cache();
  impl_->drop_all_shapes();
}

NodeId Engine::new_measured(const LayoutStyle& style, MeasureFn measure,
                            std::optional<std::string> content_key) {
  NodeId id = new_node(style);
  impl_->at(id).measure = std::move(measure);
  impl_->at(id).measure_key = std::move(content_key);
  return id;
}

void Engine::set_style(NodeId node, const LayoutStyle& style) {
  Node& n = impl_->at(node);
  if (n.style == style)
    return;
  n.style = style;
  n.style_is_last_shapes = false;
  impl_->invalidate(node);
}

void Engine::set_children(NodeId node, std::span<const NodeId> children) {
  impl_->adopt(node, children);
  impl_->invalidate(node);
}

void Engine::set_measure(NodeId node, MeasureFn measure) {
  impl_->at(node).measure = std::move(measure);
  impl_->at(node).measure_key.reset();
  impl_->invalidate(node);
}

void Engine::set_content_size(NodeId node, std::optional<Size<Pixels>> content_size) {
  impl_->at(node).content_override = content_size;
  impl_->invalidate(node);
}

void Engine::mark_dirty(NodeId node) {
  impl_->invalidate(node);
}

void Engine::clear() {
  // What the measure functions hold goes now, as it would with the nodes.
  for (std::size_t i = 0; i < impl_->live; ++i)
    impl_->nodes[i].measure = nullptr;
  impl_->live = 0;
  if (impl_->shared)
    impl_->drop_unused_shapes();
}

std::size_t Engine::node_count() const {
  return impl_->live;
}

std::span<const NodeId> Engine::children(NodeId node) const {
  return impl_->at(node).children;
}

std::optional<NodeId> Engine::parent(NodeId node) const {
  return impl_->at(node).parent;
}

const LayoutStyle& Engine::style(NodeId node) const {
  return impl_->at(node).style;
}

void Engine::truncate(std::size_t count) {
  check(count <= impl_->live, "layout nodes truncated past their count");
  for (std::size_t i = count; i < impl_->live; ++i) {
    Node& n = impl_->nodes[i];
    check(!n.parent || static_cast<std::size_t>(*n.parent) >= count,
          "a kept layout node has a dropped child");
    n.measure = nullptr;
  }
  impl_->live = count;
}

void Engine::compute(NodeId root, Size<AvailableSpace> available, Pixels rem_size) {
  impl_->lay_out(root, available, rem_size, impl_->shared);
}

void Engine::measure(NodeId root, Size<AvailableSpace> available, Pixels rem_size) {
  impl_->lay_out(root, available, rem_size, false);
}

const Layout& Engine::layout(NodeId node) const {
  return impl_->at(node).layout;
}

uint64_t Engine::computations() const {
  return impl_->computations;
}

} // namespace uifw::layout

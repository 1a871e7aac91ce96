// The layout engine: CSS flexbox (the flex layout algorithm of css-flexbox-1) over a tree of
// nodes, each with a layout style, children or a measure function. Sizes are border-box sizes.
// Results are cached per node while its style, children and measure function are unchanged, so
// laying out an unchanged tree again costs almost nothing. With shared results on, nodes of equal
// content share their results, also across clear(): a tree built anew for every frame is laid out
// again only where it changed.
#pragma once

#include "uifw/geometry.h"

#include <memory>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace uifw {

enum class Display : uint8_t { Flex, None };
enum class Visibility : uint8_t { Visible, Hidden };
enum class Position : uint8_t { Relative, Absolute };
enum class FlexDirection : uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : uint8_t { NoWrap, Wrap, WrapReverse };
// Start and End are the container's own start and end; FlexStart and FlexEnd follow the flex
// direction (and flex-wrap for the cross axis), so they swap in the reverse directions.
enum class AlignItems : uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};
using JustifyContent = AlignContent; // Stretch packs like FlexStart
// Visible content overflows the box; hidden and scroll clip it (a scroll container's content
// may be larger than the container). Hidden and scroll boxes may shrink below their content.
enum class Overflow : uint8_t { Visible, Hidden, Scroll };

// The layout fields of a style, listed once: PLAIN(type, name, default) for single values,
// EDGES/SIZE/POINT(type, name, default) for a value per edge, per axis (width, height) or per
// axis (x, y). Style refinements are generated from the same list.
#define UIFW_LAYOUT_FIELDS(PLAIN, EDGES, SIZE, POINT)                                              \
  PLAIN(Display, display, Display::Flex)                                                           \
  PLAIN(Visibility, visibility, Visibility::Visible)                                               \
  PLAIN(Position, position, Position::Relative)                                                    \
  EDGES(Length, inset, auto_length())                                                              \
  SIZE(Length, size, auto_length())                                                                \
  SIZE(Length, min_size, auto_length())                                                            \
  SIZE(Length, max_size, auto_length())                                                            \
  PLAIN(std::optional<float>, aspect_ratio, std::nullopt)                                          \
  EDGES(Length, margin, px(0.0f))                                                                  \
  EDGES(DefiniteLength, padding, px(0.0f))                                                         \
  EDGES(AbsoluteLength, border_widths, px(0.0f))                                                   \
  SIZE(DefiniteLength, gap, px(0.0f))                                                              \
  PLAIN(FlexDirection, flex_direction, FlexDirection::Row)                                         \
  PLAIN(FlexWrap, flex_wrap, FlexWrap::NoWrap)                                                     \
  PLAIN(float, flex_grow, 0.0f)                                                                    \
  PLAIN(float, flex_shrink, 1.0f)                                                                  \
  PLAIN(Length, flex_basis, auto_length())                                                         \
  PLAIN(std::optional<AlignItems>, align_items, std::nullopt)                                      \
  PLAIN(std::optional<AlignItems>, align_self, std::nullopt)                                       \
  PLAIN(std::optional<AlignContent>, align_content, std::nullopt)                                  \
  PLAIN(std::optional<JustifyContent>, justify_content, std::nullopt)                              \
  POINT(Overflow, overflow, Overflow::Visible)

// What the layout engine reads of a style. `gap` is (column gap, row gap); `aspect_ratio` is
// width / height; unset alignments mean stretch (items, content) and flex-start (justify).
struct LayoutStyle {
#define UIFW_PLAIN_(type, name, value) type name = value;
#define UIFW_EDGES_(type, name, value) Edges<type> name = Edges<type>::all(value);
#define UIFW_SIZE_(type, name, value) Size<type> name{value, value};
#define UIFW_POINT_(type, name, value) Point<type> name{value, value};
  UIFW_LAYOUT_FIELDS(UIFW_PLAIN_, UIFW_EDGES_, UIFW_SIZE_, UIFW_POINT_)
#undef UIFW_PLAIN_
#undef UIFW_EDGES_
#undef UIFW_SIZE_
#undef UIFW_POINT_

  bool operator==(const LayoutStyle&) const = default;
};

namespace layout {

// The space a node may take along one axis: a definite length, or "as small as its content
// allows" (min-content), or "as large as its content wants" (max-content).
struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  Pixels value{};

  static constexpr AvailableSpace definite(Pixels v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, {}}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, {}}; }
  constexpr bool is_definite() const { return kind == Kind::Definite; }
  constexpr bool operator==(const AvailableSpace&) const = default;
};

enum class NodeId : uint32_t {};

// Measures a leaf's content (padding and border excluded): `known` holds the content sizes
// already fixed by the layout, `available` the space there is for the content.
using MeasureFn =
    std::function<Size<Pixels>(Size<std::optional<Pixels>> known, Size<AvailableSpace> available)>;

// The result for one node.
struct Layout {
  Point<Pixels> location{}; // border-box origin relative to the parent's border-box origin
  Size<Pixels> size{};      // border-box size
  // Extent of the children's boxes (with their margins) from the content-box origin; for scroll
  // containers, or the override given for the node.
  Size<Pixels> content_size{};
  Edges<Pixels> padding{};
  Edges<Pixels> border{};
};

class Engine {
public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Nodes of equal content share their cached results, which clear() keeps for the nodes made
  // after it: equal style, equal children, equal content size override, and for measured leaves
  // equal content keys. Results no node used since the previous clear() are dropped there.
  void set_shared_results(bool shared);

  NodeId new_node(const LayoutStyle& style, std::span<const NodeId> children = {});
  // A leaf whose content size comes from `measure`. With a content key, `measure` promises to
  // give every leaf of the same style and key the same sizes, so their results can be shared;
  // without one the leaf, and every node above it, keeps results of its own.
  NodeId new_measured(const LayoutStyle& style, MeasureFn measure,
                      std::optional<std::string> content_key = std::nullopt);
  // The following invalidate the cached results of the node and its ancestors.
  void set_style(NodeId node, const LayoutStyle& style);
  void set_children(NodeId node, std::span<const NodeId> children);
  void set_measure(NodeId node, MeasureFn measure);
  // The content size reported for a container whose children are painted by hand.
  void set_content_size(NodeId node, std::optional<Size<Pixels>> content_size);
  // The node's measured content changed.
  void mark_dirty(NodeId node);
  // Drops every node (and the shared results no node used since the previous clear()).
  void clear();
  // Drops the nodes made after the first `count` (node_count() before they were made), as
  // clear() drops them all: a tree laid out only to learn its size gives its nodes back as soon
  // as it has it, instead of holding them, and what their measure functions keep, to the end of
  // the frame. None of the nodes kept may have a dropped child.
  void truncate(std::size_t count);

  std::size_t node_count() const;
  std::span<const NodeId> children(NodeId node) const;
  std::optional<NodeId> parent(NodeId node) const;
  const LayoutStyle& style(NodeId node) const;

  // Lays out the tree under `root` (any node, also one with a parent: a detached subtree) in
  // the given space. Rem lengths are multiplied by `rem_size`.
  void compute(NodeId root, Size<AvailableSpace> available, Pixels rem_size);
  // compute() for a tree laid out only to learn its size: its nodes keep results of their own,
  // so nothing of it joins the results shared with the nodes of later trees.
  void measure(NodeId root, Size<AvailableSpace> available, Pixels rem_size);
  // The last computed result for the node.
  const Layout& layout(NodeId node) const;
  // How many node computations have run (cache hits excluded); for tests and benchmarks.
  uint64_t computations() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace layout
} // namespace uifw

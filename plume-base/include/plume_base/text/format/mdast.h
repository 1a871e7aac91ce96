// A small markdown syntax tree in the usual mdast shape, read from the platform markdown
// reader: node kinds, their fields and their source positions within the parsed piece. The
// rich-text reader converts it, and markdown extensions' parsers are handed its nodes.
#pragma once

#include "keel/result.h"
#include "plume_base/text/node.h"

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plume_base::text::format::mdast {

enum class Kind : uint8_t {
  Root,
  Paragraph,
  Heading,
  ThematicBreak,
  Blockquote,
  List,
  ListItem,
  Html,
  Code,
  Math,
  Definition,
  FootnoteDefinition,
  Table,
  TableRow,
  TableCell,
  Yaml,
  Toml,
  Text,
  Emphasis,
  Strong,
  Delete,
  InlineCode,
  InlineMath,
  Break,
  Link,
  Image,
  LinkReference,
  ImageReference,
  FootnoteReference,
};

enum class Align : uint8_t { None, Left, Center, Right };

// A point of the parsed piece: 1-based line and column (in bytes), 0-based byte offset.
struct Point {
  size_t line = 1;
  size_t column = 1;
  size_t offset = 0;
  bool operator==(const Point&) const = default;
};

struct Position {
  Point start;
  Point end; // exclusive
  bool operator==(const Position&) const = default;
};

// Fields only links, images, references, definitions, code blocks and tables have.
struct Details {
  std::string url;
  std::optional<std::string> title;
  std::string alt; // images
  // References and definitions: the normalised label and the label as written.
  std::string identifier;
  std::string label;
  std::optional<std::string> lang; // code: the info string's first word
  std::vector<Align> align;        // tables
};

struct Node;
// A node's children, in the memory the tree was read into (see `read`); lists made for a node
// take their memory from the list they replace.
using Nodes = std::pmr::vector<Node>;

struct Node {
  Node() = default;
  // A node whose children go in `memory`.
  explicit Node(std::pmr::memory_resource* memory) : children(memory) {}

  Kind kind = Kind::Root;
  uint8_t depth = 0;             // headings
  bool ordered = false;          // lists
  bool spread = false;           // list items
  std::optional<bool> checked;   // task list items
  std::optional<uint32_t> start; // ordered lists
  Nodes children;
  std::optional<Position> position;
  // Text, code, math, html and front matter: the content; others: empty.
  std::string value;

  // Whether the node's kind can have children.
  bool is_parent() const;
  // The node's details; empty ones when it has none.
  const Details& details() const;
  // The node's details for writing, made on first use.
  Details& details_for_write();

private:
  // Out of line: most nodes are text and formatting, and a tree holds many nodes.
  node::Boxed<Details> details_;
};

struct Options {
  bool math = true;
  bool front_matter = false;
};

// The tree of `text` (valid UTF-8 without NUL; see `clean_text`), its lists in `memory`, which
// must outlive it: a large document's tree is made of tens of thousands of lists, which a
// memory given back all at once makes cheap to build and to free. Never fails on markdown; the
// error is kept for readers that can reject input.
keel::Result<Node> read(std::string_view text, const Options& options,
                        std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// `text` with every ill-formed UTF-8 sequence and every NUL replaced by U+FFFD.
std::string clean_text(std::string_view text);

// A link label as CommonMark compares labels: white-space runs made one space, trimmed,
// case-folded.
std::string normalize_label(std::string_view label);

const char* kind_name(Kind kind);

} // namespace plume_base::text::format::mdast

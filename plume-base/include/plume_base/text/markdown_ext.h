// Markdown extensions: custom nodes that a program's parsers make out of markdown syntax-tree
// nodes, and the renderers that draw them by name.
#pragma once

#include "plume_base/byte_range.h"
#include "plume_base/text/shared.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
class Window;
class AnyElement;
} // namespace uifw

namespace plume_base::text::format::mdast {
struct Node;
} // namespace plume_base::text::format::mdast

namespace plume_base::text::inline_element {
struct InlineRenderContext;
struct InlineElement;
} // namespace plume_base::text::inline_element

namespace plume_base::text::markdown_ext {

// A node made by an extension, drawn by the renderer registered under its name.
struct MarkdownNode {
  std::optional<ByteRange> source_range; // in the document source
  SharedString name = empty_shared();
  SharedString text = empty_shared();     // its plain text
  SharedString markdown = empty_shared(); // its markdown form
  std::optional<SharedString> extra;      // carried and copied, read by no one here
  std::shared_ptr<const void> data;       // the extension's own value, shared by copies

  // The markdown when it is not empty, else the text.
  std::string to_markdown() const;
  // Fills the text and the markdown, each only where it is empty, with `source`.
  MarkdownNode with_inline_source(std::string_view source) &&;
};

// What a parser is given besides the node: the parsed piece and its offset in the document
// (added to the node's offsets it gives document offsets).
struct MarkdownParseContext {
  std::string_view text;
  size_t base = 0;
};

// A parser: the node it makes of a syntax-tree node, or nothing to leave the node to the
// built-in conversion.
using MarkdownParser =
    std::function<std::optional<MarkdownNode>(const format::mdast::Node&, MarkdownParseContext&)>;
// A renderer of a custom block: its element.
using BlockRenderer =
    std::function<uifw::AnyElement(const MarkdownNode&, uifw::Window&, uifw::App&)>;
// A renderer of a custom inline node: its inline element, or null for none.
using InlineRenderer = std::function<std::unique_ptr<inline_element::InlineElement>(
    const MarkdownNode&, const inline_element::InlineRenderContext&, uifw::Window&, uifw::App&)>;

// The extension set of a view; immutable once built and shared. A default set has no parsers,
// no renderers, both numbers 0 and both switches off.
struct MarkdownExtensions {
  std::vector<MarkdownParser> block_parsers;
  std::vector<MarkdownParser> inline_parsers;
  std::map<std::string, BlockRenderer> block_renderers;
  std::map<std::string, InlineRenderer> inline_renderers;
  uint64_t id = 0;
  uint64_t parser_settings = 0;
  bool mdx = false;
  bool front_matter = false;

  // Whether text parsed under `a` parses alike under `b`: the same switches and settings, the
  // same numbers of parsers and renderers, and the same renderer names (parsers are compared by
  // count only).
  static bool has_same_parser_configuration(const MarkdownExtensions& a,
                                            const MarkdownExtensions& b);

  // The element of the block renderer registered under the node's name; none without one.
  std::optional<uifw::AnyElement> render_block(const MarkdownNode& node, uifw::Window& window,
                                               uifw::App& cx) const;
  // What the inline renderer registered under the node's name returns; null without one.
  std::unique_ptr<inline_element::InlineElement>
  render_inline(const MarkdownNode& node, const inline_element::InlineRenderContext& context,
                uifw::Window& window, uifw::App& cx) const;
};

} // namespace plume_base::text::markdown_ext

// The HTML5 document tree the HTML reader and the minifier walk: parsing with a bound on the
// nesting (the parser's cost grows with the square of the depth), and the names, texts and
// children of its nodes as the rest of the reader sees them.
#pragma once

#include "keel/result.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct GumboInternalNode;
struct GumboInternalOutput;
using GumboNode = GumboInternalNode;

namespace plume_base::text::format::html_tree {

// Start tags that may stay open at once before a text is refused as too deeply nested.
constexpr size_t kMaxOpenTags = 512;
// Levels below the document the walks descend; deeper content is dropped.
constexpr size_t kMaxDepth = 1024;

// The deepest nesting of `html` by a linear scan of its tags: each start tag of an element
// that is neither void nor one whose end tag may be left out opens a level, each end tag closes
// one (never below 0); a formatting element (b, i, a, font...) is closed only by a formatting
// end tag, since the parser opens it again after any other. Comments and the content of
// script, style, textarea and title are skipped, and so is a self-closed tag inside svg or
// math. Stops counting past `limit`.
size_t nesting_depth(std::string_view html, size_t limit = kMaxOpenTags + 1);

// A parsed document tree; the nodes live as long as the tree.
class Tree {
public:
  // The bytes, with invalid UTF-8 replaced, parsed as an HTML5 document. Malformed markup is
  // repaired; the only error is "HTML nested too deeply" (over kMaxOpenTags open tags).
  static keel::Result<Tree> parse(std::string_view bytes);

  const GumboNode& document() const;

private:
  struct Free {
    void operator()(GumboInternalOutput* output) const;
  };
  std::shared_ptr<const std::string> text_; // the parser's nodes point into it
  std::unique_ptr<GumboInternalOutput, Free> output_;
};

enum class Kind { Document, Element, Text, Other };

// Text, white space and CDATA nodes are text; templates are elements; comments are Other.
Kind kind(const GumboNode& node);

// The lower-case local name of an element; for a tag the parser does not know, the name as
// written in the source ("<h7>" gives "h7"). Empty for any other node.
std::string element_name(const GumboNode& node);

// Whether an element belongs to HTML (not to embedded SVG or MathML).
bool is_html_element(const GumboNode& node);

// The text of a text node; empty for any other node.
std::string_view text(const GumboNode& node);

// The children of a document or element; empty for any other node.
std::span<GumboNode* const> children(const GumboNode& node);

struct Attribute {
  std::string_view prefix; // of a foreign attribute ("xlink" of "xlink:href"); else empty
  std::string_view name;   // the local name
  std::string_view value;
};

// The number of attributes of an element (0 for any other node) and the i-th one.
size_t attribute_count(const GumboNode& node);
Attribute attribute(const GumboNode& node, size_t i);

} // namespace plume_base::text::format::html_tree

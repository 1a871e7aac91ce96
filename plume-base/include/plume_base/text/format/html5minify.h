// The HTML writer: a parsed document tree back out as compact HTML. White space is collapsed
// and trimmed by context, comments and doctypes dropped, tags HTML lets a parser infer left
// out, names lower-cased, attribute values quoted only when needed, and "&", "<" and ">" of
// text written as entities, so that parsing the output again gives the same content.
#pragma once

#include "plume_base/text/format/html_tree.h"

#include <span>
#include <string>
#include <string_view>

namespace plume_base::text::format::html5minify {

// Tab, line feed, form feed, carriage return and space; a vertical tab is not white space.
bool is_ascii_whitespace(char c);
// The text without such white space at either end.
std::string_view trim(std::string_view text);

// Void elements: a start tag only, never children.
bool is_self_closing(std::string_view name);
// Elements around which white space is trimmed.
bool is_block_element_name(std::string_view name);
// Elements whose end tag is always left out.
bool optional_end_tag(std::string_view name);

enum class Whitespace { Blank, StartsWithWhitespace, StartsWithContent };
Whitespace classify(std::string_view text);

// Where a node stands: its parent (null only for the document), the parent's context (null
// when the parent is the document or absent) and its siblings before and after it.
struct Context {
  const GumboNode* parent = nullptr;
  const Context* parent_context = nullptr;
  std::span<GumboNode* const> left;
  std::span<GumboNode* const> right;

  struct Trim {
    bool start = false;
    bool end = false;
  };
  // Whether a text here loses the white space at its start and at its end: next to a block
  // element, at the start or end of a block, or after text that ended in white space.
  Trim trim(bool preceding_whitespace) const;
};

class Minifier {
public:
  // Writes a node and its subtree; the document is written with an empty context. Elements
  // deeper than html_tree::kMaxDepth levels are dropped.
  void minify_node(const Context& context, const GumboNode& node);
  void minify_children(const Context& context, const GumboNode& node);

  const std::string& output() const { return out_; }
  std::string take() && { return std::move(out_); }

private:
  void minify_text(const Context& context, std::string_view text);
  void minify_element(const Context& context, const GumboNode& element);
  void write_start_tag(const GumboNode& element, std::string_view name);
  void write_end_tag(std::string_view name);
  void write_qualified_name(std::string_view prefix, std::string_view name);
  void write_attribute_value(std::string_view value);

  std::string out_;
  bool preceding_whitespace_ = false;
  size_t depth_ = 0;
};

// The minified HTML of a whole document tree.
std::string minify(const html_tree::Tree& tree);

} // namespace plume_base::text::format::html5minify

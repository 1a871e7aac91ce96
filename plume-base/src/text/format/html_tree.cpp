/*
 * Turns HTML bytes into a Gumbo tree and gives read-only access to its nodes. Parsing first
 * repairs the bytes into UTF-8, then scans the text for tags to estimate how deeply they nest, and
 * hands it to Gumbo only if the estimate is within the limit. The accessors sort Gumbo's node
 * types into a few kinds and check the kind before reading the node's union. What they return as
 * views or references points into the tree or its text, so the Tree must outlive it.
 */
#include "plume_base/text/format/html_tree.h"

#include "keel/text.h"
#include "plume_base/text/format/html5minify.h"

#include <algorithm>
#include <cstring>

#include <gumbo.h>

namespace plume_base::text::format::html_tree {
namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_tag_name(char c) {
  return html5minify::is_ascii_whitespace(c) || c == '/' || c == '>';
}

// Where the tag whose name ends at `i` ends (just past its ">", or the end of the text), and
// whether it was written self-closed ("/>"). Quotes count only around attribute values, as
// the tokenizer reads them.
std::pair<size_t, bool> tag_end(std::string_view s, size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    if (c == '>')
      return {i + 1, i > 0 && s[i - 1] == '/'};
    if (c != '=') {
      ++i;
      continue;
    }
    ++i;
    while (i < s.size() && html5minify::is_ascii_whitespace(s[i]))
      ++i;
    // A quoted value is skipped whole, so the first ">" in <a title="x>y"> does not end the tag. A
    // quote that never closes takes the rest of the text. After an unquoted value's "=" the outer
    // loop just goes on.
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
      const size_t close = s.find(s[i], i + 1);
      if (close == std::string_view::npos)
        return {s.size(), false};
      i = close + 1;
    }
  }
  return {s.size(), false};
}

// The start of the first "</name" at or after `from`, names compared in ASCII lower case.
size_t find_end_tag(std::string_view s, size_t from, std::string_view name) {
  // Only the text's side is lowered, so `name` must already be in lower case.
  for (size_t i = s.find("</", from); i != std::string_view::npos; i = s.find("</", i + 2)) {
    const std::string_view rest = s.substr(i + 2);
    if (rest.size() >= name.size() &&
        std::equal(name.begin(), name.end(), rest.begin(),
                   [](char a, char b) { return a == ascii_lower(b); }))
      return i;
  }
  return s.size();
}

bool is_raw_text(std::string_view name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title";
}

// Elements the parser re-opens after a foreign end tag closed them: they stay open until an
// end tag of their own kind.
bool is_formatting(std::string_view name) {
  static constexpr std::string_view kNames[] = {"a",      "b",      "big",  "code", "em",
                                                "font",   "i",      "nobr", "s",    "small",
                                                "strike", "strong", "tt",   "u"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool is_foreign_root(std::string_view name) {
  return name == "svg" || name == "math";
}

} // namespace

size_t nesting_depth(std::string_view s, size_t limit) {
  // Formatting elements are counted apart: "<p><b id=1></p>" closes the paragraph, but the
  // next paragraph opens the b again inside it, so repeating it nests without bound.
  size_t depth = 0, formatting = 0, deepest = 0, foreign = 0;
  size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos && deepest < limit) {
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      // The search starts at the opening's own dashes, so "<!-->" counts as a complete comment and
      // the scan goes on 5 characters later.
      const size_t close = s.find("-->", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 3;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const size_t close = s.find('>', i);
      i = close == std::string_view::npos ? s.size() : close + 1;
      continue;
    }
    const bool end = rest.starts_with("</");
    const size_t name_start = i + (end ? 2 : 1);
    // A "<" with no letter after it, as in "a < b", is plain text: step over it alone.
    if (name_start >= s.size() || !is_ascii_alpha(s[name_start])) {
      ++i;
      continue;
    }
    size_t name_end = name_start;
    while (name_end < s.size() && !ends_tag_name(s[name_end]))
      ++name_end;
    const std::string name =
        keel::text::ascii_lower(s.substr(name_start, name_end - name_start));
    const auto [next, self_closed] = tag_end(s, name_end);
    i = next;
    // A reference, so the tag's start and end both act on the same counter. Three copies of "<p><b
    // id=1></p>" leave `formatting` at 3, since "</p>" only touches `depth`.
    size_t& count = is_formatting(name) ? formatting : depth;
    if (end) {
      // The counters are unsigned: an end tag with nothing open must leave them at 0 rather than
      // wrap.
      count -= count > 0 ? 1 : 0;
      foreign -= is_foreign_root(name) && foreign > 0 ? 1 : 0;
      continue;
    }
    // Outside svg and math the parser ignores "/>", so "<div/>" stays open and is counted, while
    // "<g/>" inside an svg is not.
    if (!html5minify::is_self_closing(name) && !html5minify::optional_end_tag(name) &&
        !(self_closed && foreign > 0)) {
      ++count;
      deepest = std::max(deepest, depth + formatting);
    }
    if (is_foreign_root(name) && !self_closed)
      ++foreign;
    // Tags inside such an element are mere text. The scan resumes at the start of its end tag,
    // which the next round reads to take the count down again.
    if (is_raw_text(name) && !self_closed)
      i = find_end_tag(s, i, name);
  }
  // Never more than `limit`, where the scan stops, so a caller testing for a greater depth than
  // some maximum must pass a limit above it.
  return deepest;
}

// Gumbo frees through the allocator in its options, so these must be the same options the parse
// used.
void Tree::Free::operator()(GumboInternalOutput* output) const {
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

keel::Result<Tree> Tree::parse(std::string_view bytes) {
  Tree tree;
  // Gumbo's nodes point into this buffer for original tags and attribute names. Held through a
  // pointer, the string stays at its address when the Tree is moved.
  tree.text_ = std::make_shared<const std::string>(keel::text::utf8_lossy(bytes));
  if (nesting_depth(*tree.text_) > kMaxOpenTags)
    return keel::Error("HTML nested too deeply");
  tree.output_.reset(
      gumbo_parse_with_options(&kGumboDefaultOptions, tree.text_->data(), tree.text_->size()));
  if (!tree.output_)
    return keel::Error("HTML parser gave no document");
  return tree;
}

const GumboNode& Tree::document() const {
  return *output_->document;
}

Kind kind(const GumboNode& node) {
  switch (node.type) {
  case GUMBO_NODE_DOCUMENT:
    return Kind::Document;
  case GUMBO_NODE_ELEMENT:
  // Gumbo keeps templates in the same union member as elements, so `v.element` is valid for both.
  case GUMBO_NODE_TEMPLATE:
    return Kind::Element;
  case GUMBO_NODE_TEXT:
  case GUMBO_NODE_WHITESPACE:
  case GUMBO_NODE_CDATA:
    return Kind::Text;
  default:
    return Kind::Other;
  }
}

std::string element_name(const GumboNode& node) {
  if (kind(node) != Kind::Element)
    return {};
  const GumboElement& element = node.v.element;
  if (element.tag != GUMBO_TAG_UNKNOWN)
    return gumbo_normalized_tagname(element.tag);
  // Gumbo has no name for an unknown tag, only its source with the brackets: "<My-Tag a=1>" gives
  // "my-tag". The clamp covers an empty original, where the search finds nothing.
  std::string_view tag(element.original_tag.data, element.original_tag.length);
  tag.remove_prefix(std::min<size_t>(tag.find_first_not_of("</"), tag.size()));
  return keel::text::ascii_lower(
      tag.substr(0, std::find_if(tag.begin(), tag.end(), ends_tag_name) - tag.begin()));
}

bool is_html_element(const GumboNode& node) {
  return kind(node) == Kind::Element && node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

std::string_view text(const GumboNode& node) {
  return kind(node) == Kind::Text ? std::string_view(node.v.text.text) : std::string_view();
}

std::span<GumboNode* const> children(const GumboNode& node) {
  const GumboVector* list = nullptr;
  if (node.type == GUMBO_NODE_DOCUMENT)
    list = &node.v.document.children;
  else if (kind(node) == Kind::Element)
    list = &node.v.element.children;
  if (!list || list->length == 0)
    return {};
  return {reinterpret_cast<GumboNode* const*>(list->data), list->length};
}

size_t attribute_count(const GumboNode& node) {
  return kind(node) == Kind::Element ? node.v.element.attributes.length : 0;
}

// Requires `i` below attribute_count(node), which is 0 for anything but an element; nothing is
// checked here.
Attribute attribute(const GumboNode& node, size_t i) {
  const auto* attr = static_cast<const GumboAttribute*>(node.v.element.attributes.data[i]);
  Attribute out{{}, attr->name, attr->value};
  // Gumbo drops the prefix from a namespaced name: "xlink:href" arrives as "href", and "xlink" is
  // recovered from the source. A plain "xmlns" has no colon and gets no prefix.
  if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) {
    const std::string_view original(attr->original_name.data, attr->original_name.length);
    if (const size_t colon = original.find(':'); colon != std::string_view::npos)
      out.prefix = original.substr(0, colon);
  }
  return out;
}

} // namespace plume_base::text::format::html_tree

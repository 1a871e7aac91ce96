/*
 * Holds the lookups that connect custom markdown nodes to their renderers by node name, the source
 * text a node falls back on, and the comparison of two extension sets.
 */
#include "plume_base/text/markdown_ext.h"

#include "plume_base/text/inline_element.h"
#include "uifw/element.h"

namespace plume_base::text::markdown_ext {

std::string MarkdownNode::to_markdown() const {
  return std::string(view(markdown).empty() ? view(text) : view(markdown));
}

// Fills only the fields that are still empty, so text or markdown set by a parser wins over the
// raw source.
MarkdownNode MarkdownNode::with_inline_source(std::string_view source) && {
  if (view(text).empty())
    text = share(std::string(source));
  if (view(markdown).empty())
    markdown = share(std::string(source));
  return std::move(*this);
}

namespace {

// Checks one direction only, which suffices when both maps have equal size: {x, y} against {x, z}
// fails on y.
template <class Map> bool names_within(const Map& a, const Map& b) {
  for (const auto& [name, renderer] : a)
    if (!b.contains(name))
      return false;
  return true;
}

} // namespace

// Parsers are compared by count, renderers by count and name; the size tests are what make the
// one-way name checks conclusive. Renderer functions themselves are not compared.
bool MarkdownExtensions::has_same_parser_configuration(const MarkdownExtensions& a,
                                                       const MarkdownExtensions& b) {
  return a.parser_settings == b.parser_settings && a.mdx == b.mdx &&
         a.front_matter == b.front_matter && a.block_parsers.size() == b.block_parsers.size() &&
         a.block_renderers.size() == b.block_renderers.size() &&
         a.inline_parsers.size() == b.inline_parsers.size() &&
         a.inline_renderers.size() == b.inline_renderers.size() &&
         names_within(a.inline_renderers, b.inline_renderers) &&
         names_within(a.block_renderers, b.block_renderers);
}

std::optional<uifw::AnyElement> MarkdownExtensions::render_block(const MarkdownNode& node,
                                                                 uifw::Window& window,
                                                                 uifw::App& cx) const {
  const auto it = block_renderers.find(std::string(view(node.name)));
  // An unregistered name yields no element, leaving the caller to choose a fallback.
  if (it == block_renderers.end())
    return std::nullopt;
  return it->second(node, window, cx);
}

std::unique_ptr<inline_element::InlineElement>
MarkdownExtensions::render_inline(const MarkdownNode& node,
                                  const inline_element::InlineRenderContext& context,
                                  uifw::Window& window, uifw::App& cx) const {
  const auto it = inline_renderers.find(std::string(view(node.name)));
  // Null means that no renderer has this name; MeasuredInlineObject::measure accepts a null
  // element and then keeps its text measurements.
  if (it == inline_renderers.end())
    return nullptr;
  return it->second(node, context, window, cx);
}

} // namespace plume_base::text::markdown_ext

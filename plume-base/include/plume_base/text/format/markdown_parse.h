// The markdown reader: markdown source to a rich-text document whose blocks and text runs keep
// the source bytes they came from.
#pragma once

#include "plume_base/text/document.h"
#include "plume_base/text/format/mdast.h"
#include "plume_base/text/node.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plume_base::text::format::markdown {

// The document of `text`, read as a piece starting at `ctx.offset` of the whole document;
// the definitions met are added to `ctx.links`. Fails only in MDX mode ("MDX is not
// supported"). The document's source is `text` made valid UTF-8 without NUL.
struct ParseResult {
  std::optional<document::ParsedDocument> document;
  SharedString error; // set when `document` is not
};
ParseResult parse(std::string_view text, node::NodeContext& ctx);

// One block-level node to one block. The block takes the texts of the node's runs and code
// (a copy of each would be an allocation more for nearly every run): they are left empty, the
// rest of the tree as it was.
node::BlockNode ast_to_node(mdast::Node& node, std::string_view text, node::NodeContext& ctx);

// Appends the inline content of `children` to `paragraph`, taking their texts as `ast_to_node`
// does.
void parse_inline_children(std::string_view text, node::Paragraph& paragraph,
                           mdast::Nodes& children, node::NodeContext& ctx);

// The inline content of the blocks the HTML reader made of an inline fragment: paragraphs give
// their nodes, breaks a line feed; the first other block ends the walk.
void append_inline_html_blocks(node::Paragraph& paragraph,
                               const std::vector<node::BlockNode>& blocks);

// A text run showing `shown` for `node`, with its span and source segments.
node::InlineNode mapped_inline(std::string_view text, std::string shown, const mdast::Node& node,
                               size_t base);

// An inline HTML tag: (closing, lower-cased name); none for anything else or a tag closing
// itself.
std::optional<std::pair<bool, std::string>> inline_html_tag(const mdast::Node& node);

// The grouping of an inline container's children around paired formatting tags. Groups view
// the list they were made from.
struct InlineGroup {
  std::span<mdast::Node* const> nodes; // one node when `mark` is empty
  std::optional<node::TextMark> mark;
};
std::vector<InlineGroup> inline_groups(std::span<mdast::Node* const> children);

// Inline math that no extension claims and whose source reads as markup is read again without
// math, its content taking the math node's place.
void flatten_unclaimed_math(mdast::Node& node, std::string_view text, node::NodeContext& ctx);

// Moves a tree read from a slice to where the slice starts.
void shift_positions(mdast::Node& node, const mdast::Point& point);

} // namespace plume_base::text::format::markdown
